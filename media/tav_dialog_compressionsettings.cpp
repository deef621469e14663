/*
 * Builds the compression dialog and keeps its time estimate in step with the quality slider. The
 * constructor creates the controls, sets their fonts and minimum sizes, then arranges them; after
 * that each slider move recomputes the two labels from a table of speeds. The caller fills in the
 * file name, picture size and frame count, and must call the scroll handler once itself, as the
 * labels hold placeholder text until then. The frame rate choice has no part in the estimate.
 */
#include <media/tav_dialog_compressionsettings.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdio>

namespace {
// Links the slider to its entry in the event table; both must use the same id or scrolling no
// longer reaches the handler.
constexpr int quality_slider_id = 6999;
struct t_quality {
  const char* name;
  double speed;
};
// Indexed by slider value; speeds are pixels per second. The order is relied on elsewhere: 2
// selects the squish compressor and 3 means lossless.
const t_quality qualities[] = {
    {"Very Fast", 5242880.0}, {"Fast", 1920000.0}, {"Excellent", 409600.0}, {"Lossless", 26214400.0}};
}  // namespace

wxBEGIN_EVENT_TABLE(tav_dialog_compressionsettings, wxDialog)
  EVT_COMMAND_SCROLL(quality_slider_id, tav_dialog_compressionsettings::on_quality_scroll)
wxEND_EVENT_TABLE()

tav_dialog_compressionsettings::tav_dialog_compressionsettings(wxWindow* parent, wxWindowID id,
                                                               const wxString& title, const wxPoint& position,
                                                               const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style, "dialog") {
  line_1 = new wxStaticLine(this, wxID_ANY);
  name_label = new wxStaticText(this, wxID_ANY, "langerdateinamenmitextr", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
  time_label = new wxStaticText(this, wxID_ANY, "00:00:00", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
  line_2 = new wxStaticLine(this, wxID_ANY);
  quality_slider =
      new wxSlider(this, quality_slider_id, 0, 0, 3, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL);
  quality_label = new wxStaticText(this, wxID_ANY, "label_1");
  line_3 = new wxStaticLine(this, wxID_ANY);
  // The chosen position is what gets saved, so inserting or reordering rates would change the
  // meaning of stored settings.
  const wxString rates[] = {"25", "30", "50", "60", "75", "100"};
  rate_choice =
      new wxRadioBox(this, wxID_ANY, "FPS", wxDefaultPosition, wxDefaultSize, 6, rates, 0, wxRA_SPECIFY_COLS);
  // With the standard ids wxID_OK and wxID_CANCEL, wxDialog closes itself and returns the id, so
  // no handlers are needed.
  import_button = new wxButton(this, wxID_OK, "Import");
  decline_button = new wxButton(this, wxID_CANCEL, "Do not import");
  import_button->SetDefault();
  // Minimum sizes and fonts must be set before the layout, which fits the window to them.
  set_properties();
  do_layout();
}

void tav_dialog_compressionsettings::set_properties() {
  SetTitle("dialog_1");
  const wxFont bold(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
  name_label->SetMinSize(wxSize(164, 16));
  name_label->SetFont(bold);
  time_label->SetMinSize(wxSize(80, -1));
  time_label->SetFont(bold);
  quality_slider->SetMinSize(wxSize(200, -1));
  quality_label->SetMinSize(wxSize(80, -1));
  rate_choice->SetSelection(0);
}

void tav_dialog_compressionsettings::do_layout() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(line_1, 0, wxEXPAND, 0);
  auto* names = new wxBoxSizer(wxHORIZONTAL);
  names->Add(name_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
  names->Add(time_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
  top->Add(names, 1, wxALIGN_CENTER_HORIZONTAL, 0);
  top->Add(line_2, 0, wxEXPAND, 0);
  auto* quality = new wxBoxSizer(wxHORIZONTAL);
  quality->Add(quality_slider, 0, wxALL, 5);
  quality->Add(quality_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  top->Add(quality, 1, wxALIGN_CENTER_HORIZONTAL, 0);
  top->Add(line_3, 0, wxEXPAND, 0);
  top->Add(rate_choice, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(import_button, 0, 0, 0);
  buttons->Add(decline_button, 0, 0, 0);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  // The dialog takes ownership of the sizer and those nested in it. Centring comes last because it
  // depends on the fitted size.
  SetSizer(top);
  top->Fit(this);
  Layout();
  Centre(wxBOTH);
}

const char* tav_dialog_compressionsettings::quality_name(int quality) {
  return quality >= 0 && quality <= 3 ? qualities[quality].name : "";
}

double tav_dialog_compressionsettings::quality_speed(int quality) {
  return quality >= 0 && quality <= 3 ? qualities[quality].speed : 0.0;
}

int64_t tav_dialog_compressionsettings::estimate_ms(int frames, int width, int height, int quality) {
  const double speed = quality_speed(quality);
  if (!(speed > 0)) return 0;  // an unknown quality estimates nothing instead of dividing by 0
  // Computed in double, since 1000 frames of 1920 x 1080 times 1000 is far beyond an int. At
  // quality 0 that is 2073600 * 1000 / 5242880 = 395.5 ms per frame, 395507 ms in all; at quality
  // 2 it is 5062500 ms.
  const double ms = static_cast<double>(frames) * (static_cast<double>(width) * height * 1000.0 / speed);
  return static_cast<int64_t>(ms);
}

// Part seconds are cut off: 395507 ms becomes 395 s and shows as 00:06:35. Hours do not wrap into
// days, so 100 hours show as 100:00:00.
std::string tav_dialog_compressionsettings::format_span(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t seconds = ms / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// Reads everything from the slider and the public fields and ignores the event, which is why it
// can be called directly with an empty one.
void tav_dialog_compressionsettings::on_quality_scroll(wxScrollEvent&) {
  const int quality = quality_slider->GetValue();
  time_label->SetLabel(format_span(estimate_ms(estimate_frames, width, height, quality)));
  quality_label->SetLabel(quality_name(quality));
}
