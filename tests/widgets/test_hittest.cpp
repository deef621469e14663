/*
 * Follows a widget from drawing to mouse input. Rendering during an active extents pass records
 * rectangles in window pixels, widgets_at_point turns a point into an ordered list of ids, and
 * widget_mouse_input uses the hits to set the pressed and hovered widgets in the registry and to
 * deliver events. The extents list and the registry are shared state, so a pass or hand-written
 * records must come before any input is sent. The last tests skip that path and call handle_event
 * directly with a hand-filled event, to check edge dragging, cursors and toggling alone.
 */
#include "test_widget_fixture.h"

#include <widgets/tav_widgetinput.h>

#include <deque>

using namespace tav_core_test;

namespace {

using HitTest = widget_core_test;

// The canvas's wx coordinates (y down) of a window point (y up).
int wx_y(int y_up) { return canvas_h - y_up; }

// A container that draws its child lifted towards the viewer.
class container : public probe {
public:
  void render() override {
    probe::render();
    gl_push_matrix();
    // The container's own rectangle is recorded before this translation, so only the children get
    // the nearer depth. That difference puts the child ahead of its parent in the hit list.
    gl_translate(0, 0, 0.01);
    for (int i = 0; i < child_count(); ++i) get_child(i)->render();
    gl_pop_matrix();
  }
};

// One unit is 100 pixels on the 1700-pixel canvas.
constexpr float px_per_unit = canvas_w / 17.0f;

}  // namespace

TEST_F(HitTest, EqualDepthKeepsDrawingOrderAndALiftedChildComesFirst) {
  auto* first = new probe;
  auto* second = new probe;
  first->set_bbox(0, 0, 4, 4);
  second->set_bbox(1, 1, 5, 5);
  auto* parent = new container;
  auto* child = new probe;
  parent->set_bbox(6, 0, 10, 4);
  child->set_bbox(7, 1, 8, 2);
  parent->add_child("child", child);
  for (auto* w : std::initializer_list<tav_widget*>{first, second, parent}) w->make_top_level();
  run_pass(40);

  // Pixel (200, 200) is unit (2, 2), inside both boxes. Neither is lifted, so the tie leaves them
  // in the order they were drawn, not the last drawn first.
  EXPECT_EQ(widgets_at_point(200, 200), (std::deque<int>{first->id, second->id}));
  EXPECT_EQ(widgets_at_point(750, 150), (std::deque<int>{child->id, parent->id}));
  // 450 pixels is 4.5 units, past the first box, which ends at 4, but still within the second,
  // which ends at 5.
  EXPECT_EQ(widgets_at_point(450, 450), (std::deque<int>{second->id}));
  EXPECT_TRUE(widgets_at_point(1500, 800).empty());
  // Edges count as inside; the window extents are in pixels.
  EXPECT_EQ(widgets_at_point(400, 0), (std::deque<int>{first->id}));
  EXPECT_FLOAT_EQ(child->window_extents[0], 7 * px_per_unit);
}

TEST_F(HitTest, ScissorClipsTheRecordedRectangle) {
  auto* clipped = new probe;
  auto* outside = new probe;
  clipped->set_bbox(0, 0, 4, 4);
  outside->set_bbox(10, 0, 12, 2);
  // The scissor box is in window pixels, so it keeps only the lower left 200 by 200 of the first
  // widget's 400 by 400 and nothing of the second, which starts at pixel 1000.
  gl_scissor(0, 0, 200, 200);
  gl_enable_scissor();
  clear_widget_extents();
  // The pass is opened and closed by hand so that both widgets render while the scissor is still
  // enabled.
  set_widget_extents_pass_active(true);
  clipped->render();
  outside->render();
  set_widget_extents_pass_active(false);
  gl_disable_scissor();
  EXPECT_EQ(widgets_at_point(100, 100), (std::deque<int>{clipped->id}));
  EXPECT_TRUE(widgets_at_point(300, 300).empty());
  EXPECT_FLOAT_EQ(clipped->window_extents[2], 400.0f);  // the widget keeps its full extents
  const auto& records = widget_extents();
  // A widget wholly outside the scissor still adds a record, squeezed to zero width, so the
  // records stay in step with the drawing order and index 1 is the second widget.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].x1, 0.0f);
  EXPECT_EQ(records[1].x2, 0.0f);
}

TEST_F(HitTest, PressedWidgetKeepsEveryEventUntilReleased) {
  auto* slider = new probe(3);
  auto* other = new probe(1);
  slider->set_bbox(0, 0, 1, 4);
  other->set_bbox(5, 0, 8, 3);
  slider->make_top_level();
  other->make_top_level();
  run_pass(40);

  widget_mouse_input(0, widget_event_press, 50, wx_y(100));
  EXPECT_EQ(tav_widgetregistry::pressed_widget().get(), slider);
  // Pressing one widget also tells the other that the press went elsewhere, which is the 5 at the
  // head of its list below.
  EXPECT_EQ(other->kinds, (std::vector<int>{widget_event_pressed_elsewhere}));
  widget_mouse_input(-1, widget_event_drag, 600, wx_y(100));  // far away, over the other widget
  // Hovering follows the mouse even while the drag events themselves go to the pressed slider.
  EXPECT_EQ(tav_widgetregistry::hovered_widget().get(), other);
  widget_mouse_input(-1, widget_event_drag, 5000, -300);  // outside the canvas: clamped
  EXPECT_FALSE(tav_widgetregistry::hovered_widget());
  widget_mouse_input(0, widget_event_release, 600, wx_y(100));
  // Press, two drags and release, in that order: the slider got them all although the mouse had
  // left it after the press.
  EXPECT_EQ(slider->kinds, (std::vector<int>{0, -1, -1, 1}));
  EXPECT_FALSE(tav_widgetregistry::pressed_widget());
  EXPECT_EQ(tav_widgetregistry::last_pressed_widget().get(), slider);
  EXPECT_EQ(other->kinds, (std::vector<int>{5, 3}));
  // The release was aimed at the slider's extents, not at the widget under
  // the mouse.
  widget_mouse_input(-1, widget_event_move, 600, wx_y(100));
  EXPECT_EQ(other->kinds.back(), widget_event_move);
}

TEST_F(HitTest, NothingUnderTheMouseAndNothingPressedDropsTheEvent) {
  auto* w = new probe;
  w->make_top_level();
  run_pass(40);
  widget_mouse_input(-1, widget_event_move, 50, wx_y(50));
  // Unit (15, 8) lies outside the only widget and no press is held, so this second move has no
  // receiver and the list below holds one entry.
  widget_mouse_input(-1, widget_event_move, 1500, wx_y(800));
  EXPECT_EQ(w->kinds, (std::vector<int>{widget_event_move}));
}

TEST_F(HitTest, DraggedClipHoversTheSlotBelowIt) {
  auto* slot = new probe(9);
  auto* clip = new probe(55);
  slot->set_bbox(0, 0, 4, 4);
  clip->set_bbox(1, 1, 3, 3);
  slot->make_top_level();
  clip->make_top_level();
  // The clip is drawn lifted, under the mouse, while it is dragged.
  run_pass(40);
  widget_extents();
  clear_widget_extents();
  // These records replace those of the pass. Both contain (200, 200), and the clip's depth of 0.4
  // places it in front of the slot at 0.5, so the press goes to the clip and the drag has to look
  // past it for the hovered widget.
  record_widget_extents({100, 100, 300, 300, 0.4, clip->id});
  record_widget_extents({0, 0, 400, 400, 0.5, slot->id});
  widget_mouse_input(0, widget_event_press, 200, wx_y(200));
  widget_mouse_input(-1, widget_event_drag, 210, wx_y(210));
  EXPECT_EQ(tav_widgetregistry::hovered_widget().get(), slot);
  // With the clip as the only hit nothing is hovered.
  clear_widget_extents();
  record_widget_extents({100, 100, 300, 300, 0.4, clip->id});
  widget_mouse_input(-1, widget_event_drag, 210, wx_y(210));
  EXPECT_FALSE(tav_widgetregistry::hovered_widget());
}

TEST_F(HitTest, HoveredIsNeverThePressedWidget) {
  auto* slider = new probe(3);
  slider->make_top_level();
  run_pass(40);
  widget_mouse_input(0, widget_event_press, 50, wx_y(50));
  widget_mouse_input(-1, widget_event_drag, 60, wx_y(60));
  // The mouse is still over the slider, so an empty result shows that the pressed widget itself
  // was skipped.
  EXPECT_FALSE(tav_widgetregistry::hovered_widget());
}

TEST_F(HitTest, EdgeHotZonesSetTheFlagsTheCursorAndTheInfoText) {
  auto* w = new probe;
  w->set_bbox(0, 0, 2, 1);
  w->set_caption("Edge");
  w->edge_flags = widget_edge_x2_draggable;
  t_widget_mouse_event e;
  e.x1 = 0;
  e.y1 = 0;
  e.x2 = 200;
  e.y2 = 100;
  e.kind = widget_event_move;
  // On a 200-pixel-wide widget the hot zone begins about 10 pixels before the edge: 191 is inside,
  // 189 is not. The low bit 0x2 says the x2 edge may be dragged and 0x20 says it is hot now. The
  // same widget serves all cases, so the second one also shows the hot bit being cleared.
  struct {
    int x, y, flags;
    widget_cursor cursor;
  } cases[] = {{191, 50, 0x2 | 0x20, widget_cursor::size_we},
               {189, 50, 0x2, widget_cursor::standard},
               {5, 50, 0x2, widget_cursor::standard}};  // x1 edge not draggable
  for (const auto& c : cases) {
    e.x = c.x;
    e.y = c.y;
    w->handle_event(e);
    EXPECT_EQ(w->edge_flags, c.flags) << c.x;
    EXPECT_EQ(host().cursors.back(), c.cursor) << c.x;
  }
  EXPECT_EQ(host().info_texts.back(), "[ Edge ]");

  // A 12-pixel-wide widget gets a 4-pixel margin.
  e.x2 = 12;
  // With a margin of 4 the zone begins at 12 - 4 = 8, so 7 is cold and 9 is hot. The full margin
  // of the wide widget would have made 7 hot too.
  e.x = 7;
  w->handle_event(e);
  EXPECT_EQ(w->edge_flags & 0x20, 0);
  e.x = 9;
  w->handle_event(e);
  EXPECT_EQ(w->edge_flags & 0x20, 0x20);

  // Corners pick the diagonal cursors.
  w->edge_flags = 0xF;
  e.x2 = 200;
  e.x = 195;
  e.y = 95;
  w->handle_event(e);
  // All four edges are draggable here, and (195, 95) is near both x2 = 200 and y2 = 100, so two
  // hot bits are set at once. With y up this is the top right corner.
  EXPECT_EQ(w->edge_flags, 0xF | 0x20 | 0x40);
  EXPECT_EQ(host().cursors.back(), widget_cursor::size_nesw);
  e.x = 5;
  w->handle_event(e);
  EXPECT_EQ(host().cursors.back(), widget_cursor::size_nwse);

  // Leaving resets the cursor and the hot bits.
  e.kind = widget_event_leave;
  w->handle_event(e);
  EXPECT_EQ(w->edge_flags, 0xF);
  EXPECT_EQ(host().cursors.back(), widget_cursor::standard);
}

TEST_F(HitTest, DraggingAHotEdgeRelaysOut) {
  auto* w = new probe;
  w->set_bbox(0, 0, 2, 1);
  w->edge_flags = widget_edge_x2_draggable;
  t_widget_mouse_event e;
  e.x2 = 200;
  e.y2 = 100;
  e.kind = widget_event_drag;
  e.x = 250;
  w->handle_event(e);
  // A drag acts only on an edge that an earlier move has marked hot, so this one is ignored
  // although it lies beyond x2.
  EXPECT_TRUE(w->relayouts.empty());  // no hot edge yet
  e.kind = widget_event_move;
  e.x = 195;
  e.y = 50;
  w->handle_event(e);
  e.kind = widget_event_drag;
  // The distance counts from the move at 195, not from the edge at 200: 295 - 195 = 100 pixels.
  // The widget shows 2 units on 200 pixels, so x2 goes from 2 to 3. Counting from the edge would
  // give 2.95.
  e.x = 295;
  w->handle_event(e);
  ASSERT_EQ(w->relayouts.size(), 1u);
  EXPECT_FLOAT_EQ(w->relayouts[0].x2, 3.0f);  // 100 pixels further is one unit
  EXPECT_EQ(w->relayouts[0].x1, 0.0f);
  EXPECT_EQ(w->relayouts[0].y2, 1.0f);
}

TEST_F(HitTest, DoubleClickFlipsToggled) {
  auto* w = new probe;
  t_widget_mouse_event e;
  e.kind = widget_event_double_click;
  w->handle_event(e);
  EXPECT_TRUE(w->toggled);
  w->handle_event(e);
  EXPECT_FALSE(w->toggled);
}
