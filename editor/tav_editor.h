#pragma once
// The editor: the large working area of the main window, a row of tabs
// along its top edge and the content of the active tab below it. It owns
// the documents a show is made of besides the set (the preload bank, the
// playlist, the keystone editor), the free clips of the "Live Editor" tab
// and the compression-progress list of the "Capture" tab, and it is itself
// the packed show document.
//
// One instance, reached through tav_editor::instance() (the engine keeps
// the same pointer). The program above installs what the editor asks of
// the main window, the lower-left panel and the keyboard device through
// tav_editor::hooks(); an unset hook falls back as noted there.
//
// Main thread only, except the compression thread's progress reports,
// which the progress list takes under its own lock.
#include <editor/tav_cliplist.h>
#include <media/tav_media_hooks.h>
#include <widgets/tav_filesaveable.h>
#include <widgets/tav_undoable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <tinyxml.h>

#include <functional>
#include <string>
#include <vector>

class tav_choice;
class tav_clip;
class tav_commandreceiver_delayed;
class tav_compressionprogress;
class tav_preloadbank;
class tav_mousesensitive_texture_button;
class tav_textbutton;

// What the editor needs of the program and of subsystems above it.
struct t_editor_hooks {
  // Posts a menu command to the main window (double click: "Open movie").
  std::function<void(int menu_id)> post_menu_command;
  // Shows the kiosk dialog modally; true when the operator ended kiosk mode.
  // Unset: kiosk mode stays as it is.
  std::function<bool()> show_kiosk_dialog;
  // Height of the lower-left panel; unset or none: 0.5.
  std::function<float()> lower_panel_height;
  // The keyboard device: whether it exists, and moving the keystone
  // editor into or out of its listeners. Unset: there is none.
  std::function<bool()> keyboard_exists;
  std::function<void(bool listening)> keystone_listens;
  // Whether the program is shutting down (clips then go at once).
  std::function<bool()> shutting_down;
};

class tav_editor : public tav_widget,
                   public tav_filesaveable,
                   public tav_undoable<TiXmlDocument>,
                   public tav_compression_listener {
public:
  static constexpr int editor_type_id = 10;

  enum t_tabtype : int { live_editor = 0, capture = 1, preload = 2, keystone2 = 3, playlist = 4 };

  // Link indexes of the children.
  enum : int {
    link_new_clip = 0,
    link_kiosk = 1,
    link_add = 2,
    link_swap = 3,
    link_flipflop = 4,
    link_active_track_choice = 5,
    link_first_tab = 100,
  };

  tav_editor();
  ~tav_editor() override;

  static tav_editor* instance();
  static t_editor_hooks& hooks();
  static const char* tab_caption(t_tabtype type);

  // ---- document ----
  virtual TiXmlDocument* empty_document();
  virtual void unused_slot() {}
  // The packed show file; until it is built a save or load reports and
  // fails (the show-file engineer's reader and writer replace these).
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;
  // Installed by the packed show file.
  static std::function<bool(tav_editor&, const std::string&)>& packed_show_saver();
  static std::function<bool(tav_editor&, const std::string&)>& packed_show_loader();

  // ---- widget ----
  int type_id() override { return editor_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void command(t_widget_command command) override;
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  void set_value(float v) override;
  void set_bbox(float x1, float y1, float x2, float y2) override;
  void undo() override;
  void redo() override;

  // ---- tabs ----
  void activate_tab(int index);
  unsigned show_tab_of_type(t_tabtype type);
  unsigned show_preload_tab() { return show_tab_of_type(preload); }
  unsigned show_playlist_tab() { return show_tab_of_type(playlist); }
  void show_live_editor_tab() { show_tab_of_type(live_editor); }
  bool is_live_editor_tab_active() const { return active_tab_type() == live_editor; }
  bool is_keystone_tab_active() const { return active_tab_type() == keystone2; }
  int active_tab_index() const { return active_tab; }
  t_tabtype active_tab_type() const;
  size_t tab_count() const { return tab_types.size(); }
  const std::vector<t_tabtype>& tabs() const { return tab_types; }
  tav_textbutton* tab_button(size_t index) const;

  // ---- kiosk mode ----
  void enter_kiosk_mode() { kiosk_mode = true; }
  bool is_kiosk_mode() const { return kiosk_mode; }
  void render_kiosk_label();

  // ---- tab geometry ----
  float lower_panel_height() const;
  float tab_width();
  float tab_left(int i);
  float tab_right(int i);
  void begin_tab_content(float a, float b);

  // ---- keystone forwarders (no keystone editor yet: nothing to do) ----
  bool keystone_save_as();
  bool keystone_save(bool overwrite_prompt);
  bool keystone_open();
  bool load_keystone_file(const std::string& path);

  // ---- compression forwarders (compression thread) ----
  void compression_tasks_changed(const tav_cachetask_map& tasks) override;
  void compression_progress_update(tav_cached_media* media, int total, int done) override;
  void toggle_cache_task_suspended(tav_cached_media* media);

  // ---- undo (the editor records nothing) ----
  TiXmlDocument capture_state() override { return TiXmlDocument(); }
  void apply_state(const TiXmlDocument&) override {}

  // ---- the parts it owns ----
  tav_cliplist& clip_list() { return clips; }
  const std::vector<tav_wptr<tav_clip>>& free_clips() const { return clips.clips(); }
  tav_compressionprogress* compression_list() const;
  tav_preloadbank* preload_bank() const;
  // The Live Editor's filter: only clips of the active track.
  bool shows_active_track_only();
  tav_choice* active_track_switch() const;
  tav_textbutton* kiosk_overlay() const;
  // The edition's picture on the Live Editor, only in branded mode.
  tav_mousesensitive_texture_button* branding_picture() const;
  static constexpr const char* branding_picture_path = "skin/branding/oakhaven/oakhaven_runtime.png";
  // Whether a free clip is drawn (and so can be hit) under the filter.
  bool clip_is_shown(tav_clip& clip);

private:
  void trigger_preload(int command, float value);
  void run_kiosk_dialog();
  void render_tab_content();
  void render_live_editor_tab();
  void render_tab_buttons();
  void render_active_tab_outline();
  void delete_child(tav_wptr<tav_widget> child);

  bool kiosk_mode = false;
  tav_wptr<tav_textbutton> kiosk_label;
  tav_wptr<tav_textbutton> new_clip_button;
  tav_wptr<tav_textbutton> active_track_label;
  tav_wptr<tav_choice> active_track_choice;
  tav_cliplist clips;
  tav_wptr<tav_compressionprogress> compression_progress;
  tav_wptr<tav_preloadbank> bank;
  tav_wptr<tav_commandreceiver_delayed> add_receiver, swap_receiver, flipflop_receiver;
  std::vector<t_tabtype> tab_types;
  int active_tab = 0;
  std::vector<tav_wptr<tav_textbutton>> tab_buttons;
  bool branding = false;
  tav_wptr<tav_mousesensitive_texture_button> branding_button;
};
