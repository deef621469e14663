// The clip panel in the real program: a clip of a numbered picture sequence
// (frame k has red 20 + 20 k) stands on the first track at speed 0 through
// the test seam; its panel shows the standing frame, a click high on the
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

// The operating surface: 17 units across the canvas, y up from its bottom.
struct surface {
  std::string window;
  int width = 0, height = 0;
  int x(double units) const { return static_cast<int>(units * width / 17.0); }
  int y(double units) const { return height - 1 - static_cast<int>(units * width / 17.0); }
  bool at(double ux, double uy, int rgb[3]) const { return window_pixel(window, x(ux), y(uy), rgb); }
  void move(double ux, double uy) const {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x(ux)) + " " +
                std::to_string(y(uy)));
  }
  // Slowly, so that every frame sees the panel under the pointer.
  void drag(double x1, double y1, double x2, double y2, int steps) const {
    move(x1, y1);
    std::this_thread::sleep_for(150ms);
    run_command("xdotool mousedown 1");
    for (int i = 1; i <= steps; ++i) {
      std::this_thread::sleep_for(120ms);
      move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    }
    std::this_thread::sleep_for(300ms);
    run_command("xdotool mouseup 1");
  }
  void click(double ux, double uy) const {
    move(ux, uy);
    std::this_thread::sleep_for(150ms);
    run_command("xdotool mousedown 1");
    std::this_thread::sleep_for(120ms);
    run_command("xdotool mouseup 1");
  }
};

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
  surface s;
  s.window = main_window_id(60s, true);
  ASSERT_FALSE(s.window.empty());
  const std::string geometry = run_command("xdotool getwindowgeometry " + s.window);
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &s.width, &s.height), 2) << geometry;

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
}

TEST(E2EClipPanel, APanelDroppedOnTheLayerManagerShowsItsClipOnASecondLayerAndSpringsBack) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string first = make_sequence(setup, 3);
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "clip:loop:0:" + first);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s;
  s.window = main_window_id(60s, true);
  ASSERT_FALSE(s.window.empty());
  const std::string geometry = run_command("xdotool getwindowgeometry " + s.window);
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &s.width, &s.height), 2) << geometry;
  // The layer manager's slot previews stand in a column at its right edge,
  // the first slot lowest.
  auto slot_shows_clip = [&](int slot) {
    int rgb[3] = {-1, -1, -1};
    return s.at(16.1, 0.45 + 0.63 * slot, rgb) && std::abs(rgb[0] - frame_red(0)) <= 4 &&
           std::abs(rgb[1] - 100) <= 4;
  };
  auto eventually = [](auto condition) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(200ms);
    return condition();
  };
  ASSERT_TRUE(eventually([&] { return slot_shows_clip(0); })) << "the seam's layer in slot 1";
  ASSERT_FALSE(slot_shows_clip(1));

  // Grabbed by its picture, dropped on the layer manager's empty second slot.
  s.drag(2.2, 4.0, 16.1, 0.45 + 0.63, 24);
  EXPECT_TRUE(eventually([&] { return slot_shows_clip(1); })) << "the clip on the second layer";
  // The panel is back where the drag began.
  int rgb[3] = {-1, -1, -1};
  EXPECT_TRUE(eventually([&] { return s.at(2.2, 4.0, rgb) && std::abs(rgb[0] - frame_red(0)) <= 4; }))
      << rgb[0] << "," << rgb[1] << "," << rgb[2];
  run_command("import -window " + s.window + " /tmp/clippanel_e2e_drop.png");
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
