/*
 * Checks how wheel events pass from the dispatcher to its subscribers and how receivers come and
 * go, even during a dispatch. A recording receiver subscribes when built and unsubscribes when
 * destroyed, so its scope sets how long it listens. The fixture holds one reference to the shared
 * dispatcher for the length of a test; the lifetime test at the end runs without that reference.
 */
#include <widgets/tav_eventdispatcher.h>

#include <app/tav_singleton.h>

#include <gtest/gtest.h>
#include <wx/event.h>

#include <functional>
#include <vector>

namespace {

// Records the wheel rotation of every copy it gets and marks the copy handled
// (skip off), which must not reach the other receivers or the caller.
class recording_receiver : public tav_eventreceiver<wxMouseEvent> {
public:
  explicit recording_receiver(bool subscribe = true) {
    if (subscribe) tav_eventdispatcher::subscribe(this, tav_eventdispatcher::mouse_event);
  }
  // Also runs for a receiver that is not subscribed, as after the explicit unsubscribe in the
  // double subscription test, so removing an absent entry has to be harmless.
  ~recording_receiver() override { tav_eventdispatcher::unsubscribe(this, tav_eventdispatcher::mouse_event); }
  void receive(wxMouseEvent& event) override {
    rotations.push_back(event.GetWheelRotation());
    // The skip flag is read before it is changed below; the other way round, the record would show
    // this receiver's own change.
    skipped_on_arrival.push_back(event.GetSkipped());
    event.Skip(false);
    event.SetX(-1);
    // Comes last, after the recording, because the callback may delete another receiver in the
    // middle of a dispatch.
    if (on_receive) on_receive();
  }
  std::vector<int> rotations;
  std::vector<bool> skipped_on_arrival;
  std::function<void()> on_receive;
};

wxMouseEvent wheel_event(int rotation) {
  wxMouseEvent event(wxEVT_MOUSEWHEEL);
  event.m_wheelRotation = rotation;
  event.m_wheelDelta = 120;
  event.SetX(40);
  event.SetY(30);
  // Skip on and x at 40 are the opposite of what the receivers write, so a change that leaked back
  // to the caller would show.
  event.Skip(true);
  return event;
}

// The canvas's reference, held for each test as in a running program.
class EventDispatcher : public ::testing::Test {
protected:
  void SetUp() override { hub = Singleton<tav_eventdispatcher>::acquire(); }
  // Pairs with the acquire in SetUp; without it the holder count would not be back at 0 for the
  // lifetime test.
  void TearDown() override { Singleton<tav_eventdispatcher>::release(); }
  tav_eventdispatcher* hub = nullptr;
};

}  // namespace

TEST_F(EventDispatcher, NoSubscriberDeliversToNobody) {
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 0u);
  wxMouseEvent event = wheel_event(120);
  hub->dispatch_mouse_event(event);
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 0u);
}

TEST_F(EventDispatcher, EveryReceiverGetsItsOwnCopy) {
  recording_receiver first, second;
  wxMouseEvent event = wheel_event(-120);
  hub->dispatch_mouse_event(event);
  // Both are checked, so the test does not depend on which one is served first.
  for (recording_receiver* r : {&first, &second}) {
    ASSERT_EQ(r->rotations, std::vector<int>{-120});
    // The other receiver's changes to its copy did not leak into this one.
    EXPECT_TRUE(r->skipped_on_arrival[0]);
  }
  EXPECT_TRUE(event.GetSkipped());
  EXPECT_EQ(event.GetX(), 40);
}

TEST_F(EventDispatcher, DestroyedReceiverHearsNothingMore) {
  recording_receiver kept;
  {
    recording_receiver gone;
    hub->dispatch_mouse_event(wheel_event(120));
    EXPECT_EQ(gone.rotations.size(), 1u);
  }
  hub->dispatch_mouse_event(wheel_event(240));
  EXPECT_EQ(kept.rotations, (std::vector<int>{120, 240}));
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 1u);
}

TEST_F(EventDispatcher, DoubleSubscriptionIsOneEntry) {
  recording_receiver receiver;
  tav_eventdispatcher::subscribe(&receiver, tav_eventdispatcher::mouse_event);
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 1u);
  hub->dispatch_mouse_event(wheel_event(120));
  EXPECT_EQ(receiver.rotations.size(), 1u);
  // One call removes the receiver although it subscribed twice.
  tav_eventdispatcher::unsubscribe(&receiver, tav_eventdispatcher::mouse_event);
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 0u);
}

TEST_F(EventDispatcher, ReceiverGoneWhileCanvasHoldsKeepsTheHub) {
  { recording_receiver receiver; }
  // The one holder left is the fixture.
  EXPECT_EQ(Singleton<tav_eventdispatcher>::holders(), 1);
  // Still the same instance: a fresh acquire finds it.
  EXPECT_EQ(Singleton<tav_eventdispatcher>::acquire(), hub);
  // Gives back the extra reference taken by the line above; TearDown releases the fixture's own.
  Singleton<tav_eventdispatcher>::release();
}

TEST_F(EventDispatcher, ReceiverRemovedByAnEarlierOneIsSkipped) {
  auto* a = new recording_receiver;
  auto* b = new recording_receiver;
  // Whichever comes first in the set deletes the other.
  a->on_receive = [&] {
    // The destructor unsubscribes, so the set of receivers changes while the dispatch is still
    // going through it.
    delete b;
    b = nullptr;
  };
  b->on_receive = [&] {
    delete a;
    a = nullptr;
  };
  hub->dispatch_mouse_event(wheel_event(120));
  // Exactly one is left: had the deleted one still been called, its callback would have removed
  // the other too.
  EXPECT_TRUE((a == nullptr) != (b == nullptr));
  // Deleting null does nothing, so the two lines free just the survivor.
  delete a;
  delete b;
  EXPECT_EQ(hub->subscriber_count(tav_eventdispatcher::mouse_event), 0u);
}

TEST(EventDispatcherLifetime, LastUnsubscriptionDestroysTheHub) {
  ASSERT_EQ(Singleton<tav_eventdispatcher>::holders(), 0);
  {
    recording_receiver receiver;
    // A live subscription is not counted as a holder.
    EXPECT_EQ(Singleton<tav_eventdispatcher>::holders(), 0);
  }
  EXPECT_EQ(Singleton<tav_eventdispatcher>::holders(), 0);
}
