/*
 * Formats and parses numbers by the rules of the "C" locale, whatever locale the program has set,
 * so the decimal mark is a point. Formatting switches the calling thread's locale for the length
 * of a call; parsing hands the locale straight to strtod_l and strtol_l.
 */
#include <platform/tav_c_locale.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace tav_c_locale {
namespace {

locale_t c_locale() {
  // Created once on first use and kept until the program ends.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// Switches the calling thread to the "C" locale for one call.
class scoped_c_locale {
public:
  scoped_c_locale() : previous_(uselocale(c_locale())) {}
  // Runs on each return path of vformat(), so the caller's locale comes back.
  ~scoped_c_locale() { uselocale(previous_); }
  scoped_c_locale(const scoped_c_locale&) = delete;
  scoped_c_locale& operator=(const scoped_c_locale&) = delete;

private:
  locale_t previous_;
};

}  // namespace

std::string vformat(const char* fmt, va_list args) {
  scoped_c_locale in_c;
  char small[128];
  va_list copy;
  // The first pass uses up its argument list, so it gets a copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  const int needed = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  // The terminator needs a place too: 127 characters fit, 128 go to the larger buffer.
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  std::vector<char> big(static_cast<size_t>(needed) + 1);
  vsnprintf(big.data(), big.size(), fmt, args);
  return std::string(big.data(), static_cast<size_t>(needed));
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  return text;
}

double to_double(const char* text, const char** end) {
  if (!text) {
    if (end) *end = text;
    return 0.0;
  }
  char* stop = nullptr;
  const double value = strtod_l(text, &stop, c_locale());
  if (end) *end = stop;
  return value;
}

long to_long(const char* text, const char** end, int base) {
  if (!text) {
    if (end) *end = text;
    return 0;
  }
  char* stop = nullptr;
  const long value = strtol_l(text, &stop, base, c_locale());
  if (end) *end = stop;
  return value;
}

bool read_int(const char* text, int* value) {
  if (text == nullptr || value == nullptr) return false;
  const char* end = nullptr;
  const long parsed = to_long(text, &end, 10);  // strtol itself saturates to the long range
  // Without digits `value` stays untouched; "12abc" is accepted as 12.
  if (end == text) return false;
  *value = parsed < INT_MIN ? INT_MIN : (parsed > INT_MAX ? INT_MAX : static_cast<int>(parsed));
  return true;
}

}  // namespace tav_c_locale
