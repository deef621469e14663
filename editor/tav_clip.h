#pragma once
// The clip: one media prepared for playing, with key-in and key-out points,
// a position, a speed, a play mode, an effect chain and audio settings. It
// is what layers show: every engine frame each layer that shows it asks it
// for its picture, and the clip advances, renders and hands out one texture
// per frame however many layers ask.
//
// Its controls are child sliders; the play-mode engine (t_clip_playhead)
// reads and writes them. The clip keeps the media cache's handle of its
// media, never the object, so a reload re-points it without a dangling
// pointer.
//
// Main thread only, except the sync-master calls of a movie's decoder
// thread: those read a snapshot that the main thread publishes once per
// frame, and the `wrapped` flag is atomic.
#include <compositing/tav_layer_source.h>
#include <media/tav_media_hooks.h>
#include <media/tav_movie_hooks.h>
#include <media/tav_previewable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class tav_cached_media;
class tav_media_handle;
class tav_slider;
class tav_textbutton;
class tav_choice2;
class tav_intcontrol;
class tav_panel;
class tav_playbutton;
class tav_spinctrl;
class tav_choice;
class tav_openpanelchoice;
class wxArrayString;
class tav_clip;

// The play-mode engine's record.
struct t_clip_playhead {
  tav_clip* clip = nullptr;
  double position = 0.0;  // fraction 0..1 of the whole media
  int last_mode = 6;      // 6: none seen yet
  float saved_speed = 0.6f;

  // One step of the mode engine; throws "Null pointer" without a clip.
  void step();
};

// What the decoder thread reads of a clip, published once per frame.
struct t_clip_sync_snapshot {
  double position_ms = 0.0;
  double key_in_ms = 0.0;
  double key_out_ms = 0.0;
  double current_frame = 0.0;
  bool has_media = false;
  bool forward = true;
  bool position_touched = false;
};

class tav_clip : public tav_widget,
                 public tav_layer_source,
                 public tav_media_user,
                 public tav_syncmaster,
                 public tav_previewable {
public:
  static constexpr int clip_type_id = 55;
  static constexpr int preload_clip_type_id = 14;
  // Link indexes of the children.
  enum : int {
    link_play = 0,
    link_mode = 1,
    link_speed = 2,
    link_keyin = 3,
    link_keyout = 4,
    link_position_view = 5,
  };

  tav_clip();
  ~tav_clip() override;

  // ---- widget ----
  int type_id() override { return clip_type_id; }
  bool open_path(std::string path) override;
  void command(t_widget_command command) override;
  // Moving, shrinking, dropping on a layer or the deletion area, parking
  // on a double click (tav_clip_mouse.cpp).
  void handle_event(const t_widget_mouse_event& event) override;
  // The panel's own box and outline (tav_clip_draw.cpp).
  void render() override;
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  // "clipinfo", "clear", "preview" (any case) or a media name; an address
  // ending in "media" goes to the media.
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  void send_clip_info(const std::string& address, const std::string& message_id);
  // The "/tav/reply" bundle of send_clip_info; its size, 0 when it does not fit.
  size_t build_clip_info(char* buffer, size_t capacity, const std::string& address,
                         const std::string& message_id);

  // ---- preview ----
  void render_preview() override;

  // ---- layer source ----
  void prepare_frame() override { bind_output_texture(); }
  bool layer_picture(t_layer_picture& picture) override;

  // ---- media user ----
  void reset_controls() override;
  void lookahead_positions(std::vector<int>& positions, int count) override;
  bool lookahead(std::vector<int>& positions, int count);

  // ---- sync master (decoder thread) ----
  double get_volume() override { return audio_gain_value_.load(); }
  double get_audio_skew() override;
  void get_play_state(double* position_ms, double* seek_request_ms, double* current_frame) override;
  int get_audio_channel() override { return audio_channel_.load(); }
  // The same as get_play_state, under the names of the clip's own side.
  void sync_position(double& position_ms, double& jump_ms, double& frame);

  // ---- media ----
  virtual void open_media(const std::string& path, bool ask);
  virtual void set_media(tav_media_handle* media);
  tav_cached_media* media() const;
  tav_media_handle* media_handle() const { return media_; }

  // ---- per frame ----
  void bind_output_texture();
  // A reload put a new object behind the handle: register with it.
  void follow_media_object();
  void advance();

  // ---- playback control ----
  void seek_to_position();
  void rewind_to_key_in();
  void set_speed(float speed);
  void apply_speed_to_media();
  void set_play_mode_by_name(const std::string& name);
  void suspend_play_mode(bool suspend);
  void apply_media_ranges();
  void set_editor_position(float x, float y);
  void update_timing_values();
  void init();

  // ---- accessors ----
  float position_value();
  float speed();
  float current_frame() const { return current_frame_; }
  // The play position in ms (the media's length times the position), as
  // the decoder reads it, without taking a pending jump; 0 without media.
  double play_position_ms();
  float key_in_frame();
  float key_out_frame();
  double media_duration_at_speed();
  double playable_duration();
  double remaining_duration();
  double key_range_duration();
  std::string play_mode_name();
  bool is_idle();
  bool is_running();
  int audio_channel() const { return audio_channel_.load(); }
  void set_audio_channel(int channel) { audio_channel_ = channel; }
  double audio_fade() const { return audio_fade_; }
  void set_audio_fade(double fade) { audio_fade_ = fade; }
  int rendered_frames() const { return rendered_frames_; }
  bool wrapped() const { return wrapped_.load(); }

  // ---- settings transfer ----
  void copy_settings_from(tav_clip& other);
  void store_values(const std::string& prefix, std::map<std::string, float>& values);
  bool refers_to_movie(TiXmlElement* clip_element);

  // ---- settings panel and audio (tav_clip_panel.cpp) ----
  enum : int {
    link_effect_first = 10,
    link_media_page = 21,
    link_effects_page = 22,
    link_channel = 35,
    link_volume = 36,
    link_reload = 32,
    link_panel_toggle = 29,
    link_delete = 30,
    link_minimize = 31,
    link_add = 33,
    link_media_list_first = 23,
    link_open = 28,
    link_cascade = 34,
    link_speed_spin = 37,
  };
  // The play button: pause keeps the mode to come back to.
  void toggle_play();
  // "Reload media": the cache opens the file again behind the same handle.
  void reload_media();
  // Built once, on first need.
  void build_settings_panel();
  void close_settings_panel();
  void sync_audio_controls();
  // The chain from the four effect places: empty places close up, the
  // first place is kept even when empty.
  void rebuild_effects_from_choosers();
  // The clip's audio volume factor; computed on the main thread each frame
  // and read by the decoder thread through get_volume.
  double audio_gain();
  // Frame f at d ms as "HH:MM:SS: rr" (rr the frame within its second);
  // empty for d 0.
  static std::string format_timecode(long frame, long frame_ms);
  // The media information lines of the info panel.
  std::vector<std::string> media_info_lines();
  // What the title bar shows for the control under the pointer.
  enum class t_hover { position, keyout, keyin, mode, clip, speed, none };
  std::string status_line(t_hover hover);
  // The render output's master opacity, installed by the render output.
  static void set_master_opacity(std::function<double()> opacity);
  // The layers that show the clip by track and slot, the same on every run.
  std::vector<tav_layer*> ordered_layers() const;

  tav_wptr<tav_panel> settings_panel;
  std::vector<tav_wptr<tav_choice2>> effect_choosers;
  std::vector<tav_wptr<tav_textbutton>> effect_labels;
  tav_wptr<tav_textbutton> media_page_button, effects_page_button;
  // Movies, live inputs, SWF, pictures, texts (link indexes 23 to 27).
  std::vector<tav_wptr<tav_choice2>> media_lists;
  // Selects the current media in the list of its kind.
  void show_media_in_lists();
  // Commands 23 to 27: the list's selected name becomes the clip's media.
  void choose_listed_media(int list);
  tav_wptr<tav_intcontrol> channel_control;
  tav_wptr<tav_slider> volume_slider;
  int settings_page = link_media_page;
  int effect_menu_command = 0;
  int settings_panel_builds = 0;

  // ---- the panel: drawing and mouse (tav_clip_draw.cpp, tav_clip_mouse.cpp) ----
  static constexpr float minimised_scale = 0.3f;
  // Parks the panel small beside the layer that shows it.
  void minimize();
  // Minimised: the media's name and the layer slots, on a grid when snapping.
  void update_caption(bool minimized, bool snap);
  virtual void update_help_caption();
  // The effect chooser of place i (the settings panel is built for it).
  tav_wptr<tav_choice2> effect_at(int i);
  // Parameter widget n of the effect at place `effect` of the chain, any
  // kind, or of the colour controls only; empty when there is none.
  tav_wptr<tav_widget> effect_param_widget(int effect, int n);
  tav_wptr<tav_widget> effect_color_widget(int effect, int n);
  // What the editor's live view draws of a clip, in this order: its box,
  // picture, information panel and corner buttons; a moving panel in front
  // of the resting ones.
  void draw_in_editor();
  void draw_output();
  // The preview picture (made when there is none yet), smaller.
  void draw_preview();
  void draw_corner_buttons();
  // The control bar, title and status line, toggle and settings panel.
  void draw_panel();
  void draw_media_info();
  void draw_reload_button();
  void draw_audio_section();
  // The control the pointer is over, by the status line's rules.
  t_hover hovered_control();
  bool is_moving() const { return pos_x != target_x && pos_y != target_y; }

  tav_wptr<tav_spinctrl> speed_spin;
  tav_wptr<tav_textbutton> title_button;
  tav_wptr<tav_openpanelchoice> panel_toggle;
  tav_wptr<tav_textbutton> delete_button, minimize_button, add_button;
  tav_wptr<tav_textbutton> open_button, reload_button;
  tav_wptr<tav_choice> cascade_toggle;
  // The lines of media information; made when first drawn after a media
  // change.
  std::vector<tav_wptr<tav_textbutton>> media_buttons;
  float press_mouse_x = 50.0f, press_mouse_y = 50.0f;
  float press_x = 1.0f, press_y = 1.0f;
  float grab_fx = 0.2f, grab_fy = 0.2f;
  float press_scale = 1.0f;

  // ---- title and editor place ----
  // Also the title button's text (the status line).
  void set_title(const std::string& title);
  void set_title_number(float number);
  void set_title_index(int index);
  const std::string& title() const { return title_; }
  // A minimised clip (target scale 0.3) comes back at (0.2, 2.0), full
  // size, on top of the editor's clips.
  void restore_from_minimized();
  bool is_on_active_track() const;

  // ---- time conditions ----
  void add_time_condition(const std::string& expression, tav_wptr<tav_widget> target, int command);

  // ---- the play modes ----
  static const std::vector<std::string>& play_modes();
  static int engine_mode_index(float mode_value);
  static int shown_mode_index(float mode_value);

  // ---- clocks ----
  // The frame clock in ms and the engine's frame number; the program and
  // tests install their own (default: the GL frame clock for both, which
  // is fixed for one frame).
  static void set_clock(std::function<int64_t()> now_ms, std::function<long()> frame_number);

  // ---- children ----
  tav_wptr<tav_slider> keyin_slider, keyout_slider, speed_slider, position_slider, position_view_slider,
      mode_slider;
  tav_wptr<tav_playbutton> play_button;
  std::vector<std::string> effects;

  // ---- state (read by the panels and tests) ----
  t_clip_playhead playhead;
  double one_frame_ms = 0.0;
  double progress_ms = 0.0;
  double position_ms = 0.0;
  double begin_ms = 0.0;
  double end_ms = 0.0;
  double oneshot_stop_speed = 1.0;
  float scale = 1.0f, pos_x = 0.0f, pos_y = 0.0f;
  float target_scale = 1.0f, target_x = 0.0f, target_y = 0.0f;
  float resume_mode_value = 0.2f;
  std::string suspended_mode_name;
  bool cascading_fade = true;
  double last_frame = 0.0;

  // Set by the engine step; read and cleared by the audio synchronisation.
  void set_wrapped(bool on) { wrapped_ = on; }

protected:
  void no_layer_left() override;
  // Publishes what the decoder thread reads (end of every advance).
  void publish_snapshot();

private:
  friend struct t_clip_playhead;
  int64_t now_ms() const;
  int64_t elapsed_ms() const;
  void apply_running_rule();
  float slider_value(const tav_wptr<tav_slider>& slider) const;
  void set_slider(const tav_wptr<tav_slider>& slider, float value);
  void render_chain();
  void destroy_media_buttons();
  void attach_spin(const tav_wptr<tav_slider>& slider);
  // Parameter widget k of the effect loads the k-th element inside fx.
  void load_effect_params(const std::string& name, TiXmlElement* fx, int context);
  void open_with_dialog();
  void draw_settings_panel();
  void draw_fitted(GLuint texture, double u, double v, float area_height);
  void draw_effects_page();
  void draw_media_page();
  void drag_to(const t_widget_mouse_event& event);
  void drop(const t_widget_mouse_event& event);

  tav_media_handle* media_ = nullptr;
  std::string title_;
  // The object this clip registered with; compared, never used, once the
  // handle holds another (a reload retires the old object).
  tav_cached_media* registered_media_ = nullptr;
  bool syncing_audio_controls_ = false;
  int64_t start_ms_ = 0;
  int64_t clock_stamp_ms_ = 0;
  float current_frame_ = 0.0f;
  GLuint output_texture_ = 0;
  long last_render_frame_ = -1;
  bool rendered_once_ = false;
  int rendered_frames_ = 0;
  double audio_fade_ = 1.0;
  std::atomic<int> audio_channel_{0};
  std::atomic<double> audio_gain_value_{1.0};
  std::atomic<bool> wrapped_{false};
  mutable std::mutex snapshot_mutex_;
  t_clip_sync_snapshot snapshot_;
};
