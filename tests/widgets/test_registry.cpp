/*
 * Drives the widget registry through its static calls: numbering, deferred deletion, lookup by
 * saved id or name, the top-level list, mouse dispatch and clear(). The tests create probes with
 * plain new and destroy them through destroy_now() or the deletion queue, so the registry sees
 * each birth and death. Dispatch tests read a shared journal of "name:entry" strings, which
 * take_journal() empties, so that every check covers just the events since the one before.
 */
#include "test_widget_fixture.h"

#include <string>
#include <vector>

using namespace tav_core_test;

namespace {

using Registry = widget_core_test;

// Returns the entries and empties the shared journal. The copy must come first, because the clear
// acts on the list that journal() refers to.
std::vector<std::string> take_journal() {
  std::vector<std::string> j = journal();
  journal().clear();
  return j;
}

// Motion kinds are negative and carry button -1, since no button belongs to them; a press (0) or a
// release (1) carries button 0.
t_widget_mouse_event event_of(int kind) {
  t_widget_mouse_event e;
  e.canvas_width = canvas_w;
  e.canvas_height = canvas_h;
  e.kind = kind;
  e.button = kind < 0 ? -1 : 0;
  return e;
}

}  // namespace

// Freed numbers come back last in, first out. Freeing 1 and then 2 hands out 2, then 1, and with
// none left the count goes on at 3.
TEST_F(Registry, LastFreedNumberIsReusedFirst) {
  auto* a = new probe;
  auto* b = new probe;
  auto* c = new probe;
  EXPECT_EQ(a->id, 0);
  EXPECT_EQ(b->id, 1);
  EXPECT_EQ(c->id, 2);
  destroy_now(b);
  destroy_now(c);
  EXPECT_EQ((new probe)->id, 2);
  EXPECT_EQ((new probe)->id, 1);
  EXPECT_EQ((new probe)->id, 3);
}

TEST_F(Registry, UnknownNumberIsAnError) {
  auto* a = new probe;
  destroy_now(a);
  // The registry throws a plain C string, so the handler has to catch const char*; a handler for
  // std::exception would not match it.
  try {
    tav_widgetregistry::get(0);
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "access non-existing widget");
  }
}

TEST_F(Registry, WidgetQueuedTwiceIsDestroyedOnce) {
  auto* w = new probe;
  tav_widgetregistry::queue_deletion(wp(w));
  tav_widgetregistry::queue_deletion(wp(w));
  EXPECT_EQ(probe::destroyed(), 0);  // deferred, never at once
  tav_widgetregistry::run_deletions();
  EXPECT_EQ(probe::destroyed(), 1);
  // The second request must leave nothing behind, or a later run would find an entry for a widget
  // that is already gone.
  EXPECT_EQ(tav_widgetregistry::deletion_queue_length(), 0u);
  EXPECT_EQ(tav_widgetregistry::widget_count(), 0u);
}

TEST_F(Registry, SavedIdsAreFoundOnlyWithTheirLoadOffset) {
  auto* w = new probe;
  auto* other = new probe;
  tav_widgetregistry::record_saved_id(wp(w), 17, 2000);
  // 17 + 2000 and 2017 + 0 are both 2017, so a lookup that went by the sum alone would mix up the
  // two widgets.
  tav_widgetregistry::record_saved_id(wp(other), 2017, 0);  // same sum, other pair
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(17, 2000).get(), w);
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(2017, 0).get(), other);
  EXPECT_FALSE(tav_widgetregistry::find_by_saved_id(17, 0));
  // The key is not the plain sum 2017, which keeps this pair apart from (2017, 0).
  EXPECT_EQ(tav_widgetregistry::saved_id_key(17, 2000), 1002017);
}

TEST_F(Registry, SavedIdOfADeadWidgetStaysEmptyWhenItsNumberIsReused) {
  auto* w = new probe;
  const int number = w->id;
  tav_widgetregistry::record_saved_id(wp(w), 5, 0);
  destroy_now(w);
  // The record has to follow the widget and not its number: the successor has the same id, yet it
  // was never saved as (5, 0).
  auto* successor = new probe;  // takes the same number (and maybe the address)
  ASSERT_EQ(successor->id, number);
  EXPECT_FALSE(tav_widgetregistry::find_by_saved_id(5, 0));
}

// Every load records a saved id per widget and often a name; over a long
// show the records of widgets that died must not pile up, while those of
// live widgets stay found.
TEST_F(Registry, RecordsOfDeadWidgetsDoNotGrowWithoutEndAcrossLoads) {
  // Recorded before the first load and never destroyed, the keeper shows that dropping dead
  // records does not take live ones with them.
  auto* keeper = new probe;
  tav_widgetregistry::record_saved_id(wp(keeper), 1, 0);
  keeper->set_name("keeper");
  for (int load = 1; load <= 200; ++load) {
    std::vector<probe*> loaded;
    for (int i = 0; i < 50; ++i) {
      auto* w = new probe;
      tav_widgetregistry::record_saved_id(wp(w), i, load * 1000);
      w->set_name("load" + std::to_string(load) + "_" + std::to_string(i));
      loaded.push_back(w);
    }
    // Looked up while the load is still alive, as the next line destroys all 50 widgets and turns
    // their records into dead ones.
    EXPECT_EQ(tav_widgetregistry::find_by_saved_id(7, load * 1000).get(), loaded[7]);
    for (probe* w : loaded) destroy_now(w);
  }
  // Without any cleanup, 200 loads of 50 widgets would leave 10000 saved ids and 10000 names
  // besides the keeper's two. The bound of 2200 for both together lets some dead records linger
  // between cleanups, so the test does not fix when a cleanup happens.
  EXPECT_LT(tav_widgetregistry::saved_id_record_count() + tav_widgetregistry::name_record_count(), 2200u);
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(1, 0).get(), keeper);
  EXPECT_EQ(tav_widgetregistry::find_by_name("keeper").get(), keeper);
  EXPECT_FALSE(tav_widgetregistry::find_by_saved_id(7, 1000));
  EXPECT_FALSE(tav_widgetregistry::find_by_name("load1_7"));
}

TEST_F(Registry, AddTopLevelMovesAnExistingEntryToTheEnd) {
  auto* a = new probe;
  auto* b = new probe;
  a->make_top_level();
  b->make_top_level();
  // Adding a again turns the order a, b into b, a and makes no third entry.
  a->make_top_level();
  auto list = tav_widgetregistry::top_level_widgets();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].get(), b);
  EXPECT_EQ(list[1].get(), a);
  tav_widgetregistry::remove_top_level(wp(b));
  EXPECT_EQ(tav_widgetregistry::top_level_widgets().size(), 1u);
}

TEST_F(Registry, PressAndReleaseReachTheTargetAndTheOthersInOrder) {
  auto* a = new probe(99, "A");
  auto* b = new probe(99, "B");
  auto* c = new probe(99, "C");
  (void)c;
  tav_widgetregistry::dispatch_mouse_event(wp(b), event_of(widget_event_press));
  // The widgets are served in order of creation, with the target in its turn and not first. It
  // gets "ensure" before the press itself (0), while the others hear of a press elsewhere as kind
  // 5.
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"A:5", "B:ensure", "B:0", "C:5"}));
  EXPECT_TRUE(b->pressed);

  tav_widgetregistry::dispatch_mouse_event(wp(b), event_of(widget_event_release));
  // On a release the order around the target is reversed: it handles kind 1 first and "store"
  // follows. The others get kind 3, which the registry remembers as their last kind.
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"A:3", "B:1", "B:store", "C:3"}));
  EXPECT_FALSE(b->pressed);

  // The others heard that the pointer is elsewhere: a motion adds nothing.
  tav_widgetregistry::dispatch_mouse_event(wp(b), event_of(widget_event_move));
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"B:-2"}));
  // A press again reaches them every time.
  tav_widgetregistry::dispatch_mouse_event(wp(a), event_of(widget_event_press));
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"A:ensure", "A:0", "B:5", "C:5"}));
}

TEST_F(Registry, WithoutTargetEveryoneHearsTheLeaveOnce) {
  auto* a = new probe(99, "A");
  tav_widgetregistry::dispatch_mouse_event(wp(a), event_of(widget_event_move));
  EXPECT_EQ(tav_widgetregistry::last_kind(a->id), widget_event_move);
  tav_widgetregistry::dispatch_mouse_event(tav_wptr<tav_widget>(), event_of(widget_event_move));
  // The first dispatch without a target sent A kind 3. This one finds that A was already told and
  // sends nothing, so the journal holds a single "A:3".
  tav_widgetregistry::dispatch_mouse_event(tav_wptr<tav_widget>(), event_of(widget_event_move));
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"A:-2", "A:3"}));
}

TEST_F(Registry, ThrowingUpdateIsLoggedEveryFrameWhileTheOthersGoOn) {
  auto* good1 = new probe;
  // The failing widget stands between two good ones, so good2 shows that the loop goes on after
  // the exception.
  auto* bad = new probe;
  auto* good2 = new probe;
  for (auto* w : {good1, bad, good2}) {
    tav_widgetregistry::add_to_update_set(wp(w));
    w->make_top_level();
  }
  bad->throw_in_update = true;
  for (int frame = 1; frame <= 3; ++frame) run_pass(frame * 40);
  // One log entry per frame, three in all. The widget is not dropped from the update set after its
  // first failure, and it is still drawn.
  EXPECT_EQ(log.count_containing("tav_widgetregistry(282): Null pointer"), 3u);
  for (auto* w : {good1, bad, good2}) {
    EXPECT_EQ(w->updates, 3);
    EXPECT_EQ(w->renders, 3);
  }
}

TEST_F(Registry, ThrowingHandlerIsLoggedAndDeliveryGoesOn) {
  class thrower : public probe {
  public:
    // An int is thrown, which is no std::exception, so the dispatcher has to catch any type for
    // delivery to go on.
    void handle_event(const t_widget_mouse_event&) override { throw 42; }
  };
  auto* t = new thrower;
  auto* after = new probe(99, "after");
  tav_widgetregistry::dispatch_mouse_event(wp(t), event_of(widget_event_press));
  EXPECT_EQ(log.count_containing("exception at tav_widgetreg 365"), 1u);
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"after:5"}));
  (void)after;
}

TEST_F(Registry, ClearDestroysTopLevelWidgetsAndQueuedOnes) {
  auto* top = new probe;
  auto* queued = new probe;
  // Neither top-level nor queued, this widget outlives clear() and is the one still counted at the
  // end. What clear() does drop is its role as the pressed widget.
  auto* kept = new probe;
  top->make_top_level();
  tav_widgetregistry::set_pressed(wp(kept));
  tav_widgetregistry::queue_deletion(wp(queued));
  tav_widgetregistry::clear();
  EXPECT_EQ(probe::destroyed(), 2);
  EXPECT_FALSE(tav_widgetregistry::pressed_widget());
  EXPECT_EQ(tav_widgetregistry::widget_count(), 1u);
}

TEST_F(Registry, UnregisteringForgetsPressedHoveredAndExtents) {
  auto* w = new probe;
  tav_widgetregistry::set_pressed(wp(w));
  tav_widgetregistry::set_hovered(wp(w));
  // Extents are stored by widget id. As ids are reused, a rectangle left behind would later direct
  // the pointer to whichever widget took over the number.
  record_widget_extents(t_widget_extents_in_inwcoord{0, 0, 10, 10, 0.5, w->id});
  destroy_now(w);
  EXPECT_FALSE(tav_widgetregistry::pressed_widget());
  EXPECT_FALSE(tav_widgetregistry::hovered_widget());
  EXPECT_TRUE(widget_extents().empty());
}
