// The effect source parser: what an effect needs is read from the names of
// its uniform declarations (see the effect authors' conventions in the
// effect sources of resources/effect-sources).
#include <compositing/tav_effectbase.h>
#include <regex.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// POSIX extended syntax on purpose: its leftmost-longest matching decides
// which blank separates type from name.
struct t_uniform_regex {
  regex_t compiled;
  bool ok;
  // Group 2 runs up to the last blank, so "uniform float tav_millis_tav;" gives type "float" and
  // name "tav_millis_tav". Without REG_NEWLINE the dot also matches line ends, so earlier lines in
  // the same statement, such as a #version line, are taken by the leading part.
  t_uniform_regex() { ok = regcomp(&compiled, ".{0,}(uniform)[ \t](.*)[ \t](.*)(;)", REG_EXTENDED) == 0; }
  ~t_uniform_regex() {
    if (ok) regfree(&compiled);
  }
};
const t_uniform_regex uniform_regex;

bool match_uniform(const std::string& statement, std::string& type, std::string& name) {
  if (!uniform_regex.ok) return false;
  regmatch_t groups[5];
  if (regexec(&uniform_regex.compiled, statement.c_str(), 5, groups, 0) != 0) return false;
  type = statement.substr(groups[2].rm_so, groups[2].rm_eo - groups[2].rm_so);
  name = statement.substr(groups[3].rm_so, groups[3].rm_eo - groups[3].rm_so);
  return true;
}

// Block comments go first, then line comments. An unclosed block comment ends the first loop with
// its text left in place. The result is what is parsed and later compiled.
std::string strip_comments(std::string text) {
  for (size_t open; (open = text.find("/*")) != std::string::npos;) {
    const size_t close = text.find("*/", open);
    if (close == std::string::npos) break;
    text.erase(open, close + 2 - open);
  }
  for (size_t open; (open = text.find("//")) != std::string::npos;) {
    const size_t end = text.find('\n', open);
    text.erase(open, end == std::string::npos ? std::string::npos : end + 1 - open);
  }
  return text;
}

// N separators give N + 1 parts, empty ones included: "a__b" split at '_' is "a", "", "b". The
// result is never empty, so callers may read element 0 unchecked.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

size_t underscores(const std::string& name) {
  size_t n = 0;
  for (char c : name) n += c == '_' ? 1 : 0;
  return n;
}

// The leading digits; no digits count as 0.
int leading_number(const std::string& token) {
  int n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Stopping past one million keeps n from overflowing; the largest possible result is 10000009.
    if (n > 1000000) break;
  }
  return n;
}

bool whole_number(const std::string& token, double& value) {
  if (token.empty()) return false;
  std::istringstream in(token);
  in.imbue(std::locale::classic());
  in >> value;
  // fail is tested before peek, because peek at the end of the stream can itself set failbit.
  // Leftover characters, as in "0.5a", are refused.
  return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

// The id of a built-in is its position here plus one, so millis is 1 and maxV is 3; 0 means no
// match. Reordering changes the ids, and the loop bound of 12 in parse_source must follow the
// length.
const char* const builtin_keys[] = {"millis",        "maxU",          "maxV",
                                    "reciprocalU",   "reciprocalV",   "framenumber",
                                    "footagesizeX",  "footagesizeY",  "footageframelength",
                                    "viewportsizeX", "viewportsizeY", "outputLuminance1x1"};

// The fields between the first and the last underscore, with "x" as the
// decimal point.
std::vector<std::string> widget_fields(const std::string& name) {
  // "tav_vertslider_gain_0x5_0_1_tav" gives "vertslider", "gain", "0.5", "0" and "1".
  std::string inner = name.substr(name.find('_') + 1);
  inner = inner.substr(0, inner.rfind('_'));
  for (char& c : inner)
    if (c == 'x') c = '.';
  return split(inner, '_');
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// Type, name prefix and underscore count decide what a uniform becomes; names without the tav_
// marks are left to GLSL. The first error stops the parse, and declarations read before it stay in
// the lists.
bool tav_effectbase::parse_source(const std::string& source, std::string& error) {
  clear_declarations();
  std::string text = strip_comments(source);
  std::vector<std::string> statements = split(text, ';');
  // split removed the semicolons, but the pattern needs one. Text after the last semicolon gets
  // none and so cannot match.
  for (size_t i = 0; i + 1 < statements.size(); ++i) statements[i] += ";";
  if (!statements.empty() && statements.back().empty()) statements.pop_back();
  for (const std::string& statement : statements) {
    std::string type, uname;
    if (!match_uniform(statement, type, uname)) continue;
    if (!starts_with(uname, "tav_") || uname.find("_tav") == std::string::npos) continue;
    if (type == "sampler2D") {
      sampler s;
      s.name = uname;
      if (starts_with(uname, "tav_tex_plus_") || starts_with(uname, "tav_tex_minus_") ||
          starts_with(uname, "tav_tex_render_")) {
        const bool history = starts_with(uname, "tav_tex_render_");
        // The prefixes are 8 and 15 characters long: tav_tex_minus_3_tav splits into minus, 3, tav
        // and gives -3, tav_tex_render_minus_5_tav gives -5.
        const std::vector<std::string> tokens = split(uname.substr(history ? 15 : 8), '_');
        const int sign = tokens[0] == "plus" ? 1 : -1;
        s.offset = sign * (tokens.size() > 1 ? leading_number(tokens[1]) : 0);
        s.kind = history ? sampler_kind::history : sampler_kind::frame;
        if (history && s.offset < -max_history_frames) {
          notes.push_back("effect " + name + ": history sampler " + uname + " capped at " +
                          std::to_string(max_history_frames) + " frames back");
          s.offset = -max_history_frames;
        }
        extra_samplers.push_back(uname);
      } else if (starts_with(uname, "tav_accum_buffer_")) {
        s.kind = sampler_kind::accumulation;
        s.offset = leading_number(split(uname.substr(17), '_')[0]);
        const int limit = max_accumulation_buffers();
        if (s.offset >= limit) {
          notes.push_back("effect " + name + ": accumulation buffer " + uname + " capped at number " +
                          std::to_string(limit - 1) + " (the limit of this graphics driver)");
          // With a limit of 8, number 9 becomes 7; max keeps it from going negative.
          s.offset = std::max(0, limit - 1);
        }
        if (draw_buffers.empty()) draw_buffers.push_back(GL_COLOR_ATTACHMENT0_EXT);
        // Attachment 0 stays the picture output and is listed once, first. Buffer n uses
        // attachment n + 1, so number 2 writes to attachment 3.
        draw_buffers.push_back(GL_COLOR_ATTACHMENT1_EXT + static_cast<unsigned>(s.offset));
        extra_samplers.push_back(uname);
      } else {
        // For an effect named blur, tav_tex_noise_png_tav is cut to noise_png, and the file is
        // blurnoise.png in the texture folder. It must already be unpacked there.
        std::string file = uname.substr(8);
        file = file.substr(0, file.rfind('_'));
        const size_t dot = file.rfind('_');
        const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
        const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
        const std::string path = texture_folder() + name + base + "." + extension;
        std::string why;
        s.kind = sampler_kind::image;
        if (!load_still_picture_texture(path, s.image, s.image_w, s.image_h, why)) {
          error += "corrupt shader missing aux texture " + name + base + "." + extension + " " + name;
          return false;
        }
      }
      samplers.push_back(s);
    } else if (type == "float" && underscores(uname) == 2) {
      const std::string key = uname.substr(4, uname.size() - 8);
      int id = 0;
      for (int k = 0; k < 12; ++k)
        if (key == builtin_keys[k]) id = k + 1;
      if (id == 0) {
        error += "unknown uniform named " + key + " " + name;
        return false;
      }
      builtins.push_back({uname, id});
    } else if ((type == "float" && underscores(uname) == 6) || (type == "vec4" && underscores(uname) == 7)) {
      const bool slider = type == "float";
      const std::vector<std::string> tokens = widget_fields(uname);
      if (tokens[0] != (slider ? "vertslider" : "colorcontrol")) {
        error += "unknown effect widget type (token,fx name) " + tokens[0] + "," + name;
        return false;
      }
      double values[4] = {0, 0, 0, 0};
      for (size_t k = 2; k < tokens.size(); ++k) {
        if (!whole_number(tokens[k], values[k - 2])) {
          error += "ill formatted number (token,fx name) " + tokens[k] + "," + name;
          return false;
        }
      }
      params.push_back({uname, tokens[1], slider ? param_slider : param_colour, values[0], values[1],
                        values[2], values[3]});
    }
  }
  text += "\r\n\r\n";
  if (text.find("#version 130") != std::string::npos) return false;
  // The return value says nothing about the outcome of compiling, only that the declarations were
  // understood.
  compile(name, std::string(), text);
  return true;
}
