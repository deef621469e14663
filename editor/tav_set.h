#pragma once
// The set: the ordered list of patches the operator snapshots from the
// tracks and recalls during a show. One instance, made by the engine after
// the track manager, layer manager and render output; `tav_set::instance`
// points at it while it lives.
//
// It is at once the column of patch tiles at the right edge of the operating
// surface (four transport buttons, a disclosure triangle, a scrollbar) and a
// document: the set file "*.tvs", with the tracks and the render output
// saved beside the patches, and an undo history of ten patch documents.
//
// Loads parse and check the whole file before anything is touched, so a
// file that is not a set leaves the set as it was. `load_from_file` appends
// the file's patches; `load_file` (the file-saveable load, used by dropped
// files, show files and packed shows) replaces them.
//
// Main thread only.
#include <widgets/tav_filesaveable.h>
#include <widgets/tav_undoable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <tinyxml.h>

#include <functional>
#include <string>
#include <vector>

class tav_patch;
class tav_scrollbar;
class tav_symbolbutton;
class tav_openpanelchoice;

class tav_set : public tav_widget, public tav_filesaveable, public tav_undoable<TiXmlDocument> {
public:
  static constexpr int set_type_id = 9;
  static constexpr const char* root_name = "TavoscopeSet_V2_0";
  static constexpr const char* config_section = "/windows/misc/set";
  static constexpr float full_width = 2.0f;
  static constexpr float closed_width = 0.4f;
  static constexpr float right_edge = 17.0f;
  // Link indexes of the children.
  enum : int { link_first = 0, link_play = 1, link_prev = 2, link_next = 3, link_panel_choice = 4 };
  // The cursor and request values meaning "none".
  static constexpr int none = -33;

  // What the set needs of the program above it. Unset entries do nothing.
  struct t_host {
    // The main window's title names the show's document.
    std::function<void(const std::string& path)> set_document_name;
    // false: the show has changed since it was saved.
    std::function<void(bool saved)> set_document_saved;
    // While a dialog of the set is open the frame handler skips frames.
    std::function<void(bool open)> set_modal_dialog_open;
    // The top-level widgets are laid out again (the set's width changed).
    std::function<void()> relayout_canvas;
  };
  static t_host& host();
  static tav_set* instance;

  tav_set();
  ~tav_set() override;

  // ---- Widget operations ----
  int type_id() override { return set_type_id; }
  void render() override;
  void command(t_widget_command c) override;
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  // Recall by value: 1 or more is a patch index at once; below 1 a fraction
  // of 128 patches after "patchloadingdelay" ms of rest.
  void set_value(float v) override;
  void undo() override;
  void redo() override;
  void relayout(float x1, float y1, float x2, float y2) override;

  // ---- Document (file, loading, undo states) ----
  // Writes the set file atomically; false when it could not be written.
  bool save_to_file(const std::string& path);
  // Appends the file's patches and loads the tracks and the render output
  // saved with them. A file that cannot be read or is not a set is reported
  // (silently for the last-set file) and changes nothing.
  bool load_from_file(const std::string& path);
  // "Import Set": the open dialog, then the chosen file is appended.
  bool open_file_append();
  // "Load Set": a safety copy of the current set is written first (nothing
  // happens when it cannot be), then the chosen file replaces the set. A
  // cancelled dialog or a bad file leave the set as it was.
  bool open_file_replace();
  void clear_patches();
  void renumber_patches();
  void load_startup_set();
  void autosave_last_set();
  // "<user data folder>/.lastset.tvs": written at shutdown when the
  // start-up set is the last one, read at start.
  static std::string last_set_path();
  TiXmlDocument build_patch_document();
  void apply_patch_document(const TiXmlDocument& document);
  void push_undo_state();

  // tav_filesaveable: save writes the set file; load replaces the patches
  // by the file's (the file is checked first).
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;
  // tav_undoable
  TiXmlDocument capture_state() override { return build_patch_document(); }
  void apply_state(const TiXmlDocument& state) override { apply_patch_document(state); }

  // ---- Patch operations ----
  // Stores the active track and the n - 1 tracks before it (n = 0: only the
  // settings) as a new patch, or as the replacement of an existing one.
  void store_snapshot(int n);
  // n from the keys held: none 1, Control 0, Shift 2, both 3.
  void store_snapshot_by_keys();
  void select_patch(tav_wptr<tav_patch> patch);
  void move_patch(tav_wptr<tav_patch> patch, tav_wptr<tav_patch> target);
  void remove_patch(tav_wptr<tav_patch> patch);
  void set_current_patch(tav_wptr<tav_patch> patch);
  tav_wptr<tav_patch> patch_at(int index) const;
  size_t patch_count() const { return patches.size(); }
  int index_of(const tav_patch* patch) const;
  void step_first();
  void play_next();
  void step_prev();
  void step_next();
  // The IO keys: 1 first, 2 play, 3 next; always handled.
  bool on_key(int key, int code);
  void process_pending_recall();
  // x1 := between 2.0 and 0.4 units left of the right edge.
  void set_left_edge(float x1);
  bool collapsed() const;

  // Installs the compositing hooks through which patches, the layer
  // manager and the track manager reach the set; removed by the destructor.
  void install_compositing_hooks();

  // ---- Members ----
  std::string last_name;
  std::string last_fademode;
  int last_fade_in_time = 0;
  bool last_keep_running = false;
  std::vector<tav_wptr<tav_patch>> patches;
  tav_wptr<tav_scrollbar> patch_scrollbar;
  std::vector<tav_wptr<tav_symbolbutton>> transport_buttons;  // first, play, previous, next
  tav_wptr<tav_openpanelchoice> panel_choice;
  int recall_requested_at = none;
  int recall_index = none;
  int recall_delay = none;
  int last_recalled_index = none;
  tav_wptr<tav_patch> current_patch;
  int current_index = none;

private:
  // The document's root when it is a set; reports and gives null otherwise.
  static const TiXmlElement* set_root(const TiXmlDocument& document, bool quiet);
  bool parse_set_file(const std::string& path, TiXmlDocument& document, bool quiet);
  // The set file alone, without telling the application.
  bool write_set_file(const std::string& path);
  // Appends the checked document's patches, loads tracks and render.
  void append_document(const TiXmlElement& root);
  tav_wptr<tav_patch> new_patch_from(const TiXmlElement& element);
  void erase_patch(tav_wptr<tav_patch> patch);
  void draw_tiles(float a, float b, float e);
  void draw_transport(float a);
};
