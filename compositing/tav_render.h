#pragma once
// The render output: the last stage of the compositing engine and the
// operator's panel for it. Once per frame its draw lets every track
// compose, mixes all track pictures through their wipes and faders with one
// generated program into the output texture (master opacity, scale, scale
// ratio, rotation, translation), measures the luminance when asked, runs
// the final effect, keeps the output history, hands the picture on (the
// keystone texture: until a keystone stage exists, the output itself) and
// refreshes the 640 x 480 virtual output and pending screenshots.
//
// Exactly one instance, made at engine start after the track and layer
// managers; `tav_render::instance` points at it while it lives. Main thread
// only, with the main context current.
#include <compositing/tav_glslproxy.h>
#include <media/tav_previewable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>
#include <wx/arrstr.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;
class tav_slider_ext;
class tav_choice2;
class tav_choice;
class tav_textbutton;
class tav_toggleabletextbutton;
class tav_openpanelchoice;
class tav_panel;
class tav_zoompanctrl;
class tav_track;
class tav_audioslider;

class tav_render : public tav_widget, public tav_previewable {
public:
  static constexpr int render_type_id = 7;
  static constexpr int virtual_width = 640;
  static constexpr int virtual_height = 480;
  static constexpr int luminance_size = 16;
  static constexpr const char* no_effect = "0-No-Effect";
  enum : int {
    link_mode = 0,
    link_reset = 2,
    link_opacity = 3,
    link_translation_x = 4,
    link_translation_y = 5,
    link_scale = 6,
    link_scale_ratio = 7,
    link_effect = 8,
    link_rotation = 9
  };

  static tav_render* instance;

  tav_render();
  ~tav_render() override;

  int type_id() override { return render_type_id; }
  // The panel, the whole frame pass, the preview.
  void render() override;
  void command(t_widget_command command) override;
  // "preview" is answered with the output's thumbnail; everything else sets
  // the render's value, the master opacity (no argument: 1).
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  // The output (after the final effect) into the 128 x 128 preview.
  void render_preview() override;
  // The render's own value is the master opacity.
  void set_value(float v) override;
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;

  // ---- The frame pass without the panel (steps 2 to 15) ----
  void compose();
  // Whether compose ran since the last call (the engine composes a frame
  // whose widget pass did not draw the render).
  bool take_composed() {
    const bool was = composed_;
    composed_ = false;
    return was;
  }

  // ---- Mix program ----
  // The generated sources for tracks whose wipes are `wipes` (one per track).
  static std::string mix_vertex_source(size_t tracks);
  static std::string mix_fragment_source(const std::string& wipe_library,
                                         const std::vector<std::string>& wipes);
  void compile();
  void update_tracks();
  std::vector<std::string> track_wipes() const;

  // ---- Final transforms ----
  float opacity();
  float scale_factor();
  float rotation_degrees();
  float translation_x();
  float translation_y();
  // e(ScaleXY) * 2, never below a thousandth (the x factor is its inverse).
  float scale_ratio();
  void reset_transforms();

  // ---- Textures ----
  GLuint output_texture(bool before_keystone) const;
  void bind_output_texture(bool before_keystone);
  GLuint pre_effect_texture() const { return pre_effect_texture_; }
  GLuint mix_program() const { return program_.program(); }

  // ---- History and luminance ----
  GLuint next_output_texture();
  void copy_into_history();
  GLuint history_texture(int n);
  size_t history_size() const { return history_.size(); }
  int history_length() const { return history_length_; }
  void measure_luminance();
  float output_luminance();
  std::array<float, 4> output_colour();
  const std::array<float, 4>& measured_colour() const { return measured_colour_; }
  size_t luminance_queue_size() const { return luminance_queue_.size(); }

  // ---- Virtual output and screenshots ----
  void update_virtual_output();
  GLuint virtual_output_texture() const { return virtual_texture_; }
  // The name is reduced to its base name, with ".png"; empty: the frame name.
  void request_screenshot(const std::string& name);
  bool screenshot_pending() const { return screenshot_requested_; }
  std::string screenshot_path() const;
  // The path written last and whether it was written.
  const std::string& last_screenshot() const { return last_screenshot_; }
  bool last_screenshot_saved() const { return last_screenshot_saved_; }
  std::string screenshot_folder;
  // Which texture the virtual output and screenshots show; unset: before.
  std::function<bool()> record_before_keystone;

  // ---- Channel gains ----
  // count new sliders at gain 1 when the count changes (the old gains go).
  void resize_channel_sliders(int count);
  size_t channel_slider_count() const { return channel_sliders_.size(); }

  // ---- Final effect ----
  const std::string& final_effect() const { return final_effect_name_; }
  bool set_final_effect(const std::string& name);
  void refresh_effect_names();
  tav_wptr<tav_widget> final_effect_param_widget(int index);

  bool recompile = true;
  bool luminance_requested = true;

  tav_wptr<tav_slider_ext> scale, scale_xy, opacity_slider, rotation, translation_x_slider,
      translation_y_slider;
  std::vector<tav_slider_ext*> slider_list;
  tav_wptr<tav_choice2> effect_choice;
  tav_wptr<tav_textbutton> reset_button;
  // The wall clock, the section toggles' shared label and the engine clock.
  tav_wptr<tav_textbutton> wall_clock, section_label, engine_clock;
  // The sections' contents: the final effect, the final transforms.
  tav_wptr<tav_panel> effects_panel, transforms_panel;
  // Zoom and pan of the preview.
  tav_wptr<tav_zoompanctrl> zoom_pan;
  // The two collapsible sections (closed at start; transforms win when both are open).
  tav_wptr<tav_openpanelchoice> final_effects_section, final_transforms_section;
  tav_wptr<tav_choice> preview_final_fx;
  tav_wptr<tav_textbutton> preview_final_fx_label;
  // What the preview shows: "Normal" (the output) or "Keystone".
  tav_wptr<tav_toggleabletextbutton> mode_toggle;
  wxArrayString effect_names;

  // The clock texts (every 25 frames): local time, engine time as a span.
  static std::string wall_clock_text(std::time_t now);
  static std::string engine_clock_text(int64_t engine_ms);
  void update_clocks(long frame_number, std::time_t now, int64_t engine_ms);
  // The preview rectangle: the box shrunk by 5 % of its width on every side.
  t_rectf preview_rect() const;

private:
  void draw_panel();
  void draw_output_preview(GLuint preview_source);
  void final_transforms(int w, int h);
  void run_final_effect(int w, int h);
  void keystone_handoff(int w, int h);
  void write_screenshot(GLuint source);
  void draw_unit_square(GLuint texture);
  void draw_channel_sliders(const t_rectf& preview);
  void draw_open_section();
  void draw_section_toggles();
  void draw_section_label();
  void draw_clock_row();
  void draw_transforms_panel(const t_rectf& area);
  void draw_effects_panel(const t_rectf& area);

  std::string wipe_library_;
  std::vector<std::string> wipe_names_;
  std::deque<float> luminance_queue_;
  std::array<float, 4> measured_colour_{{1.0f, 1.0f, 1.0f, 1.0f}};
  bool screenshot_requested_ = false;
  std::string screenshot_name_;
  std::string last_screenshot_;
  bool last_screenshot_saved_ = false;
  GLuint output_texture_ = 0;
  GLuint pre_effect_texture_ = 0;
  GLuint luminance_texture_ = 0;
  GLuint virtual_texture_ = 0;
  GLuint keystone_texture_ = 0;
  std::unique_ptr<FramebufferObject> framebuffer_;
  std::deque<GLuint> history_;
  int history_length_ = 0;
  std::string final_effect_name_ = no_effect;
  tav_glslproxy program_;
  int mixed_tracks_ = 0;
  bool composed_ = false;
  std::vector<tav_audioslider*> channel_sliders_;  // owned
};
