// The real program with a layer of four pixel_colour columns (red, green, blue,
// white from left to right) on the first track: dragging the picture in the
// selected layer's panel moves it on the output window, a double click on
// the panel puts it back, and dragging the right scale handle inwards
// shrinks the picture on the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

bool window_size(const std::string& window, int& w, int& h) {
  const std::string geometry = run_command("xdotool getwindowgeometry " + window);
  const size_t at = geometry.find("Geometry: ");
  return at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h) == 2;
}

// Where the selected layer's picture box lies on the main window, in
// pixels, from the canvas layout for the window's size.
struct layer_box {
  std::string window;
  int width = 0, height = 0;
  layer_panel_geometry panel{0, 0};
  double c = 0;
  void measure() {
    panel = layer_panel_geometry(width, canvas_height_px(window, width));
    c = panel.c;
  }
  double x1() const { return panel.picture_x1(); }
  double x2() const { return panel.picture_x2(); }
  double y1() const { return panel.picture_y1(); }
  double y2() const { return panel.picture_y2(); }
  int px(double units) const { return static_cast<int>(units * width / 17.0); }
  int py(double units) const { return height - 1 - static_cast<int>(units * width / 17.0); }
  // A point of the box in fractions of its width and height (y up).
  int at_x(double f) const { return px(panel.picture_x(f)); }
  int at_y(double f) const { return py(panel.picture_y(f)); }
  void move(int x, int y) const {
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void drag(int x1, int y1, int x2, int y2) const {
    move(x1, y1);
    std::this_thread::sleep_for(100ms);
    run_command("xdotool mousedown 1");
    for (int i = 1; i <= 6; ++i) {
      std::this_thread::sleep_for(60ms);
      move(x1 + (x2 - x1) * i / 6, y1 + (y2 - y1) * i / 6);
    }
    std::this_thread::sleep_for(150ms);
    run_command("xdotool mouseup 1");
  }
};

}  // namespace

TEST(E2ELayerPanel, DraggingThePictureAndItsHandleMovesAndScalesItOnTheOutput) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string picture = setup.file("columns.png");
  run_command("convert -size 16x16 xc:red xc:lime xc:blue xc:white +append " + picture);
  ASSERT_TRUE(tav_test::file_exists(picture));
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "media:" + picture);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  layer_box box;
  box.window = main_window_id(60s, true);
  const std::string output = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(box.window.empty());
  ASSERT_FALSE(output.empty());
  ASSERT_TRUE(window_size(box.window, box.width, box.height));
  box.measure();
  ASSERT_GT(box.c, 0.0);
  int ow = 0, oh = 0;
  ASSERT_TRUE(window_size(output, ow, oh));
  // Sampled at 60 % (and 70 %) of the output's width, half way up.
  auto out_at = [&](double f) { return pixel_at(output, static_cast<int>(ow * f), oh / 2); };

  pixel_colour seen;
  // At rest the picture fills the output: 60 % falls on the blue column.
  ASSERT_TRUE(eventually([&] { return (seen = out_at(0.6)).near(0, 0, 255); })) << seen.text() << setup.log();

  // A quarter of the box to the right: the picture moves a quarter of the
  // output to the right, and the green column comes under 60 %.
  const int quarter = box.at_x(0.75) - box.at_x(0.5);
  box.drag(box.at_x(0.4), box.at_y(0.3), box.at_x(0.4) + quarter, box.at_y(0.3));
  EXPECT_TRUE(eventually([&] { return (seen = out_at(0.6)).near(0, 255, 0); })) << seen.text();
  EXPECT_TRUE(out_at(0.1).near(255, 0, 0)) << out_at(0.1).text();

  // A double click on the picture resets the layer: blue again.
  box.move(box.at_x(0.4), box.at_y(0.3));
  run_command("xdotool click --repeat 2 --delay 80 1");
  EXPECT_TRUE(eventually([&] { return (seen = out_at(0.6)).near(0, 0, 255); })) << seen.text();

  // Handle 1 sits at the box's right edge, 0.5 below its top; its 9 x 9
  // pixel square lies to the lower left of that point. Dragged a quarter of
  // the box inwards, the picture shrinks to half its size about the centre:
  // 70 % of the output now shows the white column, 30 % the red one.
  ASSERT_TRUE(out_at(0.7).near(0, 0, 255)) << out_at(0.7).text();
  ASSERT_TRUE(out_at(0.3).near(0, 255, 0)) << out_at(0.3).text();
  const int hx = box.at_x(1.0) - 4;
  const int hy = box.py(box.y2() - 0.5 * box.c) + 4;
  box.drag(hx, hy, hx - quarter, hy);
  EXPECT_TRUE(eventually([&] { return (seen = out_at(0.7)).near(255, 255, 255); })) << seen.text();
  EXPECT_TRUE(out_at(0.3).near(255, 0, 0)) << out_at(0.3).text();

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
