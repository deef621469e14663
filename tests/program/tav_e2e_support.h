#pragma once
// The real program under the X server of the test run: an installation in a
// temporary folder, starting and stopping the binary, waiting for its log
// lines and windows.
#include <tests/support/tav_hang_guard.h>
#include <tests/support/tav_test_support.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tav_e2e {

using namespace std::chrono_literals;

inline std::string run_command(const std::string& command) {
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
inline int wait_for_exit(pid_t pid, std::chrono::seconds timeout = 120s) {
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

// One installation in a temporary folder: resources, user data, the user's
// configuration folder and a working directory of its own. A program it started and nobody waited for
// (a failed assertion) is killed when the installation goes away.
class installation {
public:
  // The output window beside the main window, not under it, so the
  // screenshot of its area shows only its own picture.
  // The settings go to the user's configuration folder, or, with
  // `shipped`, to the resources as the defaults of a first start.
  explicit installation(const std::string& misc = "", const std::string& out = "posX=\"1300\" posY=\"100\"",
                        bool shipped = false) {
    // A busy machine may need several of the generous waits below in one
    // test; the runner's own time-out (600 s) stays the outer bound.
    tav_hang_guard::set_test_limit(std::chrono::seconds(540));
    resources_ = tav_test::copy_resources_to(root_.path());
    config_home_ = root_.file("config-home");
    std::filesystem::create_directories(shipped ? resources_ + "/config" : config_folder());
    tav_test::write_file((shipped ? resources_ + "/config" : config_folder()) + "/config.xml",
                         "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
                         "<stability show_message_during_startup=\"1\" loglevel=\"1\"/>"
                         "<windows><misc showsplash=\"0\" " +
                             misc + "/><out " + out +
                             "/></windows>"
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
  // A file in the installation's temporary folder.
  std::string file(const std::string& name) const { return root_.file(name); }
  // A variable set for every later start.
  void set_env(const std::string& name, const std::string& value) { environment_.emplace_back(name, value); }
  const std::string& work() const { return work_; }
  // The user's configuration folder ($XDG_CONFIG_HOME/tavoscope) and a file in it.
  std::string config_folder() const { return config_home_ + "/tavoscope"; }
  std::string config_file(const char* name) const { return config_folder() + "/" + name; }

  // Starts the program; its standard error goes to a file per start.
  pid_t start(const std::vector<std::string>& arguments = {}, const char* gdk_backend = "x11") {
    return start_binary("tavoscope", arguments, gdk_backend);
  }

  // Starts another program of the build (tav_standaloneencoder, say) in the
  // same installation and environment; log() then reads its standard error.
  pid_t start_binary(const std::string& name, const std::vector<std::string>& arguments = {},
                     const char* gdk_backend = "x11") {
    ++starts_;
    log_ = root_.file("stderr" + std::to_string(starts_) + ".txt");
    const pid_t pid = fork();
    if (pid == 0) {
      // Also when the test itself is killed (a time-out), the program goes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(work_.c_str()) != 0) _exit(126);
      setenv("TAVOSCOPE_RESOURCES", resources_.c_str(), 1);
      setenv("XDG_DATA_HOME", data_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
      // Every GL error of the run is reported with the scope that caused it.
      setenv("TAVOSCOPE_GL_DEBUG", "1", 1);
      setenv("GDK_BACKEND", gdk_backend, 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      for (const auto& variable : environment_) setenv(variable.first.c_str(), variable.second.c_str(), 1);
      const int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = open((log_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      dup2(out, 1);
      const std::string binary = std::string(TAV_TEST_BINARY_DIR) + "/" + name;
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
  std::string config_home_;
  std::string work_;
  std::string data_;
  std::string log_;
  int starts_ = 0;
  std::vector<pid_t> running_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

// The first window of that title; with only_visible, the first one mapped
// (the toolkit also makes an unmapped one of the main window's title).
inline std::string window_id(const std::string& title, std::chrono::seconds timeout = 60s,
                             bool only_visible = false) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  const std::string options = only_visible ? "--onlyvisible " : "";
  while (std::chrono::steady_clock::now() < until) {
    std::string id =
        run_command("xdotool search " + options + "--name '^" + title + "$' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty()) return id;
    std::this_thread::sleep_for(100ms);
  }
  return std::string();
}

// The main window: its title begins with the product, edition and version
// and goes on with the brand and the document name.
inline std::string main_window_id(std::chrono::seconds timeout = 60s, bool only_visible = false) {
  return window_id("Tavoscope Studio 4\\.6\\.10 .*", timeout, only_visible);
}

// The main window's title as the window system has it.
inline std::string window_name(const std::string& window) {
  std::string name = run_command("xdotool getwindowname " + window + " 2>/dev/null");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The main canvas's height in pixels: the child of the main window as wide
// as the window (the menu bar sits above it); 0 when none is found.
inline int canvas_height_px(const std::string& window, int window_width) {
  const std::string tree = run_command("xwininfo -tree -id " + window + " 2>/dev/null");
  int best = 0;
  size_t at = 0;
  while ((at = tree.find("):", at)) != std::string::npos) {
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(tree.c_str() + at + 2, " ( ) %dx%d+%d+%d", &w, &h, &x, &y) == 4 ||
        std::sscanf(tree.c_str() + at + 2, " %dx%d+%d+%d", &w, &h, &x, &y) == 4)
      if (w == window_width && h > best) best = h;
    at += 2;
  }
  return best;
}

// Where the layer manager and the selected layer's panel lie on a main
// window of width x canvas_height pixels, in units (17 across the canvas,
// y up from the canvas bottom, which is the window's bottom). The layer
// manager runs from the editor's right edge (8.5) to the set's left edge
// (set_left), 0.1 up to half the canvas height. The layer's panel starts
// 0.1 inside its top left corner, scaled by c to fit its height (the six
// slider rows, the 3-unit picture box, the rows above and below it); the
// 4 x 3 picture box lies 3.6875 panel units below the panel's top.
struct layer_panel_geometry {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the layer manager
  double c = 0;                           // panel units to canvas units
  layer_panel_geometry(int width, int canvas_height, double set_left = 15.0) {
    x1 = 8.5;
    y1 = 0.1;
    x2 = set_left;
    y2 = width > 0 ? canvas_height * 17.0 / width / 2.0 : 0.0;
    c = (y2 - y1) / (6.0 * 0.3125 + 3.0 + 0.5 + 1.0);
  }
  double picture_x1() const { return x1 + 0.1; }
  double picture_x2() const { return picture_x1() + 4.0 * c; }
  double picture_y1() const { return y2 - 0.1 - 3.6875 * c; }
  double picture_y2() const { return picture_y1() + 3.0 * c; }
  // A point of the picture box in fractions of its width and height (y up).
  double picture_x(double f) const { return picture_x1() + (picture_x2() - picture_x1()) * f; }
  double picture_y(double f) const { return picture_y1() + (picture_y2() - picture_y1()) * f; }
  // The middle of the delete button, a 0.25-unit square in the picture
  // box's top right corner.
  double delete_x() const { return picture_x2() - 0.125 * c; }
  double delete_y() const { return picture_y2() - 0.125 * c; }
};

// One pixel of a window as 8-bit r, g, b, or false. The "(r,g,b)" field is
// read: ImageMagick names exact colours ("blue") in place of "srgb(...)".
inline bool window_pixel(const std::string& window, int x, int y, int rgb[3]) {
  const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
  const std::string text =
      run_command("import -window " + window + " -crop " + crop + " -depth 8 txt:- 2>/dev/null");
  const size_t at = text.find(": (");
  return at != std::string::npos &&
         std::sscanf(text.c_str() + at, ": (%d,%d,%d)", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

// One pixel's colour as read back from a window; -1 where it was not read.
struct pixel_colour {
  int r = -1, g = -1, b = -1;
  bool near(int R, int G, int B, int tolerance = 12) const {
    return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
  }
  std::string text() const { return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b); }
};

inline pixel_colour pixel_at(const std::string& window, int x, int y) {
  pixel_colour c;
  int v[3] = {-1, -1, -1};
  if (window_pixel(window, x, y, v)) c = {v[0], v[1], v[2]};
  return c;
}

// Asks the condition every `poll` until it holds or the time is up; the
// last answer counts.
template <typename F>
bool eventually(F condition, std::chrono::seconds timeout = 30s, std::chrono::milliseconds poll = 200ms) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  return condition();
}

// The main canvas in interface units: 17 across, y up from its bottom
// edge, which is the main window's bottom (the menu bar lies above it).
struct canvas_surface {
  std::string window;
  int width = 0, height = 0, canvas_height = 0;

  double units_high() const { return canvas_height * 17.0 / width; }
  // The lower-left panel's band of 30 pixels, also the editor's tab row.
  double band() const { return 30.0 * 17.0 / width; }
  int x(double units) const { return static_cast<int>(units * width / 17.0); }
  int y(double units) const { return height - 1 - static_cast<int>(units * width / 17.0); }
  pixel_colour at(double ux, double uy) const { return pixel_at(window, x(ux), y(uy)); }
  void move(double ux, double uy) const {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x(ux)) + " " +
                std::to_string(y(uy)));
  }
  // The pointer rests `settle` before the press, which lasts `hold`.
  void click(double ux, double uy, std::chrono::milliseconds settle = 100ms,
             std::chrono::milliseconds hold = 80ms) const {
    move(ux, uy);
    std::this_thread::sleep_for(settle);
    run_command("xdotool mousedown 1");
    std::this_thread::sleep_for(hold);
    run_command("xdotool mouseup 1");
  }
  // Pressed at the start, moved in `steps` steps `step` apart, released
  // `before_release` after the last.
  void drag(double x1, double y1, double x2, double y2, int steps = 5, std::chrono::milliseconds settle = 0ms,
            std::chrono::milliseconds step = 60ms, std::chrono::milliseconds before_release = 100ms) const {
    move(x1, y1);
    std::this_thread::sleep_for(settle);
    run_command("xdotool mousedown 1");
    for (int i = 1; i <= steps; ++i) {
      std::this_thread::sleep_for(step);
      move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    }
    std::this_thread::sleep_for(before_release);
    run_command("xdotool mouseup 1");
  }
  void double_click(double ux, double uy) const {
    move(ux, uy);
    std::this_thread::sleep_for(100ms);
    run_command("xdotool click --repeat 2 --delay 60 1");
  }
};

// The visible main window with its size and its canvas's height.
inline canvas_surface main_canvas_surface() {
  canvas_surface s;
  s.window = main_window_id(60s, true);
  const std::string geometry = run_command("xdotool getwindowgeometry " + s.window);
  const size_t at = geometry.find("Geometry: ");
  if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &s.width, &s.height);
  s.canvas_height = canvas_height_px(s.window, s.width);
  return s;
}

// The lines of the log that begin with the prefix, without it.
inline std::vector<std::string> lines_after(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = log.find(prefix, at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
    at = end;
  }
  return lines;
}

}  // namespace tav_e2e
