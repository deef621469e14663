/*
 * Keeps one set of receiver pointers per event type in a shared hub and passes a mouse event to
 * the receivers subscribed when its delivery starts, unless they leave before their turn. The
 * pointers are not owned, so a receiver must unsubscribe before it is destroyed.
 */
#include <widgets/tav_eventdispatcher.h>

#include <app/tav_singleton.h>

#include <wx/event.h>

#include <vector>

void tav_eventdispatcher::subscribe(tav_eventreceiver<wxMouseEvent>* receiver, event_type type) {
  tav_singleton_hold<tav_eventdispatcher> hub;
  hub->receivers_[type].insert(receiver);
}

void tav_eventdispatcher::unsubscribe(tav_eventreceiver<wxMouseEvent>* receiver, event_type type) {
  tav_singleton_hold<tav_eventdispatcher> hub;
  auto found = hub->receivers_.find(type);
  if (found != hub->receivers_.end()) found->second.erase(receiver);
}

void tav_eventdispatcher::dispatch_mouse_event(const wxMouseEvent& event) {
  // A reference, not a copy: the membership test in the loop relies on seeing removals made during
  // delivery.
  receiver_set& live = receivers_[mouse_event];
  // A receiver may unsubscribe itself or others while it runs; walk a
  // snapshot and skip those that have left in the meantime.
  const std::vector<tav_eventreceiver<wxMouseEvent>*> snapshot(live.begin(), live.end());
  for (tav_eventreceiver<wxMouseEvent>* receiver : snapshot) {
    if (live.count(receiver) == 0) continue;
    wxMouseEvent copy(event);
    receiver->receive(copy);
  }
}

size_t tav_eventdispatcher::subscriber_count(event_type type) const {
  auto found = receivers_.find(type);
  return found == receivers_.end() ? 0 : found->second.size();
}
