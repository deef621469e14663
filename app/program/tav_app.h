#pragma once
// The application object: runs the logged start-up protocol, holds the
// windows and offers the small services every subsystem reaches through
// wxGetApp().
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/event.h>

class tavFrame;
class tavSlaveframe;
class tav_logwindow;
class tav_signal_watch;
class wxLocale;
class wxMenu;
class wxSplashScreen;

class tavApp : public wxApp {
public:
  tavApp();
  ~tavApp() override;

  bool OnInit() override;
  int OnExit() override;
  // The desktop's open-document request (the first argument on Linux).
  void MacOpenFile(const wxString& file_name);

  void get_output_size(int* width, int* height);
  void get_render_size(int* width, int* height);
  void query_render_size(int* width, int* height) { get_render_size(width, height); }
  std::pair<double, double> output_scale() const { return {1.0, 1.0}; }
  void output_scale_a(double* scale) const { scale[0] = scale[1] = 1.0; }
  void output_scale_b(double* scale) const { scale[0] = scale[1] = 1.0; }
  void show_output_window(bool show);
  void log_to_window(const wxString& line);
  void init_locale();

  // Window title: product, edition, version, brand and the document name.
  wxString branded_title() const;
  void set_document_name(const std::string& name);
  // The title followed by a blank when saved, else by "*".
  void set_document_saved(bool saved);

  // Check states of the capture menu.
  bool record_realtime() const;
  bool record_before_keystone() const;

  // The file the desktop handed over (first argument), for the show file.
  void set_open_file(const std::string& name) { mac_open_file = name; }

  // Ends the program as Quit does but without the confirmation question
  // (SIGTERM, SIGINT).
  void request_orderly_shutdown();

  wxMenu* capture_menu = nullptr;
  std::string mac_open_file;
  wxKeyEvent last_key_event;
  tavFrame* main_frame = nullptr;
  tavSlaveframe* output_frame = nullptr;
  std::string document_name;
  wxLocale* locale = nullptr;
  bool catalog_loaded = false;
  tav_logwindow* log_window = nullptr;

private:
  bool run_protocol();
  void protocol_line(const char* text) const;
  void start_windows();
  void create_output_window();
  void finish_start();

  bool show_protocol_ = false;
  wxSplashScreen* splash_ = nullptr;
  tav_signal_watch* signal_watch_ = nullptr;
};

wxDECLARE_APP(tavApp);

// The application object when it is a tavApp (null in tests that run with a
// plain toolkit application).
tavApp* tav_app();

// Creates the application object for the toolkit's entry routine.
wxAppConsole* tav_app_factory();

// The program's entry: registers the factory and runs the toolkit.
int tav_run_program(int argc, char** argv);
