// The real program under the X server of the test run: start-up protocol,
// both windows, frames drawn into the output window, orderly shutdown on
// SIGTERM, and the crash report after a killed run.
#include "tav_e2e_support.h"

#include <app/program/tav_engine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tav_e2e;
using namespace std::chrono_literals;

TEST(E2EProgram, StartsDrawsBothWindowsAndShutsDownInOrderOnSigterm) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();

  const std::string main_window = main_window_id();
  const std::string output_window = window_id("Tavoscope Output Window");
  ASSERT_FALSE(main_window.empty());
  ASSERT_FALSE(output_window.empty());
  EXPECT_TRUE(tav_test::file_exists(setup.work() + "/.tav_running"));

  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  // The output window shows the render output's picture, black while no
  // track has a layer (test_e2e_compositing shows a composed one).
  const std::string geometry = run_command("xwininfo -id " + output_window);
  EXPECT_NE(geometry.find("Width: 320"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 240"), std::string::npos) << geometry;
  // On a busy machine the first pictures after the window's last resize may
  // still be on their way: poll until the whole area shows it.
  std::string pixels;
  const auto until = std::chrono::steady_clock::now() + 60s;
  bool drawn = false;
  while (!drawn && std::chrono::steady_clock::now() < until) {
    drawn = true;
    pixels.clear();
    for (const char* crop : {"1x1+10+10", "1x1+160+120", "1x1+300+220"}) {
      const std::string pixel =
          run_command("import -window " + output_window + " -crop " + crop + " txt:- 2>/dev/null");
      pixels += std::string(crop) + ": " + pixel;
      drawn = drawn && pixel.find(" (0,0,0) ") != std::string::npos;
    }
    if (!drawn) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(drawn) << pixels;

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string log = setup.log();
  EXPECT_EQ(log.find("GL error"), std::string::npos) << log;

  // The audio clock's line names what this machine offers (a stream or the
  // stopwatch); its own test looks at it closely.
  std::vector<std::string> protocol = lines_after(log, "Init protocol: ");
  ASSERT_EQ(protocol.size(), 16u) << log;
  EXPECT_EQ(protocol[14].rfind("audio clock: ", 0), 0u) << protocol[14];
  protocol.erase(protocol.begin() + 14);
  EXPECT_EQ(protocol,
            (std::vector<std::string>{"set locale", "splash", "set_crash_handlers", "init freeimage",
                                      "add handlers to wxfs", "create main frame",
                                      "set menu, accelerators, droptarget", "create log window",
                                      "create main gl", "create second frame", "create second gl canvas",
                                      "set cursor", "check ext.", "destroy splash", "init gl"}));
  const std::vector<std::string> teardown = lines_after(log, "Shutdown protocol: ");
  ASSERT_FALSE(teardown.empty()) << log;
  int frames = 0;
  ASSERT_EQ(std::sscanf(teardown[0].c_str(), "frame timer stopped after %d frames", &frames), 1)
      << teardown[0];
  EXPECT_GE(frames, 50);
  // Every teardown step ran once, the configuration saved right before it
  // is released, the heap last (the order itself is a unit test's).
  const std::vector<std::string> steps(teardown.begin() + 1, teardown.end());
  std::vector<std::string> expected;
  for (const t_engine_step& step : engine_teardown_steps()) expected.push_back(step.name);
  EXPECT_EQ(steps, expected);
  const auto save = std::find(steps.begin(), steps.end(), "save configuration");
  ASSERT_NE(save, steps.end());
  ASSERT_NE(save + 1, steps.end());
  EXPECT_EQ(*(save + 1), "release configuration");

  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("framerate=\"25\""), std::string::npos) << config;
  EXPECT_NE(config.find("runcount=\"1\""), std::string::npos) << config;
  EXPECT_NE(config.find("lasterror=\"noerror\""), std::string::npos);
  EXPECT_FALSE(tav_test::file_exists(setup.work() + "/.tav_running"));
  EXPECT_TRUE(tav_test::file_exists(setup.config_file("config-last-known-good-startup.xml")));
  EXPECT_TRUE(tav_test::file_exists(setup.config_file("config-last-known-good-shutdown.xml")));
  EXPECT_EQ(tav_test::read_file(setup.config_file("config-last-known-good-shutdown.xml")), config);
}

TEST(E2EProgram, NextStartReportsAKilledRun) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t first = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();
  EXPECT_EQ(setup.log().find("did not end normally"), std::string::npos);
  EXPECT_EQ(setup.stop(first, SIGKILL), 128 + SIGKILL);
  EXPECT_TRUE(tav_test::file_exists(setup.work() + "/.tav_running"));

  // The second start also gets a show file from the desktop, from a session
  // that asks the toolkit for Wayland (the program talks to X regardless).
  const pid_t second = setup.start({"my show.tavshowfile"}, "wayland");
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();
  EXPECT_NE(setup.log().find("the previous run did not end normally"), std::string::npos) << setup.log();
  EXPECT_TRUE(setup.wait_for_log("show file handed over: my show.tavshowfile", 20s)) << setup.log();
  // There is no such show: the operator is told, and acknowledges it.
  const std::string error = window_id("Error", 60s, true);
  EXPECT_FALSE(error.empty()) << setup.log();
  for (int i = 0; i < 20 && !window_id("Error", 1s, true).empty(); ++i) {
    run_command("xdotool mousemove --window " + error + " 20 20 key Return");
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(setup.stop(second, SIGINT), 0) << setup.log();
  EXPECT_FALSE(tav_test::file_exists(setup.work() + "/.tav_running"));
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("runcount=\"1\""), std::string::npos) << config;  // the killed run counts not
}

TEST(E2EProgram, KioskModeWithoutOutputWindowNeitherMarksNorShows) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup("kiosk_mode=\"1\"", "showoutwin=\"0\" posX=\"1300\" posY=\"100\"");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();
  ASSERT_FALSE(main_window_id().empty());
  // Frames run only once the start-up has placed (and here hidden) both
  // windows.
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  // Never shown, so GTK never gave it an X window to find.
  EXPECT_TRUE(window_id("Tavoscope Output Window", 2s).empty());
  // Kiosk mode: the pointer goes to the main window's position, and no
  // crash marker is written.
  EXPECT_NE(run_command("xdotool getmouselocation").find("x:100 y:100"), std::string::npos);
  EXPECT_FALSE(tav_test::file_exists(setup.work() + "/.tav_running"));
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_NE(setup.log().find("Shutdown protocol: save configuration"), std::string::npos);
}

TEST(E2EProgram, SigtermEndsAnOpenModalDialogFirst) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  // Keys go to the window under the pointer (no window manager): open the
  // password prompt of "&Stability - Performance\tCTRL+5".
  // A key sent before the window took the focus is lost: send it again
  // until the prompt is there (once it is, it has the focus and the main
  // window's shortcut no longer reaches the menu).
  run_command("xdotool mousemove 400 400");
  std::string prompt;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (prompt.empty() && std::chrono::steady_clock::now() < until) {
    run_command("xdotool key --clearmodifiers ctrl+5");
    prompt = window_id("Enter password", 5s);
  }
  ASSERT_FALSE(prompt.empty()) << setup.log();

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_NE(setup.log().find("Shutdown protocol: save configuration"), std::string::npos);
  // The prompt ended as cancelled, which sets no password.
  EXPECT_FALSE(tav_test::file_exists(setup.work() + "/password.txt"));
}

TEST(E2EProgram, SigtermDuringStartUpWaitsUntilTheStartIsComplete) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t pid = setup.start();
  // The stop request arrives while the windows are still being created and
  // shown; the shutdown must not pull them away under the start-up.
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (setup.log().find("Init protocol: create second frame") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string log = setup.log();
  EXPECT_NE(log.find("Init protocol: init gl"), std::string::npos) << log;
  EXPECT_NE(log.find("Shutdown protocol: save configuration"), std::string::npos) << log;
  EXPECT_FALSE(tav_test::file_exists(setup.work() + "/.tav_running"));
}

// An installed program cannot write its resources: the first start reads
// the defaults shipped there and saves to the user's configuration folder.
TEST(E2EProgram, AFirstStartReadsTheShippedDefaultsAndSavesInTheUsersFolder) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup("", "posX=\"1300\" posY=\"100\" sizeX=\"300\"", true);
  const std::string shipped = tav_test::read_file(setup.resources() + "/config/config.xml");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("sizeX=\"300\""), std::string::npos) << config;
  EXPECT_NE(config.find("runcount=\"1\""), std::string::npos) << config;
  EXPECT_EQ(tav_test::read_file(setup.resources() + "/config/config.xml"), shipped);
  EXPECT_EQ(setup.log().find("/./"), std::string::npos) << "paths are shown normalised: " << setup.log();
}

TEST(E2EProgram, AConfigurationThatCannotBeSavedEndsWithAFailureStatus) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  // The settings of the test come from the shipped defaults; a file where
  // the configuration folder should be lets nothing be written there,
  // whoever runs the test.
  installation setup("", "posX=\"1300\" posY=\"100\"", true);
  std::filesystem::create_directories(setup.file("config-home"));
  tav_test::write_file(setup.config_folder(), "not a folder");
  ASSERT_EQ(tav_test::read_file(setup.config_folder()), "not a folder");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl", 60s)) << setup.log();
  EXPECT_NE(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_NE(setup.log().find("teardown step save configuration failed: cannot write " +
                             setup.config_folder() + "/config.xml"),
            std::string::npos)
      << setup.log();
  EXPECT_EQ(tav_test::read_file(setup.config_folder()), "not a folder");
}

TEST(E2EProgram, ADamagedConfigurationIsKeptAsideAndSaidOnce) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string damaged = tav_test::read_file(setup.config_file("config.xml")) + "<broken";
  tav_test::write_file(setup.config_file("config.xml"), damaged);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string log = setup.log();
  const size_t said =
      log.find("tavoscope: The configuration " + setup.config_file("config.xml") + " is damaged");
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(said, log.rfind("tavoscope: The configuration ")) << "once on standard error: " << log;
  std::string kept;
  for (const std::string& name : tav_test::folder_entries(setup.config_folder()))
    if (name.rfind("config-damaged-", 0) == 0) kept = name;
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(tav_test::read_file(setup.config_file(kept.c_str())), damaged);

  // The next run reads the saved, well-formed file and keeps the copy.
  const pid_t next = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();
  EXPECT_EQ(setup.stop(next, SIGTERM), 0) << setup.log();
  EXPECT_EQ(setup.log().find("is damaged"), std::string::npos) << setup.log();
  EXPECT_EQ(tav_test::read_file(setup.config_file(kept.c_str())), damaged);
}
