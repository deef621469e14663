// The real program reading the shared-memory bridges. The Jitter bridge:
// the jit.tavoscope external runs in its host process and pushes a colour
// matrix into slot 0; the
// program opens that slot at start, the test seam puts "Jitter 1" on a
// layer of the first track, and the output window must show the colour.
// Without the external running, the operator is told and the program
// starts without the bridge. A video bridge segment written before the
// start shows through its ".tavbridge" description.
#include <gtest/gtest.h>
#include <tests/support/tav_bridge_namespace.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

bool near(const int rgb[3], int r, int g, int b) {
  return std::abs(rgb[0] - r) <= 2 && std::abs(rgb[1] - g) <= 2 && std::abs(rgb[2] - b) <= 2;
}

// The external's host, writing until it is killed; its output goes to a file.
class writer_process {
public:
  writer_process(const std::string& output, std::vector<std::string> arguments) : output_(output) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv{const_cast<char*>(TAV_JITTER_WRITER)};
      for (std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(TAV_JITTER_WRITER, argv.data());
      _exit(127);
    }
  }
  ~writer_process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool wait_for(const std::string& text, std::chrono::seconds timeout = 30s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (tav_test::read_file(output_).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::string output() const { return tav_test::read_file(output_); }

private:
  std::string output_;
  pid_t pid_ = -1;
};

void open_jitter_bridges(installation& setup, int count) {
  tav_test::write_file(setup.config_file("config.xml"),
                       "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
                       "<stability show_message_during_startup=\"1\" loglevel=\"1\"/>"
                       "<windows><misc showsplash=\"0\" /><out posX=\"1300\" posY=\"100\"/></windows>"
                       "<media><jitter_bridges open=\"" +
                           std::to_string(count) +
                           "\"/></media>"
                           "</Configuration0></TavoscopeConfiguration20>\n");
}

}  // namespace

TEST(E2EJitterBridge, OutputWindowShowsTheColourTheExternalSends) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  tav_test::bridge_namespace ns;  // inherited by both processes
  installation setup;
  open_jitter_bridges(setup, 1);
  // Cells of B, G, R, A as the stream texture takes them.
  writer_process writer(setup.file("writer.txt"), {"0", "64", "48", "colour", "40", "160", "220", "255"});
  ASSERT_TRUE(writer.wait_for("sent 1")) << writer.output();

  setup.set_env("TAVOSCOPE_TEST_LAYERS", "media:Jitter 1");
  setup.set_env("TAVOSCOPE_MEDIA_OPEN", "Jitter 1");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_TRUE(setup.wait_for_log("media cache: opened Jitter 1 as kind 8")) << setup.log();
  EXPECT_TRUE(setup.wait_for_log("media cache: Jitter 1 shown in a 64 x 48 texture")) << setup.log();
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());

  std::string seen;
  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!shown && std::chrono::steady_clock::now() < until) {
    shown = true;
    seen.clear();
    for (const auto& point : {std::make_pair(10, 10), std::make_pair(160, 120), std::make_pair(300, 220)}) {
      int rgb[3] = {-1, -1, -1};
      const bool read = window_pixel(output_window, point.first, point.second, rgb);
      seen += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " ";
      shown = shown && read && near(rgb, 220, 160, 40);
    }
    if (!shown) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(shown) << seen << "\n" << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

TEST(E2EJitterBridge, WithoutTheExternalTheOperatorIsToldAndTheStartGoesOn) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  tav_test::bridge_namespace ns;
  installation setup;
  open_jitter_bridges(setup, 1);
  setup.set_env("TAVOSCOPE_MEDIA_OPEN", "Jitter 1");
  const pid_t pid = setup.start();
  // The refused bridge is reported in an error box; once every report is
  // acknowledged the start goes on without the bridge.
  ASSERT_FALSE(window_id("Error", 120s, true).empty()) << setup.log();
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!setup.wait_for_log("Frame loop: 50 frames drawn", 1s) && std::chrono::steady_clock::now() < until) {
    const std::string error = window_id("Error", 1s, true);
    if (!error.empty()) run_command("xdotool mousemove --window " + error + " 20 20 key Return");
  }
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn", 1s)) << setup.log();
  EXPECT_NE(setup.log().find("media cache: not opened Jitter 1"), std::string::npos) << setup.log();
  // The refused open left the control file for the external to find.
  EXPECT_EQ(ns.file_size("tavoscope-jitter-bridge"), 4096);
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

// A program that writes a video bridge segment before the start: the
// ".tavbridge" description opens through the media cache as kind 10 and
// its picture reaches the output window from a layer.
TEST(E2EVideoBridge, DescribedSegmentShowsOnTheOutputWindow) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  tav_test::bridge_namespace ns;
  ns.track("cam0");
  installation setup;
  const int width = 64, height = 32;
  std::string segment(120 + width * height * 4, '\0');
  const int32_t numbers[5] = {4, width, height, 120 + width * height * 4, 120};
  std::memcpy(&segment[0x20], "cam0", 4);
  std::memcpy(&segment[0x40], "ThisIsATAVVideoIPC", 18);
  std::memcpy(&segment[0x64], numbers, sizeof numbers);
  for (int i = 0; i < width * height; ++i) {
    const char bgra[4] = {char(30), char(90), char(200), char(255)};
    std::memcpy(&segment[120 + i * 4], bgra, 4);
  }
  tav_test::write_file(ns.file("cam0"), segment);
  const std::string description = setup.file("camera.tavbridge");
  tav_test::write_file(description,
                       "<?xml version=\"1.0\" ?>\n<TavoscopeBridge><Bridge type=\"cam\" name=\"camera\" "
                       "channels=\"4\" index=\"0\" sizeX=\"640\" sizeY=\"480\"/></TavoscopeBridge>\n");
  setup.set_env("TAVOSCOPE_MEDIA_OPEN", description);
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "media:" + description);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_TRUE(setup.wait_for_log("media cache: opened " + description + " as kind 10")) << setup.log();
  // The segment's own header wins over the description's 640 x 480.
  EXPECT_TRUE(setup.wait_for_log("media cache: " + description + " shown in a 64 x 32 texture"))
      << setup.log();
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());
  int rgb[3] = {-1, -1, -1};
  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!shown && std::chrono::steady_clock::now() < until) {
    shown = window_pixel(output_window, 160, 120, rgb) && near(rgb, 200, 90, 30);
    if (!shown) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(shown) << rgb[0] << "," << rgb[1] << "," << rgb[2];
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
