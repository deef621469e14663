#pragma once
// Process-wide hub for raw window-system events of the main canvas. Some
// widgets need what the widget-level events leave out (the mouse wheel): they
// subscribe here, and the canvas hands every mouse event to the hub before
// the widget mouse input sees it. Each receiver gets a copy of its own, so
// marking an event handled in one receiver changes nothing for the others.
//
// The hub is a reference-counted singleton (Singleton<tav_eventdispatcher>);
// subscribing and unsubscribing hold a reference for the call only, so the
// last unsubscription of a run with no other holder destroys the hub.
#include <cstddef>
#include <map>
#include <set>

class wxMouseEvent;

// Base of every receiver of events of type E. A class that receives events
// derives from it next to its widget base; the address subscribed is the
// address of this base part.
template <typename E>
class tav_eventreceiver {
public:
  virtual ~tav_eventreceiver() = default;
  virtual void receive(E& event) = 0;
};

class tav_eventdispatcher {
public:
  enum event_type { mouse_event = 0 };

  tav_eventdispatcher() = default;
  ~tav_eventdispatcher() = default;
  tav_eventdispatcher(const tav_eventdispatcher&) = delete;
  tav_eventdispatcher& operator=(const tav_eventdispatcher&) = delete;

  // Each acquires the singleton for the call. Subscribing twice leaves one
  // entry; unsubscribing an absent receiver does nothing.
  static void subscribe(tav_eventreceiver<wxMouseEvent>* receiver, event_type type);
  static void unsubscribe(tav_eventreceiver<wxMouseEvent>* receiver, event_type type);

  // Delivers one event to every mouse subscriber, each with a fresh copy. A
  // receiver unsubscribed by an earlier receiver of the same event (say, a
  // scrollbar deleted by its owner's reaction) is not called. An exception
  // of a receiver ends the delivery and reaches the caller.
  void dispatch_mouse_event(const wxMouseEvent& event);

  // Subscribers of a type right now.
  size_t subscriber_count(event_type type) const;

private:
  using receiver_set = std::set<tav_eventreceiver<wxMouseEvent>*>;
  std::map<event_type, receiver_set> receivers_;
};
