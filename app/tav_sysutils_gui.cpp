/*
 * Connects the application with the desktop and the toolkit: swap interval, splash window, dialog
 * positions, mouse pointer, refresh-rate warnings and dropped files. Choices come from tav_config,
 * which is held for the length of the reads. The mouse readers share one cached position:
 * get_mouse_position refreshes it when the canvas frame counter has moved on, and the OpenGL and
 * unit readers convert its result. Canvas size, frame and window arrive through canvas_source,
 * whose functions may be unset.
 */
#include <app/tav_sysutils_gui.h>

#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <app/tav_startupguard.h>
#include <app/tav_sysutils.h>
#include <app/tav_sysutils_x11.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/splash.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/vidmode.h>
#include <wx/window.h>

wxDEFINE_EVENT(file_drop_event_type, wxCommandEvent);

namespace {

struct mouse_cache {
  int x = 0;
  int y = 0;
  long long frame = 0;
};

mouse_cache& cached_mouse() {
  static mouse_cache cache;
  return cache;
}

// Gives 0 while no height function is installed, so callers that flip y then get the negated pixel
// value.
int canvas_height() {
  const t_canvas_source& source = canvas_source();
  return source.height ? source.height() : 0;
}

}  // namespace

// ---- Desktop settings ----------------------------------------------------

void set_screensaver_enabled(bool on) {
  // Like any desktop setting, a failure here is not reported: the show goes on.
  x11_hold_screensaver(!on);
}

void set_keyboard_navigation(bool) {}

// ---- Display and windows ---------------------------------------------------

bool set_vsync() {
  bool vsync = false;
  {
    // The inner block ends the hold on the configuration before the GLX call is made.
    tav_singleton_hold<tav_config> config;
    vsync = config->get_bool("/performance/", "vsync", false);
  }
  return x11_set_swap_interval(vsync ? 1 : 0);
}

wxSplashScreen* show_splash() {
  {
    tav_singleton_hold<tav_config> config;
    if (!config->get_bool("/windows/misc/", "showsplash", true)) return nullptr;
  }
  const wxString path = wxString::FromUTF8(resource_path("splash_KM-46.bmp").c_str());
  if (!wxFileExists(path)) return nullptr;
  wxBitmap bitmap;
  if (!bitmap.LoadFile(path, wxBITMAP_TYPE_BMP) || !bitmap.IsOk()) return nullptr;
  // After a crash the splash stays until start-up closes it, so the
  // operator sees that this start follows an unclean end.
  const long timeout_flag = previous_run_crashed ? wxSPLASH_NO_TIMEOUT : wxSPLASH_TIMEOUT;
  wxSplashScreen* splash =
      new wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | timeout_flag, 5000, nullptr, wxID_ANY,
                         wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
  // Handles pending events now, so the splash can paint before start-up work goes on; true keeps a
  // nested call from raising an assertion.
  if (wxTheApp) wxTheApp->Yield(true);
  return splash;
}

void load_dialog_position(const wxString& name, int* x, int* y) {
  wxWindow* main_frame = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (main_frame && wxGetKeyState(WXK_CONTROL)) {
    main_frame->GetPosition(x, y);
    return;
  }
  tav_singleton_hold<tav_config> config;
  // The name is joined without a separator: "about" reads from "/dialogabout/".
  const std::string section = "/dialog" + std::string(name.utf8_str()) + "/";
  *y = config->get_int(section, "posy", 50);
  *x = config->get_int(section, "posx", 50);
}

wxDialog* find_modal_dialog() {
  // Climbs from the focused control to the nearest top-level window. Stopping there matters
  // because a dialog can have a parent too, and going on would pass the dialog and end at its
  // frame.
  wxWindow* window = wxWindow::FindFocus();
  while (window && window->GetParent() && !window->IsTopLevel()) window = window->GetParent();
  wxDialog* dialog = window ? wxDynamicCast(window, wxDialog) : nullptr;
  return dialog && dialog->IsModal() ? dialog : nullptr;
}

void warp_mouse_pointer(int x, int y) {
  // The toolkit warps relative to a window; any shown top-level one will do.
  wxWindow* anchor = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  // Falls back to the first shown top-level window; if none is shown, a hidden main window still
  // serves as the anchor.
  if (anchor == nullptr || !anchor->IsShownOnScreen()) {
    for (wxWindow* window : wxTopLevelWindows) {
      if (window->IsShownOnScreen()) {
        anchor = window;
        break;
      }
    }
  }
  if (anchor == nullptr) return;
  const wxPoint client = anchor->ScreenToClient(wxPoint(x, y));
  anchor->WarpPointer(client.x, client.y);
}

// ---- Mouse in canvas terms -------------------------------------------------

void get_mouse_position(int* x, int* y) {
  mouse_cache& cache = cached_mouse();
  const t_canvas_source& source = canvas_source();
  const long long frame = source.frame ? source.frame() : 0;
  // The counter has to grow for a refresh: at frames 7, 7, 8 the system is asked twice. The cache
  // starts at frame 0, so the position stays 0, 0 until the counter reaches 1.
  if (frame > cache.frame) {
    wxPoint where = wxGetMousePosition();
    if (wxWindow* canvas = source.window ? source.window() : nullptr) where = canvas->ScreenToClient(where);
    cache.x = where.x;
    cache.y = where.y;
    cache.frame = frame;
  }
  *x = cache.x;
  *y = cache.y;
}

void get_mouse_position_gl(int* x, int* y) {
  // Flips y against the canvas height: in a canvas 600 high, y = 10 becomes 590.
  get_mouse_position(x, y);
  *y = canvas_height() - *y;
}

void get_mouse_position_units(double* x, double* y) {
  int px = 0;
  int py = 0;
  get_mouse_position(&px, &py);
  gl_pixels_to_units(px, canvas_height() - py, x, y);
}

// ---- Quality warning of the displays -----------------------------------------

void warn_monitor_framerate_mismatch() {
  long fps = 0;
  {
    tav_singleton_hold<tav_config> config;
    if (!config->get_bool("/performance/", "warn_monitor_framerate_mismatch", true)) return;
    fps = config->get_int("/performance/", "framerate", 25);
  }
  if (fps <= 0) return;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    wxDisplay display(i);
    const wxString warning =
        monitor_framerate_warning(display.GetName(), display.GetCurrentMode().refresh, fps);
    if (!warning.empty()) log_string(warning);
  }
}

// ---- File drops ----------------------------------------------------------------

tav_filedroptarget::tav_filedroptarget(const wxArrayString& names) : files(names) {}

tav_filedroptarget::tav_filedroptarget(wxWindow* owner_window) : owner(owner_window) {}

tav_filedroptarget::tav_filedroptarget() = default;

tav_filedroptarget::~tav_filedroptarget() = default;

bool tav_filedroptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
  // The names must be stored before the event goes out, because ProcessEvent runs the owner's
  // handler before it returns and that handler reads them.
  files = names;
  if (owner) {
    wxCommandEvent event(file_drop_event_type, -1);
    event.SetEventObject(owner);
    owner->GetEventHandler()->ProcessEvent(event);
  }
  return true;
}
