#pragma once
// The encoder's one window: the task list as a grid of controls, Run and
// Pause, the File menu, and the status bar that shows the encoding thread's
// progress. Owns the task list and the encoding thread.
#include <standalone_encoder/tavse_events.h>
#include <standalone_encoder/tavse_task.h>
#include <wx/dnd.h>
#include <wx/frame.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class tavse_compressthread;
class wxCheckBox;
class wxChoice;
class wxMenuItem;
class wxScrolledWindow;
class wxStaticText;
class wxTextCtrl;
class wxThreadEvent;

struct tavse_videoinfo {
  int width = 0;
  int height = 0;
  int frame_count = 0;
  int frame_duration_ms = 0;
};

enum : int {
  id_open_video = 7003,
  id_set_cache_path = 7004,
  id_show_errors = 7005,
  id_quit = 7006,
  id_run = 7011,
  id_pause = 7013,
  id_list_changed = 13000,
};

class tavse_frame : public wxFrame {
public:
  // settings_name: the per-user settings file ("tav_standaloneencoder").
  explicit tavse_frame(const std::string& settings_name = "tav_standaloneencoder");
  ~tavse_frame() override;

  wxScrolledWindow* task_panel() const { return panel_; }
  tavse_tasklist& tasks() { return tasks_; }
  tavse_compressthread& thread() { return *thread_; }

  // Adds one task per path: probed (Open, command line) or not (drop).
  void add_tasks(const std::vector<std::string>& paths, bool probe);
  void refresh_list();
  void read_task_grid(bool with_states);
  void fill_task_grid();
  int64_t get_video_info(const compressiontask& task);
  void probe_video(compressiontask& task);

  void run();
  void pause();
  std::string status_field(int field) const;
  std::string cache_path() const { return tasks_.cache_path(); }
  bool show_errors() const;
  void set_show_errors(bool show);

  // The controls of one task row, for tests and the grid read-back.
  struct t_row {
    uint64_t id = 0;
    int built_state = 0;
    wxTextCtrl* name = nullptr;
    wxCheckBox* overwrite = nullptr;
    wxChoice* fps = nullptr;
    wxChoice* quality = nullptr;
    wxStaticText* estimated = nullptr;
    wxStaticText* remaining = nullptr;
    wxChoice* status = nullptr;
  };
  const std::vector<t_row>& rows() const { return rows_; }

private:
  class t_events;

  void build_menu();
  void fill_time_cells(wxWindow* panel, compressiontask task);
  void on_open(wxCommandEvent& event);
  void on_set_cache_path(wxCommandEvent& event);
  void on_show_errors(wxCommandEvent& event);
  void on_quit(wxCommandEvent& event);
  void on_run(wxCommandEvent& event);
  void on_pause(wxCommandEvent& event);
  void on_control(wxCommandEvent& event);
  void on_list_changed(wxThreadEvent& event);
  void on_status_text(wxThreadEvent& event);
  void on_remaining_time(wxThreadEvent& event);
  void on_error(wxThreadEvent& event);
  void on_queue_empty(wxThreadEvent& event);
  void log_state_changes();
  void message(const std::string& text);

  std::string settings_name_;
  wxScrolledWindow* panel_ = nullptr;
  wxMenuItem* show_errors_ = nullptr;
  std::vector<t_row> rows_;
  tavse_tasklist tasks_;
  std::map<std::string, tavse_videoinfo> video_info_;
  std::map<uint64_t, int> logged_states_;
  std::unique_ptr<t_events> events_;
  std::unique_ptr<tavse_compressthread> thread_;
};

// Files dropped on the task panel become tasks, without the size probe.
class tavse_droptarget : public wxFileDropTarget {
public:
  explicit tavse_droptarget(tavse_frame* frame) : frame_(frame) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

private:
  tavse_frame* frame_;
};
