#pragma once
// The two channels every subsystem has to the operator.
//
// report_error: a failure the operator must see (file not found, media not
// loadable, malformed formula). Shown at most ten times per run, repeats of
// one text folded, silent at "/stability/" "loglevel" 0 and in kiosk mode.
// The counters live in the configuration store under "/stability/".
//
// log_message / log_string: informational lines, quality warnings and the
// messages of worker threads, logged at the toolkit's status level.
//
// All three may be called on any thread. Lines of worker threads reach the
// log window through its queue, which the main thread empties once per frame
// (tav_logwindow::flush_pending); a worker thread never touches a window.
//
// Until the program installs its own targets, everything goes to standard
// error, so tests and tools never open a window for a log line.
#include <ctime>

#include <wx/log.h>
#include <wx/string.h>

// Values of "/stability/" "loglevel".
enum tav_loglevel : int {
  tav_loglevel_nothing = 0,
  tav_loglevel_errors = 1,
  tav_loglevel_warnings = 2,
  tav_loglevel_information = 3,
};

// The texts report_error adds to a report; exact, the operator knows them.
extern const char* const tav_repeat_suffix;       // " (last message repeated more than 4 times)"
extern const char* const tav_stop_report_suffix;  // " / reported 10 errors, stop reporting now"

// Reports one failure (null reads as an empty text). Never fails towards
// its caller.
void report_error(const char* message);

// printf-style; the formatted text is logged at the status level with the
// current time. Never pass outside text as the format: use log_string.
void log_message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// log_message("%s", text): the text is logged unchanged.
void log_string(const wxString& text);

// ---- Routing of log lines -------------------------------------------------

// Receives every line report_error and log_message produce, on the thread
// that produced it. The log window is one; it must be safe to call from any
// thread.
class tav_log_receiver {
public:
  virtual ~tav_log_receiver() = default;
  virtual void receive_log(wxLogLevel level, const wxString& text, time_t time) = 0;
};

// Installs the receiver (not owned; nullptr removes it). While none is
// installed, lines go to the toolkit's active log target.
void set_log_receiver(tav_log_receiver* receiver);
tav_log_receiver* log_receiver();

// Makes `target` the toolkit's active log target (owned by the toolkit from
// now on) and returns the previous one (owned by the caller). Use this and
// not wxLog::SetActiveTarget, so that the standard-error default is not
// installed over it later.
wxLog* install_log_target(wxLog* target);

// Installs the standard-error target unless a target was installed through
// install_log_target already. Called by the first line logged.
void ensure_log_target();

// The program's GUI target: it collects error lines and, when the log is
// flushed on the main thread, shows them in one message box through the
// dialog seam. Lines of other levels are dropped here (the log window keeps
// them). Install it before the log window is created.
class tav_gui_log_target : public wxLog {
public:
  void Flush() override;

  // Errors collected since the last flush.
  size_t pending_errors() const { return errors_.size(); }

protected:
  void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override;

private:
  wxArrayString errors_;
  bool showing_ = false;  // the box's own event loop flushes too
};

// ---- Leveled lines --------------------------------------------------------
// Lines from outside may carry their own level: "loglevel", one digit, then
// the text ("loglevel0Projector lost" shows the text and raises the window
// at every log level above 0).

enum class tav_leveled_action {
  ignore,      // log level 0, no "loglevel" prefix, or level too high
  show,        // show `text`
  show_error,  // show `text`, a complaint about the prefix
};

struct t_leveled_line {
  tav_leveled_action action = tav_leveled_action::ignore;
  wxString text;
  bool raise_window = false;  // digit 0: bring the log window up
};

// Decides what a leveled line does at the given "/stability/" "loglevel".
t_leveled_line parse_leveled_line(const wxString& line, int user_level);

// Hands a leveled line to the installed log window (main thread only); with
// no window installed the line shown goes to the toolkit's log.
void log_leveled_line(const wxString& line);
