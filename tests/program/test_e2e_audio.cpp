// The real program takes its frame clock from the audio manager: the
// sound card's stream where there is one, its stopwatch where there is none
// (a show machine without audio, or the test machine), and the frame loop
// keeps drawing either way and shuts down in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

std::string audio_clock_line(const std::string& log) {
  for (const std::string& line : lines_after(log, "Init protocol: "))
    if (line.rfind("audio clock: ", 0) == 0) return line;
  return std::string();
}

int frames_drawn(const std::string& log) {
  const std::vector<std::string> teardown = lines_after(log, "Shutdown protocol: ");
  int frames = 0;
  if (teardown.empty() ||
      std::sscanf(teardown[0].c_str(), "frame timer stopped after %d frames", &frames) != 1)
    return -1;
  return frames;
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace

TEST(E2EAudio, FrameClockComesFromTheAudioManagerAndFramesGoOn) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const std::string clock = audio_clock_line(setup.log());
  // Which source this machine gives depends on its sound hardware; both are
  // the audio manager's.
  EXPECT_TRUE(clock == "audio clock: stopwatch" || clock.rfind("audio clock: stream ", 0) == 0) << clock;
  // Drawing goes on after the start.
  std::this_thread::sleep_for(1s);

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string log = setup.log();
  EXPECT_GE(frames_drawn(log), 50) << log;
  const std::vector<std::string> teardown = lines_after(log, "Shutdown protocol: ");
  EXPECT_TRUE(has_line(teardown, "audio manager")) << log;
  EXPECT_EQ(log.find("teardown step audio manager failed"), std::string::npos) << log;

  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("open_audio=\"1\""), std::string::npos) << config;
  if (clock.rfind("audio clock: stream ", 0) == 0)
    EXPECT_NE(config.find("samplerate=\"44100\""), std::string::npos) << config;
}

TEST(E2EAudio, WithAudioSwitchedOffTheStopwatchIsTheClock) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  // The installation's configuration, with audio off.
  const std::string file = setup.config_file("config.xml");
  std::string config = tav_test::read_file(file);
  const std::string anchor = "<Configuration0>";
  config.insert(config.find(anchor) + anchor.size(), "<audiomanager><out open_audio=\"0\"/></audiomanager>");
  tav_test::write_file(file, config);

  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_EQ(audio_clock_line(setup.log()), "audio clock: stopwatch");
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_GE(frames_drawn(setup.log()), 50) << setup.log();
}

TEST(E2EAudio, OnAnAlsaNullDeviceTheStreamIsTheClockAndItsSettingsAreKept) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  // A machine whose only sound device is a null device (output and input),
  // made the default through the user's ALSA configuration.
  const std::string home = setup.file("home");
  std::filesystem::create_directories(home);
  tav_test::write_file(home + "/.asoundrc",
                       "pcm.tav_null {\n  type null\n}\n"
                       "pcm.!default {\n  type plug\n  slave.pcm \"tav_null\"\n}\n");
  setup.set_env("HOME", home);

  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const std::string clock = audio_clock_line(setup.log());
  if (clock == "audio clock: stopwatch") {
    setup.stop(pid, SIGTERM);
    GTEST_SKIP() << "the audio library lists no ALSA device here";
  }
  EXPECT_EQ(clock.rfind("audio clock: stream 44100 Hz, ", 0), 0u) << clock;
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string log = setup.log();
  EXPECT_GE(frames_drawn(log), 50) << log;
  EXPECT_EQ(log.find("teardown step audio manager failed"), std::string::npos) << log;

  // The first start fell back to the default devices and wrote them down.
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("samplerate=\"44100\""), std::string::npos) << config;
  EXPECT_EQ(config.find("device=\"-1\""), std::string::npos) << config;
}
