/*
 * Draws an SWF movie with immediate-mode OpenGL into the bound target. begin_display has to come
 * first: it stores the movie's size, by which vertex scales every point, and asks whether the
 * target has a stencil buffer, which decides how draw_fill works. Fills, lines and video pictures
 * then appear in call order, each choosing its blending through set_color. Video textures come
 * from one source pointer shared by the whole process.
 */
#include <app/tav_errors.h>
#include <media/tav_swf_gl_renderer.h>

#include <algorithm>
#include <cmath>
#include <string>

using tav_swf::t_rgba;
using tav_swf::t_segment;

namespace {
void swf_log(const char* text) { log_string((std::string("gameswf: ") + text).c_str()); }

// Sets blending both ways, so an opaque shape drawn after a translucent one does not inherit its
// blending.
void set_color(t_rgba c) {
  if (c.a < 255) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glColor4ub(c.r, c.g, c.b, c.a);
}
}  // namespace

namespace {
// Not owned: whoever sets it must set null again before the source is destroyed.
tav_swf_video_source* current_video_source = nullptr;
}  // namespace

void tav_swf_gl_renderer::set_video_source(tav_swf_video_source* source) { current_video_source = source; }
tav_swf_video_source* tav_swf_gl_renderer::video_source() { return current_video_source; }

void tav_swf_gl_renderer::draw_video(const tav_swf::t_video_stream& stream, int picture,
                                     const tav_swf::t_point corners[4], t_rgba tint) {
  // Asked for before any GL state is set here, since a source may upload and bind textures of its
  // own while answering.
  const GLuint texture = current_video_source ? current_video_source->video_texture(stream, picture) : 0;
  if (texture == 0) return;
  // The picture's first row is its top: texture row 0 goes to the top corners.
  static const float coords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  set_color(tint);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Texels are multiplied by the tint, so opaque white shows the picture unchanged.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    glTexCoord2f(coords[i][0], coords[i][1]);
    vertex(corners[i].x, corners[i].y);
  }
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void tav_install_swf_render_handler() {
  static tav_swf_gl_renderer renderer;
  tav_swf::set_render_handler(&renderer);
  tav_swf::set_log_function(swf_log);
}

// Maps 0..size to -1..1: at a width of 550, x = 275 gives 0 and x = 550 gives 1.
void tav_swf_gl_renderer::vertex(float x, float y) const {
  glVertex2f(x / width_ * 2.0f - 1.0f, y / height_ * 2.0f - 1.0f);
}

void tav_swf_gl_renderer::begin_display(t_rgba background, int, int, int width, int height) {
  // At least 1, because vertex divides by both sizes.
  width_ = static_cast<float>(std::max(1, width));
  height_ = static_cast<float>(std::max(1, height));
  GLint stencil_bits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
  has_stencil_ = stencil_bits > 0;
  glDisable(GL_TEXTURE_2D);
  // The fan triangles in draw_fill wind either way; culling would drop some of them and spoil the
  // parity.
  glDisable(GL_CULL_FACE);
  set_color(background);
  glBegin(GL_QUADS);
  vertex(0, 0);
  vertex(width_, 0);
  vertex(width_, height_);
  vertex(0, height_);
  glEnd();
}

void tav_swf_gl_renderer::draw_fill(const std::vector<t_segment>& segments, t_rgba color) {
  if (segments.empty()) return;
  const tav_swf::t_point pivot = segments.front().from;
  // The box around all end points also encloses every fan triangle, so the covering quad below
  // reaches each flipped pixel.
  float x0 = pivot.x, x1 = pivot.x, y0 = pivot.y, y1 = pivot.y;
  for (const t_segment& s : segments)
    for (const auto& p : {s.from, s.to}) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  if (has_stencil_) {
    // Every triangle from the pivot over an edge flips the stencil bit of
    // the pixels it covers: a pixel ends up set when it lies inside an odd
    // number of times, whatever the order of the edges.
    glEnable(GL_STENCIL_TEST);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 1);
    // Invert flips all the bits, in an 8-bit buffer 0 to 255 and back to 0; the test below
    // therefore compares only the lowest one.
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  }
  glBegin(GL_TRIANGLES);
  for (const t_segment& s : segments) {
    vertex(pivot.x, pivot.y);
    vertex(s.from.x, s.from.y);
    vertex(s.to.x, s.to.y);
  }
  glEnd();
  if (!has_stencil_) return;  // without stencil the fan was the fill (convex shapes)
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilFunc(GL_EQUAL, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
  set_color(color);
  glBegin(GL_QUADS);
  vertex(x0, y0);
  vertex(x1, y0);
  vertex(x1, y1);
  vertex(x0, y1);
  glEnd();
  glDisable(GL_STENCIL_TEST);
}

void tav_swf_gl_renderer::draw_line(const std::vector<t_segment>& segments, float width, t_rgba color) {
  // From (0,0) to (10,0) at width 4, half is 2 and the normal (0,2): the quad spans y -2 to 2, the
  // end square x 8 to 12.
  const float half = std::max(1.0f, width) * 0.5f;
  set_color(color);
  glBegin(GL_QUADS);
  for (const t_segment& s : segments) {
    const float dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction to divide by; it still gets its square and shows
    // as a dot.
    if (length > 0) {
      const float nx = -dy / length * half, ny = dx / length * half;
      vertex(s.from.x + nx, s.from.y + ny);
      vertex(s.to.x + nx, s.to.y + ny);
      vertex(s.to.x - nx, s.to.y - ny);
      vertex(s.from.x - nx, s.from.y - ny);
    }
    // A square over each end closes the gaps where segments meet.
    vertex(s.to.x - half, s.to.y - half);
    vertex(s.to.x + half, s.to.y - half);
    vertex(s.to.x + half, s.to.y + half);
    vertex(s.to.x - half, s.to.y + half);
  }
  glEnd();
}

void tav_swf_gl_renderer::end_display() { glDisable(GL_BLEND); }
