/*
 * Sets up the analyser's sliders from the configuration, draws the status line and the beat row,
 * and works out a tempo. render() drives the work once per frame: analyser levels go into the
 * sliders first, then the panel and status line are drawn, then, while the live tab shows, the row
 * that advances the beat clock; the tempo text comes last. MIDI clock times reach get_bpm()
 * through a queue guarded by lock_. The constructor hooks the panel into the widget host and the
 * audio input, and the destructor undoes this.
 */
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <app/tav_singleton.h>
#include <media/tav_audioanalyser.h>
#include <media/tav_linksunten.h>
#include <widgets/tav_widgetregistry.h>

#include <cmath>
#include <cstdio>
#include <numeric>

namespace {
tav_linksunten* the_panel = nullptr;

// Hints that arrive while no panel exists are dropped.
void set_info_text(const std::string& text) {
  if (the_panel != nullptr) the_panel->set_status(text);
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}
}  // namespace

float (*tav_linksunten::measured_fps)() = nullptr;
bool (*tav_linksunten::live_tab_shown)() = nullptr;

tav_linksunten* lower_panel() { return the_panel; }

tav_linksunten::tav_linksunten() {
  caption = "deletion area - drop items here to delete";
  tav_singleton_hold<tav_config> config;
  if (config->get_bool("/generators/", "openaudioanalyzer", true)) {
    auto* damping = new tav_slider();
    damping->set_caption("audiodampcontroller");
    damping->set_name("/tav/audiochannel/dampcontroller");
    damping->set_value(static_cast<float>(config->get_double("/generators/", "dampvalue", 0.5)));
    // Damping takes index 0, so band k sits at index k; band_slider() and apply_audio_levels()
    // rely on this order. The panel owns the sliders through plain pointers and deletes them in
    // its destructor.
    analyser_sliders.push_back(damping);
    // The analyser's arrays hold at most max_bands bands.
    const int bands =
        std::clamp(config->get_int("/generators/", "audiocontrols", 16), 0, tav_audioanalyser::max_bands);
    for (int i = 0; i < bands; ++i) {
      auto* band = new tav_slider();
      char text[96];
      std::snprintf(text, sizeof text, "audio channel %u / shift-drag to create link",
                    static_cast<unsigned>(i));
      band->set_caption(text);
      std::snprintf(text, sizeof text, "/tav/audiochannel%u", static_cast<unsigned>(i));
      band->set_name(text);
      analyser_sliders.push_back(band);
    }
    tav_audioanalyser::instance().configure(bands);
    tav_audioanalyser::instance().publish_damping(damping->get_value());
  } else {
    tav_audioanalyser::instance().configure(0);
  }
  // Read once per panel: a changed setting takes effect only when a new panel is constructed.
  detection_type_ = config->get_int("/generators/", "beatdetectiontype", 0);
  show_time_loop_ = config->get_bool("/generators/", "showtimeloop", true);
  beat_slider.set_name("/tav/beatslider");
  beat_button.set_name("/tav/beatbutton");
  beat_button.set_caption("beat tap button.(counts mouseup AND mousedown)");
  beat_button.set_link(tav_wptr<tav_widget>(this), 1);
  the_panel = this;
  tav_widget_host host = widget_host();
  host.set_info_text = set_info_text;
  set_widget_host(host);
  tav_audiomanager::set_input_listener(&tav_audioanalyser::instance());
}

tav_linksunten::~tav_linksunten() {
  // The listener is detached before the analyser is reset and its bands are removed.
  tav_audiomanager::set_input_listener(nullptr);
  // If a newer panel has taken over the_panel, its registration must survive the end of this one.
  if (the_panel == this) {
    the_panel = nullptr;
    tav_widget_host host = widget_host();
    host.set_info_text = nullptr;
    set_widget_host(host);
  }
  tav_audioanalyser::instance().reset();
  // The damping value has to be saved before the sliders are deleted below. Without sliders there
  // is nothing to save, and the stored value stays.
  if (!analyser_sliders.empty()) {
    tav_singleton_hold<tav_config> config;
    config->set_double("/generators/", "dampvalue", analyser_sliders[0]->get_value());
  }
  tav_audioanalyser::instance().configure(0);
  for (tav_slider* slider : analyser_sliders) delete slider;
  analyser_sliders.clear();
}

// With 16 bands the vector holds 17 sliders and bands 1 to 16 are valid; 0, the damping slider,
// gives null.
tav_slider* tav_linksunten::band_slider(int band) const {
  return band >= 1 && band < static_cast<int>(analyser_sliders.size()) ? analyser_sliders[band] : nullptr;
}

int tav_linksunten::beat_detection_type() { return detection_type_; }

void tav_linksunten::command(t_widget_command c) {
  if (static_cast<int>(c.command) == 1 && static_cast<int>(c.kind) == 0)
    tap_times.push_back(static_cast<float>(gl_frame_clock_ms()));
}

void tav_linksunten::midi_clock(float time_ms) {
  tav_region_guard guard(lock_);
  // Together with the trimming below this keeps the newest 24 times, which get_bpm() reads from
  // another thread under the same lock.
  midi_clock_times.push_back(time_ms);
  while (midi_clock_times.size() > 24) midi_clock_times.pop_front();
}

float tav_linksunten::get_bpm() {
  switch (beat_detection_type()) {
    case 0: {
      const float detected = tav_audioanalyser::instance().detected_bpm();
      bpm = detected != 0.0f ? detected : 0.0f;
      return bpm;
    }
    case 1:
      // Six taps are the minimum. Taps 500 ms apart give a span of 2500 ms over 5 intervals, a
      // mean of 500 ms and so 120 BPM. After 10 s without a tap the list is cleared, but bpm keeps
      // its last value.
      if (tap_times.size() > 5) {
        const float span = tap_times.back() - tap_times.front();
        const float mean = span / static_cast<float>(tap_times.size() - 1);
        if (mean > 0) bpm = 60000.0f / mean;
        if (static_cast<float>(gl_frame_clock_ms()) - tap_times.back() > 10000.0f) tap_times.clear();
      }
      return bpm;
    case 2: {
      tav_region_guard guard(lock_);
      // Until 24 ticks have come in the tempo counts as 0, which makes the beat slider stand
      // still. 57500 is 60000 * 23 / 24: at 120 BPM the 23 intervals last about 479.2 ms, and the
      // result rounds to 120.
      if (midi_clock_times.size() < 24) return 0.0f;
      const float total = midi_clock_times[23] - midi_clock_times[0];
      // 23 intervals of 24 per quarter note span 23/24 of a beat.
      if (total > 0) bpm = std::floor(57500.0f / total + 0.5f);
      return bpm;
    }
    default: return bpm;
  }
}

void tav_linksunten::update_auto_bpm(int audio_sample_rate) {
  const int now = static_cast<int>(gl_frame_clock_ms());
  // The initial -100000 lets the first call through. The detector check below shares this 5 s
  // limit.
  if (now - last_tempo_text_time <= 5000) return;
  status_line.set_text("[ " + format("Auto BPM: %.2f", get_bpm()) + " ]");
  if (!analyser_sliders.empty()) tav_audioanalyser::instance().ensure_detector(audio_sample_rate);
  last_tempo_text_time = now;
}

void tav_linksunten::apply_audio_levels() {
  if (analyser_sliders.empty()) return;
  tav_audioanalyser& analyser = tav_audioanalyser::instance();
  analyser.publish_damping(analyser_sliders[0]->get_value());
  for (int k = 1; k <= band_count(); ++k) analyser_sliders[k]->set_value(analyser.band_level(k));
}

void tav_linksunten::advance_beat() {
  const int now = static_cast<int>(gl_frame_clock_ms());
  double lo = 0.0, hi = 1.0;
  beat_slider.get_range(&lo, &hi);
  // Phase grows by beats per second times elapsed seconds: at 120 BPM, 40 ms add 0.08. Going from
  // 0.97 to 1.05, the floor below leaves 0.05, and it also removes whole beats gathered while the
  // row was hidden.
  const double p = beat_slider.get_value_in_range() + get_bpm() / 60.0 * (now - last_phase_time) / 1000.0;
  last_phase_time = now;
  beat_slider.set_caption(format("bpm %.02f", bpm));
  // While the user holds the slider its value is left alone, but last_phase_time moves on, so the
  // beat continues from where it is let go.
  if (tav_widgetregistry::pressed_widget().get_or_null() != &beat_slider)
    beat_slider.set_value(static_cast<float>(p - std::floor(p)));
}

// Fills the row from right to left; cursor is the left edge of the widget placed last. With
// bbox.x2 at 10, the tap button covers 9.55 to 9.8 and the beat slider 8.95 to 9.45.
void tav_linksunten::layout_row() {
  const float top = bbox.y2 - 0.1f;
  const float bottom = bbox.y1 + 0.1f;
  float cursor = bbox.x2 - 0.1f;
  auto place = [&](tav_widget& widget, float w) {
    const float left = cursor - w - 0.1f;
    widget.set_bbox(left, bottom, left + w, top);
    cursor = left;
  };
  if (show_time_loop_) {
    if (detection_type_ == 1) {
      char text[32];
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(tap_times.size()));
      beat_button.set_text(text);
      place(beat_button, 0.25f);
      const float red[4] = {0.8f, 0.0f, 0.0f, 0.8f}, grey[4] = {0.8f, 0.8f, 0.8f, 0.8f};
      gl_color(tap_times.size() > 5 ? red : grey);
      beat_button.render();
    }
    advance_beat();
    place(beat_slider, 0.5f);
    beat_slider.render();
  }
  if (!analyser_sliders.empty()) {
    const float w = 0.15f * static_cast<float>(analyser_sliders.size());
    const float left = cursor - w - 0.1f;
    for (size_t i = 0; i < analyser_sliders.size(); ++i) {
      const float x = left + 0.15f * static_cast<float>(i);
      analyser_sliders[i]->set_bbox(x, bottom, x + 0.15f, top);
      analyser_sliders[i]->render();
    }
  }
}

void tav_linksunten::render() {
  apply_audio_levels();
  float base[4];
  ui_copy_color(ui_background, base);
  // Darkens a copy, so the shared ui_background stays as it is; alpha is not changed.
  for (int i = 0; i < 3; ++i) base[i] -= 25.0f / 255.0f;
  gl_color(base);
  tav_widget::render();
  int mx = 0, my = 0;
  if (widget_host().mouse_position_gl != nullptr) widget_host().mouse_position_gl(&mx, &my);
  // The frame rate replaces the status text only while the pointer is at the left edge, or when
  // the host reports no position; elsewhere the last hint stays. Rounding down to steps of 0.05
  // turns 59.97 into 59.95.
  if (mx <= 49 && measured_fps != nullptr) {
    const double fps = std::floor(measured_fps() / 0.05) * 0.05;
    status_line.set_text(format(".tav %3.2ffps", fps));
  }
  gl_push_matrix();
  gl_load_identity();
  status_line.set_bbox(0.0f, 0.0f, bbox.width() - 3.0f, 0.25f);
  status_line.render();
  gl_pop_matrix();
  if (live_tab_shown != nullptr && live_tab_shown()) layout_row();
  const int rate = static_cast<int>(tav_audiomanager::stream_sample_rate.load());
  if (rate > 0) update_auto_bpm(rate);
}
