#pragma once
// The small modeless "Load Progress" window shown while a preload file is
// read: an overall line and an item line, each with a gauge. At most one
// exists, for the duration of one load; it becomes visible only once the
// configured delay has passed, so a quick load never shows it. Reports
// arrive through the application's load-progress calls, which this dialog
// takes over while it exists and which do nothing otherwise.
//
// Each report repaints at once; nothing sleeps (a pause per report would
// hold the output still during the load). Main thread only.
#include <wx/dialog.h>
#include <wx/stopwatch.h>

#include <string>

class wxGauge;
class wxStaticText;

class tav_preloadloadprogress : public wxDialog {
public:
  static constexpr int gauge_range = 100;
  static constexpr size_t line_length = 40;

  tav_preloadloadprogress(wxWindow* parent, wxWindowID id, const wxString& title,
                          const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~tav_preloadloadprogress() override;

  static tav_preloadloadprogress* current();

  // The gauge value of a fraction: range x fraction, truncated.
  static int gauge_value(double fraction);
  // The text cut or padded with spaces to exactly 40 characters.
  static wxString line_text(const wxString& text);

  wxStopWatch stopwatch;
  wxStaticText* overall_text = nullptr;
  wxStaticText* item_text = nullptr;
  wxGauge* overall_gauge = nullptr;
  wxGauge* item_gauge = nullptr;

private:
  void set_properties();
  void do_layout();
};

// The report calls; with no current dialog they do nothing.
void preload_progress_show();
void preload_progress_set_total(double fraction);
void preload_progress_set_item(double fraction);
void preload_progress_set_total_text(const wxString& text);
void preload_progress_set_item_text(const wxString& text);
