#pragma once
// Undo on two levels. Each undoable object keeps its own short history of
// snapshots through tav_undoable<T>; the application-wide history keeps no
// snapshots, only which widget recorded a change, in order, so that the Edit
// menu's Undo and Redo step the right widget.
#include <cstddef>
#include <deque>

class tav_widget;

// The application-wide history (main thread only).
// Notes that the widget recorded a state. Its first state is its starting
// point and is not listed; every later one is. Empties the redo list.
void record_undo_step(tav_widget* widget);
// One global step back or forward; entries of widgets that died are dropped.
void undo_last_change();
void redo_last_change();
// For tests and diagnostics.
size_t undo_list_size();
size_t redo_list_size();
void clear_undo_history();

// Every state leaves the history through release_state: when it falls off
// the end, when it is undone and then overwritten by a new push, and when
// the object dies. A destructor cannot reach an override, so a class that
// overrides release_state calls release_all_states() in its own destructor;
// the base destructor only drops what is left.
template <typename T>
class tav_undoable {
public:
  static constexpr size_t max_states = 10;

  virtual ~tav_undoable() = default;
  // The object's current state, and making a state current without
  // recording it.
  virtual T capture_state() = 0;
  virtual void apply_state(const T& state) = 0;
  // Called with a state that leaves the history.
  virtual void release_state(T&) {}

  // Records the current state as the newest; the undone states are
  // released (no branches). The owner, when given, is noted in the global
  // history.
  void push_state(tav_widget* owner) {
    if (position_ > 0) {
      for (int i = 0; i < position_; ++i) release_state(states_[static_cast<size_t>(i)]);
      states_.erase(states_.begin(), states_.begin() + position_);
      position_ = 0;
    }
    states_.push_front(capture_state());
    while (states_.size() > max_states) {
      release_state(states_.back());
      states_.pop_back();
    }
    if (owner) record_undo_step(owner);
  }
  // With one state, or at the oldest, the current state is applied again.
  void undo_step() {
    if (static_cast<size_t>(position_) + 1 < states_.size()) ++position_;
    if (static_cast<size_t>(position_) < states_.size()) apply_state(states_[position_]);
  }
  void redo_step() {
    if (position_ > 0) --position_;
    if (static_cast<size_t>(position_) < states_.size()) apply_state(states_[position_]);
  }

  size_t state_count() const { return states_.size(); }
  int state_position() const { return position_; }
  bool history_empty() const { return states_.empty(); }

protected:
  // Passes every held state to release_state, oldest last, and empties the
  // history; for the destructor of a class that overrides release_state.
  void release_all_states() {
    for (T& state : states_) release_state(state);
    states_.clear();
    position_ = 0;
  }

  std::deque<T> states_;  // newest first
  int position_ = 0;      // index of the state shown; 0 is the newest
};
