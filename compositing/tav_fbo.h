#pragma once
// Framebuffer objects and renderbuffers, and the one process-wide record of
// which framebuffer is bound.
//
// framebuffer_bind_stack holds the bound framebuffer ids, the window (0) at
// the bottom and the last bound one on top. The attach and query operations
// bind their own framebuffer only for the call (a guarded pair) and then
// bind the previous one again, so they may run in the middle of drawing into
// another framebuffer. Code that binds framebuffers behind the stack's back
// is not seen by it.
//
// Main thread only, with the context current in which the names were made
// (destruction included). Diagnostics go to the standard error stream.
#include <GL/glew.h>

#include <deque>

extern std::deque<GLuint> framebuffer_bind_stack;

class FramebufferObject {
public:
  // Leaves the window framebuffer bound and the stack [0].
  FramebufferObject();
  virtual ~FramebufferObject();
  FramebufferObject(const FramebufferObject&) = delete;
  FramebufferObject& operator=(const FramebufferObject&) = delete;

  // Texture id 0 detaches the attachment point.
  virtual void attach_texture(GLenum attachment, GLenum target, GLuint texture, int mip_level = 0,
                              int z_slice = 0);
  // Renderbuffer id 0 detaches.
  virtual void attach_renderbuffer(GLenum attachment, GLuint renderbuffer);

  // For drawing: no GL call when this framebuffer is already on top.
  void bind();
  // Drawing goes back to the window; the stack becomes [0].
  static void disable();

  void unbind_attachment(GLenum attachment);
  // GL_NONE, GL_TEXTURE or GL_RENDERBUFFER_EXT; 0 when nothing is attached at all.
  int attached_type(GLenum attachment);
  int attached_id(GLenum attachment);
  int attached_mip_level(GLenum attachment);
  int attached_cube_face(GLenum attachment);
  int attached_z_slice(GLenum attachment);
  static int max_color_attachments();

  GLuint id() const { return id_; }

private:
  static GLuint generate_id();
  void framebuffer_texture(GLenum attachment, GLenum target, GLuint texture, int mip_level, int z_slice);
  void guarded_bind();
  void guarded_unbind();
  int query(GLenum attachment, GLenum parameter, bool unless_missing);

  GLuint id_ = 0;
};

class Renderbuffer {
public:
  Renderbuffer();
  Renderbuffer(GLenum internal_format, int width, int height);
  ~Renderbuffer();
  Renderbuffer(const Renderbuffer&) = delete;
  Renderbuffer& operator=(const Renderbuffer&) = delete;

  void bind();
  static void unbind();
  GLuint id() const { return id_; }
  // Sizes above max_size() are refused with a message and allocate nothing.
  // After a call that had to bind, no renderbuffer is bound.
  void set(GLenum internal_format, int width, int height);
  static int max_size();

private:
  static GLuint generate_id();
  GLuint id_ = 0;
};
