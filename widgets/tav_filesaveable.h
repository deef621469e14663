#pragma once
// Base of every document the operator saves to or loads from a file through
// a file dialog (shows, sets, preload banks, playlists, keystone files, IO
// mappings, fixtures, the "open media" dialog). It owns the dialog protocol
// and remembers, per document kind (the key), the last file across runs;
// the derived class only writes and reads its format.
//
// Configuration, per key:
//   "/filesaving/lastfile/<key>/" "lastfilename", "lastdirname"
//   "filedialogproperties" "<key>posx", "<key>posy" (default 10)
#include <string>
#include <vector>

class tav_filesaveable {
public:
  tav_filesaveable(const std::string& key, const std::string& wildcard, const std::string& title,
                   bool allow_multiple);
  // Writes the current file's name and folder to the configuration, always.
  virtual ~tav_filesaveable();
  tav_filesaveable(const tav_filesaveable&) = delete;
  tav_filesaveable& operator=(const tav_filesaveable&) = delete;

  // The document operations. Every document writes and reads its own
  // format: the base's save_file and load_file report an error and fail.
  // load_files, called after load_file with every chosen path, is for
  // documents that take several files; the base accepts them.
  virtual bool save_file(const std::string& path);
  virtual bool load_file(const std::string& path);
  virtual bool load_files(const std::vector<std::string>& paths);

  // Shows the open or save dialog; true when the operator confirmed it.
  bool run_file_dialog(bool open, bool overwrite_prompt);
  // Saves to the current file, asking only on first use or when its folder
  // has gone.
  bool save(bool overwrite_prompt);
  bool save_as();
  // Appends the wildcard's extension when the path lacks it (changing the
  // caller's string); current file and needs-dialog stay.
  bool save_to_path(std::string& path);
  // Asks instead when the path's folder does not exist.
  bool load_from_path(const std::string& path);
  bool load_with_dialog(bool choose_only);

  // Current file as folder (with trailing separator) + name with extension.
  std::string current_path() const { return current_folder_ + current_name_; }
  const std::string& current_folder() const { return current_folder_; }
  const std::string& current_name() const { return current_name_; }
  void set_current_path(const std::string& path);
  const std::vector<std::string>& chosen_paths() const { return chosen_paths_; }
  bool needs_dialog() const { return needs_dialog_; }
  const std::string& key() const { return key_; }
  const std::string& wildcard() const { return wildcard_; }
  const std::string& title() const { return title_; }

  // Screen position at which the next dialog of this kind is asked for:
  // the stored one, pulled back to 100 pixels inside the display.
  void dialog_position(int& x, int& y) const;

  // The display size used to pull dialogs back on screen. Tests replace it;
  // the default asks the window system (no limit without a GUI).
  using display_size_fn = void (*)(int& width, int& height);
  static void set_display_size_source(display_size_fn source);

private:
  std::string section() const;
  bool load_current(const std::string& previous);

  std::string title_;
  std::string wildcard_;
  std::string key_;
  std::string current_folder_;
  std::string current_name_;
  bool allow_multiple_;
  std::vector<std::string> chosen_paths_;
  bool needs_dialog_ = true;
};
