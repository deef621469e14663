// Framebuffer objects against the real driver: the bind stack's calls,
// attachments and the renderbuffer's size limit.
#include <compositing/tav_compositing_gl.h>
#include <compositing/tav_fbo.h>
#include <gtest/gtest.h>
#include <tests/support/tav_gl_fixture.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Checks framebuffer and renderbuffer wrappers against live GL state. The fixture swaps the bind
// entry of the GL call table for a wrapper that notes each id here and then passes the call on, so
// a test can compare three views: the calls made, framebuffer_bind_stack, and the driver's own
// binding. The list outlives a single test, so SetUp empties it, and tests empty it again before
// the step they measure.
std::vector<GLuint> binds;

class GLFramebuffer : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    binds.clear();
    // Forwards through the default table, because a call through compositing_gl() would land in
    // this lambda again without end.
    compositing_gl().BindFramebuffer = [](GLenum target, GLuint id) {
      binds.push_back(id);
      compositing_gl_default().BindFramebuffer(target, id);
    };
  }
  void TearDown() override {
    // Put back first, so that a bind made by disable() is no longer recorded.
    compositing_gl() = compositing_gl_default();
    FramebufferObject::disable();
    tav_gl_test::TearDown();
  }
  static GLuint bound_framebuffer() {
    // If the query fails, -1 stays and becomes 0xFFFFFFFF, which cannot pass for framebuffer 0.
    GLint id = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &id);
    return static_cast<GLuint>(id);
  }
  // Allocates level 0 without pixel data, which is enough for an attachment. The caller deletes
  // the texture.
  static GLuint texture(int w = 4, int h = 4) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
};

using stack = std::deque<GLuint>;

}  // namespace

TEST_F(GLFramebuffer, BindStackMakesNoCallForTheTopAndGuardedPairsRestore) {
  FramebufferObject a, b;
  EXPECT_EQ(framebuffer_bind_stack, stack{0});
  binds.clear();
  a.bind();
  a.bind();
  EXPECT_EQ(binds, std::vector<GLuint>{a.id()});
  EXPECT_EQ(framebuffer_bind_stack, (stack{0, a.id()}));
  b.bind();
  // a is already in the stack but not on top, so it is pushed a second time instead of being
  // moved.
  a.bind();
  EXPECT_EQ(framebuffer_bind_stack, (stack{0, a.id(), b.id(), a.id()}));
  const GLuint t = texture();
  binds.clear();
  a.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t);
  EXPECT_TRUE(binds.empty());
  // b is not on top, so attaching binds b, does its work and binds a again; the stack keeps its
  // four entries.
  b.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t);
  EXPECT_EQ(binds, (std::vector<GLuint>{b.id(), a.id()}));
  EXPECT_EQ(framebuffer_bind_stack, (stack{0, a.id(), b.id(), a.id()}));
  EXPECT_EQ(bound_framebuffer(), a.id());
  // A framebuffer made in the middle of drawing ends that binding.
  FramebufferObject c;
  // All four entries are dropped, not just the top one.
  EXPECT_EQ(framebuffer_bind_stack, stack{0});
  EXPECT_EQ(bound_framebuffer(), 0u);
  glDeleteTextures(1, &t);
}

TEST_F(GLFramebuffer, AttachmentsAreQueriedAndDetachedByTheirKind) {
  FramebufferObject fbo;
  EXPECT_EQ(fbo.attached_type(GL_COLOR_ATTACHMENT0_EXT), 0);
  EXPECT_EQ(fbo.attached_id(GL_COLOR_ATTACHMENT0_EXT), 0);
  const GLuint t = texture();
  fbo.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t);
  EXPECT_EQ(fbo.attached_type(GL_COLOR_ATTACHMENT0_EXT), GL_TEXTURE);
  EXPECT_EQ(fbo.attached_id(GL_COLOR_ATTACHMENT0_EXT), static_cast<int>(t));
  EXPECT_EQ(fbo.attached_mip_level(GL_COLOR_ATTACHMENT0_EXT), 0);
  fbo.unbind_attachment(GL_COLOR_ATTACHMENT0_EXT);
  EXPECT_EQ(fbo.attached_type(GL_COLOR_ATTACHMENT0_EXT), 0);

  Renderbuffer depth(GL_DEPTH_COMPONENT24, 4, 4);
  fbo.attach_renderbuffer(GL_DEPTH_ATTACHMENT_EXT, depth.id());
  EXPECT_EQ(fbo.attached_type(GL_DEPTH_ATTACHMENT_EXT), GL_RENDERBUFFER_EXT);
  // The same call detaches a texture or a renderbuffer; the caller does not say which.
  fbo.unbind_attachment(GL_DEPTH_ATTACHMENT_EXT);
  EXPECT_EQ(fbo.attached_type(GL_DEPTH_ATTACHMENT_EXT), 0);
  fbo.unbind_attachment(GL_COLOR_ATTACHMENT0_EXT);  // empty: nothing happens
  EXPECT_EQ(framebuffer_bind_stack, stack{0});
  EXPECT_GE(FramebufferObject::max_color_attachments(), 1);
  glDeleteTextures(1, &t);
}

TEST_F(GLFramebuffer, RenderbufferTakesUpToItsMaximumSizeAndLeavesTheBindingAsDocumented) {
  const int max = Renderbuffer::max_size();
  ASSERT_GT(max, 0);
  // Asks the driver for the real width. It leaves no renderbuffer bound, so the binding checks
  // further down query directly.
  const auto width_of = [](Renderbuffer& r) {
    r.bind();
    GLint w = 0;
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &w);
    Renderbuffer::unbind();
    return w;
  };
  Renderbuffer r;
  // One row keeps the allocation small even at the largest width.
  r.set(GL_RGBA8, max, 1);
  EXPECT_EQ(width_of(r), max);
  testing::internal::CaptureStderr();
  r.set(GL_RGBA8, 2, max + 1);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message,
            "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (2, " + std::to_string(max + 1) + ")\n");
  // A width of 2 here would mean the refused call had replaced the storage.
  EXPECT_EQ(width_of(r), max);  // nothing allocated

  Renderbuffer other;
  other.bind();
  // r is not bound, so set() ends with binding 0 and does not restore other.
  r.set(GL_RGBA8, 8, 8);
  GLint bound = -1;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
  EXPECT_EQ(bound, 0);
  r.bind();
  // r is bound by the caller this time, and set() keeps it bound.
  r.set(GL_RGBA8, 16, 16);
  glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), r.id());
  Renderbuffer::unbind();
}
