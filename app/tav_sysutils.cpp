/*
 * Collects small helpers for time texts, version numbers, frame rate warnings, paths, colours,
 * pixel bytes and interface units. Time code and the media warning depend on the configured frame
 * rate, which is read from the configuration store at each use. Two process-wide hooks live here:
 * the canvas source, which supplies the width for the unit conversions, and the load progress
 * sink, which receives progress values and texts. Both can be left unset: the width then counts as
 * 1 and progress calls do nothing.
 */
#include <app/tav_sysutils.h>

#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_saturate.h>

#include <wx/event.h>
#include <wx/filename.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMsPerSecond = 1000;
constexpr int kMsPerMinute = 60000;
constexpr int kMsPerHour = 3600000;

// Holds the store only for this read. If nobody else holds it, the store is built here and deleted
// again on return. The rate is not checked, so callers must cope with 0.
int configured_framerate() {
  tav_singleton_hold<tav_config> config;
  return config->get_int("/performance/", "framerate", 25);
}

// Parts between separators; an empty part inside counts, one empty part at
// the end (a trailing separator) does not, and an empty text has none.
std::vector<wxString> split_keeping_inner_empty(const wxString& text, wxUniChar separator) {
  std::vector<wxString> parts;
  if (text.empty()) return parts;
  wxString current;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    if (*it == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current += *it;
    }
  }
  // "a::b:" gives "a", "" and "b": the loop pushes the inner empty part, and this test drops the
  // one after the last separator.
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Whole-text decimal integer; 0 when the text is not one.
long long decimal_or_zero(const wxString& text) {
  long long value = 0;
  return text.ToLongLong(&value, 10) ? value : 0;
}

bool read_decimal(const wxString& text, long* value) { return text.ToLong(value, 10); }

// Whole-text finite number in the "C" locale.
bool read_number(const wxString& text, double* value) {
  if (text.empty()) return false;
  const std::string bytes(text.utf8_str());
  const char* end = nullptr;
  const double parsed = tav_c_locale::to_double(bytes.c_str(), &end);
  // Refuses text without a leading number, text with anything after it, and infinities or NaN.
  // "1.5s" stops at the "s" and fails, which sends take_part on to the unit handling.
  if (end == bytes.c_str() || *end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// Needs exactly four parts, which parse_time_ms checks. At 25 frames per second "01:02:03:12" is
// 3600000 + 120000 + 3000 + 12 * 40 = 3723480. The sum is made in double, so huge fields end at
// the limit of int instead of overflowing. A rate of 0 or less makes the frames count nothing.
int parse_time_code(const std::vector<wxString>& parts) {
  const double fps = configured_framerate();
  const double frame_ms = fps > 0 ? 1000.0 / fps : 0.0;
  return tav_saturating_cast<int>(static_cast<double>(decimal_or_zero(parts[0])) * kMsPerHour +
                                  static_cast<double>(decimal_or_zero(parts[1])) * kMsPerMinute +
                                  static_cast<double>(decimal_or_zero(parts[2])) * kMsPerSecond +
                                  static_cast<double>(decimal_or_zero(parts[3])) * frame_ms);
}

// A part with an attached unit ("250ms", "1.5s", "5m", "2h"); 0 when it has
// none or nothing numeric before it.
double attached_unit_ms(const wxString& part) {
  struct unit {
    const char* suffix;
    double ms;
  };
  // "ms" must stand before "s": "250ms" also ends in "s", and the rest "250m" would not read as a
  // number. The first suffix that matches decides, even when its number is bad.
  static const unit units[] = {{"ms", 1.0}, {"s", kMsPerSecond}, {"m", kMsPerMinute}, {"h", kMsPerHour}};
  for (const unit& u : units) {
    wxString number;
    if (!part.EndsWith(u.suffix, &number)) continue;
    double value = 0;
    return read_number(number, &value) ? value * u.ms : 0.0;
  }
  return 0.0;
}

// A bare number waits in pending until the next word shows its unit. "2 m 5" stores 2, turns it
// into 120000 at "m", stores 5, and adds that as milliseconds at the end: 120005.
int parse_unit_words(const wxString& text) {
  int total = 0;
  double pending = 0.0;
  const wxString blanks = " \t\r\n";
  wxString part;
  auto take_part = [&](const wxString& word) {
    double number = 0;
    if (read_number(word, &number)) {
      // Two numbers in a row: the earlier one had no unit and counts as milliseconds.
      total = tav_saturating_cast<int>(total + pending);
      pending = number;
      return;
    }
    // Any word other than "s", "m" or "h" closes the pending number as milliseconds. In "3 5s" the
    // 3 adds 3 and the word's own unit then adds 5000, giving 5003.
    double scale = 1.0;
    if (word == "s")
      scale = kMsPerSecond;
    else if (word == "m")
      scale = kMsPerMinute;
    else if (word == "h")
      scale = kMsPerHour;
    total = tav_saturating_cast<int>(total + pending * scale);
    pending = 0.0;
    // For a bare "s", "m" or "h" nothing is left before the suffix, so this adds 0 and the unit is
    // not counted twice.
    total = tav_saturating_cast<int>(total + attached_unit_ms(word));
  };
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    if (blanks.Find(*it) != wxNOT_FOUND) {
      if (!part.empty()) take_part(part);
      part.clear();
    } else {
      part += *it;
    }
  }
  if (!part.empty()) take_part(part);
  return tav_saturating_cast<int>(total + pending);
}

// On overflow the signs of value and factor choose the limit. This also holds for the addition,
// which can overflow only when the addend has the sign of the product.
int64_t saturating_mul_add(int64_t value, int64_t factor, int64_t addend) {
  int64_t product = 0;
  int64_t sum = 0;
  if (__builtin_mul_overflow(value, factor, &product) || __builtin_add_overflow(product, addend, &sum))
    return (value < 0) != (factor < 0) ? INT64_MIN : INT64_MAX;
  return sum;
}

wxString from_std(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// Built on first use, so a source can be installed during static initialisation, whatever the link
// order.
t_canvas_source& installed_canvas_source() {
  static t_canvas_source source;
  return source;
}

t_load_progress_sink& installed_progress_sink() {
  static t_load_progress_sink sink;
  return sink;
}

// Falls back to 1 without a source or with a width of 0 or less, because gl_units_per_pixel and
// gl_pixels_to_units divide by it.
int canvas_width_or_one() {
  const t_canvas_source& source = canvas_source();
  const int width = source.width ? source.width() : 0;
  return width > 0 ? width : 1;
}

}  // namespace

// ---- Time texts ------------------------------------------------------------

wxString format_time_ms(int ms, int format) {
  if (format == tav_time_milliseconds) return from_std(tav_c_locale::format("%ld", static_cast<long>(ms)));
  if (format != tav_time_standard && format != tav_time_code) return wxString();

  const int fps = configured_framerate();
  // For example 3723480 splits into 1 hour, 2 minutes, 3 seconds and 480 milliseconds.
  const int hours = ms / kMsPerHour;
  const int minutes = (ms / kMsPerMinute) % 60;
  const int seconds = (ms / kMsPerSecond) % 60;
  const int millis = ms % kMsPerSecond;

  if (format == tav_time_code) {
    // At 25 frames per second a frame lasts 40 ms, so 480 ms is frame 12. A rate of 0 gives an
    // infinite length and frame 0.
    const float frame_ms = 1000.0f / static_cast<float>(fps);
    const int frames = tav_saturating_cast<int>(static_cast<double>(millis) / static_cast<double>(frame_ms));
    return from_std(tav_c_locale::format("%.2i:%.2i:%.2i:%.2i", hours, minutes, seconds, frames));
  }

  wxString text;
  auto append = [&text](int value, const char* unit) {
    if (!text.empty()) text += " ";
    text += from_std(tav_c_locale::format("%d%s", value, unit));
  };
  if (hours > 0) append(hours, "h");
  if (minutes > 0) append(minutes, "m");
  if (seconds > 0) append(seconds, "s");
  // Zero milliseconds are left out only when a larger unit was written: 60000 gives "1m", but 0
  // still gives "0ms".
  const bool whole = millis < 1 && (hours != 0 || minutes != 0 || seconds != 0);
  if (!whole) append(millis, "ms");
  return text;
}

int parse_time_ms(const wxString& text) {
  const std::vector<wxString> parts = split_keeping_inner_empty(text, ':');
  // Four parts mean time code, whatever format is on display; other texts are read as numbers with
  // units.
  if (parts.size() == 4) return parse_time_code(parts);
  return parse_unit_words(text);
}

int64_t parse_hms_ms(const wxString& text) {
  const std::vector<wxString> parts = split_keeping_inner_empty(text, ':');
  int64_t field[3] = {0, 0, 0};
  // Fields fill from the left and missing ones stay 0, so "5" means five hours. "1:2:3" gives (1 *
  // 60 + 2) * 60 + 3 = 3723 seconds, returned as 3723000. Parts after the third are ignored.
  for (size_t i = 0; i < 3 && i < parts.size(); ++i) field[i] = decimal_or_zero(parts[i]);
  int64_t total = saturating_mul_add(field[0], 60, field[1]);
  total = saturating_mul_add(total, 60, field[2]);
  return saturating_mul_add(total, 1000, 0);
}

// Returns 1 when b is the higher version, -1 when a is, and 0 when they are equal or either lacks
// three parts. Parts compare as numbers, so "1.9.0" against "1.10.0" gives 1.
int compare_versions(const wxString& a, const wxString& b) {
  const std::vector<wxString> left = split_keeping_inner_empty(a, '.');
  const std::vector<wxString> right = split_keeping_inner_empty(b, '.');
  if (left.size() != 3 || right.size() != 3) {
    report_error("Ill formatted tokens");
    return 0;
  }
  for (size_t i = 0; i < 3; ++i) {
    long l = 0;
    long r = 0;
    // A pair with a part that is not a number is passed over, and the next pair decides.
    if (!read_decimal(left[i], &l) || !read_decimal(right[i], &r)) continue;
    if (r > l) return 1;
    if (r < l) return -1;
  }
  return 0;
}

// ---- Quality warnings --------------------------------------------------------

wxString monitor_framerate_warning(const wxString& display_name, int refresh_hz, long fps) {
  // The test for 0 must come first, as it guards the division. 50 Hz at 25 frames per second
  // leaves 0 and gives no warning; 60 Hz leaves 10 and does.
  if (fps <= 0 || refresh_hz % fps == 0) return wxString();
  return "Quality Warning: Display Refresh Rate " + display_name + " (" +
         from_std(tav_c_locale::format("%d", refresh_hz)) + "Hz) " +
         "is not a multiple of the video engine framerate " + "(" +
         from_std(tav_c_locale::format("%ld", fps)) + "Hz)";
}

void warn_media_framerate_mismatch(double media_period_ms, const wxString& file_name) {
  double engine_period_ms = 0;
  {
    // The block ends this hold before the message is built and logged.
    tav_singleton_hold<tav_config> config;
    if (!config->get_bool("/performance/", "warn_media_framerate_mismatch", true)) return;
    engine_period_ms = 1000.0 / config->get_int("/performance/", "framerate", 25);
  }
  // Compares frame lengths, not rates: an engine period of 40 ms leaves 0 for media at 20 ms per
  // frame, but 10 for media at 30 ms.
  const double remainder = std::fmod(engine_period_ms, media_period_ms);
  if (remainder == 0.0) return;
  log_string("Quality Warning: Media Frame Rate of " + wxFileName(file_name).GetFullName() + " ( " +
             from_std(tav_c_locale::format("%g", media_period_ms)) + " ms per frame ) " +
             "is not a multiple of the video engine framerate " + "( " +
             from_std(tav_c_locale::format("%g", engine_period_ms)) + " ms per frame )");
}

// ---- Paths -------------------------------------------------------------------

bool relative_path_stays_inside(const wxString& path) {
  int depth = 0;
  for (const wxString& part : split_keeping_inner_empty(path, '/')) {
    if (part.empty()) continue;
    if (part == "..") {
      // Tested at each step, not at the end: "a/../../b" goes 1, 0, -1 and fails here, although
      // its final depth would be 0.
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

int check_stack_alignment() {
  alignas(16) volatile unsigned char probe[16] = {0};
  if (reinterpret_cast<uintptr_t>(&probe[0]) % 16 == 0) return 0;
  std::fputs("Compiler did not align stack variables. ", stdout);
  return -1;
}

// ---- Numbers and colours -----------------------------------------------------

void rgb_to_hsv(double r, double g, double b, double* h, double* s, double* v) {
  const double max = std::fmax(r, std::fmax(g, b));
  const double min = std::fmin(r, std::fmin(g, b));
  const double delta = max - min;
  *v = max;
  *s = max == 0.0 ? 0.0 : 1.0 - min / max;
  double hue = 0.0;
  // Greys have no hue; they keep 0, and the division by delta is avoided.
  if (delta > 0.0) {
    if (max == r) {
      hue = 60.0 * (g - b) / delta;
      // Reds that lean to blue come out negative: (1, 0, 0.5) gives -30, which becomes 330.
      if (hue < 0.0) hue += 360.0;
    } else if (max == g) {
      hue = 60.0 * (b - r) / delta + 120.0;
    } else {
      hue = 60.0 * (r - g) / delta + 240.0;
    }
  }
  *h = hue;
}

void hsv_to_rgb(double h, double s, double v, double* r, double* g, double* b) {
  // 360 is the same hue as 0, but would land in sector 6, which does not exist.
  if (h == 360.0) h = 0.0;
  // The circle has six sectors of 60 degrees, and f is the position inside one. Hue 90 with s and
  // v at 1 is sector 1 with f 0.5, so p is 0, q is 0.5 and the result is (0.5, 1, 0).
  const double sector_start = std::floor(h / 60.0);
  const double f = h / 60.0 - sector_start;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  // Outside 0..360 no sector matches and the outputs stay as they were.
  if (!(sector_start >= 0.0 && sector_start < 6.0)) return;
  // NaN has also returned above, since both comparisons fail for it, so the cast sees only 0 to 5.
  switch (static_cast<int>(sector_start)) {
    case 0: *r = v, *g = t, *b = p; break;
    case 1: *r = q, *g = v, *b = p; break;
    case 2: *r = p, *g = v, *b = t; break;
    case 3: *r = p, *g = q, *b = v; break;
    case 4: *r = t, *g = p, *b = v; break;
    default: *r = v, *g = p, *b = q; break;
  }
}

unsigned next_pow2(unsigned n) {
  if (n == 0) return 0;
  unsigned power = 1;
  while (power < n) {
    // Checked before the shift, which would otherwise wrap to 0 and loop forever.
    if (power > UINT_MAX / 2) return 0;  // 2^32 does not fit
    power <<= 1;
  }
  return power;
}

float next_pow2_float(unsigned n) {
  if (n == 0) return 0.0f;
  const unsigned power = next_pow2(n);
  // For a nonzero n, a 0 from next_pow2 means that the answer is 2^32, which a float holds
  // exactly.
  return power != 0 ? static_cast<float>(power) : 4294967296.0f;
}

bool is_nan(double value) { return std::isnan(value); }

void key_event_lower_case(wxKeyEvent& event) {
  if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z') event.m_keyCode += 'a' - 'A';
}

// Moves the first byte of each pixel to its end, so A R G B becomes R G B A in place. Bytes after
// the last full group of four stay untouched.
void rgba_rotate_argb(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i + 4 <= length; i += 4) {
    const uint8_t first = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = bytes[i + 2];
    bytes[i + 2] = bytes[i + 3];
    bytes[i + 3] = first;
  }
}

void rgba_swap_red_blue(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i + 4 <= length; i += 4) std::swap(bytes[i], bytes[i + 2]);
}

void rgba_set_opaque(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i + 4 <= length; i += 4) bytes[i + 3] = 255;
}

// ---- Interface units -----------------------------------------------------------

void set_canvas_source(const t_canvas_source& source) { installed_canvas_source() = source; }

const t_canvas_source& canvas_source() { return installed_canvas_source(); }

double gl_units_per_pixel() { return kInterfaceUnitsWide / canvas_width_or_one(); }

double gl_pixels_per_unit() { return canvas_width_or_one() / kInterfaceUnitsWide; }

// Both axes are scaled by the canvas width, so a unit is equally long across and down.
void gl_pixels_to_units(double x, double y, double* ux, double* uy) {
  const double width = canvas_width_or_one();
  *ux = x * kInterfaceUnitsWide / width;
  *uy = y * kInterfaceUnitsWide / width;
}

// ---- Load progress -------------------------------------------------------------

void set_load_progress_sink(const t_load_progress_sink& sink) { installed_progress_sink() = sink; }

void load_progress_set_overall(double fraction) {
  // Each callback is tested by itself, so a sink may leave some of them empty.
  if (installed_progress_sink().overall) installed_progress_sink().overall(fraction);
}

void load_progress_set_item(double fraction) {
  if (installed_progress_sink().item) installed_progress_sink().item(fraction);
}

void load_progress_set_overall_text(const wxString& text) {
  if (installed_progress_sink().overall_text) installed_progress_sink().overall_text(text);
}

void load_progress_set_item_text(const wxString& text) {
  if (installed_progress_sink().item_text) installed_progress_sink().item_text(text);
}
