// The real program's render output: the output window shows the picture a
// track composed, mixed by the render output, and "Make screenshot" writes
// it as a PNG of the odd render width 321 with every column in every row.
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
