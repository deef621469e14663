#pragma once
// The two mode files of the track manager, as 8-bit text: the layer blend
// modes (one GLSL statement and a name per line) and the wipes (names on
// "//--" lines, every other code line part of one GLSL library).
#include <string>
#include <vector>

// Lines end at LF, CR or CRLF; the terminator is not part of the line and
// nothing else is trimmed. A last line without terminator counts.
std::vector<std::string> split_mode_file_lines(const std::string& bytes);

void parse_layer_modes(const std::string& bytes, std::vector<std::string>& snippets,
                       std::vector<std::string>& names);
void parse_wipe_modes(const std::string& bytes, std::vector<std::string>& names, std::string& library);

// The whole file in byte mode; false when it cannot be opened.
bool read_mode_file(const std::string& path, std::string& bytes);
