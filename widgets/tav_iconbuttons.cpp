/*
 * Draws buttons whose face carries a symbol or a picture. Symbol buttons share one render, which
 * paints the ordinary face and then calls the class's draw_symbol; shapes built from the triangle
 * and bar helpers are given in fractions of the box and scale with it. Play and pause also keep a
 * state that a mouse release flips and their drawing reads. The picture button instead picks one
 * of up to three skin pictures on each render and lays it over the face.
 */
#include <app/tav_glstate.h>
#include <platform/tav_paths.h>
#include <widgets/tav_iconbuttons.h>

namespace {

const float symbol_colour[4] = {0.05f, 0.05f, 0.05f, 1.0f};

}  // namespace

// ---------------------------------------------------------------------------
// Symbols

void tav_symbolbutton::render() {
  tav_button::render();
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  // Set before draw_symbol so that a class can replace it, as pause and maximise do.
  gl_color(symbol_colour);
  draw_symbol();
}

void tav_symbolbutton::triangle(float ax, float ay, float bx, float by, float cx, float cy) const {
  // Fractions count from the corner x1, y1: in a box running from x 2 to 6, an ax of 0.25 gives 3.
  const float w = bbox.x2 - bbox.x1, h = bbox.y2 - bbox.y1;
  glBegin(GL_TRIANGLES);
  glVertex2f(bbox.x1 + ax * w, bbox.y1 + ay * h);
  glVertex2f(bbox.x1 + bx * w, bbox.y1 + by * h);
  glVertex2f(bbox.x1 + cx * w, bbox.y1 + cy * h);
  glEnd();
}

void tav_symbolbutton::bar(float ax, float ay, float bx, float by) const {
  const float w = bbox.x2 - bbox.x1, h = bbox.y2 - bbox.y1;
  draw_rect_filled(t_rectf{bbox.x1 + ax * w, bbox.y1 + ay * h, bbox.x1 + bx * w, bbox.y1 + by * h});
}

void tav_playbutton::handle_event(const t_widget_mouse_event& event) {
  // Flipped before the base handles the release, so code the base calls already finds the new
  // state. Pause flips after the base, and there such code finds the old one.
  if (event.kind == widget_event_release) running = !running;
  tav_button::handle_event(event);
}

void tav_playbutton::draw_symbol() {
  // A fixed icon keeps the triangle even while running; otherwise running shows a block.
  if (!running || fixed_icon)
    triangle(0.29f, 0.8f, 0.79f, 0.5f, 0.29f, 0.2f);
  else
    bar(0.25f, 0.2f, 0.75f, 0.8f);
}

void tav_pausebutton::handle_event(const t_widget_mouse_event& event) {
  tav_button::handle_event(event);
  if (event.kind == widget_event_release) paused = !paused;
}

void tav_pausebutton::set_value(float v) {
  tav_button::set_value(v);
  // Tests the value as the base left it, not the argument. Each call that leaves it at 1 flips the
  // state, so two in a row cancel out.
  if (value == 1.0) paused = !paused;
}

void tav_pausebutton::draw_symbol() {
  const float red[4] = {0.6f, 0, 0, 1};
  gl_color(paused ? red : symbol_colour);
  bar(0.2f, 0.2f, 0.4f, 0.8f);
  bar(0.6f, 0.2f, 0.8f, 0.8f);
}

void tav_stepfirstbutton::draw_symbol() {
  triangle(0.75f, 0.8f, 0.2f, 0.5f, 0.75f, 0.2f);
  bar(0.16f, 0.2f, 0.25f, 0.8f);
  bar(0.05f, 0.2f, 0.14f, 0.8f);
}

void tav_stepprevbutton::draw_symbol() {
  triangle(0.75f, 0.8f, 0.2f, 0.5f, 0.75f, 0.2f);
  bar(0.1f, 0.2f, 0.2f, 0.8f);
}

void tav_stepnextbutton::draw_symbol() {
  triangle(0.2f, 0.8f, 0.75f, 0.5f, 0.2f, 0.2f);
  bar(0.75f, 0.2f, 0.85f, 0.8f);
}

void tav_skiptonextbutton::draw_symbol() {
  triangle(0.15f, 0.8f, 0.5f, 0.5f, 0.15f, 0.2f);
  gl_push_matrix();
  // The second triangle is the first moved right by 0.35 of the width, which puts its tip at 0.85.
  gl_translate(0.35 * (bbox.x2 - bbox.x1), 0, 0);
  triangle(0.15f, 0.8f, 0.5f, 0.5f, 0.15f, 0.2f);
  gl_pop_matrix();
}

void tav_arrowbutton::draw_symbol() {
  // x offsets in interface units (made for buttons one unit wide), y in
  // fractions of the height.
  struct point {
    float dx, fy;
  };
  point p[3];
  switch (direction) {
    case 0: p[0] = {0.25f, 0.2f}, p[1] = {0.5f, 0.7f}, p[2] = {0.75f, 0.2f}; break;
    case 1: p[0] = {0.25f, 0.7f}, p[1] = {0.5f, 0.2f}, p[2] = {0.75f, 0.7f}; break;
    case 2: p[0] = {0.25f, 0.2f}, p[1] = {0.25f, 0.7f}, p[2] = {0.75f, 0.5f}; break;
    case 3: p[0] = {0.75f, 0.2f}, p[1] = {0.75f, 0.7f}, p[2] = {0.25f, 0.5f}; break;
    // Must leave here, since no case has filled the points.
    default: return;
  }
  const float h = bbox.y2 - bbox.y1;
  glBegin(GL_TRIANGLES);
  for (const point& q : p) glVertex2f(bbox.x1 + q.dx, bbox.y1 + q.fy * h);
  glEnd();
}

void tav_maximizebutton::draw_symbol() {
  const float white[4] = {1, 1, 1, 1};
  gl_color(white);
  // The inset is a sixth of an interface unit, whatever the size of the box.
  const float d = 1.0f / 6.0f;
  draw_rect_outline(t_rectf{bbox.x1 + d, bbox.y1 + d, bbox.x2 - d, bbox.y2 - d});
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

tav_skin_media* open_picture(const std::string& name) {
  return get_skin_picture_file(tav_paths::resources_dir() + "/" + name);
}

}  // namespace

tav_mousesensitive_texture_button::tav_mousesensitive_texture_button(const std::string& normal,
                                                                     const std::string& hover,
                                                                     const std::string& active) {
  normal_picture = open_picture(normal);
  hover_picture = open_picture(hover);
  active_picture = open_picture(active);
}

void tav_mousesensitive_texture_button::render() {
  current_picture = normal_picture;
  if (normal_picture == nullptr) return;
  // This lift and the one before the picture add up to 0.02, which the last line takes back for
  // the caller. A return added in between would leave the matrix shifted.
  gl_translate(0, 0, 0.01);
  const float red[4] = {0.6f, 0, 0, 1};
  gl_color(red);
  tav_button::render();
  if (is_mouse_inside() && hover_picture != nullptr) current_picture = hover_picture;
  // Tested after the pointer, so a button that is on shows its active picture even while hovered.
  // A missing picture leaves the earlier choice in place.
  if (get_value() > 0.5f && active_picture != nullptr) current_picture = active_picture;
  const GLuint texture = current_picture->frame_texture();
  gl_translate(0, 0, 0.01);
  // No wait for a picture still loading: its first frames show the face.
  if (texture != 0) {
    const float white[4] = {1, 1, 1, 1};
    gl_color(white);
    gl_draw_texture(bbox.x1, bbox.y1, bbox.x2, bbox.y2, 1.0, 1.0, texture);
  }
  gl_translate(0, 0, -0.02);
}
