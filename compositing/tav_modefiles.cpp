/*
 * Turns the raw bytes of a mode file into lists that run in step (snippet and name) or into wipe
 * names and one GLSL text. Both parsers take their lines from the same splitter and append to the
 * caller's containers without clearing them, so a second call adds to the first.
 */
#include <compositing/tav_modefiles.h>

#include <fstream>
#include <sstream>

std::vector<std::string> split_mode_file_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  // "a\n" gives one line, "a\n\nb" gives three with an empty one in the middle, and empty input
  // gives none.
  if (open) lines.push_back(line);
  return lines;
}

namespace {
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

void parse_layer_modes(const std::string& bytes, std::vector<std::string>& snippets,
                       std::vector<std::string>& names) {
  for (const std::string& line : split_mode_file_lines(bytes)) {
    if (line.empty() || starts_with(line, "//")) continue;
    const size_t semicolon = line.find(';');
    // Without ";" the snippet is empty and the name starts at the line's
    // third character, as if the ";" stood before the line.
    const size_t cut = semicolon == std::string::npos ? 0 : semicolon + 1;
    snippets.push_back(semicolon == std::string::npos ? std::string() : line.substr(0, cut));
    // In "c = a;//Add" the ";" is at 5, so the name starts at 8, past the two slashes: "Add".
    const size_t name_at = semicolon == std::string::npos ? 2 : semicolon + 3;
    names.push_back(name_at < line.size() ? line.substr(name_at) : std::string());
  }
}

void parse_wipe_modes(const std::string& bytes, std::vector<std::string>& names, std::string& library) {
  for (const std::string& line : split_mode_file_lines(bytes)) {
    // This test must come before the one for "//", which would drop the name lines as comments.
    if (starts_with(line, "//--")) {
      names.push_back(line.substr(4));
    } else if (starts_with(line, "//") || line.empty()) {
      continue;
    } else {
      library += line;
      library += '\n';
    }
  }
}

bool read_mode_file(const std::string& path, std::string& bytes) {
  // Binary mode keeps CR bytes for the splitter. On failure the caller's string is left as it was.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  bytes = buffer.str();
  return true;
}
