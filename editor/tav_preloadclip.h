#pragma once
// A preload clip: a clip prepared in advance in a numbered place of the
// preload bank. It is never composited itself. It is a template: media with
// every clip setting, a complete set of layer settings (an embedded layer
// that shows this clip), a placement (track and layer slot) and an optional
// title. Triggering it makes a new editor clip as a copy, places that on a
// layer of a track through the track manager, copies the embedded layer
// settings onto the layer and, unless the layer is the lowest of its track,
// fades it in.
//
// The four trigger buttons decide what follows: "Add" only places; "Once"
// takes the layer off again when the clip has played to its end; "Trigger"
// places on press and takes off on release; "Flipflop" places on one release
// and takes off on the next.
//
// Main thread only.
#include <compositing/tav_layer.h>
#include <editor/tav_clip.h>
#include <widgets/tav_wptr.h>

#include <wx/arrstr.h>

#include <string>

class tav_button;
class tav_textbutton;
class tav_editabletextbutton;
class tav_deletebutton;
class tav_playbutton;
class tav_choice2;
class tav_track;
class TiXmlElement;

class tav_preloadclip : public tav_clip, public tav_layer_preload {
public:
  static constexpr int type_id_value = preload_clip_type_id;
  // Link indexes of the children, also the command numbers they send.
  enum : int {
    link_add = 38,
    link_once = 39,
    link_trigger = 40,
    link_flipflop = 41,
    link_clip_command = 42,
    link_clear = 43,
    command_once_ended = 44,
    link_name = 45,
  };
  // Remember modes of place().
  enum : int { remember_none = 0, remember_held = 1, remember_latched = 2 };

  explicit tav_preloadclip(int number);
  ~tav_preloadclip() override;

  // ---- widget ----
  int type_id() override { return preload_clip_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void command(t_widget_command command) override;
  void load_xml(TiXmlElement* element, int load_context) override;

  // ---- clip ----
  void render_preview() override;
  void lookahead_positions(std::vector<int>& positions, int count) override;
  void open_media(const std::string& name, bool ask) override;
  void set_media(tav_media_handle* media) override;
  void update_help_caption();
  void reset();

  // ---- layer source / layer preload ----
  bool reduced_size() override { return !preview_open; }
  tav_layer* embedded_layer() override { return layer_settings.get_or_null(); }
  void copy_clip_settings_from(tav_widget& clip) override;

  // ---- triggering and placing ----
  tav_wptr<tav_layer> place(int mode);
  tav_wptr<tav_layer> place_on_chosen_layer(tav_wptr<tav_clip> clip);
  tav_wptr<tav_layer> trigger();
  tav_wptr<tav_layer> trigger_held();
  void place_on_layer(tav_wptr<tav_layer> target);
  void release_remembered(int which);
  // The track the placement would go to: the chosen one, or the active
  // one for "Active Track"; empty when the chosen track does not exist.
  tav_wptr<tav_track> target_track() const;

  // ---- preview and drawing (called by the owning place) ----
  void open_preview();
  void close_preview();
  void draw_compact_view();
  void draw_full_preview();
  void draw_controls(bool compact);
  void draw_layer_settings();
  // The preview thumbnail when due and, when live, this frame's picture,
  // made with the GL state of the drawing around it kept.
  void prepare_picture(bool live);

  // ---- persistence ----
  // The placement attributes, the comment and the embedded layer (which
  // writes this clip's "Clip" element, then its "Layer" element).
  void write_description(TiXmlElement* element);
  void load_from_patch_xml(TiXmlElement* clip, TiXmlElement* layer, int track_selection, int layer_selection,
                           int load_context);
  bool get_title(std::string& out);

  bool holds_media() const { return media() != nullptr; }
  const std::string& number_text() const { return number_text_; }
  const std::string& title_text() const { return title_text_; }
  const std::string& comment() const { return comment_; }
  void set_comment(const std::string& text);
  // The media's file name with its extension, empty without media.
  std::string media_file_name() const;

  // The placement lists, built by the first preload clip and kept.
  static const wxArrayString& track_choice_elements();
  static const wxArrayString& layer_choice_elements();
  // For tests: forget the lists so that the next preload clip builds them.
  static void reset_choice_elements();

  // ---- children and state ----
  tav_wptr<tav_deletebutton> clear_button;
  tav_wptr<tav_textbutton> close_preview_button;
  bool preview_pending = true;
  tav_wptr<tav_button> mode_add_button;
  tav_wptr<tav_button> mode_once_button;
  tav_wptr<tav_button> mode_trigger_button;
  tav_wptr<tav_playbutton> mode_flipflop_button;
  tav_wptr<tav_editabletextbutton> name_button;
  tav_wptr<tav_textbutton> number_label;
  tav_wptr<tav_choice2> layer_choice;
  tav_wptr<tav_choice2> track_choice;
  tav_wptr<tav_layer> layer_settings;
  tav_wptr<tav_layer> held_layer;
  tav_wptr<tav_track> held_track;
  tav_wptr<tav_layer> latched_layer;
  tav_wptr<tav_track> latched_track;
  bool preview_open = false;

private:
  void on_name_edited();
  void ask_and_clear();
  void drop_on(tav_widget& target);
  void load_layer_settings(TiXmlElement* layer, int load_context);
  // A preload never leaves the editor: its embedded layer letting go
  // changes nothing.
  void no_layer_left() override {}

  std::string number_text_;
  std::string title_text_;
  std::string comment_;
};
