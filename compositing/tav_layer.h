#pragma once
// A layer: one of the eight compositing slots of a track. It shows one
// source (a clip; see tav_layer_source.h) and holds every parameter with
// which the track composes that source's picture: opacity, blend mode,
// scale, scale ratio, rotation, translation, scale mode with a media
// rectangle, repeat mode, and membership in the track's chain. It is also a
// panel of the operating surface with its sliders, lists and toggle.
//
// The layer lives in the widget registry and is reached through tracking
// pointers only; its track (or a preload clip) decides when it goes.
// Main thread only.
#include <compositing/tav_layer_source.h>
#include <media/tav_previewable.h>
#include <widgets/tav_undoable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <glm/mat4x4.hpp>
#include <map>
#include <string>
#include <vector>

class tav_slider_ext;
class tav_textbutton;
class tav_choice2;
class tav_choice;
class tav_track;
class tav_intcontrol;
class tav_pivot;
class tav_deletebutton;
class wxArrayString;

struct layerstate {
  float translation_x = 0.0f;
  float translation_y = 0.0f;
  float scale = 0.0f;
};

// The value and range of one of the integer fields PX, PY, SX, SY (render
// pixels), as the texture transform reads and (for presets) writes them.
struct t_layer_field {
  std::string name;
  int value = 0;
  int lo = 0;
  int hi = 0;
  void set(int v) { value = v < lo ? lo : (v > hi ? hi : v); }
  void set_range(int minimum, int maximum) {
    lo = minimum;
    hi = maximum;
    set(value);
  }
};

// What the texture transform reads, gathered in one place so the matrix
// can be computed (and tested) without OpenGL.
struct t_texture_transform_input {
  double media_w = 0, media_h = 0;    // MW, MH
  double extent_u = 1, extent_v = 1;  // U, V
  double render_w = 0, render_h = 0;  // RW, RH
  bool reduced_size = false;          // a preload clip whose preview is closed
  int scale_mode = 0;
  std::string scale_mode_text;  // the element text (presets above index 3)
  float scale = 1.0f, ratio = 0.5f, rotation = 0.0f, tx = 0.0f, ty = 0.0f;
};

// The preload clip that placed a layer's clip: its embedded layer follows
// what the operator changes on the placed layer.
class tav_layer_preload {
public:
  virtual ~tav_layer_preload() = default;
  virtual tav_layer* embedded_layer() = 0;
  virtual void copy_clip_settings_from(tav_widget& clip) = 0;
};

class tav_layer : public tav_widget, public tav_undoable<layerstate>, public tav_previewable {
public:
  static constexpr int layer_type_id = 6;
  // Link indexes of the children; the six slider indexes also name the
  // slider kind the chain copies.
  enum : int {
    link_reset = 0,
    link_mode = 3,
    link_opacity = 4,
    link_translation_x = 5,
    link_translation_y = 6,
    link_scale = 7,
    link_scale_ratio = 8,
    link_chain = 9,
    link_delete = 10,
    link_rotation = 12,
    // Sent by the timed removal after a fade-out.
    command_remove = 11,
    // Handles 1 and 2 (the position handles that set the scale).
    link_handle1 = 1,
    link_handle2 = 2,
  };
  // The lower-left panel, the deletion area of drags.
  static constexpr int deletion_area_type_id = 4;
  // Files older than this version stored translations of a padded frame.
  static constexpr int first_unpadded_version = 2600;

  tav_layer();
  ~tav_layer() override;

  int type_id() override { return layer_type_id; }
  void render() override;
  void command(t_widget_command command) override;
  void handle_event(const t_widget_mouse_event& event) override;
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  void store_undo_state() override;
  void ensure_undo_state() override;
  void undo() override;
  void redo() override;
  void render_preview() override;

  // The flat snapshot of the layer's values under prefix (nothing without
  // a clip); an existing key is overwritten.
  void store_values(const std::string& prefix, std::map<std::string, float>& values);
  // Restores the clip's editor box and feeds the motor faders.
  void refresh_feedback();
  // The x of handle 1 or 2, in the layer box's units from its left edge.
  float handle_x(int handle) const;

  // ---- Effective values ----
  float opacity();
  float scale_factor();
  float scale_ratio();
  float rotation_degrees();
  float translation_x();
  float translation_y();
  int mode_index();
  int scale_mode_index();
  int repeat_mode_index();
  bool chained();

  void reset_to_defaults();
  void reset_media_rect();
  void update_pivots(bool horizontal, bool vertical);
  void copy_state_from(tav_layer& other);
  // Ramps the opacity from 0 back to its value over ms (-33: the configured
  // default); below 101 ms nothing happens.
  void fade_in(int ms);
  void draw_chain_toggle();

  // ---- The picture ----
  // Binds the source's texture on the active unit and loads that unit's
  // texture matrix; false (nothing touched) without a picture.
  bool apply_texture_transform();
  void bind_clip_frame();
  static glm::dmat4 texture_matrix(const t_texture_transform_input& in, t_layer_field fields[4]);
  t_texture_transform_input transform_input(const t_layer_picture& picture);

  // ---- Links ----
  void set_clip(tav_wptr<tav_widget> clip);
  bool has_clip(const tav_wptr<tav_widget>& clip) const { return clip_ == clip; }
  tav_wptr<tav_widget> clip() const { return clip_; }
  // The clip as a source; null without a clip (or one that is no source).
  tav_layer_source* source() const;
  bool shows_picture();
  void set_track(tav_wptr<tav_track> track);
  tav_wptr<tav_track> track() const { return track_; }
  void set_source_preload(tav_wptr<tav_widget> preload);
  void sync_source_preload();
  void bring_clip_to_front();

  // ---- Undo ----
  layerstate capture_state() override;
  void apply_state(const layerstate& state) override;

  // ---- Children and fields (the track and panels read them) ----
  tav_wptr<tav_slider_ext> scale, scale_xy, opacity_slider, rotation, translation_x_slider,
      translation_y_slider;
  std::vector<tav_slider_ext*> sliders;  // Opacity, TX, TY, Scale, ScaleXY, Rotation
  tav_wptr<tav_textbutton> reset_button;
  tav_wptr<tav_choice2> mode, scale_mode, repeat_mode;
  tav_wptr<tav_choice> chain;
  tav_wptr<tav_deletebutton> delete_button;
  tav_wptr<tav_intcontrol> fields[4];  // PX, PY, SX, SY
  // Handle 1 (right) and handle 2 (left): dragging one sets the scale.
  tav_wptr<tav_pivot> handle1, handle2;
  bool preload_embedded = false;
  int last_mode_index = 0;
  int position_in_stack = -33;

  // The shared lists of the drop-down lists, built by the first layer.
  static const wxArrayString& repeat_names();
  static const wxArrayString& scale_names();
  static const wxArrayString& mode_names();

private:
  void mark_track_dirty();
  void remove_from_track();
  void delete_with_fade();
  void scale_from_handle(float x);
  bool load_from_osc(const osc::ReceivedMessage& message, const std::string& message_id);
  void draw_lower_row();
  void draw_box();
  void draw_upper_column();
  void read_fields(t_layer_field out[4]) const;
  void write_fields(const t_layer_field in[4]);
  void set_defaults_on_sliders(float opacity_default);

  tav_wptr<tav_widget> clip_;
  tav_wptr<tav_widget> source_preload_;
  tav_wptr<tav_track> track_;
  int press_x_ = 0, press_y_ = 0;
  float press_tx_ = 0.5f, press_ty_ = 0.5f;
};
