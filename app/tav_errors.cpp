#include <app/tav_errors.h>

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_singleton.h>

#include <wx/intl.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

const char* const tav_repeat_suffix = " (last message repeated more than 4 times)";
const char* const tav_stop_report_suffix = " / reported 10 errors, stop reporting now";

namespace {

// A plain atomic pointer, no lock around the call: a worker thread inside
// the receiver waits for the window's own lock, and the main thread may log
// while it holds that lock, so a second lock here could deadlock. The one
// receiver (the log window) lives until the process ends.
std::atomic<tav_log_receiver*> installed_receiver{nullptr};
std::atomic<bool> target_installed{false};

constexpr int kShownRepeats = 4;
constexpr int kShownReports = 10;

// Texts of the program are UTF-8; a text that is not (a file name from an
// old show) is taken byte for byte rather than dropped.
wxString from_bytes(const char* text) {
  if (text == nullptr) return wxString();
  wxString converted = wxString::FromUTF8(text);
  if (converted.empty() && *text != '\0') converted = wxString(text, wxConvISO8859_1);
  return converted;
}

void emit(wxLogLevel level, const wxString& text) {
  ensure_log_target();
  if (!wxLog::IsEnabled() || !wxLog::IsLevelEnabled(level, wxString())) return;
  const time_t now = time(nullptr);
  if (tav_log_receiver* receiver = installed_receiver.load()) {
    receiver->receive_log(level, text, now);
    return;
  }
  wxLog::OnLog(level, text, now);
}

// The flush that makes the GUI target show its collected errors. Only the
// main thread may show a window; a worker's report is shown at the main
// thread's next flush.
void flush_on_main_thread() {
  if (wxIsMainThread()) wxLog::FlushActive();
}

}  // namespace

void report_error(const char* message) {
  tav_singleton_hold<tav_config> config;
  if (config->get_int("/stability/", "loglevel", tav_loglevel_errors) == tav_loglevel_nothing) return;
  if (config->get_bool("/windows/misc/", "kiosk_mode", false)) return;

  const int last_count = config->get_int("/stability/", "lasterrcount", 0);
  const int all_count = config->get_int("/stability/", "allerrcount", 0);
  const std::string previous = config->get_string("/stability/", "lasterror", "noerror");
  const std::string text = message ? message : "";

  const int repeats = previous == text ? last_count + 1 : 0;
  if (repeats <= kShownRepeats) {
    wxString shown = from_bytes(text.c_str());
    if (repeats == kShownRepeats) shown += tav_repeat_suffix;
    if (all_count < kShownReports)
      emit(wxLOG_Error, shown);
    else if (all_count == kShownReports)
      emit(wxLOG_Error, shown + " " + tav_stop_report_suffix);
    flush_on_main_thread();
  }

  config->set_string("/stability/", "lasterror", text);
  config->set_int("/stability/", "lasterrcount", repeats);
  config->set_int("/stability/", "allerrcount", all_count + 1);
}

void log_message(const char* format, ...) {
  if (format == nullptr) return;
  std::vector<char> buffer(512);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (needed >= 0 && static_cast<size_t>(needed) >= buffer.size()) {
    buffer.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
  }
  va_end(again);
  if (needed < 0) return;
  emit(wxLOG_Status, from_bytes(buffer.data()));
}

void log_string(const wxString& text) { emit(wxLOG_Status, text); }

void set_log_receiver(tav_log_receiver* receiver) { installed_receiver.store(receiver); }

tav_log_receiver* log_receiver() { return installed_receiver.load(); }

wxLog* install_log_target(wxLog* target) {
  target_installed.store(true);
  return wxLog::SetActiveTarget(target);
}

void ensure_log_target() {
  if (target_installed.load()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    if (target_installed.exchange(true)) return;
    // Whatever the toolkit made on its own (a GUI target that opens message
    // boxes, once an application object exists) gives way to standard error.
    delete wxLog::SetActiveTarget(new wxLogStderr());
  });
}

void tav_gui_log_target::DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) {
  (void)info;
  if (level <= wxLOG_Error) errors_.Add(text);
}

void tav_gui_log_target::Flush() {
  wxLog::Flush();
  if (errors_.empty() || showing_ || !wxIsMainThread()) return;
  // Taken out first: the box runs an event loop, and a report made meanwhile
  // starts the next batch instead of growing this one.
  wxArrayString shown;
  shown.swap(errors_);
  t_dialog_request request;
  request.kind = tav_dialog_kind::message_box;
  request.title = std::string(wxString(_("Error")).utf8_str());
  request.message = std::string(wxJoin(shown, '\n', '\0').utf8_str());
  request.style = wxOK | wxICON_ERROR;
  showing_ = true;
  dialog_seam().ask(request);
  showing_ = false;
}

// ---- Leveled lines --------------------------------------------------------

t_leveled_line parse_leveled_line(const wxString& line, int user_level) {
  t_leveled_line result;
  if (user_level == tav_loglevel_nothing) return result;
  static const wxString prefix = "loglevel";
  if (!line.StartsWith(prefix)) return result;

  const wxString digit = line.Mid(prefix.length(), 1);
  long level = 0;
  if (digit.empty() || !digit.ToLong(&level, 10)) {
    result.action = tav_leveled_action::show_error;
    result.text = "ERROR: malformed loglevel";
    return result;
  }
  if (level < 0 || level > 2) {
    result.action = tav_leveled_action::show_error;
    result.text = wxString::Format("ERROR: out-of-range loglevel %ld", level);
    return result;
  }
  if (user_level >= level + 1) {
    result.action = tav_leveled_action::show;
    result.text = line.Mid(prefix.length() + 1);
  }
  result.raise_window = level == 0;
  return result;
}
