#include <widgets/tav_rectf.h>

#include <GL/glew.h>

namespace {

// Four vertices in immediate mode: no client array or buffer binding of
// whoever drew before can change what is drawn.
void draw_corners(const t_rectf& r, GLenum mode) {
  glBegin(mode);
  glVertex2f(r.x1, r.y1);
  glVertex2f(r.x1, r.y2);
  glVertex2f(r.x2, r.y2);
  glVertex2f(r.x2, r.y1);
  glEnd();
}

}  // namespace

void draw_rect_outline(const t_rectf& r) { draw_corners(r, GL_LINE_LOOP); }
void draw_rect_filled(const t_rectf& r) { draw_corners(r, GL_TRIANGLE_FAN); }
