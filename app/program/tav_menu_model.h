#pragma once
// The main window's menus as data: titles, entries, identifiers, kinds,
// initial check and enable states, and which commands pass the password
// lock first. The wx menu bar is built from this table, and the command
// dispatch consults it, so the two can never disagree.
#include <string>
#include <vector>

enum class tav_menu_kind { normal, check, separator, submenu };

// Whether a command passes the password lock before it acts.
enum class tav_lock_rule { none, locked, inside };

// Menu identifiers of the commands.
enum tav_menu_id : int {
  id_reload_shaders = 6009,
  id_open_movie = 6010,
  id_save_set = 6011,
  id_save_set_as = 6012,
  id_save = 6013,
  id_save_as = 6014,
  id_load = 6015,
  id_load_set = 6016,
  id_clear_set = 6017,
  id_import_set = 6018,
  id_settings_shaders = 6019,
  id_about = 6020,
  id_settings_io = 6021,
  id_settings_stability = 6022,
  id_settings_filecache = 6023,
  id_js_console = 6024,
  id_log_window = 6025,
  id_settings_media = 6026,
  id_settings_windows = 6027,
  id_save_keystone = 6028,
  id_save_keystone_as = 6029,
  id_load_keystone = 6030,
  id_undo = 6031,
  id_redo = 6032,
  id_copy = 6033,
  id_paste = 6034,
  id_record_fixed_frames = 6035,
  id_record_before_keystone = 6036,
  id_make_screenshot = 6037,
  id_load_preload = 6038,
  id_clear_preload = 6039,
  id_import_clips = 6040,
  id_save_preload = 6041,
  id_save_preload_as = 6042,
  id_load_playlist = 6043,
  id_save_playlist = 6044,
  id_save_playlist_as = 6045,
  id_insert_playlist = 6046,
  id_clear_playlist = 6047,
  id_playlist_wizard = 6048,
  id_define_time_warp = 6049,
  id_run_time_warp = 6050,
  id_stop_time_warp = 6051,
  id_only_warps = 6052,
  id_load_showfile = 6053,
  id_edit_showfile = 6054,
  id_create_showfile = 6055,
  id_go_kiosk = 6056,
  id_check_update = 6058,
  id_exit = 5006,          // the toolkit's exit identifier
  id_recent_first = 5051,  // the toolkit's file-history identifiers
  id_recent_last = 5059,
};

struct t_menu_entry {
  tav_menu_kind kind = tav_menu_kind::normal;
  int id = 0;
  std::string label;  // shortcut after a tab
  std::string help;
  tav_lock_rule lock = tav_lock_rule::none;
  bool checked = false;  // initial state of a check entry
  bool enabled = true;
  std::vector<t_menu_entry> children;  // a submenu's entries
  bool recent_files = false;           // the submenu the file history fills
};

struct t_menu {
  std::string title;
  std::vector<t_menu_entry> entries;
};

// The seven menus, in menu-bar order.
const std::vector<t_menu>& menu_tree();

// The entry with that identifier (submenus searched), or null.
const t_menu_entry* find_menu_entry(int id);

// Whether the command passes the password lock before it acts. The
// recent-file range counts as locked.
bool command_is_locked(int id);

// Index in menu_tree() of the capture menu (kept by the application).
int capture_menu_index();
