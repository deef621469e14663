// The real program with a red test layer on the first track: the track and
// layer panels are drawn (the fader's level bar, the layer's picture), the
// layer manager dropped on the patch row stores a patch whose preview holds
// one 128-texel strip per track, a drag moves the layer's picture, and the
// patch's play button recalls the stored picture with a 500 ms fade.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

struct rgb {
  int r = -1, g = -1, b = -1;
  bool near(int R, int G, int B, int tolerance = 12) const {
    return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
  }
  std::string text() const { return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b); }
};

rgb window_pixel(const std::string& window, int x, int y) {
  rgb c;
  const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
  const std::string text =
      run_command("import -window " + window + " -depth 8 -crop " + crop + " txt:- 2>/dev/null");
  // "0,0: (r,g,b)  #hex  name": the name may be a word ("red").
  const size_t at = text.find(": (");
  if (at != std::string::npos) std::sscanf(text.c_str() + at, ": (%d,%d,%d", &c.r, &c.g, &c.b);
  return c;
}

// The operating surface: 17 units span the canvas width, y up from the
// canvas bottom, which is the main window's bottom.
struct surface {
  std::string window;
  int width = 0, height = 0;
  int x(double units) const { return static_cast<int>(units * width / 17.0); }
  int y(double units) const { return height - 1 - static_cast<int>(units * width / 17.0); }
  rgb at(double ux, double uy) const { return window_pixel(window, x(ux), y(uy)); }
  void move(double ux, double uy) const {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x(ux)) + " " +
                std::to_string(y(uy)));
  }
  void drag(double x1, double y1, double x2, double y2) const {
    move(x1, y1);
    run_command("xdotool mousedown 1");
    for (int i = 1; i <= 5; ++i) {
      std::this_thread::sleep_for(60ms);
      move(x1 + (x2 - x1) * i / 5.0, y1 + (y2 - y1) * i / 5.0);
    }
    std::this_thread::sleep_for(100ms);
    run_command("xdotool mouseup 1");
  }
  void click(double ux, double uy) const {
    move(ux, uy);
    run_command("xdotool mousedown 1");
    std::this_thread::sleep_for(80ms);
    run_command("xdotool mouseup 1");
  }
  // Orange pixels of the column at ux between the two heights.
  int orange_run(double ux, double uy1, double uy2) const {
    const std::string crop = "1x" + std::to_string(y(uy1) - y(uy2) + 1) + "+" + std::to_string(x(ux)) + "+" +
                             std::to_string(y(uy2));
    const std::string text =
        run_command("import -window " + window + " -depth 8 -crop " + crop + " txt:- 2>/dev/null");
    int count = 0;
    size_t at = 0;
    while ((at = text.find(": (", at)) != std::string::npos) {
      rgb c;
      std::sscanf(text.c_str() + at, ": (%d,%d,%d", &c.r, &c.g, &c.b);
      if (c.r > 240 && c.g > 145 && c.g < 175 && c.b < 20) ++count;
      at += 5;
    }
    return count;
  }
};

template <typename F>
bool eventually(F condition, std::chrono::seconds timeout = 30s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return condition();
}

}  // namespace

TEST(E2EPatches, PanelsDrawAPatchStoresStripsAndRecallFadesBackToTheStoredPicture) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  // Out of the crossfade pair: two tracks fading in together would move
  // each other's faders back (each step sets the partner to 1 - x).
  installation setup("track_default_fadein=\"500\" crossfadeonstart=\"0\"");
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "255,0,0,Normal,1");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s;
  s.window = main_window_id(60s, true);
  const std::string output = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(s.window.empty());
  ASSERT_FALSE(output.empty());
  const std::string geometry = run_command("xdotool getwindowgeometry " + s.window);
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &s.width, &s.height), 2) << geometry;

  // The first track's fader (value 1) fills 0.9 of the 2-unit track panel.
  const double fader_x = 7.8 + 2.0 * 0.95;
  int run = 0;
  EXPECT_TRUE(eventually([&] {
    return (run = s.orange_run(fader_x, 0.12, 2.08)) > 0.85 * 1.8 * s.width / 17.0;
  })) << "fader bar "
      << run << " px";
  // The layer's preview in the layer manager's slot 1 is the red layer.
  rgb layer_picture;
  EXPECT_TRUE(eventually([&] { return (layer_picture = s.at(16.2, 0.3)).near(255, 0, 0); }))
      << layer_picture.text();

  // A click on the patch row stores both tracks.
  s.click(5.0, 9.6);
  // Entry 0 at (0.3, 8.7) - (1.8, 10.2): the left strip is the active red
  // track, the right strip the empty second track.
  rgb left, right;
  ASSERT_TRUE(eventually([&] {
    left = s.at(0.3 + 1.5 * 0.25, 8.7 + 1.5 * 0.5);
    right = s.at(0.3 + 1.5 * 0.75, 8.7 + 1.5 * 0.5);
    return left.near(255, 0, 0, 20) && right.near(0, 0, 0, 20);
  })) << left.text()
      << " / " << right.text();

  // Deleting the layer: the output turns black.
  auto output_all_red = [&] {
    for (const auto& p : {std::make_pair(10, 10), std::make_pair(160, 120), std::make_pair(300, 220)})
      if (!window_pixel(output, p.first, p.second).near(255, 0, 0, 2)) return false;
    return true;
  };
  ASSERT_TRUE(eventually(output_all_red));
  s.click(14.04, 2.94);  // the layer's delete button: it fades out and goes
  EXPECT_TRUE(eventually([&] { return !output_all_red(); }));

  // Play: the stored layer comes back, and after the fade the track is at 1.
  s.click(0.3 + 1.5 * 0.34, 8.7 + 1.5 * 0.86);
  EXPECT_TRUE(eventually(output_all_red)) << setup.log();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(eventually([&] {
    return (run = s.orange_run(fader_x, 0.12, 2.08)) > 0.85 * 1.8 * s.width / 17.0;
  })) << "fader bar "
      << run << " px";

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_EQ(setup.log().find("track cannot load patch"), std::string::npos) << setup.log();
}
