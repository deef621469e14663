// The real program under the X server of the test run: start-up protocol,
// both windows, frames drawn into the output window, orderly shutdown on
// SIGTERM, and the crash report after a killed run.
#include <tests/support/tav_hang_guard.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string run_command(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// Exit status of the child, or -1 when it did not end in time (it is then
// killed).
int wait_for_exit(pid_t pid, std::chrono::seconds timeout = 120s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// One installation in a temporary folder: resources, user data and a
// working directory of its own. A program it started and nobody waited for
// (a failed assertion) is killed when the installation goes away.
class installation {
public:
  // The output window beside the main window, not under it, so the
  // screenshot of its area shows only its own picture.
  explicit installation(const std::string& misc = "", const std::string& out = "posX=\"1300\" posY=\"100\"") {
    // A busy machine may need several of the generous waits below in one
    // test; the runner's own time-out (600 s) stays the outer bound.
    tav_hang_guard::set_test_limit(std::chrono::seconds(540));
    resources_ = tav_test::copy_resources_to(root_.path());
    tav_test::write_file(
        resources_ + "/config/config.xml",
        "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
        "<stability show_message_during_startup=\"1\" loglevel=\"1\"/>"
        "<windows><misc showsplash=\"0\" " + misc + "/><out " + out + "/></windows>"
        "</Configuration0></TavoscopeConfiguration20>\n");
    work_ = root_.file("work");
    data_ = root_.file("data");
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(data_);
  }

  ~installation() {
    for (const pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  installation(const installation&) = delete;
  installation& operator=(const installation&) = delete;

  const std::string& resources() const { return resources_; }
  const std::string& work() const { return work_; }
  std::string config_file(const char* name) const { return resources_ + "/config/" + name; }

  // Starts the program; its standard error goes to a file per start.
  pid_t start(const std::vector<std::string>& arguments = {}, const char* gdk_backend = "x11") {
    ++starts_;
    log_ = root_.file("stderr" + std::to_string(starts_) + ".txt");
    const pid_t pid = fork();
    if (pid == 0) {
      // Also when the test itself is killed (a time-out), the program goes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(work_.c_str()) != 0) _exit(126);
      setenv("TAVOSCOPE_RESOURCES", resources_.c_str(), 1);
      setenv("XDG_DATA_HOME", data_.c_str(), 1);
      setenv("GDK_BACKEND", gdk_backend, 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      const int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = open((log_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      dup2(out, 1);
      const std::string binary = std::string(TAV_TEST_BINARY_DIR) + "/tavoscope";
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    if (pid > 0) running_.push_back(pid);
    return pid;
  }

  // Sends the signal and waits for the program to end: its exit status, or
  // -1 when it did not end in time.
  int stop(pid_t pid, int signal_number) {
    kill(pid, signal_number);
    const int status = wait_for_exit(pid);
    running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
    return status;
  }

  std::string log() const { return tav_test::read_file(log_); }

  bool wait_for_log(const std::string& text, std::chrono::seconds timeout = 120s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

private:
  tav_test::temp_dir root_;
  std::string resources_;
  std::string work_;
  std::string data_;
  std::string log_;
  int starts_ = 0;
  std::vector<pid_t> running_;
};

std::string window_id(const std::string& title, std::chrono::seconds timeout = 60s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    std::string id = run_command("xdotool search --name '^" + title + "$' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty()) return id;
    std::this_thread::sleep_for(100ms);
  }
  return std::string();
}

// The lines of the log that begin with the prefix, without it.
std::vector<std::string> lines_after(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = log.find(prefix, at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
    at = end;
  }
  return lines;
}

}  // namespace

TEST(E2EProgram, StartsDrawsBothWindowsAndShutsDownInOrderOnSigterm) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Init protocol: init gl")) << setup.log();

  const std::string main_window = window_id("Tavoscope");
  const std::string output_window = window_id("Tavoscope Output Window");
  ASSERT_FALSE(main_window.empty());
  ASSERT_FALSE(output_window.empty());
  EXPECT_TRUE(tav_test::file_exists(setup.work() + "/.tav_running"));

  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  // The output window shows the picture the frame loop draws into it
  // (without a render output: the plain placeholder colour).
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
      drawn = drawn && pixel.find("srgb(40,90,160)") != std::string::npos;
    }
    if (!drawn) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(drawn) << pixels;

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string log = setup.log();

  EXPECT_EQ(lines_after(log, "Init protocol: "),
            (std::vector<std::string>{"set locale", "splash", "set_crash_handlers",
                                      "init freeimage", "add handlers to wxfs",
                                      "create main frame", "set menu, accelerators, droptarget",
                                      "create log window", "create main gl", "create second frame",
                                      "create second gl canvas", "set cursor", "check ext.",
                                      "destroy splash", "init gl"}));
  const std::vector<std::string> teardown = lines_after(log, "Shutdown protocol: ");
  ASSERT_FALSE(teardown.empty()) << log;
  int frames = 0;
  ASSERT_EQ(std::sscanf(teardown[0].c_str(), "frame timer stopped after %d frames", &frames), 1)
      << teardown[0];
  EXPECT_GE(frames, 50);
  EXPECT_EQ(std::vector<std::string>(teardown.begin() + 1, teardown.end()),
            (std::vector<std::string>{"osc", "midi", "dmx", "keyboard", "tuio", "timer device",
                                      "widget resolver", "widget registry", "effect registry",
                                      "media cache", "skin", "text renderer", "audio manager",
                                      "event dispatcher", "save configuration",
                                      "release configuration", "heap manager"}));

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
  EXPECT_NE(setup.log().find("the previous run did not end normally"), std::string::npos)
      << setup.log();
  EXPECT_TRUE(setup.wait_for_log("show file handed over: my show.tavshowfile", 20s)) << setup.log();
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
  ASSERT_FALSE(window_id("Tavoscope").empty());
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
