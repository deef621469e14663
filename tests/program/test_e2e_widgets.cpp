// The widget toolkit inside the real program: a saved tree of a slider and
// a scrollbar, loaded at start-up through TAVOSCOPE_WIDGET_TREE, is drawn on
// the main canvas and follows a drag of the X pointer.
#include "tav_e2e_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

// An RGB picture read from a binary PPM file; empty when unreadable.
struct picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

picture read_ppm(const std::string& path) {
  picture p;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return p;
  int max_value = 0;
  if (std::fscanf(f, "P6 %d %d %d", &p.width, &p.height, &max_value) == 3 && max_value == 255 &&
      std::fgetc(f) != EOF && p.width > 0 && p.height > 0) {
    p.rgb.resize(3 * static_cast<size_t>(p.width) * p.height);
    if (std::fread(p.rgb.data(), 1, p.rgb.size(), f) != p.rgb.size()) p = picture();
  } else {
    p = picture();
  }
  std::fclose(f);
  return p;
}

// The box (window pixels, y down) of the slider's level bar: the pixels of
// the interface orange in the left part of the canvas, where the loaded tree
// lies (the track faders at the right share the colour).
struct pixel_box {
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  bool empty() const { return x2 < 0; }
  int height() const { return y2 - y1 + 1; }
};

pixel_box orange_box(const picture& p) {
  pixel_box box;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width * 7 / 17; ++x) {
      const unsigned char* c = p.at(x, y);
      if (c[0] > 240 && c[1] > 145 && c[1] < 175 && c[2] < 20) {
        box.x1 = std::min(box.x1, x);
        box.y1 = std::min(box.y1, y);
        box.x2 = std::max(box.x2, x);
        box.y2 = std::max(box.y2, y);
      }
    }
  return box;
}

pixel_box level_bar(const installation& setup, const std::string& window) {
  const std::string path = setup.file("shot.ppm");
  std::remove(path.c_str());
  run_command("import -window " + window + " -depth 8 ppm:" + path + " 2>/dev/null");
  return orange_box(read_ppm(path));
}

// Polls until the level bar is drawn with a height for which `ok` holds.
template <typename Predicate>
pixel_box wait_for_level_bar(const installation& setup, const std::string& window, Predicate ok) {
  pixel_box box;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    box = level_bar(setup, window);
    if (!box.empty() && ok(box)) return box;
    std::this_thread::sleep_for(200ms);
  }
  return box;
}

// A vertical slider seven units tall at value 0.2 and a scrollbar beside it.
const char* const tree =
    "<?xml version=\"1.0\" ?>\n"
    "<InnerWidget>"
    "<Slider value=\"0.2\"><InnerWidget id=\"000000\" bboxx1=\"2\" bboxx2=\"3\" bboxy1=\"1\" "
    "bboxy2=\"8\"/></Slider>"
    "<Scrollbar value=\"1\"><InnerWidget id=\"000001\" bboxx1=\"4\" bboxx2=\"4.5\" bboxy1=\"1\" "
    "bboxy2=\"8\"/></Scrollbar>"
    "</InnerWidget>\n";

}  // namespace

TEST(E2EWidgets, LoadedSliderFollowsAPointerDrag) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string tree_file = setup.file("tree.xml");
  tav_test::write_file(tree_file, tree);
  setup.set_env("TAVOSCOPE_WIDGET_TREE", tree_file);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_NE(setup.log().find("widget tree: 2 top-level widgets loaded"), std::string::npos)
      << setup.log();
  const std::string main_window = window_id("Tavoscope", 60s, true);
  ASSERT_FALSE(main_window.empty());

  // At 0.2 the bar fills a fifth of the slider, from its bottom edge.
  const pixel_box before = wait_for_level_bar(setup, main_window, [](const pixel_box&) { return true; });
  ASSERT_FALSE(before.empty()) << setup.log();
  const double slider_px = before.height() / 0.2;
  const int bottom = before.y2;
  const int x = (before.x1 + before.x2) / 2;
  auto y_at = [&](double value) { return std::to_string(static_cast<int>(bottom - value * slider_px)); };

  // Press at 0.3, drag through 0.5 to 0.8, release there.
  const std::string move = "xdotool mousemove --window " + main_window + " " + std::to_string(x) + " ";
  run_command(move + y_at(0.3));
  run_command("xdotool mousedown 1");
  run_command(move + y_at(0.5));
  run_command(move + y_at(0.8));
  run_command("xdotool mouseup 1");

  const pixel_box after = wait_for_level_bar(
      setup, main_window, [&](const pixel_box& b) { return b.height() > 3 * before.height(); });
  EXPECT_NEAR(after.height() / slider_px, 0.8, 0.03)
      << "before " << before.height() << " px, after " << after.height() << " px";
  EXPECT_NEAR(after.y2, bottom, 2);  // still filled from the bottom edge

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

TEST(E2EWidgets, UnreadableTreeIsReportedAndTheProgramGoesOn) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  setup.set_env("TAVOSCOPE_WIDGET_TREE", setup.file("missing.xml"));
  const pid_t pid = setup.start();
  // The operator sees the error; once it is acknowledged the start goes on.
  const std::string error = window_id("Error", 120s, true);
  ASSERT_FALSE(error.empty()) << setup.log();
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!window_id("Error", 1s, true).empty() && std::chrono::steady_clock::now() < until) {
    // Keys go to the window under the pointer (no window manager).
    run_command("xdotool mousemove --window " + error + " 20 20 key Return");
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_EQ(setup.log().find("widget tree:"), std::string::npos) << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("Could not load the widget tree"), std::string::npos) << config;
}
