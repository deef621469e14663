/*
 * Lets media draw into textures through a framebuffer object. bind() has to come first, because
 * attaching and the completeness check act on whichever framebuffer is bound at that moment, not
 * on the object they are called on. The bind stack is shared by all objects, and disable() clears
 * it as a whole.
 */
#include <media/tav_media_fbo.h>

#include <vector>

namespace {
std::vector<GLuint> bind_stack;
}

tav_media_fbo::~tav_media_fbo() {
  // Zero means never made, so an unused object makes no GL call here.
  if (depth_stencil_ != 0) glDeleteRenderbuffers(1, &depth_stencil_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
}

void tav_media_fbo::bind() {
  if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
  bind_stack.push_back(framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void tav_media_fbo::attach_texture(GLenum attachment, GLenum target, GLuint texture, int level, int z_slice) {
  // `z_slice` counts only for 3D textures.
  if (target == GL_TEXTURE_3D)
    glFramebufferTexture3D(GL_FRAMEBUFFER, attachment, target, texture, level, z_slice);
  else
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, texture, level);
}

void tav_media_fbo::attach_depth_stencil(int width, int height) {
  if (depth_stencil_ == 0) glGenRenderbuffers(1, &depth_stencil_);
  // Storage is allocated anew only when the size changes.
  if (width != depth_width_ || height != depth_height_) {
    glBindRenderbuffer(GL_RENDERBUFFER, depth_stencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    depth_width_ = width;
    depth_height_ = height;
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil_);
}

bool tav_media_fbo::is_complete() const {
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void tav_media_fbo::disable() {
  bind_stack.clear();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int tav_media_fbo::bind_depth() { return static_cast<int>(bind_stack.size()); }
