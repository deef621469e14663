#pragma once
// A framebuffer object for media that render into textures (SWF). Binding
// pushes onto a process-wide bind stack, so nested render targets unwind to
// the one outside; disable() empties it and draws into the window again.
// Main thread only, with the main context current; the GL name is made on
// first use, so the object can be built without a context.
#include <GL/glew.h>

class tav_media_fbo {
public:
  tav_media_fbo() = default;
  ~tav_media_fbo();
  tav_media_fbo(const tav_media_fbo&) = delete;
  tav_media_fbo& operator=(const tav_media_fbo&) = delete;

  void bind();
  void attach_texture(GLenum attachment, GLenum target, GLuint texture, int level, int z_slice);
  // A combined depth and stencil buffer of the size (made or resized as
  // needed) attached to the bound framebuffer; shape fills need stencil.
  void attach_depth_stencil(int width, int height);
  bool is_complete() const;
  // Empties the bind stack and binds the window's framebuffer.
  static void disable();
  static int bind_depth();

private:
  GLuint framebuffer_ = 0;
  GLuint depth_stencil_ = 0;
  int depth_width_ = 0;
  int depth_height_ = 0;
};
