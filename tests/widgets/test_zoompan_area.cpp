// The zoom/pan control's continuous movement and its field, and the
// draggable area's rectangle.
#include <widgets/tav_draggeablearea.h>
#include <widgets/tav_zoompanctrl.h>

#include <cmath>

#include "test_route_fixture.h"

using namespace tav_widget_test;

namespace {

using ZoomPan = widget_test;
using DraggableArea = widget_test;

TEST_F(ZoomPan, HeldBeyondTheDeadZoneZoomsEveryFrame) {
  auto* z = new tav_zoompanctrl;
  EXPECT_EQ(z->type_id(), 44);
  // The box is 20 by 40 pixels and the press is at y 5, below the middle at 20, which selects
  // zooming.
  z->handle_event(mouse(widget_event_press, 0, 0, 20, 40, 10, 5));  // lower half
  ASSERT_TRUE(z->zooming);
  z->step_movement(10, 7);  // 2 pixels: dead zone
  EXPECT_DOUBLE_EQ(z->zoom_x, 1.0);
  for (int frame = 0; frame < 10; ++frame) z->step_movement(10, 15);
  EXPECT_NEAR(z->zoom_x, std::pow(1.05, 10), 1e-5);
  EXPECT_EQ(z->zoom_y, z->zoom_x);
  // 1.05 to the tenth power is about 1.6289; the field shows whole percent with the fraction
  // dropped, hence 162 and not 163.
  EXPECT_EQ(z->zoom_field()->get_int_value(), 162);
  // Now 10 pixels below the press, so each frame shrinks the zoom. Forty frames take it well under
  // the field's lower limit of 50.
  for (int frame = 0; frame < 40; ++frame) z->step_movement(10, -5);
  EXPECT_LT(z->zoom_x, 0.5);  // the zoom itself is not clamped
  EXPECT_EQ(z->zoom_field()->get_int_value(), 50);
}

TEST_F(ZoomPan, PanFieldAndReset) {
  auto* z = new tav_zoompanctrl;
  z->handle_event(mouse(widget_event_press, 0, 0, 20, 40, 10, 30));  // upper half
  ASSERT_FALSE(z->zooming);
  z->step_movement(30, 20);
  z->step_movement(30, 20);
  // The pointer is 20 pixels right of and 10 below the press. Two frames give 0.4 and -0.2, which
  // is 0.01 per pixel and frame.
  EXPECT_NEAR(z->pan_x, 0.4, 1e-9);
  EXPECT_NEAR(z->pan_y, -0.2, 1e-9);
  z->zoom_field()->set_value(250);
  EXPECT_DOUBLE_EQ(z->zoom_x, 2.5);
  z->handle_event(mouse(widget_event_double_click, 0, 0, 20, 40, 10, 30));
  EXPECT_EQ(z->pan_x, 0.0);
  EXPECT_EQ(z->zoom_x, 1.0);
  EXPECT_EQ(z->zoom_field()->get_int_value(), 100);
}

TEST_F(DraggableArea, RectangleFollowsTheGesture) {
  struct area : tav_draggeablearea {
    int type_id() override { return 99; }
  };
  auto* a = new area;
  a->set_bbox(0, 0, 4, 2);
  a->handle_event(mouse(widget_event_press, 100, 100, 300, 200, 200, 150));
  a->handle_event(mouse(widget_event_release, 100, 100, 300, 200, 200, 150));
  EXPECT_FALSE(a->dragging);
  EXPECT_FLOAT_EQ(a->drag_end_px[0], 201);  // a one-pixel rectangle
  EXPECT_FLOAT_EQ(a->drag_end_px[1], 151);
  a->handle_event(mouse(widget_event_press, 100, 100, 300, 200, 250, 150));
  a->handle_event(mouse(widget_event_drag, 100, 100, 300, 200, 150, 120));
  EXPECT_TRUE(a->dragging);
  // The 200 by 100 pixel box maps to 4 by 2 units. The press at x 250 gives (250 - 100) / 200 * 4
  // = 3, and the drag to y 120 gives 20 / 100 * 2 = 0.4.
  EXPECT_FLOAT_EQ(a->drag_rect.x1, 3.0f);
  EXPECT_FLOAT_EQ(a->drag_rect.x2, 1.0f);  // right to left: x2 < x1
  EXPECT_FLOAT_EQ(a->drag_rect.y1, 1.0f);
  EXPECT_FLOAT_EQ(a->drag_rect.y2, 0.4f);
  a->handle_event(mouse(widget_event_drag, 100, 100, 300, 200, 400, 120));
  // (400 - 100) / 200 = 1.5: the fraction is not limited to the box.
  EXPECT_FLOAT_EQ(a->drag_fraction[2], 1.5f);  // beyond the right edge
}

}  // namespace
