// The real tav_standaloneencoder under the test's X server, driven with
// xdotool: files from the command line become tasks, a click on "Run"
// converts them, a failed one shows its message box, File > Quit ends the
// program and keeps its settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <tests/support/tav_hang_guard.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include "encoder_test_support.h"

namespace {

using namespace std::chrono_literals;

// Returns what the command prints. Its error output and exit status are dropped, so a failed
// command looks like one that found nothing, and callers have to judge by the text.
std::string shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// Polls about every 50 ms on a clock that time changes do not affect. The limit is tested only
// between calls, so a slow condition can overrun it.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds timeout = 120s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct t_geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Reads the KEY=value lines that xdotool prints and ignores other keys. If the window is gone
// there are no lines and everything stays 0, which is why callers test the width.
t_geometry geometry_of(const std::string& window) {
  t_geometry g;
  std::istringstream lines(shell("xdotool getwindowgeometry --shell " + window));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// The search text goes to the shell as it is, so callers must quote names containing spaces
// themselves.
std::vector<std::string> windows(const std::string& search) {
  std::vector<std::string> ids;
  std::istringstream lines(shell("xdotool search " + search));
  std::string id;
  while (lines >> id) ids.push_back(id);
  return ids;
}

// The program's message box: a window of its class without a name (the
// toolkit shows the caption inside the box), bigger than the group leader.
std::string message_box() {
  for (const std::string& id : windows("--class tav_standaloneencoder")) {
    // A nameless window may print nothing or a bare newline; both count as no name. A window that
    // has just vanished also prints nothing, and the viewable test below rejects it.
    if (!shell("xdotool getwindowname " + id).empty() && shell("xdotool getwindowname " + id) != "\n")
      continue;
    if (shell("xwininfo -id " + id).find("IsViewable") == std::string::npos) continue;
    if (geometry_of(id).width > 50) return id;
  }
  return std::string();
}

// Coordinates are those of the whole screen, so callers add the window's own position.
void click(int x, int y) {
  shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

class E2EEncoder : public ::testing::Test {
protected:
  // The settings file must exist before start(), since it directs the cache into the test folder
  // and turns the error box on.
  E2EEncoder() {
    tav_hang_guard::set_test_limit(std::chrono::seconds(540));
    resources = tav_test::copy_resources_to(dir.path());
    home = dir.file("home");
    cache = dir.file("cache/");
    shell("mkdir -p '" + home + "'");
    tav_test::write_file(home + "/.tav_standaloneencoder", "cachepath=" + cache + "\nshowerr=1\n");
  }
  // The pid is still positive only if wait_exit() did not collect the program. It is then killed
  // and reaped, so a failed assertion leaves no program on the display.
  ~E2EEncoder() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void start(const std::vector<std::string>& arguments) {
    log_path = dir.file("stderr.txt");
    pid = fork();
    if (pid == 0) {
      // Has the kernel kill the program if the test process dies without running its destructor.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Set after the fork, so these variables affect the program alone and leave the test process
      // as it was.
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
      setenv("TAVOSCOPE_RESOURCES", resources.c_str(), 1);
      setenv("GDK_BACKEND", "x11", 1);
      const int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The error output goes to the log file that log_has() searches for progress lines.
      dup2(err, 2);
      const std::string binary = std::string(TAV_TEST_BINARY_DIR) + "/tav_standaloneencoder";
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      // Reached only when execv fails. Using _exit skips the exit handlers and buffered output
      // inherited from the test process; wait_exit() then returns 127.
      _exit(127);
    }
  }

  // Returns the exit code, or 128 plus the signal number, so 137 for SIGKILL. A timeout gives -1
  // and keeps the pid for the destructor to kill.
  int wait_exit(std::chrono::seconds timeout = 60s) {
    int status = -1;
    const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) return -1;
    // Forgets the collected process, so the destructor cannot signal an unrelated one that got the
    // same number.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool log_has(const std::string& text) {
    return tav_test::read_file(log_path).find(text) != std::string::npos;
  }

  tav_test::temp_dir dir;
  std::string resources, home, cache, log_path;
  pid_t pid = -1;
};

TEST_F(E2EEncoder, RunsTasksToReadyShowsErrorsAndQuits) {
  const std::string good = dir.file("good.mkv");
  const std::string odd = dir.file("odd.mkv");
  ASSERT_TRUE(encoder_test::make_movie(good, 64, 48, 120));
  // A width of 638 is not a multiple of 4 (159*4 = 636), so this movie does not fit whole DXT1
  // blocks.
  ASSERT_TRUE(encoder_test::make_movie(odd, 638, 480, 3));
  start({good, odd, dir.file("missing.mkv")});

  std::string window;
  // The window can be found before it has a size, so both are awaited; the click positions depend
  // on the geometry.
  ASSERT_TRUE(wait_for([&] {
    const auto found = windows("--name 'Tavoscope Standalone Video Encoder'");
    if (!found.empty()) window = found.front();
    return !window.empty() && geometry_of(window).width > 0;
  }));
  std::this_thread::sleep_for(500ms);  // laid out and drawn
  const t_geometry frame = geometry_of(window);
  EXPECT_FALSE(log_has("Running:")) << "nothing runs before Run";
  // "Run" sits left of the centre of the button row above the status bar.
  click(frame.x + frame.width / 2 - 44, frame.y + frame.height - 41);

  // The missing file is last in the list, so once its error is logged the two movies before it are
  // finished and can be checked without waiting.
  ASSERT_TRUE(wait_for([&] { return log_has("Error: " + dir.file("missing.mkv")); }))
      << tav_test::read_file(log_path);
  EXPECT_TRUE(log_has("Ready: " + good));
  EXPECT_TRUE(log_has("Ready: " + odd)) << "opened files of odd sizes are switched to Lossless";
  EXPECT_TRUE(log_has("error: FFMPeg open error: File open error"));

  std::string box;
  // The condition also stores the id of the box it found, which the key press below needs.
  ASSERT_TRUE(wait_for([&] { return !(box = message_box()).empty(); }, 30s)) << "the error is shown";
  shell("xdotool windowfocus " + box + " key Return");
  ASSERT_TRUE(wait_for([&] { return message_box().empty(); }, 30s)) << "OK closes the message box";

  // File > Quit (the last item of the first menu).
  click(frame.x + 19, frame.y + 12);
  // Gives the menu time to open, as keys sent too early would miss it. Up then goes to the last
  // item and Return picks it.
  std::this_thread::sleep_for(500ms);
  shell("xdotool key Up Return");
  EXPECT_EQ(wait_exit(), 0);
  // Read only after the program has ended, so this is the file as it left it.
  const std::string settings = tav_test::read_file(home + "/.tav_standaloneencoder");
  EXPECT_NE(settings.find("showerr=1"), std::string::npos) << settings;
  EXPECT_NE(settings.find("cachepath=" + cache), std::string::npos) << settings;

  const struct {
    const char* name;
    int first;
    // The 120 frames split into blocks of 50, 50 and the remaining 20.
    size_t frames;
  } blocks[] = {{"__0.tvc", 0, 50}, {"__50.tvc", 50, 50}, {"__100.tvc", 100, 20}};
  for (const auto& b : blocks) {
    // DXT1 takes 8 bytes for 16 pixels, half a byte each, so a 64x48 frame unpacks to 1536 bytes.
    const auto block = encoder_test::read_block(cache + "goodmkv/" + b.name, b.first, 120, 64 * 48 / 2);
    ASSERT_TRUE(block.ok) << b.name;
    EXPECT_EQ(block.records.size(), b.frames);
    EXPECT_EQ(block.codec, "tav2");
  }
  // Lossless frames take 4 bytes per pixel, here 1224960 bytes, and the codec name below confirms
  // the switch away from DXT1.
  const auto lossless = encoder_test::read_block(cache + "oddmkv/__0.tvc", 0, 3, 638 * 480 * 4);
  ASSERT_TRUE(lossless.ok);
  EXPECT_EQ(lossless.codec, "tav4");
  EXPECT_TRUE(tav_test::file_exists(cache + "goodmkv/tavvideoinfo.tavvideoinfo"));
}

}  // namespace
