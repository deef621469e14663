/*
 * Routes log lines from two entrances, the toolkit's DoLogRecord and the program's receive_log,
 * into take(), which shows them at once on the main thread and queues them on other threads.
 * flush_pending() later empties the queue through the same show_now() that direct lines use. One
 * lock covers the queue and the flush count, and an atomic pointer tells log_leveled_line() which
 * window is in use.
 */
#include <app/tav_logwindow.h>

#include <app/tav_config.h>
#include <app/tav_singleton.h>

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include <atomic>

namespace {

std::atomic<tav_logwindow*> current_window{nullptr};

constexpr int kClosingLineCount = tav_logwindow::kShownQueuedLines + 1;

// The millisecond field is filled from whole seconds, and DoLogRecord divides by 1000 again: a
// time of 5 becomes 5000 and reads back as 5.
wxLogRecordInfo record_info(time_t time) {
  wxLogRecordInfo info(__FILE__, __LINE__, "tav_logwindow", "tav");
  info.timestampMS = static_cast<wxLongLong_t>(time) * 1000;
#if WXWIN_COMPATIBILITY_3_0
  info.timestamp = time;
#endif
  return info;
}

int user_log_level() {
  tav_singleton_hold<tav_config> config;
  return config->get_int("/stability/", "loglevel", tav_loglevel_errors);
}

}  // namespace

tav_logwindow::tav_logwindow(wxWindow* parent) : wxLogWindow(parent, _("TAV Log Window"), false, true) {
  // The base made itself the active target already; this records it, so the
  // standard-error default never replaces the window.
  install_log_target(this);
  if (wxFrame* frame = GetFrame()) frame->SetSize(50, 50, 600, 400);
  current_window.store(this);
  set_log_receiver(this);
}

tav_logwindow::~tav_logwindow() {
  if (log_receiver() == this) set_log_receiver(nullptr);
  tav_logwindow* self = this;
  // Clears the pointer only if it still names this window, so a newer window's registration
  // survives. A failed exchange overwrites its first argument, hence the local copy of this.
  current_window.compare_exchange_strong(self, nullptr);
  tav_region_guard guard(lock_);
  pending_.clear();
}

tav_logwindow* tav_logwindow::instance() { return current_window.load(); }

void tav_logwindow::DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) {
  take(level, text, static_cast<time_t>(info.timestampMS / 1000));
}

void tav_logwindow::receive_log(wxLogLevel level, const wxString& text, time_t time) {
  take(level, text, time);
}

void tav_logwindow::take(wxLogLevel level, const wxString& text, time_t time) {
  tav_region_guard guard(lock_);
  if (wxIsMainThread()) {
    show_now(level, text, time);
    return;
  }
  log_entry entry;
  entry.level = static_cast<int>(level);
  entry.text = text.Clone();  // no buffer shared with the worker's string
  entry.time = time;
  pending_.push_front(entry);
}

void tav_logwindow::show_now(wxLogLevel level, const wxString& text, time_t time) {
  // Names the base's version outright: on the main thread the override would lead through take()
  // back here without end.
  wxLogWindow::DoLogRecord(level, text, record_info(time));
}

void tav_logwindow::flush_pending() {
  tav_region_guard guard(lock_);
  while (!pending_.empty()) {
    const log_entry entry = pending_.back();
    pending_.pop_back();
    ++flushed_count_;
    if (flushed_count_ == kClosingLineCount) {
      // After 999 shown lines, the closing line takes the place of the 1000th entry's text. The
      // count moves on to 1001, so later entries reach the continue below; what is still queued
      // now is dropped by the next call.
      flushed_count_ = kClosingLineCount + 1;
      show_now(static_cast<wxLogLevel>(entry.level),
               wxString::Format("--- last entry, stop logging after %i entries", kClosingLineCount),
               entry.time);
      return;
    }
    if (flushed_count_ > kClosingLineCount) continue;
    show_now(static_cast<wxLogLevel>(entry.level), entry.text, entry.time);
  }
}

void tav_logwindow::add_leveled_line(const wxString& line) {
  const t_leveled_line parsed = parse_leveled_line(line, user_log_level());
  if (parsed.action != tav_leveled_action::ignore) show_now(wxLOG_Status, parsed.text, 0);
  // Tested apart from the action, so even an ignored line can raise the window.
  if (parsed.raise_window && wxIsMainThread()) Show(true);
}

int tav_logwindow::flushed_count() const {
  tav_region_guard guard(lock_);
  return flushed_count_;
}

size_t tav_logwindow::pending_count() const {
  tav_region_guard guard(lock_);
  return pending_.size();
}

void log_leveled_line(const wxString& line) {
  if (tav_logwindow* window = tav_logwindow::instance()) {
    window->add_leveled_line(line);
    return;
  }
  const t_leveled_line parsed = parse_leveled_line(line, user_log_level());
  if (parsed.action != tav_leveled_action::ignore) log_string(parsed.text);
}
