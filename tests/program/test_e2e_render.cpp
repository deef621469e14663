// The real program's render output: the output window shows the picture a
// track composed, mixed by the render output, and "Make screenshot" writes
// it as a PNG of the odd render width 321 with every column in every row.
// On its panel, a section toggle opens the final transforms over the
// preview (and names itself while the pointer rests on it), and the mode
// toggle turns on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tav_e2e_support.h"

// After wx.
#include <FreeImage.h>

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

bool near(int r, int g, int b, int er, int eg, int eb) {
  return std::abs(r - er) <= 1 && std::abs(g - eg) <= 1 && std::abs(b - eb) <= 1;
}

}  // namespace

TEST(E2ERender, OutputWindowAndAScreenshotAtWidth321ShowTheComposedPicture) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup("", "posX=\"1300\" posY=\"100\" sizeX=\"321\" sizeY=\"240\"");
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "255,0,0,Normal,1;0,0,255,Add,0.5");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());

  bool composed = false;
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!composed && std::chrono::steady_clock::now() < until) {
    composed = true;
    seen.clear();
    for (const auto& point : {std::make_pair(0, 0), std::make_pair(160, 120), std::make_pair(320, 239)}) {
      int rgb[3] = {-1, -1, -1};
      const bool read = window_pixel(output_window, point.first, point.second, rgb);
      seen += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " ";
      composed = composed && read && near(rgb[0], rgb[1], rgb[2], 255, 0, 128);
    }
    if (!composed) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(composed) << seen << setup.log();

  // Keys go to the window under the pointer: "Make screenshot" until a file is there.
  const std::string folder = setup.file("data") + "/tavoscope/screenshots";
  run_command("xdotool mousemove 400 400");
  std::vector<std::string> shots;
  const auto shot_until = std::chrono::steady_clock::now() + 120s;
  while (shots.empty() && std::chrono::steady_clock::now() < shot_until) {
    run_command("xdotool key --clearmodifiers ctrl+shift+p");
    std::this_thread::sleep_for(500ms);
    shots = tav_test::folder_entries(folder);
  }
  ASSERT_EQ(shots.size(), 1u) << setup.log();
  EXPECT_EQ(shots[0].rfind("Tavoscope_Frame_", 0), 0u) << shots[0];
  std::this_thread::sleep_for(500ms);  // the frame that wrote it has ended

  FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, (folder + "/" + shots[0]).c_str(), 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(bitmap), 321u);
  EXPECT_EQ(FreeImage_GetHeight(bitmap), 240u);
  int wrong = 0;
  for (unsigned y : {0u, 120u, 239u}) {
    for (unsigned x = 0; x < FreeImage_GetWidth(bitmap); ++x) {
      RGBQUAD c;
      if (!FreeImage_GetPixelColor(bitmap, x, y, &c) || !near(c.rgbRed, c.rgbGreen, c.rgbBlue, 255, 0, 128))
        ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  FreeImage_Unload(bitmap);

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_EQ(setup.log().find("Shader Load Error"), std::string::npos) << setup.log();
}

namespace {

struct point {
  double x = 0, y = 0;
};

struct box {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool empty() const { return x2 <= x1 || y2 <= y1; }
  point middle() const { return {(x1 + x2) / 2, (y1 + y2) / 2}; }
  box intersection(const box& o) const {
    return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
  }
};

// The first of the boxes cut down to the area that is at least a few
// pixels across; an empty box when none is.
box first_usable(const std::vector<box>& candidates, const box& area, double least) {
  for (const box& candidate : candidates) {
    const box b = candidate.intersection(area);
    if (b.x2 - b.x1 >= least && b.y2 - b.y1 >= least) return b;
  }
  return {};
}

// The render panel on the canvas (17 units across, y up from the canvas
// bottom, which is the main window's bottom), placed by the canvas layout:
// from the editor's right edge (8.5) to the set (2 units down the right
// edge), above the layer manager (half the canvas high) and the track
// manager's 2.5 units, up to the canvas top. Inside it everything is drawn
// at a quarter unit: the two section toggles (1 x 1) stacked at the lower
// left corner, the row of the two clocks and the mode toggle beside them,
// the zoom/pan control (4.5 wide) at the row's end; the preview shrunk by 5 %
// of the panel's width on every side shows the output fitted to it.
struct render_panel {
  static constexpr double quarter = 0.25;
  std::string window;
  int width = 0, height = 0, canvas_height = 0;
  // The output's aspect (width / height), as the test's installation sets it.
  double output_aspect = 4.0 / 3.0;

  int x(double units) const { return static_cast<int>(units * width / 17.0); }
  int y(double units) const { return height - 1 - static_cast<int>(units * width / 17.0); }
  double units_high() const { return canvas_height * 17.0 / width; }
  double pixel() const { return 17.0 / width; }

  box panel() const { return {8.5, units_high() / 2 + 2.5, 17.0 - 2.0, units_high()}; }
  double panel_width() const { return panel().x2 - panel().x1; }
  point transforms_toggle() const { return {panel().x1 + quarter / 2, panel().y1 + quarter / 2}; }
  point effects_toggle() const { return {panel().x1 + quarter / 2, panel().y1 + 1.5 * quarter}; }
  // The label beside the toggle under the mouse, ending one unit of the
  // quarter scale short of the panel's right edge.
  box effects_label() const {
    const box p = panel();
    return {p.x1 + quarter, p.y1 + quarter, p.x2 - quarter, p.y1 + 2 * quarter};
  }
  // The third of the three equal fields beside the toggles.
  box mode_toggle() const {
    const box p = panel();
    const double field = (panel_width() / quarter - 5.5) / 3.0 * quarter;
    return {p.x1 + quarter + 2 * field, p.y1, p.x1 + quarter + 3 * field, p.y1 + quarter};
  }
  box preview() const {
    const box p = panel();
    const double margin = 0.05 * panel_width();
    return {p.x1 + margin, p.y1 + margin, p.x2 - margin, p.y2 - margin};
  }
  box picture() const {
    const box r = preview();
    const double w = std::min(r.x2 - r.x1, (r.y2 - r.y1) * output_aspect), h = w / output_aspect;
    const point c = r.middle();
    return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
  }
  // The preview's black margins beside the fitted picture.
  std::vector<box> margins() const {
    const box r = preview(), q = picture();
    return {{r.x1, r.y1, r.x2, q.y1},
            {q.x2, r.y1, r.x2, r.y2},
            {r.x1, r.y1, q.x1, r.y2},
            {r.x1, q.y2, r.x2, r.y2}};
  }
  // The open section: beside the toggles, above their two rows, up to the
  // panel's top, short of the scrollbar column of 20 pixels. The
  // transforms' six sliders (16 across) and the Reset button (6 across),
  // each 1 high, stand in rows of 1.3 from its top.
  box section() const {
    const box p = panel();
    return {p.x1 + quarter, p.y1 + 2 * quarter, p.x2 - 20 * pixel(), p.y2};
  }
  // The section's face the rows leave free: beside the sliders, below the
  // rows, beside Reset, and last the narrow gaps between the rows.
  std::vector<box> free_of_transform_rows() const {
    const box a = section();
    const double row = 1.3 * quarter, rows_bottom = a.y2 - 7 * row;
    std::vector<box> free = {{a.x1 + 16 * quarter, a.y1, a.x2, a.y2},
                             {a.x1, a.y1, a.x2, rows_bottom},
                             {a.x1 + 6 * quarter, rows_bottom, a.x2, rows_bottom + row}};
    for (int i = 1; i <= 7; ++i) free.push_back({a.x1, a.y2 - i * row + quarter, a.x2, a.y2 - (i - 1) * row});
    return free;
  }
  // Somewhere the editor lies under: the pointer's highlight there tints
  // none of the render panel's faces.
  point away() const { return {4.25, units_high() / 2}; }

  void move(point p) const {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x(p.x)) + " " +
                std::to_string(y(p.y)));
  }
  void click(point p) const {
    // Apart from the click before by more than the double-click time.
    std::this_thread::sleep_for(700ms);
    move(p);
    std::this_thread::sleep_for(100ms);
    run_command("xdotool mousedown 1");
    std::this_thread::sleep_for(80ms);
    run_command("xdotool mouseup 1");
    std::this_thread::sleep_for(100ms);
    move(away());
  }
  bool at(point p, int rgb[3]) const { return window_pixel(window, x(p.x), y(p.y), rgb); }
};

}  // namespace

TEST(E2ERender, SectionToggleOpensTheTransformsOverThePreviewAndTheModeToggleTurnsOn) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup("", "posX=\"1300\" posY=\"100\" sizeX=\"320\" sizeY=\"240\"");
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "255,0,0,Normal,1");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  render_panel panel;
  panel.window = main_window_id(60s, true);
  ASSERT_FALSE(panel.window.empty());
  const std::string geometry = run_command("xdotool getwindowgeometry " + panel.window);
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &panel.width, &panel.height), 2);
  panel.canvas_height = canvas_height_px(panel.window, panel.width);
  ASSERT_GT(panel.canvas_height, 0);

  int c[3] = {-1, -1, -1};
  auto text = [&c] { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]); };
  // Where the open transforms leave their panel's face over the picture.
  const double least = 4 * panel.pixel();
  const box under_transforms =
      first_usable(panel.free_of_transform_rows(), panel.section().intersection(panel.picture()), least);
  ASSERT_FALSE(under_transforms.empty());
  const point probe = under_transforms.middle();
  // Before the section opens, the preview shows the red output there.
  ASSERT_TRUE(eventually([&] { return panel.at(probe, c) && near(c[0], c[1], c[2], 255, 0, 0); })) << text();

  // Over the "Final Effects" toggle (one toggle above the corner) its name
  // is written beside it, over the preview's black margin.
  const box label_over_margin =
      first_usable(panel.margins(), panel.effects_label().intersection(panel.preview()), least);
  ASSERT_FALSE(label_over_margin.empty());
  const point label = label_over_margin.middle();
  ASSERT_TRUE(panel.at(label, c) && near(c[0], c[1], c[2], 0, 0, 0)) << text();
  panel.move(panel.effects_toggle());
  EXPECT_TRUE(eventually([&] { return panel.at(label, c) && c[0] > 20 && c[0] == c[1]; })) << text();

  // "Final Transforms" at the corner opens its panel over the preview.
  panel.click(panel.transforms_toggle());
  EXPECT_TRUE(eventually([&] { return panel.at(probe, c) && near(c[0], c[1], c[2], 64, 64, 64); })) << text();
  panel.click(panel.transforms_toggle());
  EXPECT_TRUE(eventually([&] { return panel.at(probe, c) && near(c[0], c[1], c[2], 255, 0, 0); })) << text();

  // The mode toggle (third field of the row, after the two clocks) turns
  // its face red when on: read halfway up (the face darkens towards its
  // foot) just inside its right end, past the text, and clicked left of that.
  const box mode = panel.mode_toggle();
  const double half_up = (mode.y1 + mode.y2) / 2;
  const point face{mode.x2 - 4 * panel.pixel(), half_up}, press{mode.x2 - 0.25, half_up};
  ASSERT_TRUE(panel.at(face, c) && c[1] > 15 && std::abs(c[0] - c[1]) < 8) << text();
  panel.click(press);
  EXPECT_TRUE(eventually([&] { return panel.at(face, c) && c[0] > 15 && c[1] < 8; })) << text();

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
