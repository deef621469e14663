// The widget toolkit inside the real program: a saved tree of a slider and
// a scrollbar, loaded at start-up through TAVOSCOPE_WIDGET_TREE, is drawn on
// the main canvas and follows a drag of the X pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tav_e2e_support.h"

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
  EXPECT_NE(setup.log().find("widget tree: 2 top-level widgets loaded"), std::string::npos) << setup.log();
  const std::string main_window = main_window_id(60s, true);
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

  // The drag's motions may still be on their way under load: wait for the
  // bar to settle at the release point, not for the first larger bar.
  const pixel_box after = wait_for_level_bar(
      setup, main_window, [&](const pixel_box& b) { return std::abs(b.height() / slider_px - 0.8) < 0.03; });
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

namespace {

// A panel holding a spline curve with its curve-type icons from the skin
// and a number control.
const char* const panel_tree =
    "<?xml version=\"1.0\" ?>\n"
    "<InnerWidget>"
    "<Panel><InnerWidget id=\"000010\" bboxx1=\"1\" bboxx2=\"11\" bboxy1=\"1\" bboxy2=\"8\"/>"
    "<SplineControl controls=\"icons\"><InnerWidget id=\"000011\" bboxx1=\"1\" bboxx2=\"8\" "
    "bboxy1=\"2.5\" bboxy2=\"6.5\"/></SplineControl>"
    "<NumberControl min=\"0\" max=\"100\" step=\"1\" value=\"42\">"
    "<InnerWidget id=\"000012\" bboxx1=\"1\" bboxx2=\"5\" bboxy1=\"0.5\" bboxy2=\"1.5\"/>"
    "</NumberControl>"
    "</Panel>"
    "</InnerWidget>\n";

bool near_rgb(const unsigned char* c, int r, int g, int b, int tolerance = 12) {
  return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance &&
         std::abs(c[2] - b) <= tolerance;
}

template <typename Test>
pixel_box box_of(const picture& p, Test test) {
  pixel_box box;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (test(p, x, y)) {
        box.x1 = std::min(box.x1, x);
        box.y1 = std::min(box.y1, y);
        box.x2 = std::max(box.x2, x);
        box.y2 = std::max(box.y2, y);
      }
  return box;
}

// The box of the 4-connected region of pixels for which `test` holds that
// holds the seed: one widget's face, not every pixel of that colour (the
// program's own panels draw the same greys).
template <typename Test>
pixel_box region_box(const picture& p, int seed_x, int seed_y, Test test) {
  pixel_box box;
  if (seed_x < 0 || seed_y < 0 || seed_x >= p.width || seed_y >= p.height || !test(p, seed_x, seed_y))
    return box;
  std::vector<bool> seen(static_cast<size_t>(p.width) * p.height, false);
  std::vector<std::pair<int, int>> todo{{seed_x, seed_y}};
  seen[static_cast<size_t>(seed_y) * p.width + seed_x] = true;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    box.x1 = std::min(box.x1, x);
    box.y1 = std::min(box.y1, y);
    box.x2 = std::max(box.x2, x);
    box.y2 = std::max(box.y2, y);
    for (const auto& [nx, ny] : {std::pair<int, int>{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
      if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
      const size_t i = static_cast<size_t>(ny) * p.width + nx;
      if (seen[i] || !test(p, nx, ny)) continue;
      seen[i] = true;
      todo.emplace_back(nx, ny);
    }
  }
  return box;
}

picture screenshot(const installation& setup, const std::string& window) {
  const std::string path = setup.file("panel.ppm");
  std::remove(path.c_str());
  run_command("import -window " + window + " -depth 8 ppm:" + path + " 2>/dev/null");
  return read_ppm(path);
}

// The curve's line is smoothed: its pixels are yellow blended with the
// curve's dark background.
bool is_yellow(const picture& p, int x, int y) {
  const unsigned char* c = p.at(x, y);
  return c[0] > 120 && c[1] > 120 && c[2] < 80 && std::abs(c[0] - c[1]) < 40;
}

bool is_panel_grey(const picture& p, int x, int y) { return near_rgb(p.at(x, y), 64, 64, 64, 3); }

// The panel's background: the grey around the curve, seeded beside the
// curve's left end (the panel keeps a wide margin there).
pixel_box panel_box(const picture& p) {
  const pixel_box curve = box_of(p, is_yellow);
  if (curve.empty()) return curve;
  return region_box(p, curve.x1 - 20, (curve.y1 + curve.y2) / 2, is_panel_grey);
}

// The grey pivot handles: 3 x 3 blocks of light grey (the panel's outline
// of the same grey is one pixel wide).
std::vector<std::pair<int, int>> handle_centres(const picture& p) {
  std::vector<std::pair<int, int>> centres;
  for (int y = 1; y + 1 < p.height; ++y)
    for (int x = 1; x + 1 < p.width; ++x) {
      bool block = true;
      for (int dy = -1; dy <= 1 && block; ++dy)
        for (int dx = -1; dx <= 1 && block; ++dx) block = near_rgb(p.at(x + dx, y + dy), 191, 191, 191, 6);
      bool known = false;
      for (const auto& c : centres)
        known = known || (std::abs(c.first - x) <= 3 && std::abs(c.second - y) <= 3);
      if (block && !known) centres.emplace_back(x, y);
    }
  return centres;
}

}  // namespace

TEST(E2EWidgets, PanelWithSkinnedSplineCurveAndNumberControlFollowsADrag) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string tree_file = setup.file("panel.xml");
  tav_test::write_file(tree_file, panel_tree);
  setup.set_env("TAVOSCOPE_WIDGET_TREE", tree_file);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_NE(setup.log().find("widget tree: 1 top-level widgets loaded"), std::string::npos) << setup.log();
  const std::string main_window = main_window_id(60s, true);
  ASSERT_FALSE(main_window.empty());

  picture shot;
  pixel_box curve;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    shot = screenshot(setup, main_window);
    curve = box_of(shot, is_yellow);
    if (!curve.empty() && handle_centres(shot).size() >= 5) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_FALSE(curve.empty()) << "no curve drawn";
  // The panel's background and the three curve-type icons of the skin atlas.
  const pixel_box panel = panel_box(shot);
  ASSERT_FALSE(panel.empty());
  for (const auto& icon : {std::array<int, 3>{0, 160, 160}, {160, 0, 160}, {160, 160, 0}}) {
    const pixel_box b = box_of(shot, [&](const picture& p, int x, int y) {
      return near_rgb(p.at(x, y), icon[0], icon[1], icon[2]);
    });
    EXPECT_FALSE(b.empty()) << "skin icon " << icon[0] << "," << icon[1] << "," << icon[2] << " not drawn";
    if (!b.empty()) {
      EXPECT_GE(b.x1, panel.x1);
      EXPECT_LE(b.y2, panel.y2);
    }
  }
  // The default curve is the diagonal: its yellow line rises from the lower
  // left to the upper right of the curve's box.
  auto first_yellow_in_column = [](const picture& p, int x) {
    for (int y = 0; y < p.height; ++y)
      for (int dx = -2; dx <= 2; ++dx)
        if (is_yellow(p, x + dx, y)) return y;
    return -1;
  };
  const int quarter = (curve.x2 - curve.x1) / 4;
  const int left = first_yellow_in_column(shot, curve.x1 + quarter);
  const int right = first_yellow_in_column(shot, curve.x2 - quarter);
  EXPECT_GT(left, right + curve.height() / 4) << "left " << left << ", right " << right;
  std::vector<std::pair<int, int>> handles = handle_centres(shot);
  ASSERT_GE(handles.size(), 5u);
  // The middle pivot: the handle nearest the centre of the curve.
  const int cx = (curve.x1 + curve.x2) / 2, cy = (curve.y1 + curve.y2) / 2;
  auto middle = *std::min_element(handles.begin(), handles.end(), [&](const auto& a, const auto& b) {
    return std::abs(a.first - cx) + std::abs(a.second - cy) <
           std::abs(b.first - cx) + std::abs(b.second - cy);
  });
  const int rise = static_cast<int>(0.4 * curve.height());
  const std::string move = "xdotool mousemove --window " + main_window + " ";
  run_command(move + std::to_string(middle.first) + " " + std::to_string(middle.second));
  run_command("xdotool mousedown 1");
  for (int step = 1; step <= 4; ++step)
    run_command(move + std::to_string(middle.first) + " " + std::to_string(middle.second - step * rise / 4));
  run_command("xdotool mouseup 1");

  // The curve passes through the moved pivot: at the middle column the
  // yellow now lies near the top of the curve's box.
  bool moved = false;
  const auto until_moved = std::chrono::steady_clock::now() + 30s;
  int top_yellow = -1;
  while (!moved && std::chrono::steady_clock::now() < until_moved) {
    shot = screenshot(setup, main_window);
    top_yellow = -1;
    for (int y = 0; y < shot.height && top_yellow < 0; ++y)
      if (is_yellow(shot, middle.first, y)) top_yellow = y;
    moved = top_yellow >= 0 && top_yellow <= middle.second - rise + 4;
    if (!moved) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(moved) << "yellow at the middle column from y " << top_yellow << ", pivot was at "
                     << middle.second << ", dragged by " << rise;

  // The panel's resize handle (the red corner) dragged right and down: the
  // panel grows by the same pixels.
  auto is_handle_red = [](const picture& p, int x, int y) { return near_rgb(p.at(x, y), 153, 0, 0, 10); };
  const pixel_box handle = box_of(shot, is_handle_red);
  ASSERT_FALSE(handle.empty()) << "no resize handle drawn";
  const int hx = handle.x2 - 3, hy = handle.y2 - 3;  // inside the triangle's lower right
  run_command(move + std::to_string(hx) + " " + std::to_string(hy));
  run_command("xdotool mousedown 1");
  for (int step = 1; step <= 4; ++step)
    run_command(move + std::to_string(hx + step * 15) + " " + std::to_string(hy + step * 10));
  run_command("xdotool mouseup 1");
  // Measured on the panel's own corner (the red handle sits in it) and its own
  // left edge along the curve's row: the flood of background grey also runs
  // into other top-level widgets of the same grey that touch the panel.
  auto corner_near = [&](const picture& p, int x, int y) {
    for (int d = 0; d <= 6; ++d)
      for (int dy = -d; dy <= d; ++dy)
        for (int dx = -d; dx <= d; ++dx)
          if (x + dx >= 0 && y + dy >= 0 && x + dx < p.width && y + dy < p.height &&
              is_handle_red(p, x + dx, y + dy))
            return region_box(p, x + dx, y + dy, is_handle_red);
    return pixel_box();
  };
  auto left_edge = [](const picture& p) {
    const pixel_box c = box_of(p, is_yellow);
    if (c.empty()) return -1;
    const int row = (c.y1 + c.y2) / 2;
    int x = c.x1 - 20;
    if (x < 0 || !is_panel_grey(p, x, row)) return -1;
    while (x > 0 && is_panel_grey(p, x - 1, row)) --x;
    return x;
  };
  const int left_before = left_edge(shot);
  pixel_box grown, all_red;
  int left_after = -1;
  const auto until_grown = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until_grown) {
    const picture after = screenshot(setup, main_window);
    grown = corner_near(after, hx + 60, hy + 40);
    left_after = left_edge(after);
    all_red = box_of(after, is_handle_red);
    if (!grown.empty() && std::abs(grown.x2 - handle.x2 - 60) <= 3 &&
        std::abs(grown.y2 - handle.y2 - 40) <= 3)
      break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_FALSE(grown.empty()) << "no resize handle near the release point; handle was " << handle.x1 << ","
                              << handle.y1 << "-" << handle.x2 << "," << handle.y2 << ", red now "
                              << all_red.x1 << "," << all_red.y1 << "-" << all_red.x2 << "," << all_red.y2;
  EXPECT_NEAR(grown.x2 - handle.x2, 60, 6) << "panel right edge";
  EXPECT_NEAR(grown.y2 - handle.y2, 40, 6) << "panel bottom edge";
  EXPECT_GE(left_before, 0);
  EXPECT_NEAR(left_after, left_before, 2) << "panel left edge";
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
