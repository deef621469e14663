/*
 * Keeps two tables of the engine's GL calls: a constant default, and a writable one copied from it
 * on first use, so the default can restore replaced entries.
 */
#include <compositing/tav_compositing_gl.h>

const compositing_gl_table& compositing_gl_default() {
  static const compositing_gl_table table = {
      [](GLenum target, GLuint framebuffer) { glBindFramebufferEXT(target, framebuffer); },
      [](GLuint shader) { glCompileShader(shader); },
      [](GLuint program) { glLinkProgram(program); },
      [](GLuint program, const GLchar* name) { return glGetUniformLocationARB(program, name); },
  };
  return table;
}

compositing_gl_table& compositing_gl() {
  static compositing_gl_table table = compositing_gl_default();
  return table;
}
