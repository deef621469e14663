// What the editor does on behalf of others: the commands of its buttons and
// delayed receivers, its OSC messages, the keystone and compression
// forwarders and its (always empty) undo history.
#include <editor/tav_editor.h>

#include <app/tav_errors.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_preloadclip.h>
#include <media/tav_cached_media.h>
#include <media/tav_compressthread.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_compressionprogress.h>

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

unsigned as_unsigned(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<unsigned>(std::floor(v));
}

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The child whose caption up to its first ':' names the button, in any case.
tav_widget* find_child_ignoring_case(tav_widget& parent, const std::string& name) {
  for (int i = 0; i < parent.child_count(); ++i) {
    tav_widget* child = parent.get_child(i).get_or_null();
    if (child == nullptr) continue;
    const std::string& caption = child->caption;
    if (same_text_ignoring_case(caption.substr(0, caption.find(':')), name)) return child;
  }
  return nullptr;
}

}  // namespace

void tav_editor::command(t_widget_command c) {
  const unsigned command = as_unsigned(c.command);
  const unsigned kind = as_unsigned(c.kind);
  if (kind == 1) {
    if (command == link_new_clip) {
      if (tav_globalmediacache* cache = tav_globalmediacache::instance()) cache->load_default_clip();
    } else if (command == link_kiosk) {
      run_kiosk_dialog();
    } else if (command >= link_first_tab && command < link_first_tab + tab_types.size()) {
      activate_tab(static_cast<int>(command - link_first_tab));
    }
    return;
  }
  if (kind == 4 && command >= link_add && command <= link_flipflop)
    trigger_preload(static_cast<int>(command), c.value);
}

void tav_editor::run_kiosk_dialog() {
  if (!hooks().show_kiosk_dialog) return;
  const bool ended = hooks().show_kiosk_dialog();
  kiosk_mode = !ended;
}

// The receivers' value names a place, counted from 1; the named button of
// its preload clip is released as a click would.
void tav_editor::trigger_preload(int command, float value) {
  const size_t place = value < 1.0f ? 0 : static_cast<size_t>(value - 1.0f);
  if (!bank || place >= bank->place_count()) return;
  tav_widget* clip = bank->preload_clip(place);
  if (clip == nullptr) return;
  // No trigger button is called "swap"; the lookup then reports, as the
  // other names do when a clip lacks them.
  const char* name = command == link_add ? "add" : command == link_swap ? "swap" : "flipflop";
  tav_widget* button = find_child_ignoring_case(*clip, name);
  if (button == nullptr) {
    report_error("Could not resolve command");
    return;
  }
  button->set_value(0.0f);
}

bool tav_editor::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  if (message.ArgumentCount() == 0) return tav_widget::on_osc_message(message, message_id);
  auto arg = message.ArgumentsBegin();
  if (!message_id.empty()) ++arg;
  if (arg != message.ArgumentsEnd() && arg->IsString() &&
      std::string(arg->AsStringUnchecked()) == "loadkeystone") {
    ++arg;
    const std::string path = arg != message.ArgumentsEnd() && arg->IsString()
                                 ? std::string(arg->AsStringUnchecked())
                                 : std::string();
    // A path from the network never opens a dialog: an empty one does nothing.
    if (!path.empty()) load_keystone_file(path);
    return true;
  }
  return tav_widget::on_osc_message(message, message_id);
}

// ---- keystone --------------------------------------------------------------
// The keystone editor joins with its subsystem; until then there is no
// keystone document to open or save.

bool tav_editor::keystone_save_as() {
  log_message("keystone: no keystone editor in this build");
  return false;
}

bool tav_editor::keystone_save(bool) { return keystone_save_as(); }

bool tav_editor::keystone_open() { return keystone_save_as(); }

bool tav_editor::load_keystone_file(const std::string& path) {
  log_message("keystone: no keystone editor to load %s", path.c_str());
  return false;
}

// ---- compression -----------------------------------------------------------
// Both arrive on the compression thread; the progress list changes its rows
// under its own lock and the drawing takes a copy.

void tav_editor::compression_tasks_changed(const tav_cachetask_map& tasks) {
  tav_compressionprogress* list = compression_progress.get_or_null();
  if (list == nullptr) return;
  std::vector<tav_compressionprogress::t_task> rows;
  rows.reserve(tasks.size());
  for (const auto& entry : tasks) rows.push_back({entry.first, entry.first->source_file.full_path()});
  list->sync_tasks(std::move(rows));
}

void tav_editor::compression_progress_update(tav_cached_media* media, int total, int done) {
  if (tav_compressionprogress* list = compression_progress.get_or_null())
    list->set_progress(media, total, done);
}

void tav_editor::toggle_cache_task_suspended(tav_cached_media* media) {
  if (tav_compressthread* thread = tav_compressthread::instance()) thread->toggle_suspended(media);
}

// ---- undo --------------------------------------------------------------------
// The history stays empty (nothing pushes a state), so both do nothing; the
// stepping rule is still the document history's.

void tav_editor::undo() { undo_step(); }

void tav_editor::redo() { redo_step(); }
