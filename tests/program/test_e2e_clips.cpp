// A clip playing on a layer in the real program: a numbered picture
// sequence whose frames carry their number in the red channel is placed
// through the test seam (TAVOSCOPE_TEST_LAYERS "clip:..."), and the output
// window is read back: a oneshot clip comes to rest on its last frame, a
// standing loop clip stays on its first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

// Frame k: red 20 + 20 k, green 100.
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

struct clip_case {
  const char* mode;
  const char* speed;
  int expected_frame;
};

}  // namespace

TEST(E2EClips, AClipOfAPictureSequencePlaysOnTheFirstTrack) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  for (const clip_case& c : {clip_case{"oneshot", "1", 9}, clip_case{"loop", "0", 0}}) {
    installation setup;
    const std::string first = make_sequence(setup, 10);
    setup.set_env("TAVOSCOPE_TEST_LAYERS", std::string("clip:") + c.mode + ":" + c.speed + ":" + first);
    const pid_t pid = setup.start();
    ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
    const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
    ASSERT_FALSE(output_window.empty());

    int rgb[3] = {-1, -1, -1};
    bool shown = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!shown && std::chrono::steady_clock::now() < until) {
      shown = window_pixel(output_window, 160, 120, rgb) &&
              std::abs(rgb[0] - frame_red(c.expected_frame)) <= 2 && std::abs(rgb[1] - 100) <= 2 &&
              rgb[2] <= 2;
      if (!shown) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(shown) << c.mode << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2] << "\n" << setup.log();
    EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  }
}
