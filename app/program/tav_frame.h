#pragma once
// The main window: the main canvas under the menu bar, the menu commands,
// the window placement and the shutdown sequence.
#include <app/program/tav_showfile_loader.h>

#include <wx/docview.h>
#include <wx/frame.h>

class tavGLCanvas;
class tav_dialogshowfile;
class wxMenuBar;

class tavFrame : public wxFrame {
public:
  tavFrame(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& size, long style);
  ~tavFrame() override;

  static void initial_placement(wxPoint* position, wxSize* size);
  void restore_placement();
  void SetFocus() override;

  // The shutdown sequence. With `interactive` false (a signal) it asks
  // neither the confirmation question nor the password.
  void on_close(bool interactive = true);

  // Runs the command of a menu identifier as its menu entry does.
  void run_command(int id);

  void add_recent_file(const wxString& path);

  // Show files (tav_show_commands.cpp). load_showfile takes a show file, a
  // set file or a packed show file; an empty path from the operator means
  // the configured default show file. False when nothing or not all of it
  // was loaded (each failure is reported).
  bool load_showfile(const std::string& path, tav_load_origin origin = tav_load_origin::user);
  // Writes the dialog's seven paths; false (reported) when it cannot.
  bool save_showfile(const tav_dialogshowfile& dialog, const std::string& path);
  // The show-file and recent-file commands; false for other ids.
  bool run_show_command(int id);

  tavGLCanvas* main_canvas = nullptr;
  wxFileHistory recent_files;

private:
  void on_activate(wxActivateEvent& event);
  void on_close_event(wxCloseEvent& event);
  void on_erase_background(wxEraseEvent& event);
  void on_menu(wxCommandEvent& event);
  void on_move(wxMoveEvent& event);

  void copy_widget();
  void paste_widget();
  void show_log_window();
  void store_placement();

  bool closing_ = false;

  wxDECLARE_EVENT_TABLE();
};

// Builds the menu bar from the menu table; the capture menu is handed back.
wxMenuBar* build_menu_bar(wxFileHistory& recent_files, wxMenu** capture_menu);
