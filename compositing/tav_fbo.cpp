/*
 * Wraps OpenGL's EXT framebuffer and renderbuffer calls and keeps framebuffer_bind_stack in step
 * with the framebuffer binds made here. Attach and query operations run between guarded_bind and
 * guarded_unbind, which push and pop one entry, so the pairs nest and the caller's target is bound
 * again at the end. bind() pushes without a matching pop; disable() or constructing a
 * FramebufferObject cuts the stack back to the window. Renderbuffers stay outside the stack: set()
 * asks OpenGL for their current binding.
 */
#include <compositing/tav_compositing_gl.h>
#include <compositing/tav_fbo.h>

#include <cstdio>

std::deque<GLuint> framebuffer_bind_stack;

namespace {

void bind_framebuffer(GLuint id) { compositing_gl().BindFramebuffer(GL_FRAMEBUFFER_EXT, id); }

// The stack is never read empty in the order the system uses it; should a
// caller bind before any construction, the window is what was bound.
GLuint stack_top() {
  if (framebuffer_bind_stack.empty()) framebuffer_bind_stack.push_back(0);
  return framebuffer_bind_stack.back();
}

}  // namespace

// glGenFramebuffersEXT only reserves a name; the first bind turns it into an object, hence the
// empty bind pair. The reset before it discards what the stack recorded, so code that constructs
// one in the middle of a pass must save the stack and the binding and put them back, as
// tav_fxffgl::open_instance does.
FramebufferObject::FramebufferObject() : id_(generate_id()) {
  disable();
  guarded_bind();
  guarded_unbind();
}

FramebufferObject::~FramebufferObject() { glDeleteFramebuffersEXT(1, &id_); }

GLuint FramebufferObject::generate_id() {
  GLuint id = 0;
  glGenFramebuffersEXT(1, &id);
  return id;
}

// The entry pushed here stays until the stack is reset: binding 3, 5 and 3 again leaves [0, 3, 5,
// 3].
void FramebufferObject::bind() {
  if (stack_top() == id_) return;
  bind_framebuffer(id_);
  framebuffer_bind_stack.push_back(id_);
}

void FramebufferObject::disable() {
  framebuffer_bind_stack = std::deque<GLuint>{0};
  bind_framebuffer(0);
}

// Pushes even when no bind is needed, so that guarded_unbind has an entry of its own to pop. With
// 5 on top, framebuffer 5 goes [0, 5], [0, 5, 5], [0, 5] without a GL bind; framebuffer 7 binds 7,
// then 5 again.
void FramebufferObject::guarded_bind() {
  if (stack_top() != id_) bind_framebuffer(id_);
  framebuffer_bind_stack.push_back(id_);
}

void FramebufferObject::guarded_unbind() {
  framebuffer_bind_stack.pop_back();
  const GLuint top = stack_top();
  if (top != id_) bind_framebuffer(top);
}

void FramebufferObject::attach_texture(GLenum attachment, GLenum target, GLuint texture, int mip_level,
                                       int z_slice) {
  guarded_bind();
  framebuffer_texture(attachment, target, texture, mip_level, z_slice);
  guarded_unbind();
}

void FramebufferObject::attach_renderbuffer(GLenum attachment, GLuint renderbuffer) {
  guarded_bind();
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbuffer);
  guarded_unbind();
}

// z_slice counts for 3D textures alone. The 2D call takes the target as given, so a cube map face
// can be passed as well as GL_TEXTURE_2D.
void FramebufferObject::framebuffer_texture(GLenum attachment, GLenum target, GLuint texture, int mip_level,
                                            int z_slice) {
  if (target == GL_TEXTURE_1D) {
    glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_1D, texture, mip_level);
  } else if (target == GL_TEXTURE_3D) {
    glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_3D, texture, mip_level, z_slice);
  } else {
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, target, texture, mip_level);
  }
}

// The outer pair puts this framebuffer on top, so the nested pairs of the query and attach calls
// bind nothing more.
void FramebufferObject::unbind_attachment(GLenum attachment) {
  guarded_bind();
  const int type = attached_type(attachment);
  if (type == GL_TEXTURE) {
    attach_texture(attachment, GL_TEXTURE_2D, 0, 0, 0);
  } else if (type == GL_RENDERBUFFER_EXT) {
    attach_renderbuffer(attachment, 0);
  } else if (type != GL_NONE) {
    std::fputs("FramebufferObject::unbind_attachment ERROR: Unknown attached resource type\n", stderr);
  }
  guarded_unbind();
}

// With unless_missing, a framebuffer without attachments answers 0 and the attachment is not
// queried. The result starts at 0 and keeps that value if OpenGL rejects the query.
int FramebufferObject::query(GLenum attachment, GLenum parameter, bool unless_missing) {
  guarded_bind();
  GLint result = 0;
  const bool missing = unless_missing && glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) ==
                                             GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT;
  if (!missing) glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, parameter, &result);
  guarded_unbind();
  return result;
}

int FramebufferObject::attached_type(GLenum attachment) {
  return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, true);
}
int FramebufferObject::attached_id(GLenum attachment) {
  return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, true);
}
int FramebufferObject::attached_mip_level(GLenum attachment) {
  return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT, false);
}
int FramebufferObject::attached_cube_face(GLenum attachment) {
  return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT, false);
}
int FramebufferObject::attached_z_slice(GLenum attachment) {
  return query(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT, false);
}

int FramebufferObject::max_color_attachments() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &n);
  return n;
}

// ---- Renderbuffer ------------------------------------------------------------

Renderbuffer::Renderbuffer() : id_(generate_id()) {}

Renderbuffer::Renderbuffer(GLenum internal_format, int width, int height) : id_(generate_id()) {
  set(internal_format, width, height);
}

Renderbuffer::~Renderbuffer() { glDeleteRenderbuffersEXT(1, &id_); }

GLuint Renderbuffer::generate_id() {
  GLuint id = 0;
  glGenRenderbuffersEXT(1, &id);
  return id;
}

void Renderbuffer::bind() { glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, id_); }
void Renderbuffer::unbind() { glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0); }

int Renderbuffer::max_size() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &n);
  return n;
}

void Renderbuffer::set(GLenum internal_format, int width, int height) {
  const int limit = max_size();
  // Each side is checked on its own: with a limit of 16384, a 16384 by 1 buffer passes and 16385
  // by 1 is refused.
  if (limit < width || limit < height) {
    std::fprintf(stderr, "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (%d, %d)\n", width, height);
    return;
  }
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
  const bool rebind = static_cast<GLuint>(bound) != id_;
  if (rebind) bind();
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, width, height);
  if (rebind) unbind();
}
