#include <app/program/tav_app.h>

#include <app/program/tav_droptarget.h>

#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_glcanvas.h>
#include <app/program/tav_protocol.h>
#include <app/program/tav_slaveframe.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_logwindow.h>
#include <app/tav_singleton.h>
#include <app/tav_startupguard.h>
#include <app/tav_sysutils.h>
#include <app/tav_sysutils_gui.h>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/fs_zip.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/splash.h>
#include <wx/timer.h>
#include <wx/utils.h>

// After the toolkit: FreeImage defines Windows type names the toolkit tests for.
#include <FreeImage.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

void install_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Waits until GTK has mapped the window: a context can be made current only
// on a window that has its X window.
void wait_until_shown(wxWindow* window) {
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(active ? active : &loop);
  for (int i = 0; i < 500 && !window->IsShownOnScreen(); ++i) {
    while (wxEventLoopBase::GetActive()->Pending()) wxEventLoopBase::GetActive()->Dispatch();
    wxMilliSleep(10);
  }
}

constexpr const char* kOut = "/windows/out/";

}  // namespace

// Polls the stop flag the signal handler sets and ends the program through
// the main window's orderly shutdown.
class tav_signal_watch : public wxTimer {
  static bool end_one_modal_dialog() {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = wxDynamicCast(window, wxDialog);
      if (dialog && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
        return true;
      }
    }
    return false;
  }

public:
  void Notify() override {
    // The start-up dispatches events while it waits for the main window to
    // be mapped; a shutdown then would pull the windows away under it. The
    // request waits until the start is complete.
    if (!stop_requested || starting_up.load()) return;
    // A modal dialog's loop runs on top of the main window: end it first
    // and shut down at the next poll, once nothing modal is left.
    if (end_one_modal_dialog()) return;
    stop_requested = 0;
    if (tavApp* app = tav_app()) app->request_orderly_shutdown();
  }
};

tavApp& wxGetApp() { return *static_cast<tavApp*>(wxApp::GetInstance()); }

tavApp* tav_app() { return dynamic_cast<tavApp*>(wxApp::GetInstance()); }

wxAppConsole* tav_app_factory() {
  wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "tavoscope");
  return new tavApp();
}

int tav_run_program(int argc, char** argv) {
  // Debian's GLEW is built for GLX: the toolkit must talk to X, also on a
  // Wayland desktop and whatever backend the session asks for.
  setenv("GDK_BACKEND", "x11", 1);
  wxApp::SetInitializerFunction(tav_app_factory);
  const int status = wxEntry(argc, argv);
  // Settings that were not saved are lost: a script or service manager
  // that started the program must be able to see it.
  if (status == 0 && configuration_unsaved.load()) return 1;
  return status;
}

tavApp::tavApp() = default;

tavApp::~tavApp() { delete signal_watch_; }

void tavApp::MacOpenFile(const wxString& file_name) { mac_open_file = file_name.utf8_string(); }

void tavApp::protocol_line(const char* text) const { startup_protocol_line(text); }

void tavApp::init_locale() {
  wxLocale::AddCatalogLookupPathPrefix(".");
  wxLocale::AddCatalogLookupPathPrefix(wxGetCwd());
  delete locale;
  locale = new wxLocale(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
  catalog_loaded = locale->AddCatalog("internat");
  if (!catalog_loaded) {
    delete locale;
    locale = new wxLocale(wxLANGUAGE_ENGLISH, wxLOCALE_LOAD_DEFAULT);
  }
  std::setlocale(LC_NUMERIC, "POSIX");
}

bool tavApp::OnInit() {
  // The desktop hands the file a user opened the program with over as the
  // first argument.
  if (argc > 1) mac_open_file = argv[1].utf8_string();
  starting_up.store(true);
  locale = nullptr;
  log_window = nullptr;
  // The desktops this runs on have no application menu: the about entry
  // stays in "&Settings".
  install_stop_signals();
  signal_watch_ = new tav_signal_watch();
  signal_watch_->Start(50);

  Singleton<tav_config>::acquire();
  bool ok = false;
  try {
    ok = run_protocol();
  } catch (const std::exception& error) {
    // Outside the guarded range of the protocol: end with a word on why.
    std::fprintf(stderr, "tavoscope: start-up failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "tavoscope: start-up failed\n");
  }
  Singleton<tav_config>::release();
  return ok;
}

bool tavApp::run_protocol() {
  tav_singleton_hold<tav_config> config;
  show_protocol_ = config->get_bool("/stability/", "show_message_during_startup", false);
  set_protocol_enabled(show_protocol_);
  config->set_int("/stability/", "lasterrcount", 0);
  config->set_int("/stability/", "allerrcount", 0);
  config->set_string("/stability/", "lasterror", "noerror");

  protocol_line("set locale");
  init_locale();
  protocol_line("splash");
  splash_ = show_splash();
  protocol_line("set_crash_handlers");
  protocol_line("init freeimage");
  FreeImage_Initialise(FALSE);
  protocol_line("add handlers to wxfs");
  wxFileSystem::AddHandler(new wxZipFSHandler);
  wxFileSystem::AddHandler(new wxInternetFSHandler);
  canvas_width = 0;
  canvas_height = 0;
  set_keyboard_navigation(true);

  start_windows();
  create_output_window();

  main_frame->SetEvtHandlerEnabled(false);
  main_frame->main_canvas->SetEvtHandlerEnabled(false);
  main_frame->Show(true);
  if (splash_) splash_->SetFocus();
  bool context_current = false;
  try {
    wait_until_shown(main_frame->main_canvas);
    gl_make_main_context_current();
    context_current = true;
    const std::string missing = main_frame->main_canvas->check_gl_extensions();
    protocol_line("check ext.");
    if (!missing.empty()) {
      if (splash_) splash_->Hide();
      const std::string text = "\n\nThere are OpenGL extensions missing on your system\n" + missing +
                               "Get support at the Tavoscope forum\n";
      report_error(text.c_str());
    }
    if (splash_) {
      wxMilliSleep(5000);
      // The splash may have closed itself (a click) while we waited.
      if (wxTopLevelWindows.Find(splash_)) splash_->Close(true);
      splash_ = nullptr;
    }
    protocol_line("destroy splash");
    main_frame->main_canvas->init_engine();
    protocol_line("init gl");
    main_frame->SetEvtHandlerEnabled(true);
    main_frame->main_canvas->SetEvtHandlerEnabled(true);
    gl_release_main_context();
    context_current = false;
  } catch (...) {
    if (context_current) gl_release_main_context();
    return false;
  }
  finish_start();
  return true;
}

void tavApp::start_windows() {
  protocol_line("create main frame");
  wxPoint position;
  wxSize size;
  tavFrame::initial_placement(&position, &size);
  size.SetWidth(size.GetWidth() - 1);
  main_frame =
      new tavFrame(nullptr, branded_title(), position, size, wxDEFAULT_FRAME_STYLE & ~wxMINIMIZE_BOX);
  SetTopWindow(main_frame);

  protocol_line("set menu, accelerators, droptarget");
  main_frame->SetMenuBar(build_menu_bar(main_frame->recent_files, &capture_menu));

  protocol_line("create log window");
  wxLog::SetLogLevel(wxLOG_Status);
  // Errors reach the operator in a box; everything is kept in the log window.
  delete install_log_target(new tav_gui_log_target());
  log_window = new tav_logwindow(main_frame);

  if (previous_run_crashed) {
    // The crash marker of the previous run was still there.
    std::fprintf(stderr, "tavoscope: the previous run did not end normally\n");
    log_message("The previous run did not end normally");
  }
  // Said on standard error when they happened, before the log existed.
  const std::string marker_problem = crash_marker_problem();
  if (!marker_problem.empty()) log_message("%s", marker_problem.c_str());
  const std::string damaged = tav_config::damaged_file_notice();
  if (!damaged.empty()) log_message("%s", damaged.c_str());

  protocol_line("create main gl");
  main_frame->main_canvas = new tavGLCanvas(main_frame, tav_canvas_attributes(), wxID_ANY, wxDefaultPosition,
                                            wxDefaultSize, wxBORDER_NONE, "mainCanvas");
  main_frame->SetDropTarget(new tav_droptarget());
  main_frame->main_canvas->SetDropTarget(new tav_droptarget());
}

void tavApp::create_output_window() {
  tav_singleton_hold<tav_config> config;
  const bool undecorated = config->get_bool(kOut, "removedecoration", false);
  const long style = undecorated ? wxBORDER_NONE : (wxCAPTION | wxMINIMIZE_BOX | wxCLIP_CHILDREN);
  output_frame =
      new tavSlaveframe(main_frame, _("Tavoscope Output Window"), wxPoint(0, 0), wxSize(10, 10), style);
  protocol_line("create second frame");
  output_frame->canvas =
      new tavGLSlaveCanvas(output_frame, tav_canvas_attributes(), main_frame->main_canvas->context(),
                           wxPoint(0, 0), wxSize(10, 10), wxBORDER_NONE, "slaveCanvas");
  protocol_line("create second gl canvas");

  wxImage image(32, 32);
  image.SetRGB(wxRect(0, 0, 32, 32), 0, 0, 0);
  image.SetMaskColour(0, 0, 0);
  if (config->get_bool(kOut, "hideorusetinyoutwincursor", true)) {
    image.SetRGB(0, 0, 255, 255, 255);
    image.SetRGB(0, 1, 10, 10, 10);
  }
  output_frame->SetCursor(wxCursor(image));
  protocol_line("set cursor");
}

void tavApp::finish_start() {
  tav_singleton_hold<tav_config> config;
  main_frame->restore_placement();
  main_frame->main_canvas->apply_size();
  if (output_frame) output_frame->Show(config->get_bool(kOut, "showoutwin", true));
  main_frame->SetFocus();

  if (config->get_bool("/windows/misc/", "kiosk_mode", false)) {
    const int x = config->get_int("/windows/main/", "posX", 100);
    const int y = config->get_int("/windows/main/", "posY", 100);
    warp_mouse_pointer(x, y);
    set_screensaver_enabled(false);
    if (output_frame) output_frame->SetFocus();
  }
  warn_monitor_framerate_mismatch();
  starting_up.store(false);

  if (output_frame) {
    output_frame->SetClientSize(config->get_int(kOut, "sizeX", 320), config->get_int(kOut, "sizeY", 240));
    output_frame->Move(config->get_int(kOut, "posX", 50), config->get_int(kOut, "posY", 50));
  }
  if (load_show_file) load_show_file(mac_open_file);
  schedule_test_drop_from_environment();
  const std::string command = config->get_string("/windows/misc/", "default_start_io_command", "");
  if (!command.empty() && simulate_io_events) simulate_io_events(command);
  if (raise_start_event) raise_start_event();
}

int tavApp::OnExit() {
  while (Pending()) {
    Dispatch();
    wxMilliSleep(1);
  }
  FreeImage_DeInitialise();
  delete locale;
  locale = nullptr;
  return 0;
}

void tavApp::get_output_size(int* width, int* height) {
  if (output_frame && output_frame->IsShown() && !output_frame->IsIconized()) {
    output_frame->GetClientSize(width, height);
    return;
  }
  tav_singleton_hold<tav_config> config;
  *width = config->get_int(kOut, "sizeX", 320);
  *height = config->get_int(kOut, "sizeY", 240);
}

void tavApp::get_render_size(int* width, int* height) {
  bool different = false;
  {
    tav_singleton_hold<tav_config> config;
    different = config->get_bool(kOut, "use_different_rendersize", false);
    if (different) {
      *width = config->get_int(kOut, "rendersizeX", 320);
      *height = config->get_int(kOut, "rendersizeY", 240);
    }
  }
  if (!different) get_output_size(width, height);
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
}

void tavApp::show_output_window(bool show) {
  if (output_frame && output_frame->IsShown() != show) output_frame->Show(show);
}

void tavApp::log_to_window(const wxString& line) {
  if (log_window) log_window->add_leveled_line(line);
}

bool tavApp::record_realtime() const { return capture_menu == nullptr || !capture_menu->IsChecked(6035); }

bool tavApp::record_before_keystone() const {
  return capture_menu != nullptr && capture_menu->IsChecked(6036);
}

void tavApp::request_orderly_shutdown() {
  if (main_frame == nullptr || shutting_down.load()) return;
  main_frame->on_close(false);
}
