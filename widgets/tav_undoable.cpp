#include <widgets/tav_undoable.h>

#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <deque>
#include <map>

namespace {

struct undo_history {
  std::deque<tav_wptr<tav_widget>> undo_list;  // most recent at the back
  std::deque<tav_wptr<tav_widget>> redo_list;
  // Widgets that recorded at least one state, by address. An entry whose
  // pointer has emptied belongs to a dead widget: a new widget at the same
  // address must count as new, so such entries are treated as absent.
  std::map<const tav_widget*, tav_wptr<tav_widget>> recorded;
};

undo_history& history() {
  static undo_history h;
  return h;
}

// Takes the back entry off the list; calls step on its widget when alive and
// hands the entry to the mirror list.
template <typename Step>
void step_back_entry(std::deque<tav_wptr<tav_widget>>& from, std::deque<tav_wptr<tav_widget>>& to,
                     Step step) {
  if (from.empty()) return;
  tav_wptr<tav_widget> entry = from.back();
  if (entry) {
    step(entry.get());
    if (!from.empty()) to.push_back(entry);
  }
  if (!from.empty()) from.pop_back();
}

}  // namespace

void record_undo_step(tav_widget* widget) {
  if (!widget) return;
  undo_history& h = history();
  tav_wptr<tav_widget> ref(widget);
  auto known = h.recorded.find(widget);
  if (known != h.recorded.end() && known->second)
    h.undo_list.push_back(ref);
  else
    h.recorded[widget] = ref;
  h.redo_list.clear();
}

void undo_last_change() {
  undo_history& h = history();
  step_back_entry(h.undo_list, h.redo_list, [](tav_widget* w) { w->undo(); });
}

void redo_last_change() {
  undo_history& h = history();
  step_back_entry(h.redo_list, h.undo_list, [](tav_widget* w) { w->redo(); });
}

size_t undo_list_size() { return history().undo_list.size(); }
size_t redo_list_size() { return history().redo_list.size(); }

void clear_undo_history() {
  undo_history& h = history();
  h.undo_list.clear();
  h.redo_list.clear();
  h.recorded.clear();
}
