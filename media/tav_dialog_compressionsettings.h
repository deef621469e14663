#pragma once
// "Compress To Hardware": asked when a movie or picture folder opens with
// frame-cache blocks missing. The operator picks the quality (and, for
// picture folders, the frame rate); the time label estimates how long
// compressing `estimate_frames` frames of the media takes at that quality.
#include <wx/dialog.h>

#include <cstdint>
#include <string>

class wxRadioBox;
class wxScrollEvent;
class wxSlider;
class wxStaticLine;
class wxStaticText;
class wxButton;

class tav_dialog_compressionsettings : public wxDialog {
public:
  tav_dialog_compressionsettings(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position = wxDefaultPosition,
                                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);

  // Name and speed (pixels per second) of a quality; "" and 0 outside 0..3.
  static const char* quality_name(int quality);
  static double quality_speed(int quality);
  // The estimate in milliseconds and as "%H:%M:%S".
  static int64_t estimate_ms(int frames, int width, int height, int quality);
  static std::string format_span(int64_t ms);

  virtual void on_quality_scroll(wxScrollEvent& event);

  int width = 0;
  int height = 0;
  int estimate_frames = 0;
  wxStaticLine* line_1 = nullptr;
  wxStaticText* name_label = nullptr;
  wxStaticText* time_label = nullptr;
  wxStaticLine* line_2 = nullptr;
  wxSlider* quality_slider = nullptr;
  wxStaticText* quality_label = nullptr;
  wxStaticLine* line_3 = nullptr;
  wxRadioBox* rate_choice = nullptr;
  wxButton* import_button = nullptr;
  wxButton* decline_button = nullptr;

private:
  void set_properties();
  void do_layout();

  wxDECLARE_EVENT_TABLE();
};
