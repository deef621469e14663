#pragma once
// GL errors that name their source. With error reporting installed in a
// context (KHR_debug, which Mesa offers in every context), the driver
// reports each error synchronously, on the thread and inside the call that
// caused it; the report carries the scopes that were drawing then,
// outermost first ("widget pass > top-level widget slider 'opacity'"), and
// goes to the sink: the log and standard error in the program, the test
// that caused it in the tests.
//
// The program installs it in debug builds, and in any build when
// $TAVOSCOPE_GL_DEBUG is set to a value other than "0" (gl_debug_wanted);
// the GL test fixture always does. Without it, t_gl_scope costs one test of
// a flag. Main thread (the thread of the current context) only.
#include <string>

// Names the drawing that follows for the scope: a KHR_debug group of that
// name (seen by GL debuggers) and an entry of the scope path.
class t_gl_scope {
public:
  explicit t_gl_scope(const std::string& name);
  ~t_gl_scope();
  t_gl_scope(const t_gl_scope&) = delete;
  t_gl_scope& operator=(const t_gl_scope&) = delete;

private:
  bool pushed_ = false;
};

// Whether this build or run asks for error reporting.
bool gl_debug_wanted();
// Installs the error callback in the current context; false (and nothing
// changed) when the context has no KHR_debug. Idempotent per context.
bool gl_debug_install();
// Whether some context has it installed (the scopes then record).
bool gl_debug_active();
// The scope path right now, outermost first, joined by " > "; empty when
// no scope is open (or reporting is not active).
std::string gl_debug_scope_path();

// Reported are the errors of GL calls; the shader compiler's messages are
// not (compile and link failures come with the program's info log).
// Receives every report: "GL error 0x0500 (GL_INVALID_ENUM) in <scopes>:
// <driver message>". Null restores the default (log and standard error).
using gl_error_sink = void (*)(const std::string& report);
void gl_debug_set_sink(gl_error_sink sink);
