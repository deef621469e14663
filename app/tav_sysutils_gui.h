#pragma once
// System helpers that need the desktop or the toolkit: desktop settings,
// swap interval, splash window, dialog positions, the mouse pointer in
// canvas pixels and interface units, and the file drop target of dialogs.
// Main thread only.
#include <wx/dnd.h>
#include <wx/event.h>
#include <wx/string.h>

class wxDialog;
class wxSplashScreen;
class wxWindow;

// ---- Desktop settings ----------------------------------------------------
// Off holds the screen saver and display power saving off until it is
// switched on again or the program ends (kiosk mode).
void set_screensaver_enabled(bool on);
// Full keyboard access to all controls is what this desktop gives anyway:
// nothing to change.
void set_keyboard_navigation(bool on);

// ---- Display and windows ---------------------------------------------------
// Swap interval of the current context from "/performance/" "vsync": 1 when
// on, 0 when off. False when the context offers no swap control.
bool set_vsync();
// The splash window, or nullptr when it is switched off or has no bitmap.
wxSplashScreen* show_splash();
// With Control held, the main frame's position; otherwise
// "/dialog" + name + "/" "posx" / "posy" (50, 50).
void load_dialog_position(const wxString& name, int* x, int* y);
// The modal dialog that holds the keyboard focus, or nullptr.
wxDialog* find_modal_dialog();
// Moves the pointer to the global screen position.
void warp_mouse_pointer(int x, int y);

// ---- Mouse in canvas terms -------------------------------------------------
// Main-canvas client pixels, y down; asked from the system at most once per
// frame (the frame counter of the canvas source).
void get_mouse_position(int* x, int* y);
// y up, as OpenGL counts.
void get_mouse_position_gl(int* x, int* y);
void get_mouse_position_units(double* x, double* y);

// ---- File drops on dialogs ---------------------------------------------------
wxDECLARE_EVENT(file_drop_event_type, wxCommandEvent);

// Keeps the names of the last drop and tells its owner at once with a
// command event of file_drop_event_type (id -1); the owner reads `files`.
class tav_filedroptarget : public wxFileDropTarget {
public:
  explicit tav_filedroptarget(const wxArrayString& names);
  explicit tav_filedroptarget(wxWindow* owner_window);
  tav_filedroptarget();
  ~tav_filedroptarget() override;

  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

  wxArrayString files;
  wxWindow* owner = nullptr;  // not owned
};
