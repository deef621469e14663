#pragma once
// A patch: a snapshot of one or more tracks that the operator stores in a
// set and recalls later. It keeps the tracks' XML (one "Track" element per
// stored track, inside its "TavoscopePatch_V2_0" element), a 256 x 256
// preview picture with one strip per stored track, a title and the recall
// settings (fade mode, fade-in time, keep running). Playing it hands it to
// the track manager; the clips and layers that load makes are remembered
// here, so that pause and stop act on exactly them.
//
// The set that holds patches is reached through the compositing hooks.
// Main thread only; the preview texture is made at the first drawing or
// snapshot (the main GL context current).
#include <GL/glew.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>
#include <wx/arrstr.h>

#include <memory>
#include <set>
#include <string>

class TiXmlElement;
class TiXmlNode;
class tav_textbutton;
class tav_editabletextbutton;
class tav_playbutton;
class tav_pausebutton;
class tav_minimizebutton;
class tav_deletebutton;
class tav_intcontrol;
class tav_choice;
class tav_choice2;
class tav_layer;
enum class tav_media_origin;

class tav_patch : public tav_widget {
public:
  static constexpr int patch_type_id = 8;
  static constexpr int preview_size = 256;
  static constexpr const char* element_name = "TavoscopePatch_V2_0";
  enum : int {
    link_play = 0,
    link_pause = 1,
    link_stop = 2,
    link_delete = 3,
    link_title = 4,
    link_minimise = 5
  };
  // Type ids of the widgets a patch may be dropped on.
  enum : int {
    drop_deletion_area = 4,
    drop_layermanager = 5,
    drop_editor = 10,
    drop_track = 11,
    drop_map_key = 19,
    drop_playlist_cell = 27,
    drop_patch_button = 49,
  };

  tav_patch();
  ~tav_patch() override;

  int type_id() override { return patch_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void draw_mouse_marker() override;
  void command(t_widget_command command) override;
  // Appends the patch element (its settings and, once, the preview) to
  // the node's "TavoscopeSet_V2_0" child.
  void save_xml(TiXmlElement* node) override;
  // The same for any node, a document among them.
  void save_into(TiXmlNode* node);
  // Takes over a patch element: its settings and preview. "Cannot load
  // patch" is reported on failure.
  void load_xml(TiXmlElement* element, int load_context) override;
  void load_element(const TiXmlElement& element);

  int index_in_set() const { return index_in_set_; }
  // Numbered (or empty) titles follow the index; typed titles stay.
  void set_index_in_set(int index);
  void set_active(bool on) { active_ = on; }
  bool is_active() const { return active_; }
  void copy_settings_from(tav_wptr<tav_patch> other);
  void append_xml(const TiXmlElement& element);
  void add_clip(tav_wptr<tav_widget> clip);
  void add_layer(tav_wptr<tav_layer> layer);
  void preload_decoders();

  void draw_in_set(bool highlighted);
  void draw_preview();
  GLuint preview_texture();

  // ---- Settings ----
  std::string title() const;
  void set_title(const std::string& text);
  std::string fade_mode_name() const;
  int fade_in_ms() const;
  void set_fade_in_ms(int ms);
  bool keep_running() const;
  void set_keep_running(bool on);
  bool paused() const;

  const TiXmlElement& element() const { return *element_; }
  TiXmlElement& element() { return *element_; }
  size_t clip_count() {
    prune();
    return clips_.size();
  }
  size_t layer_count() {
    prune();
    return layers_.size();
  }
  // Where the stored media names come from: names from outside (OSC)
  // open only inside the media folders.
  tav_media_origin media_origin() const;
  void set_media_origin(tav_media_origin origin);

  float expansion = 0.0f;
  float expansion_direction = 0.0f;
  static constexpr float expansion_step = 0.12f;
  t_rectf collapsed{0.0f, 0.0f, 1.0f, 1.0f};
  t_rectf expanded{-2.5f, 0.0f, 1.0f, 4.0f};
  t_rectf current{0.0f, 0.0f, 1.0f, 1.0f};

  // Play shows its triangle always; stop is a play button kept running,
  // so it shows the stop square; the pause button's state is the patch's
  // paused state.
  tav_wptr<tav_playbutton> play_button, stop_button;
  tav_wptr<tav_pausebutton> pause_button;
  tav_wptr<tav_minimizebutton> minimise_button;
  tav_wptr<tav_deletebutton> delete_button;
  tav_wptr<tav_editabletextbutton> title_button;
  tav_wptr<tav_choice2> fade_mode;
  tav_wptr<tav_intcontrol> fade_in;
  tav_wptr<tav_textbutton> keep_running_label;
  tav_wptr<tav_choice> keep_running_box;
  wxArrayString wipe_names;

private:
  void prune();
  void toggle_pause(bool was_paused);
  void stop();
  void play_onto(tav_wptr<tav_widget> track);
  void toggle_expansion();
  void draw_settings(float title_height);
  bool is_own_control(const tav_widget* widget) const;
  void encode_preview_once();
  void decode_preview();

  GLuint preview_ = 0;
  std::unique_ptr<TiXmlElement> element_;
  int index_in_set_ = -33;
  bool active_ = false;
  int origin_ = 0;
  std::set<tav_wptr<tav_widget>> clips_;
  std::set<tav_wptr<tav_layer>> layers_;
};
