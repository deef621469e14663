/*
 * Holds the process-wide table of registered widgets and runs the work that goes over it:
 * numbering, lookups, the frame pass and mouse delivery. A widget enters the table with a number
 * and a serial; the number keys the update set and the saved-id records, and unregistering takes
 * the widget out of the table and frees the number for reuse. Update, render and event handlers
 * and destructors may add or remove widgets while a loop runs, so the loops go on by key, by index
 * or by re-reading the container, and hold no iterator across such a call. The setters make the
 * instance on demand, while the plain queries test for it first and answer as if empty.
 */
#include <widgets/tav_widgetregistry.h>

#include <app/tav_errors.h>
#include <app/tav_gldebug.h>
#include <app/tav_glstate.h>
#include <widgets/tav_widgetpass.h>

#include <algorithm>

tav_widgetregistry* tav_widgetregistry::current = nullptr;

namespace {

const char* const registry_file = "tav_widgetregistry";

// Site numbers of the reports, known from the logs of earlier versions.
constexpr int site_update = 282;
constexpr int site_draw = 303;
constexpr int site_dispatch_target = 365;
constexpr int site_dispatch_other = 370;

void report_text(int site, const char* text) { log_message("%s(%i): %s", registry_file, site, text); }
void report_other(int site) { log_message("exception at tav_widgetreg %d", site); }

// Runs one widget's step so that nothing it throws reaches the calling loop. Thrown string
// literals, such as lookup's "access non-existing widget", are logged with their text; anything
// else is logged by its site number alone.
template <typename F>
void guarded(int site, F&& step) {
  try {
    step();
  } catch (const char* text) {
    report_text(site, text);
  } catch (...) {
    report_other(site);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The instance

tav_widgetregistry& tav_widgetregistry::instance() {
  if (current == nullptr) current = new tav_widgetregistry();
  return *current;
}

void tav_widgetregistry::create() {
  // An instance already made by an earlier registration is kept with its widgets; clear() runs
  // only on a new one.
  if (current != nullptr) return;
  instance();
  clear();
}

void tav_widgetregistry::destroy() {
  if (current == nullptr) return;
  // The widgets must go while current is still set: unregister_widget returns at once when it is
  // null, and instance() would make a second registry for a destructor that reached it.
  clear();
  destroy_all_widgets();
  delete current;
  current = nullptr;
}

bool tav_widgetregistry::exists() { return current != nullptr; }

// ---------------------------------------------------------------------------
// Registration

long tav_widgetregistry::register_widget(tav_widget* widget) {
  tav_widgetregistry& r = instance();
  long number = 0;
  // Used and freed numbers together cover 0 to n-1, so with no freed number the count is itself
  // unused. With 0, 1 and 2 registered and 1 then freed, the next widget gets 1 and the one after
  // it 3.
  if (!r.free_numbers_.empty()) {
    number = r.free_numbers_.back();
    r.free_numbers_.pop_back();
  } else {
    number = static_cast<long>(r.numbers_.size());
  }
  tav_ptrbase* block = widget;
  auto holder = std::make_unique<t_strong_ref>(t_strong_ref{widget, block});
  // The holder has no destructor that gives this reference back; unregister has to release it
  // explicitly.
  block->take_strong_reference();
  t_wp& entry = r.numbers_[number];
  entry.holder = std::move(holder);
  // Starting as "left" spares a new widget a leave event before the pointer has ever been on it.
  entry.last_kind = widget_event_leave;
  entry.serial = r.next_serial_++;
  r.widgets_[widget] = number;
  // Registering any widget empties the pressed reference, so a handler that creates widgets cannot
  // count on pressed_widget() afterwards.
  r.pressed_.reset();
  return number;
}

void tav_widgetregistry::unregister_widget(const tav_wptr<tav_widget>& widget) {
  if (current == nullptr) return;
  current->unregister(widget.get_or_null());
}

void tav_widgetregistry::unregister(tav_widget* widget) {
  // Removes the widget from everything that would still act on it. Its name, saved-id and queue
  // records stay behind: a name or queue entry is recognised as dead by its emptied reference, a
  // saved id by its serial.
  if (widget == nullptr) return;
  if (pressed_.get_or_null() == widget) pressed_.reset();
  if (last_pressed_.get_or_null() == widget) last_pressed_.reset();
  if (hovered_.get_or_null() == widget) hovered_.reset();
  if (drag_source_.get_or_null() == widget) drag_source_.reset();
  auto top = std::find_if(top_level_.begin(), top_level_.end(),
                          [widget](const tav_wptr<tav_widget>& p) { return p.get_or_null() == widget; });
  if (top != top_level_.end()) top_level_.erase(top);
  auto known = widgets_.find(widget);
  if (known != widgets_.end()) {
    const long number = known->second;
    update_set_.erase(number);
    auto entry = numbers_.find(number);
    if (entry != numbers_.end()) {
      // Has to come before the erase, which frees the holder this call goes through.
      entry->second.holder->block->release_strong_reference();
      numbers_.erase(entry);
    }
    widgets_.erase(known);
    free_numbers_.push_back(number);
  }
  // The recorded rectangles carry registry numbers, and the number just freed may go to another
  // widget, so a kept rectangle could lead the hit test to the wrong one.
  clear_widget_extents();
}

// ---------------------------------------------------------------------------
// Lookups

tav_wptr<tav_widget> tav_widgetregistry::lookup(long number) const {
  auto it = numbers_.find(number);
  // An unregistered number throws, unlike a registered one without a widget, which gives an empty
  // reference. Callers that are not sure of a number ask is_registered first.
  if (it == numbers_.end()) throw "access non-existing widget";
  if (!it->second.holder || it->second.holder->widget == nullptr) return tav_wptr<tav_widget>();
  return tav_wptr<tav_widget>(it->second.holder->widget);
}

tav_wptr<tav_widget> tav_widgetregistry::get(long number) { return instance().lookup(number); }

bool tav_widgetregistry::is_registered(long number) {
  return current != nullptr && current->numbers_.count(number) != 0;
}

size_t tav_widgetregistry::widget_count() { return current == nullptr ? 0 : current->numbers_.size(); }

void tav_widgetregistry::set_name(const tav_wptr<tav_widget>& widget, const std::string& name) {
  // Sweep before the entry is made: operator[] inserts an empty reference, which a sweep would
  // take for a dead record and erase. A name given twice designates the later widget.
  instance().sweep_dead_records();
  tav_wptr<tav_widget>& entry = instance().names_[name];
  if (entry.get_or_null() != widget.get_or_null()) entry = widget;
}

tav_wptr<tav_widget> tav_widgetregistry::find_by_name(const std::string& name) {
  if (current == nullptr) return tav_wptr<tav_widget>();
  auto it = current->names_.find(name);
  if (it == current->names_.end()) return tav_wptr<tav_widget>();
  return it->second;
}

void tav_widgetregistry::record_saved_id(const tav_wptr<tav_widget>& widget, long saved_id,
                                         long load_offset) {
  tav_widgetregistry& r = instance();
  tav_widget* w = widget.get();
  auto known = r.widgets_.find(w);
  // Only a registered widget has a number and serial to record, so this must come after
  // register_widget.
  if (known == r.widgets_.end()) throw "No strong pointer yet";
  const long number = known->second;
  r.sweep_dead_records();
  // The load offset keeps equal ids from different loads apart: id 12 with offset 0 and id 12 with
  // offset 500 are two records. The same pair recorded again replaces the earlier one.
  r.saved_ids_[{saved_id, load_offset}] = t_saved_entry{number, r.numbers_.at(number).serial};
}

bool tav_widgetregistry::saved_entry_alive(const t_saved_entry& entry) const {
  auto it = numbers_.find(entry.number);
  // The number alone is not enough, since numbers are reused. If number 4 was recorded with serial
  // 9 and now belongs to serial 12, the record is dead.
  return it != numbers_.end() && it->second.serial == entry.serial;
}

// Lookups of dead records give an empty reference with or without them, so
// dropping them changes nothing but the memory they hold.
void tav_widgetregistry::sweep_dead_records() {
  if (saved_ids_.size() + names_.size() < sweep_at_records_) return;
  for (auto it = saved_ids_.begin(); it != saved_ids_.end();)
    it = saved_entry_alive(it->second) ? std::next(it) : saved_ids_.erase(it);
  for (auto it = names_.begin(); it != names_.end();) it = it->second ? std::next(it) : names_.erase(it);
  // Setting the limit to twice the survivors keeps sweeps rare as the maps grow: 800 live records
  // give 1600, while 300 give 600, raised to the minimum of 1024.
  sweep_at_records_ = std::max<size_t>(1024, 2 * (saved_ids_.size() + names_.size()));
}

size_t tav_widgetregistry::saved_id_record_count() {
  return current == nullptr ? 0 : current->saved_ids_.size();
}
size_t tav_widgetregistry::name_record_count() { return current == nullptr ? 0 : current->names_.size(); }

tav_wptr<tav_widget> tav_widgetregistry::find_by_saved_id(long saved_id, long load_offset) {
  if (current == nullptr) return tav_wptr<tav_widget>();
  tav_widgetregistry& r = *current;
  auto it = r.saved_ids_.find({saved_id, load_offset});
  if (it == r.saved_ids_.end()) return tav_wptr<tav_widget>();
  // The widget recorded then is gone when its number is free or carried by
  // a later registration; the stale record goes with it.
  if (!r.saved_entry_alive(it->second)) {
    r.saved_ids_.erase(it);
    return tav_wptr<tav_widget>();
  }
  // This lookup cannot throw, because the check above has just found the number registered.
  return r.lookup(it->second.number);
}

// ---------------------------------------------------------------------------
// Per-frame sets

void tav_widgetregistry::add_to_update_set(const tav_wptr<tav_widget>& widget) {
  tav_widgetregistry& r = instance();
  auto known = r.widgets_.find(widget.get());
  if (known == r.widgets_.end()) return;
  // emplace leaves an existing entry alone, so adding a widget twice still gives one update per
  // frame.
  r.update_set_.emplace(known->second, widget);
}

bool tav_widgetregistry::in_update_set(const tav_widget* widget) {
  if (current == nullptr) return false;
  auto known = current->widgets_.find(widget);
  return known != current->widgets_.end() && current->update_set_.count(known->second) != 0;
}

void tav_widgetregistry::add_top_level(const tav_wptr<tav_widget>& widget) {
  // Removing first keeps one entry per widget, which unregister relies on, as it erases only the
  // first match.
  remove_top_level(widget);
  instance().top_level_.push_back(widget);
}

void tav_widgetregistry::remove_top_level(const tav_wptr<tav_widget>& widget) {
  auto& list = instance().top_level_;
  tav_widget* w = widget.get_or_null();
  auto it = std::find_if(list.begin(), list.end(),
                         [w](const tav_wptr<tav_widget>& p) { return p.get_or_null() == w; });
  if (it != list.end()) list.erase(it);
}

// Returns a copy, so the caller can go through it while widgets are added or destroyed.
std::vector<tav_wptr<tav_widget>> tav_widgetregistry::top_level_widgets() { return instance().top_level_; }

void tav_widgetregistry::queue_deletion(const tav_wptr<tav_widget>& widget) {
  instance().deletion_queue_.push_back(widget);
}

size_t tav_widgetregistry::deletion_queue_length() {
  return current == nullptr ? 0 : current->deletion_queue_.size();
}

// ---------------------------------------------------------------------------
// The pass

void tav_widgetregistry::run_deletions() {
  auto& queue = instance().deletion_queue_;
  while (!queue.empty()) {
    // The index is kept because the destructor may append to the queue. With A and B queued,
    // deleting B may add C; erasing index 1 then removes B and leaves A and C, and C goes next.
    const size_t index = queue.size() - 1;
    tav_widget* widget = queue[index].get_or_null();
    delete widget;  // its destructor unregisters it and may queue more
    queue.erase(queue.begin() + static_cast<long>(index));
  }
}

void tav_widgetregistry::run_updates() {
  auto& set = instance().update_set_;
  // Numbers start at 0, so -1 makes the first step find the lowest. If widget 5 adds widget 8
  // while updating, 8 is updated in this same pass; if it adds 3, that one waits for the next
  // frame.
  long key = -1;
  // Stepping by key: an update may add widgets to the set.
  for (auto it = set.upper_bound(key); it != set.end(); it = set.upper_bound(key)) {
    key = it->first;
    // A copy, because the update may destroy the widget and with it the entry that it refers to.
    tav_wptr<tav_widget> widget = it->second;
    guarded(site_update, [&] { widget->update(); });
  }
}

namespace {

std::string gl_scope_name(tav_widget* widget) {
  if (widget == nullptr) return "widget";
  return "widget " + std::to_string(widget->type_id()) + " \"" +
         (widget->name.empty() ? widget->caption : widget->name) + "\"";
}

}  // namespace

void tav_widgetregistry::draw_top_level() {
  auto& list = instance().top_level_;
  for (size_t i = 0; i < list.size(); ++i) {
    // The push and pop stay outside the guarded step, so the attribute stack is balanced even when
    // a widget throws while drawing.
    gl_push_all_attribs();
    // Widgets place themselves with the modelview matrix, which is also what
    // their hit rectangles are measured from; the frame may leave another
    // mode current (the canvas ends its set-up on the projection).
    gl_matrix_mode_modelview();
    guarded(site_draw, [&] {
      tav_wptr<tav_widget> widget = i < list.size() ? list[i] : tav_wptr<tav_widget>();
      // A GL error while the widget draws names it.
      const t_gl_scope scope(gl_debug_active() ? gl_scope_name(widget.get()) : std::string());
      widget->render();
    });
    gl_pop_attribs_and_resync();
  }
}

void tav_widgetregistry::frame_pass() {
  // Deletions come first so that a queued widget is neither updated nor drawn again, and the view
  // is captured before drawing because the widgets' rectangles are projected with it. An exception
  // from a destructor leaves this function and skips the rest of the pass.
  run_deletions();
  run_updates();
  capture_view_state();
  draw_top_level();
}

// ---------------------------------------------------------------------------
// Mouse

void tav_widgetregistry::deliver(long number, tav_widget* target, const t_widget_mouse_event& event) {
  auto entry = numbers_.find(number);
  if (entry == numbers_.end()) return;
  tav_wptr<tav_widget> widget = lookup(number);
  if (!widget) return;
  const bool is_target = widget.get_or_null() == target;
  const int k0 = event.kind;
  int kind = k0;
  bool send = true;
  if (is_target) {
    // A target that has already been told of a leave is not told twice.
    if (k0 == widget_event_leave && entry->second.last_kind == widget_event_leave) send = false;
  } else if (k0 == widget_event_press) {
    kind = widget_event_pressed_elsewhere;
  } else {
    kind = widget_event_leave;
    // When the pointer moves from widget A to widget B, A gets one leave event; further motion
    // over B finds A's last kind already at leave and sends it nothing.
    send = entry->second.last_kind != widget_event_leave;
  }
  // Stored first: the handler may destroy widgets and with them this entry.
  entry->second.last_kind = kind;
  if (!send) return;
  // Before the handler runs, so that the undo state exists before the press can change anything.
  if (is_target && k0 == widget_event_press) widget->ensure_undo_state();
  t_widget_mouse_event copy = event;
  copy.kind = kind;
  widget->handle_event(copy);
  // The reference is tested again because the release handler may have destroyed the widget.
  if (kind == widget_event_release && widget) widget->store_undo_state();
}

void tav_widgetregistry::dispatch_mouse_event(const tav_wptr<tav_widget>& target,
                                              const t_widget_mouse_event& event) {
  tav_widgetregistry& r = instance();
  tav_widget* target_widget = target.get_or_null();
  auto it = r.numbers_.begin();
  while (it != r.numbers_.end()) {
    const long key = it->first;
    // With an empty target no live widget matches, so all of them are treated as the others: those
    // not yet told that the pointer left are told now.
    const bool is_target = it->second.holder && it->second.holder->widget == target_widget;
    // A widget that already heard the pointer is elsewhere hears nothing
    // more: the common case of a motion, visited without a delivery.
    if (!is_target && event.kind != widget_event_press && it->second.last_kind == widget_event_leave) {
      ++it;
      continue;
    }
    guarded(is_target ? site_dispatch_target : site_dispatch_other,
            [&] { r.deliver(key, target_widget, event); });
    // The handler may have made or destroyed widgets: find our place again.
    it = r.numbers_.upper_bound(key);
  }
}

int tav_widgetregistry::last_kind(long number) {
  auto& numbers = instance().numbers_;
  auto it = numbers.find(number);
  // An unknown number reads as "left", the same answer as for a widget that has had no event.
  return it == numbers.end() ? widget_event_leave : it->second.last_kind;
}

// These four references are plain state: setting one sends no event and does not touch the other
// three. Unregistering a widget empties those that designate it.
tav_wptr<tav_widget> tav_widgetregistry::pressed_widget() { return instance().pressed_; }
tav_wptr<tav_widget> tav_widgetregistry::last_pressed_widget() { return instance().last_pressed_; }
tav_wptr<tav_widget> tav_widgetregistry::hovered_widget() { return instance().hovered_; }
tav_wptr<tav_widget> tav_widgetregistry::drag_source() { return instance().drag_source_; }
void tav_widgetregistry::set_pressed(const tav_wptr<tav_widget>& widget) { instance().pressed_ = widget; }
void tav_widgetregistry::set_last_pressed(const tav_wptr<tav_widget>& widget) {
  instance().last_pressed_ = widget;
}
void tav_widgetregistry::set_hovered(const tav_wptr<tav_widget>& widget) { instance().hovered_ = widget; }
void tav_widgetregistry::set_drag_source(const tav_wptr<tav_widget>& widget) {
  instance().drag_source_ = widget;
}

// ---------------------------------------------------------------------------
// Clearing

void tav_widgetregistry::clear() {
  if (current == nullptr) return;
  tav_widgetregistry& r = *current;
  r.hovered_.reset();
  r.pressed_.reset();
  while (!r.top_level_.empty()) {
    tav_widget* widget = r.top_level_.back().get_or_null();
    // Taken off the list before the delete, since the destructor's unregistration searches and may
    // change the same list.
    r.top_level_.pop_back();
    delete widget;  // unregisters; a nulled entry is simply dropped
  }
  run_deletions();
}

void tav_widgetregistry::destroy_all_widgets() {
  if (current == nullptr) return;
  tav_widgetregistry& r = *current;
  // Highest number first; a destructor may queue or destroy others.
  while (!r.numbers_.empty()) {
    run_deletions();
    // The queued deletions may have emptied the table, and std::prev on an empty map would be
    // invalid.
    if (r.numbers_.empty()) break;
    auto last = std::prev(r.numbers_.end());
    tav_widget* widget = last->second.holder ? last->second.holder->widget : nullptr;
    if (widget == nullptr) {
      r.numbers_.erase(last);
      continue;
    }
    // The loop advances because the destructor unregisters the widget, which removes its entry
    // from numbers_.
    delete widget;
  }
  run_deletions();
}
