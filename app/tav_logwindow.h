#pragma once
// The program's log window: the toolkit's log window (a frame with a text
// area, the active log target, passing every line on to the target that was
// active before it), made safe for worker threads.
//
// Lines of the main thread are shown at once. Lines of any other thread
// wait in a queue that the main thread empties once per frame
// (flush_pending, the last step of the frame handler); a worker thread never
// touches the window. At most 999 queued lines are shown per run, then one
// closing line; later queued lines are dropped. Lines of the main thread are
// neither counted nor limited.
#include <ctime>
#include <deque>

#include <wx/log.h>
#include <wx/string.h>

#include <app/tav_errors.h>
#include <platform/tav_critical_region.h>

class wxWindow;

class tav_logwindow : public wxLogWindow, public tav_log_receiver {
public:
  struct log_entry {
    int level = 0;    // toolkit log level
    wxString text;    // owned copy
    time_t time = 0;  // seconds, as the toolkit passes it
  };

  // Queued lines shown per run before the closing line.
  static constexpr int kShownQueuedLines = 999;

  // Installs itself as the active log target and as the receiver of
  // report_error / log_message; hidden, placed at (50, 50), 600 x 400.
  explicit tav_logwindow(wxWindow* parent);
  ~tav_logwindow() override;
  tav_logwindow(const tav_logwindow&) = delete;
  tav_logwindow& operator=(const tav_logwindow&) = delete;

  // Main thread only, once per frame.
  void flush_pending();
  // A line that may carry its own level ("loglevel", a digit, the text);
  // main thread only.
  void add_leveled_line(const wxString& line);

  // Any thread.
  void receive_log(wxLogLevel level, const wxString& text, time_t time) override;

  int flushed_count() const;
  size_t pending_count() const;

  // The window in use, or nullptr before the start-up protocol made it.
  static tav_logwindow* instance();

protected:
  void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override;

private:
  void take(wxLogLevel level, const wxString& text, time_t time);
  // Into the window (and on to the previous target) without queue or count.
  void show_now(wxLogLevel level, const wxString& text, time_t time);

  int flushed_count_ = 0;
  mutable tav_critical_region lock_;
  // New entries at the front, taken from the back: shown in order made.
  std::deque<log_entry> pending_;
};
