#pragma once
// Whole-number attributes of the editor's files: the text must be one
// decimal integer and nothing else (white space around it allowed), so that
// a damaged attribute is noticed instead of read as its leading digits or
// as 0.
#include <cerrno>
#include <climits>
#include <cstdlib>

inline bool read_whole_int(const char* text, int* value) {
  if (text == nullptr) return false;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0') return false;
  *value = static_cast<int>(number);
  return true;
}
