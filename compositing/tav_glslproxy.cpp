#include <app/tav_errors.h>
#include <compositing/tav_compositing_gl.h>
#include <compositing/tav_glslproxy.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

std::map<uint32_t, tav_glslproxy::t_shadercacheitem> tav_glslproxy::shader_cache;
int tav_glslproxy::live_count = 0;

uint32_t murmur_hash2(const void* bytes, int length, uint32_t seed) {
  const uint32_t m = 0x5bd1e995;
  const int r = 24;
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  while (length >= 4) {
    uint32_t k = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    length -= 4;
  }
  switch (length) {
    case 3: h ^= static_cast<uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1: h ^= data[0]; h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

namespace {

// Sources count up to their first NUL, as OpenGL reads them.
std::string c_text(const std::string& s) { return std::string(s.c_str()); }

}  // namespace

uint32_t shader_source_hash(const std::string& vertex, const std::string& fragment) {
  // Chaining the two hashes keeps the order of the pair: exchanged or equal
  // sources get keys of their own.
  const std::string v = c_text(vertex);
  const std::string f = c_text(fragment);
  const uint32_t hv = murmur_hash2(v.data(), static_cast<int>(v.size()), 0);
  return murmur_hash2(f.data(), static_cast<int>(f.size()), hv ^ 0x9747b28cu);
}

tav_glslproxy::tav_glslproxy() {
  if (live_count == 0) restore_shader_cache();
  ++live_count;
}

tav_glslproxy::~tav_glslproxy() {
  if (--live_count == 0) write_shader_cache();
  uniforms_.clear();
  valid_ = false;
}

bool tav_glslproxy::compile(const std::string& name, const std::string& vertex, const std::string& fragment) {
  uniforms_.clear();
  valid_ = false;
  const uint32_t h = shader_source_hash(vertex, fragment);
  auto found = shader_cache.find(h);
  if (found != shader_cache.end() && found->second.vertex == c_text(vertex) &&
      found->second.fragment == c_text(fragment)) {
    found->second.used = true;
    program_ = found->second.program;
    valid_ = true;
    return true;
  }
  program_ = build_program(name, vertex, fragment);
  valid_ = program_ != 0;
  if (valid_) shader_cache[h] = t_shadercacheitem{h, program_, c_text(vertex), c_text(fragment), true};
  return valid_;
}

bool tav_glslproxy::use(bool on) {
  glUseProgramObjectARB(on ? program_ : 0);
  return true;
}

unsigned tav_glslproxy::uniform_location(const std::string& name) {
  auto found = uniforms_.find(name);
  if (found != uniforms_.end()) return found->second;
  const GLint location = compositing_gl().GetUniformLocation(program_, name.c_str());
  const unsigned stored = static_cast<unsigned>(location);
  uniforms_[name] = stored;
  return stored;
}

void tav_glslproxy::clear() {
  uniforms_.clear();
  valid_ = false;
}

GLuint tav_glslproxy::build_program(const std::string& name, const std::string& vertex,
                                    const std::string& fragment) {
  const GLuint program = glCreateProgram();
  const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  // Whether the stage compiled (an empty one stays fixed-function).
  const auto stage = [program](GLuint shader, const std::string& source, const char* tag) {
    if (c_text(source).empty()) return true;
    // Mesa's disk cache knows a shader by its text alone and skips the
    // compile of a text that once compiled, as any stage: the fragment text
    // given as a vertex shader then "compiles", and fails only inside the
    // link. A closing comment naming the stage keeps the texts of two
    // stages apart; the lines the info log names stay the same.
    const std::string tagged = c_text(source) + "\n// " + tag + " stage\n";
    const GLchar* text = tagged.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    compositing_gl().CompileShader(shader);
    glAttachShader(program, shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    return compiled == GL_TRUE;
  };
  const bool vertex_compiled = stage(vs, vertex, "vertex");
  const bool fragment_compiled = stage(fs, fragment, "fragment");
  // A program with a stage that did not compile is never linked: it cannot
  // link anyway, and Mesa's linker (22.3) reads freed memory when a stage
  // fails there. Unlinked, the program reports its stages' logs below as a
  // failed link would.
  if (vertex_compiled && fragment_compiled) compositing_gl().LinkProgram(program);
  const bool ok1 = check_program(name, program, vs);
  const bool ok2 = check_program(name, program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (ok1 && ok2) return program;
  glDeleteProgram(program);
  return 0;
}

namespace {

std::vector<std::string> split(const std::string& text, char separator, bool keep_empty) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (keep_empty || !piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

// A decimal integer that makes up the whole text (leading blanks allowed).
bool whole_integer(const std::string& text, long& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long n = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0') return false;
  out = n;
  return true;
}

// A decimal integer at the start of the text, followed by "(".
bool integer_before_paren(const std::string& text, long& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long n = std::strtol(begin, &end, 10);
  if (end == begin || *end != '(') return false;
  out = n;
  return true;
}

// Source line numbers named by a log, in both forms the drivers write:
// "ERROR: 0:12: ..." and Mesa's "0:12(5): error: ...".
std::set<long> named_lines(const std::string& log) {
  std::set<long> lines;
  for (const std::string& line : split(log, '\n', false)) {
    const std::vector<std::string> pieces = split(line, ':', true);
    long n = 0;
    if (pieces.size() >= 3 && whole_integer(pieces[2], n)) {
      lines.insert(n);
    } else if (pieces.size() >= 3 && whole_integer(pieces[0], n) && integer_before_paren(pieces[1], n)) {
      lines.insert(n);
    }
  }
  return lines;
}

}  // namespace

std::string tav_glslproxy::error_report(const std::string& name, const std::string& log,
                                        const std::string& source) {
  std::string message =
      "Shader Load Error:\n\n" + log + "\n\nin shader " + name + ".fxpack\n\n---------------------\n\n";
  if (log.find("ERROR") == std::string::npos && log.find("error") == std::string::npos) return message;
  const std::set<long> wanted = named_lines(log);
  if (source.empty()) return message;
  long number = 0;
  for (const std::string& line : split(source, '\n', true)) {
    ++number;
    if (wanted.count(number) == 0) continue;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(%ld)\t\t", number);
    message += prefix + line + "\n";
  }
  return message;
}

bool tav_glslproxy::check_program(const std::string& name, GLuint program, GLuint shader) {
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return true;
  char log[1024] = {0};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  std::vector<char> source(1 << 20, '\0');
  glGetShaderSource(shader, static_cast<GLsizei>(source.size()), nullptr, source.data());
  report_error(error_report(name, log, source.data()).c_str());
  return false;
}
