// Pivot handles: press and drag alone and as a group, the border rule, the
// position history, the two forwarders, the "Pivot" element; the panel's
// resize handle; the delayed command receiver.
#include <tinyxml.h>
#include <widgets/tav_commandreceiver.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_undoable.h>

#include "test_route_fixture.h"

using namespace tav_widget_test;

namespace {

// The one switch behind the simulated keyboard. key_down ignores the code it is given, so setting
// this holds every key the code under test may ask for.
bool& shift() {
  static bool held = false;
  return held;
}
bool key_down(int) { return shift(); }

class Pivots : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    saved_host_ = widget_host();
    // Starting from the current host leaves its other hooks in place and replaces only the key
    // query.
    tav_widget_host host = saved_host_;
    host.key_down = key_down;
    set_widget_host(host);
    shift() = false;
    // The group is static and holds plain pointers, so entries left by an earlier test would refer
    // to that test's pivots.
    tav_pivot::drag_group.clear();
    clear_undo_history();
  }
  void TearDown() override {
    // Put back before the base class tears down, so the test's keyboard does not outlive the test.
    set_widget_host(saved_host_);
    widget_test::TearDown();
  }
  // A pivot one unit wide drawn 100 pixels wide, at (x, y).
  tav_pivot* make(float x, float y, bool independent = false) {
    auto* p = new tav_pivot(independent);
    p->x = x;
    p->y = y;
    // The extents are in the order x1, y1, x2, y2. They set the scale of a drag: 100 pixels for
    // one unit.
    p->window_extents[0] = 0;
    p->window_extents[2] = 100;
    p->window_extents[1] = 0;
    p->window_extents[3] = 100;
    return p;
  }
  static void press(tav_pivot* p, int x, int y) {
    p->handle_event(mouse(widget_event_press, 0, 0, 100, 100, x, y));
  }
  static void drag(tav_pivot* p, int x, int y) {
    p->handle_event(mouse(widget_event_drag, 0, 0, 100, 100, x, y));
  }

private:
  tav_widget_host saved_host_;
};

// The group is settled at the press, and a drag then moves its members by the same distance. A
// press with Shift adds to the group, one on a member keeps it, and one on an outsider without
// Shift starts a new group.
TEST_F(Pivots, PressBuildsTheDragGroupAndADragMovesAllMembers) {
  tav_pivot* a = make(1, 1);
  tav_pivot* b = make(2, 2);
  press(a, 500, 500);
  EXPECT_EQ(tav_pivot::drag_group.size(), 1u);
  shift() = true;
  press(b, 500, 500);
  EXPECT_EQ(tav_pivot::drag_group.size(), 2u);
  shift() = false;
  press(a, 500, 500);  // a member: the group stays
  EXPECT_EQ(tav_pivot::drag_group.size(), 2u);
  drag(a, 550, 520);  // 50 and 20 pixels of a 100-pixel unit
  EXPECT_FLOAT_EQ(a->x, 1.5f);
  EXPECT_FLOAT_EQ(a->y, 1.2f);
  EXPECT_FLOAT_EQ(b->x, 2.5f);
  EXPECT_FLOAT_EQ(b->y, 2.2f);
  tav_pivot* c = make(0, 0);
  press(c, 500, 500);  // outside the group, no Shift: a new group
  EXPECT_EQ(tav_pivot::drag_group.size(), 1u);
}

TEST_F(Pivots, UnitSquareMembersStopAtTheEdgeWhileOthersMoveOn) {
  tav_pivot* a = make(0.9f, 0.5f);
  tav_pivot* b = make(0.9f, 0.5f);
  b->keep_in_unit_square = true;
  // The group is filled directly, and the press below keeps it because a is already a member.
  tav_pivot::drag_group = {a, b};
  press(a, 500, 500);
  // 30 pixels are 0.3 units, so both would go from 0.9 to 1.2. The limit applies to each member by
  // itself, so b stops at 1.0 and the spacing within the group changes.
  drag(a, 530, 500);
  EXPECT_FLOAT_EQ(a->x, 1.2f);
  EXPECT_FLOAT_EQ(b->x, 1.0f);
}

TEST_F(Pivots, DragsWithinTenPixelsOfTheCanvasBorderAreIgnored) {
  tav_pivot* p = make(0, 0);
  press(p, 500, 500);
  // The border itself still counts as inside: on a canvas of 1700 by 1000, x works from 10 to 1690
  // and y from 10 to 990.
  struct {
    int x, y;
    bool moves;
  } cases[] = {{9, 500, false}, {10, 500, true},  {1690, 500, true}, {1691, 500, false},
               {500, 9, false}, {500, 990, true}, {500, 991, false}};
  for (const auto& c : cases) {
    // Reset before each case, so that any position other than 0 comes from this drag alone.
    p->x = 0;
    p->y = 0;
    drag(p, c.x, c.y);
    EXPECT_EQ(p->x != 0.0f || p->y != 0.0f, c.moves) << c.x << "," << c.y;
  }
}

TEST_F(Pivots, IndependentHandleMovesAloneAndStaysOutOfTheGroup) {
  tav_pivot* other = make(0, 0);
  // A press on an ordinary pivot outside the group would replace this group. The independent one
  // must leave it as it is, and must not drag its member along.
  tav_pivot::drag_group = {other};
  tav_pivot* p = make(1, 1, true);
  press(p, 500, 500);
  drag(p, 600, 500);
  EXPECT_FLOAT_EQ(p->x, 2.0f);
  EXPECT_FLOAT_EQ(other->x, 0.0f);
  EXPECT_EQ(tav_pivot::drag_group.count(p), 0u);
}

TEST_F(Pivots, PositionHistoryKeepsTenStates) {
  tav_pivot* p = make(0, 0);
  p->undo();  // empty history: nothing
  EXPECT_FLOAT_EQ(p->x, 0.0f);
  // Eleven positions, 0 to 10, are stored, so the oldest, 0, is pushed out and 1 to 10 remain.
  for (int i = 0; i < 11; ++i) {
    p->x = static_cast<float>(i);
    p->store_undo_state();
  }
  EXPECT_EQ(p->state_count(), 10u);
  // The pivot already stands at the newest state, 10, so the first undo gives 9 and the second 8.
  p->undo();
  p->undo();
  EXPECT_FLOAT_EQ(p->x, 8.0f);
  p->x = 42;
  p->store_undo_state();  // the two newer states are gone
  // The position counts back from the newest state, which is 0. States 1 to 8 were kept and 42 was
  // added, which makes nine.
  EXPECT_EQ(p->state_position(), 0);
  EXPECT_EQ(p->state_count(), 9u);
  p->redo();  // at the newest: applied again
  EXPECT_FLOAT_EQ(p->x, 42.0f);
  // More undos than there are states stop at the oldest one and do not wrap round.
  for (int i = 0; i < 20; ++i) p->undo();
  EXPECT_FLOAT_EQ(p->x, 1.0f);  // the oldest kept state
  tav_pivot* q = make(3, 3);
  q->ensure_undo_state();
  q->x = 5;
  q->ensure_undo_state();  // only while empty
  EXPECT_EQ(q->state_count(), 1u);
}

TEST_F(Pivots, ForwardersMoveThePivotAndShowItsPosition) {
  tav_pivot* p = make(0, 0);
  p->value_offset_x = 0.2;
  // The offset lies between the shown value and the position: setting 0.7 puts the pivot at 0.7 -
  // 0.2 = 0.5, and apply_linked_value adds the 0.2 back for display.
  p->x_forwarder()->set_value(0.7f);
  EXPECT_FLOAT_EQ(p->x, 0.5f);
  p->apply_linked_value();
  EXPECT_FLOAT_EQ(p->x_forwarder()->get_value(), 0.7f);
  // The pivot gets the full 1.4 - 0.2 = 1.2, while the forwarder itself holds no more than 1.0.
  // The two can therefore disagree once a value leaves the range.
  p->x_forwarder()->set_value(1.4f);
  EXPECT_FLOAT_EQ(p->x, 1.2f);
  EXPECT_FLOAT_EQ(p->x_forwarder()->get_value(), 1.0f);
  EXPECT_EQ(p->find_child("yposition").get(), static_cast<tav_widget*>(p->y_forwarder()));
  // A forwarder whose pivot is gone stores the value and calls nothing.
  tav_valueforwarder<tav_pivot>* orphan = p->y_forwarder();
  // An empty weak pointer stands for a pivot that has been destroyed. The forwarder has to test it
  // before calling the member function.
  tav_valueforwarder<tav_pivot> detached(tav_wptr<tav_pivot>(), &tav_pivot::set_y_from_value);
  detached.set_value(0.3f);
  EXPECT_FLOAT_EQ(detached.get_value(), 0.3f);
  (void)orphan;
}

TEST_F(Pivots, PivotElementRoundTripKeepsMissingAttributes) {
  tav_pivot* p = make(0.25f, 0.75f);
  p->z = 0.5f;
  p->scale = 2;
  TiXmlElement parent("Curve");
  p->save_xml(&parent);
  TiXmlElement* e = parent.FirstChildElement("Pivot");
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->FirstChildElement("Button"), nullptr);
  // Simulates an element without this attribute. Loading must then leave z at the 0.9 set below
  // and not reset it to a default.
  e->RemoveAttribute("transZ");
  tav_pivot* q = make(0, 0);
  q->z = 0.9f;
  q->load_xml(e, 0);
  EXPECT_FLOAT_EQ(q->x, 0.25f);
  EXPECT_FLOAT_EQ(q->y, 0.75f);
  EXPECT_FLOAT_EQ(q->scale, 2.0f);
  EXPECT_FLOAT_EQ(q->z, 0.9f);
}

struct item;
// The type passes itself as the template argument, so its selection is separate from that of other
// pivot types, while the drag group is one set for all pivots.
struct item : public tav_selectablepivot<item> {};

TEST_F(Pivots, SelectionRebuildsTheSharedDragGroup) {
  item* a = new item;
  item* b = new item;
  tav_pivot* loose = make(0, 0);
  tav_pivot::drag_group = {loose};
  // Selecting without Shift replaces both the selection and the drag group, so the loose pivot is
  // dropped although it is of another type.
  tav_selectablepivot<item>::select(a);
  EXPECT_EQ(tav_pivot::drag_group, std::set<tav_pivot*>{a});
  shift() = true;
  tav_selectablepivot<item>::select(b);
  EXPECT_EQ(tav_pivot::drag_group.size(), 2u);
  shift() = false;
  tav_selectablepivot<item>::select(a);  // already selected: kept
  EXPECT_EQ(tav_selectablepivot<item>::get_selection().size(), 2u);
  tav_selectablepivot<item>::deselect(b);
  EXPECT_FALSE(tav_selectablepivot<item>::is_selected(b));
  destroy(b);  // any destroyed object empties the selection
  EXPECT_TRUE(tav_selectablepivot<item>::selected_set().empty());
}

// ---------------------------------------------------------------------------
// Panel

class Panel : public Pivots {};

TEST_F(Panel, ResizeHandleClampsAndDoubleClickRestores) {
  auto* panel = new tav_panel;
  panel->set_bbox(1, 2, 6, 8);
  tav_panelresizerpivot* handle = panel->resizer();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(tav_pivot::drag_group.count(handle), 0u);
  // Stands in for a real drag: the handle's position is the wanted lower right corner, (x2, y1),
  // and a command of kind -1 tells the panel to read it.
  auto drag_handle_to = [&](float x, float y) {
    handle->x = x;
    handle->y = y;
    t_widget_command c;
    c.kind = -1;
    panel->command(c);
  };
  drag_handle_to(9, -3);  // larger: grows right and down
  EXPECT_FLOAT_EQ(panel->bbox.x2, 9);
  EXPECT_FLOAT_EQ(panel->bbox.y1, -3);
  // The panel does not get narrower than its original right side at 6, and y1 stops one unit below
  // y2, at 8 - 1 = 7.
  drag_handle_to(3, 7.5f);  // left of the anchor, above y2 - 1
  EXPECT_FLOAT_EQ(panel->bbox.x2, 6);
  EXPECT_FLOAT_EQ(panel->bbox.y1, 7);
  // Far positions are limited to 100 on the right and -100 below.
  drag_handle_to(500, -500);
  EXPECT_FLOAT_EQ(panel->bbox.x2, 100);
  EXPECT_FLOAT_EQ(panel->bbox.y1, -100);
  // Brings back the corner given to set_bbox, (6, 2), not the size before the last drag.
  panel->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
  EXPECT_FLOAT_EQ(panel->bbox.x2, 6);
  EXPECT_FLOAT_EQ(panel->bbox.y1, 2);
  panel->lock_width = true;
  // With the width locked, only the y part of the handle's position is used.
  drag_handle_to(9, 0);
  EXPECT_FLOAT_EQ(panel->bbox.x2, 6);
  EXPECT_FLOAT_EQ(panel->bbox.y1, 0);
  t_widget_command other;
  other.kind = 1;
  panel->command(other);  // other commands are ignored
  EXPECT_FLOAT_EQ(panel->bbox.y1, 0);
}

TEST_F(Panel, ResizeHandleDragTellsThePanel) {
  auto* panel = new tav_panel;
  panel->set_bbox(0, 0, 5, 5);
  tav_panelresizerpivot* handle = panel->resizer();
  // The handle needs both a one-unit box and 100-pixel extents, since a drag is converted to units
  // from the two.
  handle->set_bbox(0, 0, 1, 1);
  handle->window_extents[2] = 100;
  handle->window_extents[3] = 100;
  handle->x = 5;
  handle->y = 0;
  handle->handle_event(mouse(widget_event_press, 0, 0, 100, 100, 500, 500));
  // 200 pixels right and 100 down are 2 and -1 units, so the handle goes from (5, 0) to (7, -1).
  // No command is sent by hand here: the handle passes its new position to the panel itself.
  handle->handle_event(mouse(widget_event_drag, 0, 0, 100, 100, 700, 400));
  EXPECT_FLOAT_EQ(panel->bbox.x2, 7);
  EXPECT_FLOAT_EQ(panel->bbox.y1, -1);
}

// ---------------------------------------------------------------------------
// Delayed receiver

TEST_F(Pivots, DelayedReceiverAppliesOnlyTheLastValueAfterItsDelay) {
  auto* receiver = new tav_commandreceiver_delayed(500);
  auto* owner = new probe_widget;
  receiver->set_link(ptr(owner), 3);
  EXPECT_EQ(receiver->type_id(), 38);
  test_clock_ms() = 0;
  receiver->set_value(0.2f);
  test_clock_ms() = 300;
  receiver->set_value(0.6f);
  // The second value at 300 restarts the wait, otherwise 0.2 would have been applied by 600. At
  // 800 exactly 500 milliseconds have passed, which is not yet enough: the delay must be exceeded,
  // so 801 is the first time that works.
  for (int64_t t : {400, 600, 800}) {
    test_clock_ms() = t;
    // The receiver looks at the clock during the frame pass, so moving the clock alone applies
    // nothing.
    frame_pass();
    EXPECT_EQ(receiver->get_value(), 0.0f) << t;
    EXPECT_TRUE(owner->commands.empty()) << t;
  }
  test_clock_ms() = 801;
  frame_pass();
  EXPECT_FLOAT_EQ(receiver->get_value(), 0.6f);
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_FLOAT_EQ(owner->commands[0].value, 0.6f);
  EXPECT_EQ(owner->commands[0].kind, 4.0f);
  EXPECT_EQ(owner->commands[0].command, 3.0f);
  test_clock_ms() = 2000;
  frame_pass();
  EXPECT_EQ(owner->commands.size(), 1u);  // disarmed

  // Without a linked owner the delayed value must still reach the receiver itself.
  auto* alone = new tav_commandreceiver_delayed(100);
  test_clock_ms() = 3000;
  alone->set_value(0.5f);
  test_clock_ms() = 3101;
  frame_pass();
  EXPECT_FLOAT_EQ(alone->get_value(), 0.5f);
}

}  // namespace
