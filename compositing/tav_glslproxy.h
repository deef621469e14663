#pragma once
// The holder of one GLSL program (a base or member of tracks, the render
// output, effects), and the process-wide shader cache that shares linked
// programs between holders and across runs.
//
// A holder compiles a vertex and a fragment source; when the cache already
// holds a program for exactly these two sources, that program is used and
// no compiler runs. The cache is keyed by a hash of the ordered pair of
// sources and checks the stored sources on every hit, so swapped or
// colliding sources never share a program. It owns every program (none is
// ever deleted), is read from the user data folder when the first holder of
// the process is made and written back when the last one goes. Records that
// no run has used for `shader_cache_max_age_days` are pruned at the restore.
//
// A program whose stages do not all compile is not linked. Compile and
// link failures go to the operator through report_error with the info log
// and the source lines the log names. Main thread only, with
// the main context current; nothing here is locked.
#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <string>

uint32_t murmur_hash2(const void* bytes, int length, uint32_t seed);
// The cache key of an ordered pair of sources.
uint32_t shader_source_hash(const std::string& vertex, const std::string& fragment);

class tav_glslproxy {
public:
  struct t_shadercacheitem {
    uint32_t hash = 0;
    GLuint program = 0;
    std::string vertex;
    std::string fragment;
    bool used = false;  // compiled or fetched in this run: written back
  };

  static constexpr uint32_t cache_version = 2610;
  static constexpr int shader_cache_max_age_days = 90;

  tav_glslproxy();
  ~tav_glslproxy();
  tav_glslproxy(const tav_glslproxy&) = delete;
  tav_glslproxy& operator=(const tav_glslproxy&) = delete;

  // The name appears only in error reports. Returns the new valid flag.
  bool compile(const std::string& name, const std::string& vertex, const std::string& fragment);
  // Switches to the program (on) or to fixed-function drawing; always true.
  bool use(bool on);
  // Asked from OpenGL once per name and compile; -1 (unused) is cached too
  // and comes back as all ones.
  unsigned uniform_location(const std::string& name);
  void clear();

  bool is_valid() const { return valid_; }
  GLuint program() const { return program_; }

  static GLuint build_program(const std::string& name, const std::string& vertex,
                              const std::string& fragment);
  static bool check_program(const std::string& name, GLuint program, GLuint shader);
  // The report check_program sends for a shader whose info log is `log`.
  static std::string error_report(const std::string& name, const std::string& log, const std::string& source);

  // <user data folder>/tav_shadercache, unless a test pointed it elsewhere.
  static std::string shader_cache_folder();
  static void set_shader_cache_folder(const std::string& folder);  // "" restores the default
  static void restore_shader_cache();
  static void write_shader_cache();
  // One record file's bytes -> item; false for a foreign version, a
  // truncated record or lengths beyond the data.
  static bool parse_record(const std::string& bytes, t_shadercacheitem& item, bool& foreign_version);
  static std::string record_bytes(const t_shadercacheitem& item);

  static std::map<uint32_t, t_shadercacheitem> shader_cache;
  static int live_count;

private:
  bool valid_ = false;
  std::map<std::string, unsigned> uniforms_;
  GLuint program_ = 0;
};
