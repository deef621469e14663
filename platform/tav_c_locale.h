#pragma once
// Numbers in files are always written and read in the "C" locale, whatever
// locale the GUI toolkit has set for the process: a show saved under a
// decimal-comma locale must load anywhere.
#include <cstdarg>
#include <string>

namespace tav_c_locale {

// printf-style formatting in the "C" locale.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// strtod / strtol in the "C" locale. Like the C functions they read the
// longest valid prefix ("12kg" gives 12) and give 0 when there is none;
// `end`, when given, receives the first character not read.
double to_double(const char* text, const char** end = nullptr);
long to_long(const char* text, const char** end = nullptr, int base = 10);

// The leading decimal integer of the text as scanf "%d" finds it (white
// space, a sign, digits), saturated to the int range instead of undefined
// on overflow; false, and `value` untouched, when the text is null or does
// not begin with a number. The one integer reader for files: never atoi.
bool read_int(const char* text, int* value);

}  // namespace tav_c_locale
