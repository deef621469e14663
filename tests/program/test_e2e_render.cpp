// The real program's render output: the output window shows the picture a
// track composed, mixed by the render output, and "Make screenshot" writes
// it as a PNG of the odd render width 321 with every column in every row.
// On its panel, a section toggle opens the final transforms over the
// preview (and names itself while the pointer rests on it), and the mode
// toggle turns on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

// After wx.
#include <FreeImage.h>

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

bool near(int r, int g, int b, int er, int eg, int eb) {
  return std::abs(r - er) <= 1 && std::abs(g - eg) <= 1 && std::abs(b - eb) <= 1;
}

}  // namespace

TEST(E2ERender, OutputWindowAndAScreenshotAtWidth321ShowTheComposedPicture) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup("", "posX=\"1300\" posY=\"100\" sizeX=\"321\" sizeY=\"240\"");
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "255,0,0,Normal,1;0,0,255,Add,0.5");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());

  bool composed = false;
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!composed && std::chrono::steady_clock::now() < until) {
    composed = true;
    seen.clear();
    for (const auto& point : {std::make_pair(0, 0), std::make_pair(160, 120), std::make_pair(320, 239)}) {
      int rgb[3] = {-1, -1, -1};
      const bool read = window_pixel(output_window, point.first, point.second, rgb);
      seen += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " ";
      composed = composed && read && near(rgb[0], rgb[1], rgb[2], 255, 0, 128);
    }
    if (!composed) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(composed) << seen << setup.log();

  // Keys go to the window under the pointer: "Make screenshot" until a file is there.
  const std::string folder = setup.file("data") + "/tavoscope/screenshots";
  run_command("xdotool mousemove 400 400");
  std::vector<std::string> shots;
  const auto shot_until = std::chrono::steady_clock::now() + 120s;
  while (shots.empty() && std::chrono::steady_clock::now() < shot_until) {
    run_command("xdotool key --clearmodifiers ctrl+shift+p");
    std::this_thread::sleep_for(500ms);
    shots = tav_test::folder_entries(folder);
  }
  ASSERT_EQ(shots.size(), 1u) << setup.log();
  EXPECT_EQ(shots[0].rfind("Tavoscope_Frame_", 0), 0u) << shots[0];
  std::this_thread::sleep_for(500ms);  // the frame that wrote it has ended

  FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, (folder + "/" + shots[0]).c_str(), 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(bitmap), 321u);
  EXPECT_EQ(FreeImage_GetHeight(bitmap), 240u);
  int wrong = 0;
  for (unsigned y : {0u, 120u, 239u}) {
    for (unsigned x = 0; x < FreeImage_GetWidth(bitmap); ++x) {
      RGBQUAD c;
      if (!FreeImage_GetPixelColor(bitmap, x, y, &c) || !near(c.rgbRed, c.rgbGreen, c.rgbBlue, 255, 0, 128))
        ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  FreeImage_Unload(bitmap);

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_EQ(setup.log().find("Shader Load Error"), std::string::npos) << setup.log();
}

namespace {

// The render panel's box: (7.8, 2.3)-(11.8, 6.0) units, 17 units across
// the canvas, y up from the canvas bottom (the main window's bottom).
struct render_panel {
  std::string window;
  int width = 0, height = 0;
  int x(double units) const { return static_cast<int>(units * width / 17.0); }
  int y(double units) const { return height - 1 - static_cast<int>(units * width / 17.0); }
  void move(double ux, double uy) const {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x(ux)) + " " +
                std::to_string(y(uy)));
  }
  void click(double ux, double uy) const {
    // Apart from the click before by more than the double-click time.
    std::this_thread::sleep_for(700ms);
    move(ux, uy);
    std::this_thread::sleep_for(100ms);
    run_command("xdotool mousedown 1");
    std::this_thread::sleep_for(80ms);
    run_command("xdotool mouseup 1");
    std::this_thread::sleep_for(100ms);
    move(1.0, 9.0);  // away: the pointer's highlight would tint the faces
  }
  bool at(double ux, double uy, int rgb[3]) const { return window_pixel(window, x(ux), y(uy), rgb); }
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

TEST(E2ERender, SectionToggleOpensTheTransformsOverThePreviewAndTheModeToggleTurnsOn) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "255,0,0,Normal,1");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  render_panel panel;
  panel.window = main_window_id(60s, true);
  ASSERT_FALSE(panel.window.empty());
  const std::string geometry = run_command("xdotool getwindowgeometry " + panel.window);
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &panel.width, &panel.height), 2);

  int c[3] = {-1, -1, -1};
  auto text = [&c] { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]); };
  // Below the open section's rows, the preview shows the red output.
  const double probe_x = 10.0, probe_y = 3.2;
  ASSERT_TRUE(eventually([&] { return panel.at(probe_x, probe_y, c) && near(c[0], c[1], c[2], 255, 0, 0); }))
      << text();

  // Over the "Final Effects" toggle (one toggle above the corner) its name
  // is written beside it, over the preview's black margin.
  ASSERT_TRUE(panel.at(11.0, 2.65, c) && near(c[0], c[1], c[2], 0, 0, 0)) << text();
  panel.move(7.925, 2.675);
  EXPECT_TRUE(eventually([&] { return panel.at(11.0, 2.65, c) && c[0] > 20 && c[0] == c[1]; })) << text();

  // "Final Transforms" at the corner opens its panel over the preview.
  panel.click(7.925, 2.425);
  EXPECT_TRUE(eventually([&] { return panel.at(probe_x, probe_y, c) && near(c[0], c[1], c[2], 64, 64, 64); }))
      << text();
  panel.click(7.925, 2.425);
  EXPECT_TRUE(eventually([&] { return panel.at(probe_x, probe_y, c) && near(c[0], c[1], c[2], 255, 0, 0); }))
      << text();

  // The mode toggle (third field of the row, after the two clocks) turns
  // its face red when on.
  const double toggle_x = 7.8 + 0.25 + 3 * 0.875 - 0.05, toggle_y = 2.33;
  ASSERT_TRUE(panel.at(toggle_x, toggle_y, c) && c[1] > 15 && std::abs(c[0] - c[1]) < 8) << text();
  panel.click(toggle_x - 0.2, 2.43);
  EXPECT_TRUE(eventually([&] { return panel.at(toggle_x, toggle_y, c) && c[0] > 15 && c[1] < 8; })) << text();

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
