/*
 * Takes the main window from its placement through its menu commands to shutdown. Menu events pass
 * through on_menu, which filters the identifiers, to run_command, which handles some itself and
 * offers the rest to run_document_command and then run_show_command. Placement and recent files
 * live in the configuration: the constructor and restore_placement read them, add_recent_file and
 * store_placement write them. The close event and the exit entry both lead to on_close, which
 * asks, saves the placement, detaches the canvas, stops the engine and then destroys the windows.
 */
#include <app/program/tav_frame.h>
#include <compositing/tav_render.h>

#include <app/program/tav_app.h>
#include <app/program/tav_document_commands.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_glcanvas.h>
#include <app/program/tav_menu_model.h>
#include <app/program/tav_password_protector.h>
#include <app/program/tav_set_startup.h>
#include <app/program/tav_slaveframe.h>
#include <app/tav_config.h>
#include <app/tav_logwindow.h>
#include <app/tav_messagebox.h>
#include <app/tav_singleton.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr const char* kMain = "/windows/main/";
constexpr const char* kRecentSection = "/filesaving/lastfile/";
constexpr int kRecentCount = 9;

std::string recent_key(int index) { return "mru_showfile" + std::to_string(index); }

// Keeps idle events flowing to the main window while the main thread tears
// the engine down, so the window stays responsive to the desktop.
class msgsender {
public:
  msgsender() : thread_([this] { entry(); }) {}
  ~msgsender() {
    stop_.store(true);
    thread_.join();
  }

private:
  void entry() {
    while (!stop_.load()) {
      tavApp* app = tav_app();
      // wxQueueEvent may be called from a thread other than the main one and takes ownership of
      // the event, so nothing is deleted here.
      if (app && app->main_frame) wxQueueEvent(app->main_frame, new wxIdleEvent());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Declared before thread_ because members are built in declaration order: the flag must be
  // initialised before the thread starts reading it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

wxBEGIN_EVENT_TABLE(tavFrame, wxFrame)
  EVT_ACTIVATE(tavFrame::on_activate)
  EVT_CLOSE(tavFrame::on_close_event)
  EVT_ERASE_BACKGROUND(tavFrame::on_erase_background)
  EVT_MENU(wxID_ANY, tavFrame::on_menu)
  EVT_MOVE(tavFrame::on_move)
wxEND_EVENT_TABLE()

tavFrame::tavFrame(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& size,
                   long style)
    : wxFrame(parent, wxID_ANY, title, position, size, style, "frame"),
      recent_files(kRecentCount, wxID_FILE1) {
  tav_singleton_hold<tav_config> config;
  // Runs from the oldest slot to the newest. AddFileToHistory puts each path at the top, so slot
  // 0, added last, ends up first in the menu.
  for (int index = kRecentCount - 1; index >= 0; --index) {
    const std::string file = config->get_string(kRecentSection, recent_key(index), "");
    if (!file.empty()) recent_files.AddFileToHistory(wxString::FromUTF8(file));
  }
}

tavFrame::~tavFrame() { main_canvas = nullptr; }

void tavFrame::initial_placement(wxPoint* position, wxSize* size) {
  tav_singleton_hold<tav_config> config;
  // True selects the posX group of keys, false the lastposX group that store_placement writes at
  // shutdown.
  const bool specified = config->get_bool(kMain, "rememberorspecify", true);
  const char* x = specified ? "posX" : "lastposX";
  const char* y = specified ? "posY" : "lastposY";
  const char* w = specified ? "sizeX" : "lastsizeX";
  const char* h = specified ? "sizeY" : "lastsizeY";
  *position = wxPoint(config->get_int(kMain, x, 100), config->get_int(kMain, y, 100));
  *size = wxSize(config->get_int(kMain, w, 1024), config->get_int(kMain, h, 650));
}

void tavFrame::restore_placement() {
  tav_singleton_hold<tav_config> config;
  if (!config->get_bool(kMain, "rememberorspecify", true)) {
    // The last values come from GetPosition and GetSize, which include the window borders, so
    // SetSize takes them back. The size below is a client size, without borders; mixing the two
    // would change the window's size at each start.
    SetSize(config->get_int(kMain, "lastposX", 100), config->get_int(kMain, "lastposY", 100),
            config->get_int(kMain, "lastsizeX", 1024), config->get_int(kMain, "lastsizeY", 650), wxSIZE_AUTO);
    return;
  }
  SetClientSize(config->get_int(kMain, "sizeX", 1024), config->get_int(kMain, "sizeY", 650));
  Move(config->get_int(kMain, "posX", 100), config->get_int(kMain, "posY", 100));
}

void tavFrame::SetFocus() {
  if (main_canvas) main_canvas->SetFocus();
}

void tavFrame::add_recent_file(const wxString& path) {
  if (path.empty()) return;
  recent_files.AddFileToHistory(path);
  tav_singleton_hold<tav_config> config;
  // Rewrites all nine slots, the unused ones with an empty string, so that no old path stays
  // behind for the constructor to load. With three files in the history, slots 3 to 8 become
  // empty.
  for (int index = 0; index < kRecentCount; ++index) {
    const wxString file =
        index < static_cast<int>(recent_files.GetCount()) ? recent_files.GetHistoryFile(index) : wxString();
    config->set_string(kRecentSection, recent_key(index), file.utf8_string());
  }
}

void tavFrame::on_activate(wxActivateEvent& event) { event.Skip(); }

void tavFrame::on_close_event(wxCloseEvent&) {
  try {
    on_close(true);
  } catch (...) {
  }
}

// Handling the event without Skip keeps wxWidgets from erasing the background before each paint,
// which would show as flicker.
void tavFrame::on_erase_background(wxEraseEvent&) {}

void tavFrame::on_move(wxMoveEvent& event) {
  event.Skip();
  // Moves made while starting up or shutting down are left alone, and holding Ctrl lets the
  // operator move a locked window.
  if (starting_up.load() || shutting_down.load() || wxGetKeyState(WXK_CONTROL)) return;
  tav_singleton_hold<tav_config> config;
  if (!config->get_bool(kMain, "lock_window", false)) return;
  SetClientSize(config->get_int(kMain, "sizeX", 1024), config->get_int(kMain, "sizeY", 650));
  Move(config->get_int(kMain, "posX", 100), config->get_int(kMain, "posY", 100));
}

void tavFrame::on_menu(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id == id_exit) {
    try {
      on_close(true);
    } catch (...) {
    }
    return;
  }
  // An identifier without a menu entry is passed on to other handlers, unless it lies in the
  // recent-file range, which is accepted as it is.
  if (find_menu_entry(id) == nullptr && (id < id_recent_first || id > id_recent_last)) {
    event.Skip();
    return;
  }
  run_command(id);
}

void tavFrame::run_command(int id) {
  run_guarded_command(id, [this, id] {
    switch (id) {
      case id_copy: copy_widget(); break;
      case id_paste: paste_widget(); break;
      case id_log_window: show_log_window(); break;
      case id_reload_shaders: reload_shaders(); break;
      case id_make_screenshot:
        if (engine_render) engine_render->request_screenshot(std::string());
        break;
      case id_settings_stability:
        // The stability dialog's "Set password" button; until that dialog
        // exists the command sets the password directly.
        tav_password_protector::set_password();
        break;
      case id_load_set:
      case id_save_set:
      case id_save_set_as:
      case id_clear_set:
      case id_import_set: run_set_command(id); break;
      // The documents, devices and dialogs of the other subsystems plug in
      // here: the playlist entries, the settings dialogs, the time warp,
      // the script console, the about box and the update check. The
      // editor's documents, media, keystone, kiosk mode and undo are
      // run_document_command's; the show files and recent files
      // run_show_command's.
      default:
        // The order matters: run_show_command sees an identifier only when run_document_command
        // has returned false for it.
        if (!run_document_command(*this, id)) run_show_command(id);
        break;
    }
  });
}

// Copy remembers the widget pressed last as the drag source; paste drops it
// on the widget pressed last since, as a drag with the mouse would.
void tavFrame::copy_widget() {
  if (!tav_widgetregistry::exists()) return;
  tav_widgetregistry::set_drag_source(tav_widgetregistry::last_pressed_widget());
}

void tavFrame::paste_widget() {
  if (!tav_widgetregistry::exists()) return;
  if (tav_wptr<tav_widget> pressed = tav_widgetregistry::last_pressed_widget()) pressed->accept_drop();
}

void tavFrame::show_log_window() {
  tavApp* app = tav_app();
  if (app && app->log_window) app->log_window->Show(true);
}

void tavFrame::store_placement() {
  tav_singleton_hold<tav_config> config;
  const wxPoint position = GetPosition();
  const wxSize size = GetSize();
  config->set_int(kMain, "lastposX", position.x);
  config->set_int(kMain, "lastposY", position.y);
  config->set_int(kMain, "lastsizeX", size.GetWidth());
  config->set_int(kMain, "lastsizeY", size.GetHeight());
}

void tavFrame::on_close(bool interactive) {
  // Shutdown can be requested again while the engine is stopping; the second call must not tear
  // down the canvas twice.
  if (closing_) return;
  if (interactive) {
    bool kiosk = false;
    {
      // The inner scope ends the hold on the configuration before the message box starts waiting
      // for an answer.
      tav_singleton_hold<tav_config> config;
      kiosk = config->get_bool("/windows/misc/", "kiosk_mode", false);
    }
    // Kiosk mode drops the question but not the lock gate below, which every interactive close has
    // to pass.
    if (!kiosk) {
      const int answer = tav_message_box(_("Do you want to shut down ") + "?", _("Shutdown"),
                                         wxYES_NO | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP, this);
      if (answer != wxID_YES) return;
    }
    if (!lock_gate().pass()) return;
  }
  // Saved before Iconize below, since a minimised window may no longer report its normal position
  // and size.
  store_placement();
  if (main_canvas == nullptr) return;

  closing_ = true;
  // Set before the window is minimised, so that on_move ignores any move this causes.
  shutting_down.store(true);
  SetDropTarget(nullptr);
  main_canvas->SetDropTarget(nullptr);
  // The local pointer keeps the canvas for the last steps, while the cleared member makes SetFocus
  // do nothing during the teardown.
  tavGLCanvas* canvas = main_canvas;
  main_canvas = nullptr;
  if (tavApp* app = tav_app()) {
    if (app->output_frame) {
      app->output_frame->Enable(false);
      app->output_frame->Hide();
      app->output_frame->Destroy();
      app->output_frame = nullptr;
    }
  }
  Iconize(true);
  {
    // Lives exactly as long as shutdown_engine runs. Its destructor joins the thread before
    // Destroy is called, so the thread queues no event to a frame that is already going away.
    msgsender keep_responsive;
    canvas->shutdown_engine();
  }
  canvas->Destroy();
  // For a frame, wxWidgets defers the deletion until pending events are handled, so this method
  // can still return normally.
  Destroy();
}
