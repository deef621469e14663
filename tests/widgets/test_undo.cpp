/*
 * Exercises tav_undoable at two levels: a widget's own states, walked with undo_step and
 * redo_step, and the shared history, walked with undo_last_change and redo_last_change. The test
 * widget holds one float, pushes it through change_to and logs the states it is told to release,
 * so the tests compare that float, the list sizes and the release log. The shared history outlasts
 * a widget, so the fixture empties it before and after a test.
 */
#include "test_route_fixture.h"

#include <widgets/tav_undoable.h>

using namespace tav_widget_test;

namespace {

// A widget whose state is one float, with the undo steps the way undoable
// widgets answer them.
class undo_widget : public tav_widget, public tav_undoable<float> {
public:
  ~undo_widget() override {
    // Called here and not left to a base destructor: by then the release_state override and the
    // released vector would be gone.
    release_all_states();
    // The log dies with the widget, so a test that destroys it gets a copy through this pointer,
    // which must outlive the widget.
    if (released_at_death) *released_at_death = released;
  }
  int type_id() override { return 98; }
  float capture_state() override { return state; }
  void apply_state(const float& s) override {
    state = s;
    ++applied;
  }
  void release_state(float& s) override { released.push_back(s); }
  void undo() override { undo_step(); }
  void redo() override { redo_step(); }
  void change_to(float s) {
    // Set before the push, because capture_state hands out whatever state holds at that moment.
    state = s;
    push_state(this);
  }
  float state = 0;
  int applied = 0;
  std::vector<float> released;
  std::vector<float>* released_at_death = nullptr;
};

class Undo : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    clear_undo_history();
  }
  void TearDown() override {
    clear_undo_history();
    widget_test::TearDown();
  }
};

TEST_F(Undo, ElevenPushesKeepTen) {
  undo_widget* w = new undo_widget;
  // Pushes 0 to 10; the eleventh push drops the oldest state, 0, leaving 1 to 10.
  for (int i = 0; i < 11; ++i) w->change_to(static_cast<float>(i));
  EXPECT_EQ(w->state_count(), 10u);
  EXPECT_EQ(w->released, std::vector<float>{0.0f});
  // Nine steps lead from 10 back to 1; the three extra ones must stay there.
  for (int i = 0; i < 12; ++i) w->undo_step();
  EXPECT_FLOAT_EQ(w->state, 1.0f) << "the oldest kept state";
}

TEST_F(Undo, PushAfterUndoDropsTheUndoneStates) {
  undo_widget* w = new undo_widget;
  for (float s : {1.0f, 2.0f, 3.0f, 4.0f}) w->change_to(s);
  undo_last_change();
  undo_last_change();
  EXPECT_FLOAT_EQ(w->state, 2.0f);
  EXPECT_EQ(redo_list_size(), 2u);
  // The widget stands at 2 with 3 and 4 undone. The push releases 4, then 3, and puts 9 at
  // position 0.
  w->change_to(9.0f);
  EXPECT_EQ(w->state_position(), 0);
  EXPECT_EQ(w->state_count(), 3u);  // 9, 2, 1
  EXPECT_EQ(w->released, (std::vector<float>{4.0f, 3.0f})) << "the undone states leave through release_state";
  EXPECT_EQ(redo_list_size(), 0u);
  w->undo_step();
  EXPECT_FLOAT_EQ(w->state, 2.0f);
}

TEST_F(Undo, SingleStateAndEmptyHistory) {
  undo_widget* w = new undo_widget;
  w->redo_step();
  w->undo_step();
  EXPECT_EQ(w->applied, 0) << "nothing to apply";
  w->change_to(5.0f);
  // Changed without a push, so that applying the stored 5 again becomes visible.
  w->state = 6.0f;
  w->undo_step();
  EXPECT_FLOAT_EQ(w->state, 5.0f) << "the only state is applied again";
  EXPECT_EQ(undo_list_size(), 0u) << "a first state is a starting point, not listed";
}

TEST_F(Undo, PressDragReleaseIsOneUndo) {
  undo_widget* w = new undo_widget;
  w->change_to(0.2f);  // ensure_undo_state at the press
  w->change_to(0.7f);  // store_undo_state at the release
  EXPECT_EQ(undo_list_size(), 1u);
  undo_last_change();
  EXPECT_FLOAT_EQ(w->state, 0.2f);
  const int applied = w->applied;
  undo_last_change();
  EXPECT_EQ(w->applied, applied) << "the undo list is empty";
}

TEST_F(Undo, GlobalStepsFollowTheOrderOfChanges) {
  undo_widget* a = new undo_widget;
  undo_widget* b = new undo_widget;
  a->change_to(0);
  b->change_to(0);
  a->change_to(1);
  b->change_to(1);
  a->change_to(2);
  // The history lists a=1, b=1, a=2, since the two first pushes are not listed; undoing runs
  // through it backwards.
  undo_last_change();
  EXPECT_FLOAT_EQ(a->state, 1);
  undo_last_change();
  EXPECT_FLOAT_EQ(b->state, 0);
  undo_last_change();
  EXPECT_FLOAT_EQ(a->state, 0);
  EXPECT_EQ(undo_list_size(), 0u);
  redo_last_change();
  EXPECT_FLOAT_EQ(a->state, 1) << "A first";
  EXPECT_FLOAT_EQ(b->state, 0);
  redo_last_change();
  EXPECT_FLOAT_EQ(b->state, 1);
}

TEST_F(Undo, EntriesOfDeadWidgetsAreDropped) {
  undo_widget* a = new undo_widget;
  undo_widget* b = new undo_widget;
  a->change_to(0);
  a->change_to(1);
  b->change_to(0);
  b->change_to(1);
  destroy(b);
  undo_last_change();  // b's entry: removed, nothing else
  EXPECT_EQ(undo_list_size(), 1u);
  EXPECT_FLOAT_EQ(a->state, 1);
  EXPECT_EQ(redo_list_size(), 0u);
  undo_last_change();
  EXPECT_FLOAT_EQ(a->state, 0);
}

TEST_F(Undo, ADyingWidgetReleasesEveryStateItHolds) {
  undo_widget* w = new undo_widget;
  std::vector<float> released;
  w->released_at_death = &released;
  for (float s : {1.0f, 2.0f, 3.0f}) w->change_to(s);
  // Stepping back to 2 discards nothing: 3 stays available for redo and so is still released at
  // death, newest first.
  w->undo_step();
  destroy(w);
  EXPECT_EQ(released, (std::vector<float>{3.0f, 2.0f, 1.0f}));
}

TEST_F(Undo, AWidgetBornWhereADeadOneWasIsNew) {
  undo_widget* a = new undo_widget;
  a->change_to(0);
  destroy(a);
  undo_widget* b = new undo_widget;  // may take the same address
  // If the history knew widgets by address alone, this push could pass for a second state of the
  // dead widget and be listed.
  b->change_to(0);
  EXPECT_EQ(undo_list_size(), 0u) << "its first state is not listed";
}

}  // namespace
