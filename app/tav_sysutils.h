#pragma once
// Small process-wide helpers shared by the subsystems: time texts of the
// number controls, the version comparison of the update check, frame-rate
// quality warnings, interface units, colour-space and pixel-layout
// conversions, and the check of stored relative paths. Nothing here opens a
// window; the desktop and toolkit ones are in tav_sysutils_gui.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <wx/string.h>

class wxKeyEvent;
class wxWindow;

// ---- Time texts ------------------------------------------------------------
// Display formats of the number controls.
enum tav_time_format : int {
  tav_time_milliseconds = 0,  // "1500"
  tav_time_standard = 1,      // "1s 500ms"
  tav_time_code = 2,          // "00:00:01:12" at "/performance/" "framerate"
};

wxString format_time_ms(int ms, int format);
// Either four colon-separated parts h:m:s:frames, or numbers with the units
// "ms", "s", "m", "h" (attached or after a blank); a bare number is ms.
int parse_time_ms(const wxString& text);
// "h:m:s" (missing parts 0) in milliseconds.
int64_t parse_hms_ms(const wxString& text);

// The versions a and b as "x.y.z": 1 when b is newer, -1 when a is newer,
// 0 when equal or when either is not three dot-separated parts (reported).
int compare_versions(const wxString& a, const wxString& b);

// ---- Quality warnings --------------------------------------------------------
// Logs a warning for every display whose refresh rate is not a multiple of
// "/performance/" "framerate" (toolkit displays; see tav_sysutils_gui.h).
void warn_monitor_framerate_mismatch();
// The warning for one display, or an empty text when its rate fits.
wxString monitor_framerate_warning(const wxString& display_name, int refresh_hz, long fps);
// Logs a warning when the engine's frame period is not a multiple of the
// media's frame period.
void warn_media_framerate_mismatch(double media_period_ms, const wxString& file_name);

// ---- Paths -------------------------------------------------------------------
// False when the relative path climbs above its starting folder at any point
// ("../x", "a/../../x"); a path stored in a document is resolved against the
// document's folder only when this holds.
bool relative_path_stays_inside(const wxString& path);

// 0 when the stack is 16-byte aligned here, else -1 (with a line on stdout).
int check_stack_alignment();

// ---- Numbers and colours -----------------------------------------------------
// r, g, b, s, v in 0..1, h in degrees 0..360.
void rgb_to_hsv(double r, double g, double b, double* h, double* s, double* v);
void hsv_to_rgb(double h, double s, double v, double* r, double* g, double* b);

// The smallest power of two >= n (0 for 0, and 0 when it does not fit).
unsigned next_pow2(unsigned n);
float next_pow2_float(unsigned n);
bool is_nan(double value);

// A..Z become a..z in the event's key code.
void key_event_lower_case(wxKeyEvent& event);

// Over a buffer of 4-byte pixels; a trailing partial pixel is left alone.
void rgba_rotate_argb(uint8_t* bytes, size_t length);    // [a b c d] -> [b c d a]
void rgba_swap_red_blue(uint8_t* bytes, size_t length);  // bytes 0 and 2
void rgba_set_opaque(uint8_t* bytes, size_t length);     // byte 3 = 255

// ---- Interface units -----------------------------------------------------------
// The main canvas lives above this library; it tells us its client size,
// the frame counter and its window through this source.
struct t_canvas_source {
  std::function<int()> width;
  std::function<int()> height;
  std::function<long long()> frame;
  std::function<wxWindow*()> window;
};
void set_canvas_source(const t_canvas_source& source);
const t_canvas_source& canvas_source();

// The canvas is 17 units wide; one unit is canvas_width / 17 pixels.
constexpr double kInterfaceUnitsWide = 17.0;
double gl_units_per_pixel();
double gl_pixels_per_unit();
void gl_pixels_to_units(double x, double y, double* ux, double* uy);

// ---- Load progress of preload banks ------------------------------------------
// The dialog lives in a higher subsystem; it installs itself here.
struct t_load_progress_sink {
  std::function<void(double)> overall;
  std::function<void(double)> item;
  std::function<void(const wxString&)> overall_text;
  std::function<void(const wxString&)> item_text;
};
void set_load_progress_sink(const t_load_progress_sink& sink);
void load_progress_set_overall(double fraction);
void load_progress_set_item(double fraction);
void load_progress_set_overall_text(const wxString& text);
void load_progress_set_item_text(const wxString& text);
