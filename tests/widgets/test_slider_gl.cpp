// Drawing of sliders, scrollbars and routed widgets, read back from the
// GL fixture's back buffer (640 x 480 pixels, 17 interface units across).
#include "test_route_fixture.h"

#include <tests/support/tav_gl_fixture.h>
#include <widgets/tav_route.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetpass.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace tav_widget_test;

namespace {

constexpr float px_per_unit = 640.0f / 17.0f;

int to_px(float units) { return static_cast<int>(std::lround(units * px_per_unit)); }

// RGB of a pixel as 0..255 components.
struct rgb {
  int r, g, b;
};

void expect_near(const rgb& got, int r, int g, int b, const char* what) {
  EXPECT_NEAR(got.r, r, 3) << what;
  EXPECT_NEAR(got.g, g, 3) << what;
  EXPECT_NEAR(got.b, b, 3) << what;
}

// The interface projection: 17 units across, y up, origin bottom left.
class GLWidgets : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    harness.start();
    start_interface_drawing();
  }
  void TearDown() override {
    harness.stop();
    tav_gl_test::TearDown();
  }
  static rgb at(int x, int y) {
    const uint32_t p = pixel(x, y);
    return rgb{static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
               static_cast<int>((p >> 8) & 0xFF)};
  }
  widget_env harness;
};

using GLSlider = GLWidgets;
using GLScrollbar = GLWidgets;
using GLRoute = GLWidgets;

}  // namespace

TEST_F(GLSlider, LevelBarFillsToTheValue) {
  auto* s = new tav_slider;
  s->horizontal = true;
  s->set_bbox(1, 1, 9, 2);
  s->set_value(0.25f);
  s->render();
  const int mid_y = to_px(1.5f);
  expect_near(at(to_px(2.0f), mid_y), 255, 161, 0, "level bar (orange) inside the value");
  expect_near(at(to_px(6.0f), mid_y), 89, 89, 89, "face beyond the value");
  expect_near(at(to_px(12.0f), mid_y), 0, 0, 0, "nothing outside the box");
  // The bar leaves 10 % of the height free at the top and bottom.
  expect_near(at(to_px(2.0f), to_px(1.04f)), 89, 89, 89, "face below the inset bar");
}

TEST_F(GLSlider, VerticalBarGrowsUpwards) {
  auto* s = new tav_slider;
  s->set_bbox(2, 1, 3, 9);
  s->set_value(0.5f);
  s->render();
  expect_near(at(to_px(2.5f), to_px(3.0f)), 255, 161, 0, "lower half is the bar");
  expect_near(at(to_px(2.5f), to_px(7.0f)), 89, 89, 89, "upper half is the face");
}

TEST_F(GLRoute, RoutedSliderIsTinted) {
  auto* s = new tav_slider;
  auto* other = new tav_slider;
  s->horizontal = true;
  s->set_bbox(1, 1, 9, 2);
  s->set_value(0.0f);
  s->connect(ptr(other));
  s->render();
  // Green and blue of the face lowered by 0.2.
  expect_near(at(to_px(6.0f), to_px(1.5f)), 89, 38, 38, "face with the route tint");
}

namespace {
int mouse_x = -100, mouse_y = -100;
void mouse_at(int* x, int* y) {
  *x = mouse_x;
  *y = mouse_y;
}
}  // namespace

TEST_F(GLScrollbar, TrackAndThumb) {
  const tav_widget_host saved = widget_host();
  tav_widget_host host = saved;
  host.mouse_position_gl = &mouse_at;
  set_widget_host(host);
  mouse_x = mouse_y = -100;
  auto* s = new tav_scrollbar;
  s->set_bbox(10, 1, 11, 11);
  s->set_content_size(5, 10);
  s->tav_widget::set_value(1.0f);  // the start of the content: thumb at the top
  const float white[4] = {1, 1, 1, 1};
  gl_color(white);
  s->render();
  const int x = to_px(10.5f);
  expect_near(at(x, to_px(8.0f)), 178, 178, 178, "thumb at 0.7 of the owner's colour");
  expect_near(at(x, to_px(3.0f)), 255, 255, 255, "bare track in the owner's colour");
  // The track is 12 pixels thick around the box's centre line.
  expect_near(at(x + 10, to_px(3.0f)), 0, 0, 0, "outside the track");
  expect_near(at(x + 4, to_px(3.0f)), 255, 255, 255, "inside the track");

  // With the pointer over it, the thumb darkens to 0.4.
  const float extents[4] = {static_cast<float>(to_px(10)), static_cast<float>(to_px(1)),
                            static_cast<float>(to_px(11)), static_cast<float>(to_px(11))};
  std::copy(extents, extents + 4, s->window_extents);
  mouse_x = x;
  mouse_y = to_px(8.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_color(white);
  s->render();
  expect_near(at(x, to_px(8.0f)), 102, 102, 102, "thumb at 0.4 while the pointer is over it");
  set_widget_host(saved);
}

TEST_F(GLScrollbar, WithoutContentAMarkerShowsTheValue) {
  auto* s = new tav_scrollbar;
  s->horizontal = true;
  s->set_bbox(1, 5, 11, 6);
  s->tav_widget::set_value(0.5f);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  gl_color(grey);
  s->render();
  // The marker sits between the two end centres, at the value.
  const int y = to_px(5.5f);
  const int marker_x = to_px(6.0f);
  bool red_found = false;
  for (int dx = -2; dx <= 2 && !red_found; ++dx) {
    const rgb c = at(marker_x + dx, y);
    red_found = c.r > 100 && c.g < 90 && c.b < 90;
  }
  EXPECT_TRUE(red_found) << "dark red marker at the value";
  expect_near(at(to_px(3.0f), y), 128, 128, 128, "track elsewhere");
}

TEST_F(GLRoute, LabelBoxSitsBetweenToggledEndpoints) {
  auto* from = new tav_slider;
  auto* to = new tav_slider;
  from->connect(ptr(to));
  tav_route* route = from->get_route_out(0).get();
  const float from_extents[4] = {100, 100, 200, 130};
  const float to_extents[4] = {400, 300, 500, 330};
  std::copy(from_extents, from_extents + 4, from->window_extents);
  std::copy(to_extents, to_extents + 4, to->window_extents);
  route->render();
  EXPECT_EQ(route->bbox, (t_rectf{0, 0, 1, 1})) << "nothing drawn while no endpoint is toggled";
  from->toggled = true;
  route->render();  // places the box
  glClear(GL_COLOR_BUFFER_BIT);
  route->render();  // fills it where it now is
  // Midway between the endpoints' lower-left corners: (250, 200) pixels.
  EXPECT_NEAR(route->bbox.x1, 250.0f * 17.0f / 640.0f, 1e-4);
  EXPECT_NEAR(route->bbox.y1, 200.0f * 17.0f / 640.0f, 1e-4);
  expect_near(at(262, 214), 38, 38, 38, "label box in the background colour");
  expect_near(at(240, 214), 0, 0, 0, "left of the box");
  // The four small buttons along the bottom right of the box: the last is
  // "delete", 0.1 units in from the right edge.
  const float bx = (route->bbox.x2 - 0.2f) * px_per_unit;
  const float by = (route->bbox.y2 - 0.2f) * px_per_unit;
  EXPECT_EQ(route->button_at(bx, by), 3);
  EXPECT_EQ(route->button_at(262, 214), -1);

  // A click on the first small button pauses the route; a click on the last
  // removes it.
  const float pause_x = (route->bbox.x2 - 0.8f) * px_per_unit;
  route->handle_event(mouse(0, 0, 0, 10, 10, pause_x, by));
  route->handle_event(mouse(1, 0, 0, 10, 10, pause_x, by));
  EXPECT_TRUE(route->is_paused());
  EXPECT_FLOAT_EQ(route->label_offset_x(), 0.0f) << "a button click does not move the label";
  route->handle_event(mouse(0, 0, 0, 10, 10, bx, by));
  route->handle_event(mouse(1, 0, 0, 10, 10, bx, by));
  EXPECT_FALSE(from->get_route_out(0));
}

TEST_F(GLSlider, AudioMeterBrightensFromTheBottomWithTheLevel) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The meter clips to the window extents the widget measured while drawing.
  capture_view_state();
  set_widget_extents_pass_active(true);
  auto* s = new tav_audioslider;
  s->set_bbox(1, 1, 2, 9);
  s->level = 0.5;
  s->render();
  set_widget_extents_pass_active(false);
  clear_widget_extents();
  glDisable(GL_BLEND);
  const int x = to_px(1.5f);
  const rgb low = at(x, to_px(1.2f));   // green end, inside the level
  const rgb high = at(x, to_px(8.8f));  // red end, beyond the level
  EXPECT_GT(low.g, 230) << "bright green below the level";
  EXPECT_LT(low.r, 60);
  EXPECT_NEAR(high.r, 102, 6) << "dim red (alpha 0.4) above the level";
  EXPECT_LT(high.g, 30);
}

TEST_F(GLSlider, AudioMeterShowsALevelThatIsNotANumberAsSilence) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  capture_view_state();
  set_widget_extents_pass_active(true);
  auto* s = new tav_audioslider;
  s->set_bbox(1, 1, 2, 9);
  s->level = std::nan("");
  s->render();
  set_widget_extents_pass_active(false);
  clear_widget_extents();
  glDisable(GL_BLEND);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no scissor box from NaN";
  const rgb low = at(to_px(1.5f), to_px(1.2f));
  EXPECT_LT(low.g, 160) << "only the dim bands";
}

TEST_F(GLSlider, HorizontalAudioSliderShowsItsValue) {
  auto* s = new tav_audioslider;
  s->horizontal = true;
  s->set_bbox(1, 1, 9, 2);
  s->set_value(0.5f);
  s->level = 1.0;
  s->render();
  expect_near(at(to_px(2.0f), to_px(1.5f)), 255, 161, 0, "level bar of the value");
  expect_near(at(to_px(7.0f), to_px(1.5f)), 89, 89, 89, "face beyond the value");
}

TEST_F(GLSlider, ExtendedSliderDrawsLabelSliderAndField) {
  auto* s = new tav_slider_ext;
  s->set_right(16);  // text 6, slider 6, field 4 units
  s->set_value(0.5f);
  gl_push_matrix();
  gl_translate(0.5, 1, 0);
  s->render();
  gl_pop_matrix();
  const int y = to_px(1.5f);
  expect_near(at(to_px(3.5f), y), 89, 89, 89, "text area face");
  expect_near(at(to_px(6.5f + 1.5f), y), 255, 161, 0, "slider part's bar, shifted right by the text area");
  expect_near(at(to_px(6.5f + 4.5f), y), 89, 89, 89, "slider part beyond the value");
  expect_near(at(to_px(12.5f + 2.0f), y), 89, 89, 89, "number field");
  expect_near(at(to_px(16.75f), y), 0, 0, 0, "nothing beyond the 16 units");
}
