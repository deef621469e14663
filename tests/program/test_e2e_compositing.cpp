// The real program composing layers: two solid-colour test media placed on
// the first track through the program's test seam (TAVOSCOPE_TEST_LAYERS),
// the lower one in "Normal", the upper one in "Add" at half opacity; the
// output window must show their sum, and the shader cache must be kept in
// the user data folder for the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

bool near(const int rgb[3], int r, int g, int b) {
  return std::abs(rgb[0] - r) <= 1 && std::abs(rgb[1] - g) <= 1 && std::abs(rgb[2] - b) <= 1;
}

}  // namespace

TEST(E2ECompositing, OutputWindowShowsTwoBlendedLayersOfTheFirstTrack) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "255,0,0,Normal,1;0,0,255,Add,0.5");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());

  std::string seen;
  bool composed = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!composed && std::chrono::steady_clock::now() < until) {
    composed = true;
    seen.clear();
    for (const auto& point : {std::make_pair(10, 10), std::make_pair(160, 120), std::make_pair(300, 220)}) {
      int rgb[3] = {-1, -1, -1};
      const bool read = window_pixel(output_window, point.first, point.second, rgb);
      seen += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " ";
      composed = composed && read && near(rgb, 255, 0, 128);
    }
    if (!composed) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(composed) << seen << setup.log();

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_EQ(setup.log().find("Shader Load Error"), std::string::npos) << setup.log();
  // The track's program was written to the shader cache of the user data folder.
  const std::vector<std::string> records =
      tav_test::folder_entries(setup.file("data") + "/tavoscope/tav_shadercache");
  EXPECT_FALSE(records.empty());
  for (const std::string& record : records)
    EXPECT_NE(record.find(".tav_shadercache"), std::string::npos) << record;
}
