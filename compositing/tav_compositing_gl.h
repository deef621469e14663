#pragma once
// The few OpenGL entry points of the compositing engine whose calls tests
// must count or stub: framebuffer binding, shader compilation and linking,
// and uniform lookup. compositing_gl() starts as a table of driver calls
// (GLEW entries resolved at call time); tests replace entries and put the
// table back.
#include <GL/glew.h>

struct compositing_gl_table {
  void (*BindFramebuffer)(GLenum target, GLuint framebuffer);
  void (*CompileShader)(GLuint shader);
  void (*LinkProgram)(GLuint program);
  GLint (*GetUniformLocation)(GLuint program, const GLchar* name);
};

compositing_gl_table& compositing_gl();
const compositing_gl_table& compositing_gl_default();
