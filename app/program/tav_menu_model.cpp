/*
 * Describes the program's menus as plain data, without creating any toolkit menu. Small builders
 * make the entries, one function per menu puts them together, and menu_tree keeps the result for
 * the life of the program. Lookups by command id search that tree, and the lock test rests on
 * them. In the labels, the text after a tab is the keyboard shortcut and an ampersand marks the
 * access key.
 */
#include <app/program/tav_menu_model.h>

namespace {

// Entries are locked unless the caller says otherwise, so a new command is covered by the lock
// without further thought.
t_menu_entry item(int id, const char* label, tav_lock_rule lock = tav_lock_rule::locked) {
  t_menu_entry entry;
  entry.id = id;
  entry.label = label;
  entry.lock = lock;
  return entry;
}

// Check entries carry no lock rule, so command_is_locked answers false for them. The checked and
// enabled values are just the starting state, as the tree is constant.
t_menu_entry check(int id, const char* label, bool checked, bool enabled = true) {
  t_menu_entry entry = item(id, label, tav_lock_rule::none);
  entry.kind = tav_menu_kind::check;
  entry.checked = checked;
  entry.enabled = enabled;
  return entry;
}

t_menu_entry separator() {
  t_menu_entry entry;
  entry.kind = tav_menu_kind::separator;
  return entry;
}

// The id of -1 stands for no command; find_in does not match submenus by id anyway.
t_menu_entry submenu(const char* label, std::vector<t_menu_entry> children) {
  t_menu_entry entry;
  entry.kind = tav_menu_kind::submenu;
  entry.id = -1;
  entry.label = label;
  entry.children = std::move(children);
  return entry;
}

t_menu file_menu() {
  t_menu_entry recent = submenu("Recent files", {});
  // The list has no children in the tree. This flag sets the entry apart, and the files themselves
  // use the id range that command_is_locked tests first.
  recent.recent_files = true;
  recent.lock = tav_lock_rule::locked;
  return {
      "&File",
      {item(id_load, "Load\tCTRL+L"), item(id_save, "Save\tCTRL+S"),
       item(id_save_as, "Save as..\tCTRL+SHIFT+S"),
       submenu("Showfile", {item(id_load_showfile, "Load Showfile"), item(id_edit_showfile, "Edit Showfile"),
                            item(id_create_showfile, "Create Showfile")}),
       recent, separator(), item(id_open_movie, "Open movie\tCTRL+O"), separator(),
       item(id_copy, "Copy\tCTRL+C"), item(id_paste, "Paste\tCTRL+V"), separator(),
       item(id_undo, "Undo\tCTRL+Z"), item(id_redo, "Redo\tCTRL+SHIFT+Z"), separator(),
       item(id_exit, "Exit\tCTRL+X", tav_lock_rule::inside), separator(),
       item(id_go_kiosk, "Go Kiosk Mode")}};
}

t_menu set_menu() {
  return {
      "&Set",
      {item(id_load_set, "Load Set"), item(id_save_set, "Save Set"), item(id_save_set_as, "Save Set as.."),
       item(id_clear_set, "Clear Set"), item(id_import_set, "Import Set")}};
}

t_menu preload_menu() {
  return {"&Preload",
          {item(id_load_preload, "Load Preload"), item(id_save_preload, "Save Preload"),
           item(id_save_preload_as, "Save Preload as.."), item(id_clear_preload, "Clear Preload"),
           item(id_import_clips, "Import multiple clips..")}};
}

t_menu playlist_menu() {
  t_menu_entry wizard = item(id_playlist_wizard, "Playlist wizard..");
  wizard.help = "Create playlist from preloads or textfile";
  return {"&Playlist",
          {item(id_load_playlist, "Load Playlist"), item(id_save_playlist, "Save Playlist"),
           item(id_save_playlist_as, "Save Playlist as.."), item(id_insert_playlist, "Insert Playlist"),
           item(id_clear_playlist, "Clear Playlist"), wizard, separator(),
           item(id_define_time_warp, "Define time warp"), item(id_run_time_warp, "Run time warp\tCTRL+T"),
           item(id_stop_time_warp, "Stop time warp\tCTRL+SHIFT+T"),
           check(id_only_warps, "Do only warps", false)}};
}

t_menu keystone_menu() {
  return {"&Keystone",
          {item(id_load_keystone, "Load keystone"), item(id_save_keystone, "Save keystone"),
           item(id_save_keystone_as, "Save keystone as..")}};
}

// Recording before the keystone starts switched on; fixed frame times start switched off and
// greyed out.
t_menu capture_menu() {
  return {"&Capture and Screenshot",
          {check(id_record_before_keystone, "Record before keystone", true),
           check(id_record_fixed_frames, "Record in fixed frame times", false, false), separator(),
           item(id_make_screenshot, "&Make screenshot\tCTRL+SHIFT+P")}};
}

// About and Reload shaders opt out of the lock, while the other commands here keep the default.
t_menu settings_menu() {
  return {"&Settings",
          {item(id_settings_io, "&IO devices - Keyboard, Midi, DMX\tCTRL+1"),
           item(id_settings_media, "&Media - Pictures, video and live media\tCTRL+2"),
           item(id_settings_shaders, "&Shader - Management and download\tCTRL+3"),
           item(id_settings_windows, "&Windows - Output and user interface\tCTRL+4"),
           item(id_settings_stability, "&Stability - Performance\tCTRL+5"),
           item(id_settings_filecache, "&Filecache - Management\tCTRL+6"),
           item(id_js_console, "Open Javascript console\tCTRL+SHIFT+J"),
           item(id_log_window, "Error and log window\tCTRL+SHIFT+L"), separator(),
           item(id_about, "About Tavoscope", tav_lock_rule::none), separator(),
           item(id_check_update, "Check for update"), separator(),
           item(id_reload_shaders, "Reload shaders\tCTRL+SHIFT+R", tav_lock_rule::none)}};
}

// Searches depth first and returns a pointer into the vector, or null. Separators and submenus are
// never returned themselves, but a submenu's children are searched; recursion ends at entries
// without children.
const t_menu_entry* find_in(const std::vector<t_menu_entry>& entries, int id) {
  for (const t_menu_entry& entry : entries) {
    if (entry.kind != tav_menu_kind::separator && entry.kind != tav_menu_kind::submenu && entry.id == id)
      return &entry;
    if (const t_menu_entry* found = find_in(entry.children, id)) return found;
  }
  return nullptr;
}

}  // namespace

// Built on the first call and not changed afterwards, so pointers from find_menu_entry stay valid.
const std::vector<t_menu>& menu_tree() {
  static const std::vector<t_menu> tree = {file_menu(),     set_menu(),     preload_menu(), playlist_menu(),
                                           keystone_menu(), capture_menu(), settings_menu()};
  return tree;
}

// Counts from 0 in the order of menu_tree: File 0, Set 1, Preload 2, Playlist 3, Keystone 4,
// Capture 5. Moving or adding a menu before it means changing this number too.
int capture_menu_index() { return 5; }

const t_menu_entry* find_menu_entry(int id) {
  for (const t_menu& menu : menu_tree()) {
    if (const t_menu_entry* found = find_in(menu.entries, id)) return found;
  }
  return nullptr;
}

// Only the rule "locked" counts here: Load gives true, while Exit with its rule "inside", Reload
// shaders and an unknown id give false.
bool command_is_locked(int id) {
  // Recent files are not entries of the tree, so a lookup would miss them and report them as
  // unlocked; their range, both ends included, is therefore tested first.
  if (id >= id_recent_first && id <= id_recent_last) return true;
  const t_menu_entry* entry = find_menu_entry(id);
  return entry != nullptr && entry->lock == tav_lock_rule::locked;
}
