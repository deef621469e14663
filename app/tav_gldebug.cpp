#include <app/tav_gldebug.h>

#include <GL/glew.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <app/tav_errors.h>
#include <platform/tav_c_locale.h>

namespace {

std::atomic<bool> active{false};
std::atomic<gl_error_sink> sink{nullptr};

// The contexts and the scopes belong to the main thread; thread-local all
// the same, so a stray call from another thread cannot corrupt the path.
thread_local std::vector<std::string> scopes;

const char* error_name(GLuint id) {
  switch (id) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default: return "GL error";
  }
}

void default_sink(const std::string& report) {
  std::fprintf(stderr, "tavoscope: %s\n", report.c_str());
  log_message("%s", report.c_str());
}

void GLAPIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                 const GLchar* message, const void*) {
  // Errors only: performance hints and notifications are not faults. The
  // compiler's messages are not GL errors either (no call failed, glGetError
  // stays clear): a shader that does not compile or link is reported with
  // its info log by whoever built it, and may be a user's own mode file.
  if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_APPLICATION ||
      source == GL_DEBUG_SOURCE_SHADER_COMPILER)
    return;
  (void)severity;
  const std::string text = message == nullptr ? std::string()
                           : length < 0       ? std::string(message)
                                              : std::string(message, static_cast<size_t>(length));
  std::string where = gl_debug_scope_path();
  if (where.empty()) where = "no named scope";
  const std::string report =
      tav_c_locale::format("GL error 0x%04X (%s) in %s: %s", id, error_name(id), where.c_str(), text.c_str());
  const gl_error_sink target = sink.load();
  (target != nullptr ? target : default_sink)(report);
}

bool have_khr_debug() { return glDebugMessageCallback != nullptr && glPushDebugGroup != nullptr; }

}  // namespace

t_gl_scope::t_gl_scope(const std::string& name) {
  if (!active.load(std::memory_order_relaxed)) return;
  scopes.push_back(name);
  pushed_ = true;
  if (glPushDebugGroup != nullptr) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, name.c_str());
}

t_gl_scope::~t_gl_scope() {
  if (!pushed_) return;
  if (glPopDebugGroup != nullptr) glPopDebugGroup();
  if (!scopes.empty()) scopes.pop_back();
}

bool gl_debug_wanted() {
#ifndef NDEBUG
  return true;
#else
  const char* value = std::getenv("TAVOSCOPE_GL_DEBUG");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
#endif
}

bool gl_debug_install() {
  if (!have_khr_debug()) return false;
  glEnable(GL_DEBUG_OUTPUT);
  // Reported inside the call that failed, so the scope path is the one of
  // the code that made it.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_debug_message, nullptr);
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  active.store(true);
  return true;
}

bool gl_debug_active() { return active.load(); }

std::string gl_debug_scope_path() {
  std::string path;
  for (const std::string& scope : scopes) {
    if (!path.empty()) path += " > ";
    path += scope;
  }
  return path;
}

void gl_debug_set_sink(gl_error_sink target) { sink.store(target); }
