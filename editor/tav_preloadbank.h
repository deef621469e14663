#pragma once
// The preload bank: a scrollable grid of numbered places, each holding one
// preload clip, and the document that writes and reads the preload file
// ("*.tavpreload").
//
// Loading is deferred: a preload file or a media import only records one
// pending load per place, and the bank works them off one per drawn frame
// at the start of its own drawing. A file is read and checked whole before
// anything changes: a file that cannot be read or is no preload file is
// refused with a report and every place keeps what it holds.
//
// The editor owns one bank, builds its places, draws it while its Preload
// tab is shown and calls shutdown() before destroying it; until then the
// program draws it as a top-level widget of its own. Main thread only.
#include <widgets/tav_button.h>
#include <widgets/tav_filesaveable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class tav_scrollbar;
class tav_preloadspacebase;
class tav_preloadclip;
class TiXmlElement;

// One preload file read and checked, not yet applied.
struct t_preload_file_contents {
  bool has_version = false;
  int version = 0;
  // Place index (0-based) -> the "clipdescription" element; a later
  // description of the same place replaces an earlier one.
  std::map<int, std::shared_ptr<TiXmlElement>> descriptions;
  // Descriptions left out: a place outside the bank, or a "place" that is
  // missing or no whole number.
  int skipped_out_of_range = 0;
  std::vector<std::string> rejected_places;
};

class tav_preloadbank : public tav_widget, public tav_filesaveable {
public:
  static constexpr int bank_type_id = 42;
  static constexpr int written_version = 2610;
  static constexpr const char* root_name = "tavoscope_preload_file";

  // One pending load: a media file to open (import), or, with an empty
  // file name, a copied "clipdescription" element.
  struct t_loaditem {
    std::string file_name;
    std::shared_ptr<TiXmlElement> element;
  };

  // What the bank needs of the editor and the program; unset entries do
  // nothing (or answer as noted).
  struct t_hooks {
    // Switches the editor to its Preload tab.
    std::function<void()> show_preload_tab;
    // The frame clock in ms, the id offset of loads. Unset: the GL clock.
    std::function<int64_t()> frame_clock_ms;
  };
  static t_hooks& hooks();

  tav_preloadbank();
  ~tav_preloadbank() override;

  int type_id() override { return bank_type_id; }
  void handle_event(const t_widget_mouse_event&) override {}
  void command(t_widget_command) override {}
  // Works off one pending load, then draws the grid.
  void render() override;

  // ---- document ----
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;

  // Reads and checks a preload file for a bank of `places` places; false
  // with the reason in `error` when it cannot be read or is no preload file.
  static bool read_preload_file(const std::string& path, int places, t_preload_file_contents& out,
                                std::string& error);
  // The file as save_file writes it.
  bool write_preload_file(const std::string& path);

  // ---- places ----
  void build_places(int rows, int cols);
  void clear_all_places();
  void open_media_files();
  // Applies the first pending load; false when there was none.
  bool apply_next_pending_load();
  void shutdown();

  size_t place_count() const { return places.size(); }
  tav_preloadspacebase* place(size_t index) const;
  tav_preloadclip* preload_clip(size_t index) const;

  // The default preload file in the user data folder; the start-up loads
  // it and the shutdown saves into it while it is the current file.
  static std::string default_preload_path();
  // Loads the default preload file when it exists; false otherwise.
  bool load_default_file();

  const std::string& current_file() const { return current_file_; }
  const std::map<int, t_loaditem>& pending() const { return pending_loads; }

  int file_version = 0;
  // Whether the last save_file could not write its file (a failure it
  // leaves its caller to report; an exception it reports itself).
  bool last_save_failed = false;
  tav_wptr<tav_button> frame_button;
  tav_wptr<tav_scrollbar> scrollbar;
  int rows = 0;
  int cols = 0;
  // Ordered by number: the place at index i has the number i + 1.
  std::vector<tav_wptr<tav_preloadspacebase>> places;
  std::map<int, t_loaditem> pending_loads;

private:
  void draw_grid();
  void apply_description(int index, TiXmlElement* element);

  std::string current_file_;
};
