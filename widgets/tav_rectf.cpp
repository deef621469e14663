#include <widgets/tav_rectf.h>

#include <GL/glew.h>

namespace {

void draw_corners(const t_rectf& r, GLenum mode) {
  const GLfloat corners[8] = {r.x1, r.y1, r.x1, r.y2, r.x2, r.y2, r.x2, r.y1};
  // The engine keeps the vertex array client state on; asking again is cheap
  // and keeps this usable from tests that draw without the engine's defaults.
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glDrawArrays(mode, 0, 4);
}

}  // namespace

void draw_rect_outline(const t_rectf& r) { draw_corners(r, GL_LINE_LOOP); }
void draw_rect_filled(const t_rectf& r) { draw_corners(r, GL_TRIANGLE_FAN); }
