// The clip panel in the real program: a clip of a numbered picture sequence
// (frame k has red 20 + 20 k) stands on the first track at speed 0 through
// the test seam; its panel, in the editor's Live Editor tab opened by a
// click on the tab, shows the standing frame, a click high on the
// speed slider (enlarged by a first click) makes the picture run, and a
// click on the play button pauses it again; dragged onto the layer manager,
// the panel puts its clip on the next free layer and springs back.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

int frame_red(int k) { return 20 + 20 * k; }

std::string make_sequence(installation& setup, int frames) {
  const std::string folder = setup.file("sequence");
  std::filesystem::create_directories(folder);
  for (int k = 0; k < frames; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/take_%02d.png", k + 1);
    run_command("convert -size 64x48 'xc:rgb(" + std::to_string(frame_red(k)) + ",100,0)' " + folder + name);
  }
  return folder + "/take_01.png";
}

// The canvas, worked slowly, so that every frame sees the panel under the
// pointer.
struct surface : canvas_surface {
  bool at(double ux, double uy, int rgb[3]) const { return window_pixel(window, x(ux), y(uy), rgb); }
  void drag(double x1, double y1, double x2, double y2, int steps) const {
    canvas_surface::drag(x1, y1, x2, y2, steps, 150ms, 120ms, 300ms);
  }
  void click(double ux, double uy) const { canvas_surface::click(ux, uy, 150ms, 120ms); }
  void screenshot(const std::string& path) const { run_command("import -window " + window + " " + path); }
};

surface main_surface() { return surface{main_canvas_surface()}; }

// The clip panels stand in the editor's Live Editor tab: the editor spans
// the canvas from 0 to 8.5 units, its five tabs along its top edge (the
// fourth is the Live Editor); a fresh start opens the first. A click on
// the tab's button opens it, as an operator would.
void open_live_editor(const surface& s) {
  const int live_editor_tab = 3;
  s.click(8.5 / 5.0 * (live_editor_tab + 0.5), s.units_high() - s.band() / 2.0);
  std::this_thread::sleep_for(300ms);
}

// The red values of the picture seen in `samples` looks over about 2 s.
std::set<int> reds_seen(const surface& s, double ux, double uy, int samples) {
  std::set<int> reds;
  for (int i = 0; i < samples; ++i) {
    int rgb[3] = {-1, -1, -1};
    if (s.at(ux, uy, rgb) && std::abs(rgb[1] - 100) <= 3) reds.insert(rgb[0]);
    std::this_thread::sleep_for(2000ms / samples);
  }
  return reds;
}

std::string text(const std::set<int>& values) {
  std::string out;
  for (int v : values) out += std::to_string(v) + " ";
  return out;
}

}  // namespace

TEST(E2EClipPanel, TheSpeedSliderRunsTheClipAndThePlayButtonPausesIt) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string first = make_sequence(setup, 10);
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "clip:loop:0:" + first);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const surface s = main_surface();
  ASSERT_FALSE(s.window.empty());
  ASSERT_GT(s.width, 0);
  ASSERT_GT(s.canvas_height, 0);
  open_live_editor(s);

  // The panel rests at (0.2, 2.0), 4 units square: its picture fills the
  // middle, the control row (0.25 units per control) lies along its bottom.
  const double picture_x = 2.2, picture_y = 4.0;
  std::set<int> reds;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && reds != std::set<int>{frame_red(0)})
    reds = reds_seen(s, picture_x, picture_y, 2);
  ASSERT_EQ(reds, std::set<int>{frame_red(0)}) << "the standing first frame in the panel\n" << setup.log();

  // Speed slider: the fourth control. A first click enlarges it for work
  // (0.25 x 3 units from 1 unit below the panel); high on it the speed is
  // about +4.
  s.click(0.2 + 0.25 * 3.5, 2.0 + 0.25);
  std::this_thread::sleep_for(300ms);
  s.click(0.2 + 0.25 * 3.5, 1.0 + 3.0 * 0.9);
  reds = reds_seen(s, picture_x, picture_y, 8);
  EXPECT_GE(reds.size(), 3u) << "the picture runs after the speed click: " << text(reds);

  // Play button: the sixth control. Paused, the picture stands again.
  s.click(0.2 + 0.25 * 5.5, 2.0 + 0.25);
  std::this_thread::sleep_for(500ms);
  reds = reds_seen(s, picture_x, picture_y, 6);
  EXPECT_EQ(reds.size(), 1u) << "the picture stands after the pause click: " << text(reds);
  run_command("import -window " + s.window + " /tmp/clippanel_e2e.png");

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  // The panels are drawn inside the editor's drawing, which must leave the
  // GL state as it found it.
  EXPECT_EQ(setup.log().find("GL error"), std::string::npos) << setup.log();
}

TEST(E2EClipPanel, APanelDroppedOnTheLayerManagerShowsItsClipOnASecondLayerAndSpringsBack) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string first = make_sequence(setup, 3);
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "clip:loop:0:" + first);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const surface s = main_surface();
  ASSERT_FALSE(s.window.empty());
  ASSERT_GT(s.width, 0);
  ASSERT_GT(s.canvas_height, 0);
  open_live_editor(s);
  // The layer manager spans 8.5 units to the set's left edge (the set is
  // 2 units wide at the right edge) and 0.1 units to half the canvas
  // height. Its eight slot previews stand in a column 1 unit wide, 0.1
  // from its right edge and its bottom, the first lowest, each a tenth of
  // its height plus a gap of a tenth of that.
  const double manager_x2 = 17.0 - 2.0, manager_y1 = 0.1, manager_y2 = s.units_high() / 2.0;
  const double slot_scale = (manager_y2 - manager_y1) / 10.0;
  // Left of the middle: the chain toggle stands in the slot's upper right.
  const double slot_x = manager_x2 - 1.1 + 0.3;
  auto slot_y = [&](int slot) { return manager_y1 + 0.1 + slot_scale * (1.1 * slot + 0.5); };
  auto slot_shows_clip = [&](int slot) {
    int rgb[3] = {-1, -1, -1};
    return s.at(slot_x, slot_y(slot), rgb) && std::abs(rgb[0] - frame_red(0)) <= 4 &&
           std::abs(rgb[1] - 100) <= 4;
  };
  auto eventually = [](auto condition) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(200ms);
    return condition();
  };
  ASSERT_TRUE(eventually([&] { return slot_shows_clip(0); })) << "the seam's layer in slot 1";
  ASSERT_FALSE(slot_shows_clip(1));

  // Grabbed by its picture, dropped on the layer manager itself, just left
  // of its slot column (a drop on a slot's preview button places nothing);
  // the selected layer's panel, fitted to the manager's height, ends well
  // left of there.
  const double drop_x = manager_x2 - 1.1 - 0.3;
  s.drag(2.2, 4.0, drop_x, slot_y(1), 24);
  // The panel springs back to where the drag began; only then can the
  // slot column be read: the dragged panel covers it.
  int rgb[3] = {-1, -1, -1};
  EXPECT_TRUE(eventually([&] {
    return s.at(2.2, 4.0, rgb) && std::abs(rgb[0] - frame_red(0)) <= 4 && std::abs(rgb[1] - 100) <= 4;
  })) << rgb[0]
      << "," << rgb[1] << "," << rgb[2];
  s.move(4.0, 8.0);
  EXPECT_TRUE(eventually([&] { return slot_shows_clip(1); })) << "the clip on the second layer\n"
                                                              << setup.log();
  run_command("import -window " + s.window + " /tmp/clippanel_e2e_drop.png");
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  // The panels are drawn inside the editor's drawing, which must leave the
  // GL state as it found it.
  EXPECT_EQ(setup.log().find("GL error"), std::string::npos) << setup.log();
}
