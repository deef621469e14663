/*
 * Reports loading progress in a dialog with a text line and a gauge each for the whole job and the
 * current item. The constructor makes the dialog current and registers four free functions as the
 * progress sink, so loading code needs no pointer to it. Each report first lets
 * preload_progress_show() decide whether the delay has passed, then updates its control and
 * repaints at once. The destructor withdraws the sink.
 */
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils.h>
#include <editor/tav_preloadloadprogress.h>

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// The dialog constructed last, not owned here; null while there is none, and reports are then
// dropped.
tav_preloadloadprogress* current_dialog = nullptr;

void set_line(wxStaticText* line, const wxString& text) {
  tav_preloadloadprogress* dialog = tav_preloadloadprogress::current();
  if (dialog == nullptr) return;
  preload_progress_show();
  line->SetLabel(tav_preloadloadprogress::line_text(text));
  // Refresh() only marks the window as dirty. Update() paints it immediately, without waiting for
  // an event loop that the loading may be holding up.
  dialog->Refresh(true);
  dialog->Update();
}

void set_gauge(wxGauge* gauge, double fraction) {
  tav_preloadloadprogress* dialog = tav_preloadloadprogress::current();
  if (dialog == nullptr) return;
  preload_progress_show();
  gauge->SetValue(tav_preloadloadprogress::gauge_value(fraction));
  dialog->Refresh(true);
  dialog->Update();
}

}  // namespace

tav_preloadloadprogress::tav_preloadloadprogress(wxWindow* parent, wxWindowID id, const wxString& title,
                                                 const wxPoint& position, const wxSize& size)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  stopwatch.Start();
  // Fifty characters fix the width of both lines.
  const wxString width_label = _("12345678901234567890123456789012345678901234567890");
  // Without automatic resizing, later labels keep the width measured from this one.
  overall_text = new wxStaticText(this, -1, width_label, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
                                  "staticText");
  item_text = new wxStaticText(this, -1, width_label, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
                               "staticText");
  overall_gauge = new wxGauge(this, -1, gauge_range, wxDefaultPosition, wxDefaultSize,
                              wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
  item_gauge = new wxGauge(this, -1, gauge_range, wxDefaultPosition, wxDefaultSize,
                           wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
  set_properties();
  do_layout();
  // Restarted from zero so that building the controls does not count towards the delay before
  // showing.
  stopwatch.Start(0);
  // Set before the sink is registered, so that a report arriving through it finds the dialog.
  current_dialog = this;
  t_load_progress_sink sink;
  sink.overall = preload_progress_set_total;
  sink.item = preload_progress_set_item;
  sink.overall_text = preload_progress_set_total_text;
  sink.item_text = preload_progress_set_item_text;
  set_load_progress_sink(sink);
}

tav_preloadloadprogress::~tav_preloadloadprogress() {
  // If a newer dialog has taken over, destroying the older one must leave the newer one's pointer
  // and sink in place.
  if (current_dialog == this) {
    current_dialog = nullptr;
    set_load_progress_sink(t_load_progress_sink());
  }
}

tav_preloadloadprogress* tav_preloadloadprogress::current() { return current_dialog; }

void tav_preloadloadprogress::set_properties() { SetTitle(_("Load Progress")); }

void tav_preloadloadprogress::do_layout() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(overall_text, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  sizer->Add(item_text, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  sizer->Add(overall_gauge, 0, wxALL | wxEXPAND, 10);
  sizer->Add(item_gauge, 0, wxALL | wxEXPAND, 10);
  SetSizer(sizer);
  // Must run while the fifty-character labels are still set, as they determine the dialog's width.
  sizer->Fit(this);
}

int tav_preloadloadprogress::gauge_value(double fraction) {
  const double value = gauge_range * fraction;
  // Written as a negated comparison so that NaN also ends up at 0. A fraction of 0.5 gives half
  // the range, rounded down, and 1.7 gives the full range; limiting before the cast keeps huge
  // values out of the int conversion.
  if (!(value > 0.0)) return 0;
  return value >= gauge_range ? gauge_range : static_cast<int>(value);
}

wxString tav_preloadloadprogress::line_text(const wxString& text) {
  // Cutting first keeps the pad count from going below zero, which would wrap around. A text ten
  // characters short gets ten trailing spaces.
  wxString line = text.Left(line_length);
  line.Pad(line_length - line.length());
  return line;
}

void preload_progress_show() {
  tav_preloadloadprogress* dialog = current_dialog;
  if (dialog == nullptr || dialog->IsShown()) return;
  int delay = 0;
  {
    // The inner block releases the configuration before Show() runs.
    tav_singleton_hold<tav_config> config;
    delay = config->get_int("/performance/", "millis_before_progress_dialog_showing_up", 0);
  }
  // With a delay of 500, a report at 500 ms still leaves the dialog hidden and one at 501 shows
  // it. Time is checked only when a report arrives, so a short load never shows the dialog.
  if (dialog->stopwatch.Time() > delay) dialog->Show(true);
}

void preload_progress_set_total(double fraction) {
  // The test has to come first, because the gauge is read from the dialog before set_gauge() can
  // check anything.
  if (current_dialog) set_gauge(current_dialog->overall_gauge, fraction);
}

void preload_progress_set_item(double fraction) {
  if (current_dialog) set_gauge(current_dialog->item_gauge, fraction);
}

void preload_progress_set_total_text(const wxString& text) {
  if (current_dialog) set_line(current_dialog->overall_text, text);
}

void preload_progress_set_item_text(const wxString& text) {
  if (current_dialog) set_line(current_dialog->item_text, text);
}
