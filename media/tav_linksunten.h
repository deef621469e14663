#pragma once
// The lower-left panel of the operating surface: the status line (hints of
// the widgets under the pointer, the frame rate, the detected tempo), the
// deletion area, the audio analyser's damping and band sliders (named, so
// routes and OSC can drive other widgets with the music) and the beat
// clock: a tempo from automatic detection, tapping or MIDI clock, and a
// beat slider that runs from 0 to 1 once per beat.
//
// The analysis runs on the audio thread in tav_audioanalyser; the panel
// applies its levels to the band sliders once per frame (render).
#include <platform/tav_critical_region.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widget.h>

#include <deque>
#include <vector>

class tav_linksunten : public tav_widget {
public:
  static constexpr int panel_type_id = 4;

  tav_linksunten();
  ~tav_linksunten() override;

  int type_id() override { return panel_type_id; }
  void handle_event(const t_widget_mouse_event& event) override { tav_widget::handle_event(event); }
  void render() override;
  void command(t_widget_command command) override;

  // By "/generators/" "beatdetectiontype": 0 detected, 1 tapped, 2 MIDI clock.
  float get_bpm();
  // The MIDI input thread, for every clock message (0xF8).
  void midi_clock(float time_ms);
  // Status line every 5 s, and the detector once the audio rate is known.
  void update_auto_bpm(int audio_sample_rate);
  // The analyser's levels into the band sliders; the damping value out.
  void apply_audio_levels();
  // The beat slider's phase, advanced to the frame clock.
  void advance_beat();
  void set_status(const std::string& text) { status_line.set_text(text); }

  int band_count() const { return static_cast<int>(analyser_sliders.size()) - 1; }
  tav_slider* band_slider(int band) const;  // 1-based
  size_t tap_count() const { return tap_times.size(); }

  // The measured frame rate and whether the editor shows its live tab.
  // Unset: 0 fps, and no live tab (the row of sliders is not drawn).
  static float (*measured_fps)();
  static bool (*live_tab_shown)();

  float bpm = 60.0f;
  int last_phase_time = 0;
  int last_tempo_text_time = -100000;
  std::vector<tav_slider*> analyser_sliders;
  tav_textbutton status_line;
  tav_slider beat_slider;
  tav_textbutton beat_button;

private:
  void layout_row();
  int beat_detection_type();

  tav_critical_region lock_;
  std::vector<float> tap_times;
  std::deque<float> midi_clock_times;
  int detection_type_ = 0;
  bool show_time_loop_ = true;
};

// The one panel, or null.
tav_linksunten* lower_panel();
