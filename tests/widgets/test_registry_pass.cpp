/*
 * Runs complete frame passes and checks what happens in them: expiry of touches, frame timing,
 * deletion before update and drawing, recording of hit rectangles, and modulated values. The tests
 * hand run_pass() the frame time in milliseconds, so intervals are exact and limits can be tested
 * to the millisecond. Extents recorded while drawing are read back after the pass, in the order in
 * which the top-level widgets were added.
 */
#include "test_widget_fixture.h"

#include <widgets/tav_valuemodulator.h>

using namespace tav_core_test;

namespace {

using WidgetPass = widget_core_test;

}  // namespace

TEST_F(WidgetPass, TouchExpiresOnlyAfterMoreThan4000Ms) {
  auto* w = new probe;
  host().clock_ms = 1000;
  w->touch();
  EXPECT_TRUE(is_widget_touched(w));
  run_pass(5000);  // exactly 4000 ms later: still touched
  EXPECT_EQ(w->untouches, 0);
  EXPECT_TRUE(is_widget_touched(w));
  // 5001 - 1000 = 4001, the first millisecond beyond the limit.
  run_pass(5001);
  EXPECT_EQ(w->untouches, 1);
  EXPECT_FALSE(is_widget_touched(w));
  // The expired entry is gone from the touched list, so the widget is not told a second time.
  run_pass(9000);
  EXPECT_EQ(w->untouches, 1);
}

TEST_F(WidgetPass, TouchStaysWhileTheMouseIsOverTheWidget) {
  auto* w = new probe;
  const float e[4] = {100, 100, 200, 200};
  std::copy(e, e + 4, w->window_extents);
  // The pointer lies inside the extents 100..200 in both directions, which holds the touch however
  // old it is.
  host().mouse_x = 150;
  host().mouse_y = 150;
  w->touch();
  run_pass(10000);
  EXPECT_EQ(w->untouches, 0);
  host().mouse_x = 500;
  // Hovering suspends the expiry but does not restart the time. Had it done so, only 40 ms would
  // have passed since the last pass and the touch would still hold.
  run_pass(10040);
  EXPECT_EQ(w->untouches, 1);
}

TEST_F(WidgetPass, TouchingAgainMovesTheTimeAndKeepsOneEntry) {
  auto* w = new probe;
  host().clock_ms = 0;
  w->touch();
  host().clock_ms = 3000;
  w->touch();
  EXPECT_EQ(touched_widget_count(), 1u);
  // 4500 ms after the first touch but only 1500 ms after the second, so the touch holds. It ends
  // at 7001, which is 3000 + 4001.
  run_pass(4500);
  EXPECT_EQ(w->untouches, 0);
  run_pass(7001);
  EXPECT_EQ(w->untouches, 1);
}

TEST_F(WidgetPass, DeletedTouchedWidgetLeavesNoEntryAndIsNotUntouched) {
  auto* w = new probe;
  w->touch();
  destroy_now(w);
  // The pass walks the touched widgets, so an entry that outlived its widget would be used here
  // after the delete. The probe can't be read any more; the count stands in for it.
  run_pass(40);
  EXPECT_EQ(touched_widget_count(), 0u);
}

TEST_F(WidgetPass, FrameRateComesFromTheLast50Passes) {
  // Ten passes more than the window holds, so the oldest samples have to make way. At 40 ms per
  // frame the rate is 1000 / 40 = 25.
  for (int frame = 0; frame < 60; ++frame) run_pass(frame * 40);
  EXPECT_FLOAT_EQ(measured_frame_rate(), 25.0f);
  EXPECT_FLOAT_EQ(last_frame_interval(), 40.0f);
  clear_frame_time_samples();
  EXPECT_EQ(measured_frame_rate(), 0.0f);
  run_pass(100);
  run_pass(100);
  EXPECT_EQ(measured_frame_rate(), 0.0f);  // no time passed
}

TEST_F(WidgetPass, DeletionsRunBeforeUpdatesAndDrawing) {
  auto* doomed = new probe;
  auto* survivor = new probe;
  for (auto* w : {doomed, survivor}) {
    tav_widgetregistry::add_to_update_set(wp(w));
    w->make_top_level();
  }
  // Taken off the drawing list only; the widget is still in the update set when it is queued. The
  // deletion has to remove it from there before the updates start.
  tav_widgetregistry::remove_top_level(wp(doomed));
  tav_widgetregistry::queue_deletion(wp(doomed));
  run_pass(40);
  EXPECT_EQ(probe::destroyed(), 1);
  EXPECT_EQ(survivor->updates, 1);
  EXPECT_EQ(survivor->renders, 1);
  ASSERT_EQ(widget_extents().size(), 1u);
  EXPECT_EQ(widget_extents()[0].id, survivor->id);
}

TEST_F(WidgetPass, ExtentsAreRecordedOnlyWhileThePassIsArmed) {
  auto* w = new probe;
  w->make_top_level();
  run_pass(40);
  ASSERT_EQ(widget_extents().size(), 1u);
  // Drawing again in the same frame records nothing more.
  EXPECT_FALSE(widget_extents_pass_active());
  w->render();
  EXPECT_EQ(widget_extents().size(), 1u);
}

namespace {

// Draws itself moved by (dx, dy), as owners place their controls, and
// records its hit rectangle there.
class shifted_probe : public probe {
public:
  shifted_probe(float dx, float dy) : dx_(dx), dy_(dy) {}
  void render() override {
    // Read before the push, because push, translate and pop act on the matrix that is current. In
    // another mode the shift would miss the modelview.
    mode_on_entry = gl_state().matrix_mode;
    gl_push_matrix();
    gl_translate(dx_, dy_, 0.0);
    // Drawn between push and pop, so the recorded rectangle includes the shift and the next widget
    // does not inherit it.
    probe::render();
    gl_pop_matrix();
  }
  GLenum mode_on_entry = 0;

private:
  float dx_, dy_;
};

}  // namespace

// Whatever matrix mode the frame's set-up left current, every top-level
// widget (the first one too) draws in the modelview, so that a widget that
// moves itself before drawing is hit where it is drawn.
TEST_F(WidgetPass, TopLevelWidgetsDrawInTheModelviewWhateverTheFrameLeft) {
  for (GLenum left : {GLenum(GL_MODELVIEW), GLenum(GL_PROJECTION), GLenum(GL_TEXTURE)}) {
    SCOPED_TRACE(left);
    auto* moved = new shifted_probe(2.0f, 1.0f);
    auto* second = new shifted_probe(2.0f, 1.0f);
    auto* reference = new probe;
    moved->set_bbox(1, 1, 3, 2);
    second->set_bbox(1, 1, 3, 2);
    // The box (1, 1, 3, 2) moved by (2, 1) is (3, 2, 5, 3). The reference draws there without
    // moving, so all three rectangles must agree. It is added last and therefore has index 2.
    reference->set_bbox(3, 2, 5, 3);
    for (tav_widget* w : {static_cast<tav_widget*>(moved), static_cast<tav_widget*>(second),
                          static_cast<tav_widget*>(reference)})
      w->make_top_level();
    run_pass(40, left);
    EXPECT_EQ(moved->mode_on_entry, GLenum(GL_MODELVIEW));
    EXPECT_EQ(second->mode_on_entry, GLenum(GL_MODELVIEW));
    ASSERT_EQ(widget_extents().size(), 3u);
    const t_widget_extents_in_inwcoord& expected = widget_extents()[2];
    for (size_t i : {0u, 1u}) {
      const t_widget_extents_in_inwcoord& r = widget_extents()[i];
      EXPECT_NEAR(r.x1, expected.x1, 0.5f) << i;
      EXPECT_NEAR(r.y1, expected.y1, 0.5f) << i;
      EXPECT_NEAR(r.x2, expected.x2, 0.5f) << i;
      EXPECT_NEAR(r.y2, expected.y2, 0.5f) << i;
    }
    for (tav_widget* w : {static_cast<tav_widget*>(moved), static_cast<tav_widget*>(second),
                          static_cast<tav_widget*>(reference)}) {
      // The widgets must be gone before the next mode is tried, or the next pass would record more
      // than three rectangles.
      tav_widgetregistry::remove_top_level(wp(w));
      destroy_now(w);
    }
  }
}

TEST_F(WidgetPass, ModulatorDrivesTheValueInTheUpdate) {
  auto* w = new probe;
  host().clock_ms = 0;
  // Runs from 0.0 at 0 ms to 1.0 at 1000 ms. Halfway, only a value strictly between the two is
  // required, which leaves the shape of the curve open; at 1000 ms the end must be reached.
  w->modulator().start(0, 0.0, 0.0, 1000, 1.0, t_valuemodulator::go_to);
  run_pass(500);
  EXPECT_GT(w->get_value(), 0.0f);
  EXPECT_LT(w->get_value(), 1.0f);
  run_pass(1000);
  EXPECT_FLOAT_EQ(w->get_value(), 1.0f);
}
