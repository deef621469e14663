/*
 * Checks the scrollbar's thumb size, the mapping from pointer to value, wheel handling and the
 * commands sent to its owner. Pointer input goes straight into handle_event() through at(), while
 * wheel input takes the way through the event dispatcher, to which each scrollbar subscribes. At
 * most one scrollbar is active at a time, and the wheel moves only that one; the tests therefore
 * make a scrollbar active by motion or release before they turn the wheel.
 */
#include "test_route_fixture.h"

#include <app/tav_singleton.h>
#include <widgets/tav_eventdispatcher.h>
#include <widgets/tav_scrollbar.h>

#include <wx/event.h>

using namespace tav_widget_test;

namespace {

class Scrollbars : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    hub = Singleton<tav_eventdispatcher>::acquire();
  }
  void TearDown() override {
    Singleton<tav_eventdispatcher>::release();
    widget_test::TearDown();
  }
  void wheel(int rotation) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = rotation;
    hub->dispatch_mouse_event(event);
  }
  // A tall track 10..20 x 0..2000: the position is the vertical fraction.
  static void at(tav_scrollbar* s, int kind, float fraction) {
    // With a track from 0 to 2000, a fraction of 0.3 puts the pointer at y = 600. The x of 15 lies
    // in the middle of the narrow side.
    s->handle_event(mouse(kind, 10, 0, 20, 2000, 15, 2000 * fraction));
  }
  tav_eventdispatcher* hub = nullptr;
};

}  // namespace

TEST_F(Scrollbars, ContentSizeSetsTheThumb) {
  const struct {
    int visible, total;
    float fraction;
  } cases[] = {{4, 10, 0.4f}, {1, 100, 0.1f}, {5, 100, 0.1f}, {10, 4, 1.0f}, {30, 20, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visible);
    auto* s = new tav_scrollbar;
    s->set_content_size(c.visible, c.total);
    EXPECT_FLOAT_EQ(s->thumb_fraction, c.fraction);
    EXPECT_FLOAT_EQ(s->visible_count, static_cast<float>(c.visible));
  }
  auto* s = new tav_scrollbar;
  s->set_content_size(4, 10);
  // A visible count of zero or a negative total is ignored as a whole, so the earlier 4 of 10
  // stays in force.
  s->set_content_size(0, 10);
  s->set_content_size(3, -1);
  EXPECT_FLOAT_EQ(s->thumb_fraction, 0.4f);
  EXPECT_FLOAT_EQ(s->total_count, 10.0f);
}

TEST_F(Scrollbars, DefaultsAndThumbPlace) {
  auto* s = new tav_scrollbar;
  EXPECT_EQ(s->type_id(), 22);
  EXPECT_FLOAT_EQ(s->get_value(), 0.5f);
  EXPECT_FLOAT_EQ(s->thumb_fraction, 1.0f);
  EXPECT_FLOAT_EQ(s->grab_position, 1.0f);
  s->set_content_size(1, 4);
  // The qualified call sets the value itself and goes past the scrollbar's own mapping. The thumb
  // covers 0.25 and can travel 0.75, so at value 1 it starts at 0.75.
  s->tav_widget::set_value(1.0f);
  EXPECT_FLOAT_EQ(s->thumb_start(), 0.75f);
  EXPECT_FLOAT_EQ(s->thumb_end(), 1.0f);
}

TEST_F(Scrollbars, SetValueMapsThroughTheGrabPosition) {
  auto* owner = new probe_widget;
  auto* s = new tav_scrollbar;
  s->set_link(ptr(owner), 3);
  s->thumb_fraction = 0.5f;
  s->grab_position = 0.2f;
  s->set_value(0.3f);
  // The grab position counts as a share of the thumb: (0.3 - 0.2 * 0.5) / (1 - 0.5) = 0.4.
  EXPECT_NEAR(s->get_value(), 0.4f, 1e-6);
  ASSERT_FALSE(owner->commands.empty());
  EXPECT_EQ(owner->commands.back().command, 3.0f);
  EXPECT_EQ(owner->commands.back().kind, 4.0f);
  // A full-length thumb has no way to travel and the divisor above would be 0, so the value is
  // taken as given.
  s->thumb_fraction = 1.0f;
  s->set_value(0.3f);
  EXPECT_FLOAT_EQ(s->get_value(), 0.3f);
}

TEST_F(Scrollbars, DragMovesTheThumbWithThePointer) {
  const struct {
    float fraction, press, drag, expected;
  } cases[] = {
      {0.5f, 0.5f, 0.75f, 1.0f},
      {0.5f, 0.5f, 0.25f, 0.0f},
      {0.5f, 0.5f, 0.6f, 0.7f},
      {1.0f, 0.5f, 0.2345f, 0.234f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drag);
    auto* s = new tav_scrollbar;
    s->thumb_fraction = c.fraction;
    // The press only records where the thumb was grabbed. For the third case the drag then gives
    // (0.6 - 0.5 * 0.5) / (1 - 0.5) = 0.7.
    at(s, 0, c.press);
    EXPECT_FLOAT_EQ(s->grab_position, c.press);
    EXPECT_FLOAT_EQ(s->get_value(), 0.5f) << "a press alone changes nothing";
    at(s, -1, c.drag);
    frame_pass();  // the drag reaches the value at the next update
    EXPECT_NEAR(s->get_value(), c.expected, 1e-5);
  }
}

TEST_F(Scrollbars, WheelMovesOnlyTheActiveScrollbar) {
  auto* first = new tav_scrollbar;
  auto* second = new tav_scrollbar;
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 2u);
  wheel(120);
  EXPECT_FLOAT_EQ(first->get_value(), 0.5f) << "nobody active at start";
  // Motion over a scrollbar makes it active, and the latest one wins, so second takes over from
  // first.
  at(first, -2, 0.5f);
  at(second, -2, 0.5f);
  EXPECT_EQ(tav_scrollbar::active(), second);
  wheel(120);
  EXPECT_FLOAT_EQ(first->get_value(), 0.5f);
  EXPECT_FLOAT_EQ(second->get_value(), 0.6f);
  wheel(-1);  // 0.1 per event, whatever the rotation
  EXPECT_FLOAT_EQ(second->get_value(), 0.5f);
  // A rotation of zero has no direction and must not count as a step down.
  wheel(0);
  EXPECT_FLOAT_EQ(second->get_value(), 0.5f);
  // A press on another widget reaches both as kind 5.
  at(first, 5, 0.5f);
  EXPECT_EQ(tav_scrollbar::active(), second);
  at(second, 5, 0.5f);
  EXPECT_EQ(tav_scrollbar::active(), nullptr);
  wheel(120);
  EXPECT_FLOAT_EQ(second->get_value(), 0.5f);
}

TEST_F(Scrollbars, WheelClampsAndIgnoresTheThumbMapping) {
  auto* owner = new probe_widget;
  auto* s = new tav_scrollbar;
  s->set_link(ptr(owner), 8);
  s->set_content_size(1, 2);
  s->grab_position = 0.0f;
  at(s, 1, 0.5f);  // a release makes it active too
  // Sets the start value past the mapping. The wheel then adds 0.1 to 0.95 and stops at 1.0, and
  // later takes 0.1 from 0.05 and stops at 0.0.
  s->tav_widget::set_value(0.95f);
  owner->commands.clear();
  wheel(120);
  EXPECT_FLOAT_EQ(s->get_value(), 1.0f);
  // One turn of the wheel sends the owner exactly one command of kind 4, with the link number 8 in
  // the command field.
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_EQ(owner->commands[0].command, 8.0f);
  EXPECT_EQ(owner->commands[0].kind, 4.0f);
  s->tav_widget::set_value(0.05f);
  wheel(-120);
  EXPECT_FLOAT_EQ(s->get_value(), 0.0f);
}

TEST_F(Scrollbars, DestroyingAnyScrollbarLeavesNoneActive) {
  auto* kept = new tav_scrollbar;
  {
    tav_wptr<tav_widget> gone_ptr;
    auto* gone = new tav_scrollbar;
    at(kept, -2, 0.5f);
    // The one destroyed is not the active one, yet kept loses the role as well; it has to be
    // hovered again before the wheel moves it. Its subscription remains, and only that of the
    // destroyed scrollbar is gone.
    destroy(gone);
  }
  EXPECT_EQ(tav_scrollbar::active(), nullptr);
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 1u);
}

TEST_F(Scrollbars, EventsAreForwardedToTheOwner) {
  auto* owner = new probe_widget;
  auto* s = new tav_scrollbar;
  s->set_link(ptr(owner), 2);
  at(s, 0, 0.3f);
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_EQ(owner->commands[0].command, 2.0f);
  // The command carries the scrollbar's present value, still 0.5, and not the 0.3 where the press
  // happened. Its kind is that of the mouse event, here 0.
  EXPECT_FLOAT_EQ(owner->commands[0].value, 0.5f);
  EXPECT_EQ(owner->commands[0].kind, 0.0f);
}
