/*
 * Turns pointer and wheel input into a scroll position and draws the track and thumb. A press
 * stores the grab position, a drag hands the pointer position to the value modulator, and
 * set_value then maps it so that the thumb keeps pace with the pointer. Wheel events come in
 * separately through the dispatcher and act on the one scrollbar held in a file-wide pointer. The
 * disc for the rounded ends is shared by all scrollbars and built at the first draw, so drawing
 * needs a current GL context.
 */
#include <widgets/tav_scrollbar.h>

#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/event.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

tav_scrollbar* active_scrollbar = nullptr;

// The shared unit disc: centre plus 61 rim points, a triangle fan.
GLuint disc_vertex_array = 0;
GLuint disc_buffer = 0;
// Set at the first attempt, even when vertex arrays are missing; draw_disc tells the two cases
// apart by disc_vertex_array being 0.
bool disc_built = false;

std::vector<float> unit_disc_vertices() {
  std::vector<float> v{0.0f, 0.0f};
  // The end is inclusive, so the last rim point repeats the first and closes the fan: 62 vertices,
  // 124 floats. The rim starts at (0, 1); i = 15 gives (1, 0).
  for (int i = 0; i <= tav_scrollbar::disc_segments; ++i) {
    const float a = static_cast<float>(static_cast<double>(i) / tav_scrollbar::disc_segments * 2.0 * M_PI);
    v.push_back(std::sin(a));
    v.push_back(std::cos(a));
  }
  return v;
}

// Interface units per pixel along an axis of the current modelview matrix.
double units_per_pixel(bool along_x) {
  const int w = gl_canvas_width();
  double m[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, m);
  // The length of the matrix column is the scale of that axis even under rotation. A 1700 pixel
  // canvas at scale 2 gives 0.01 / 2 = 0.005 units per pixel.
  const double scale = along_x ? std::hypot(m[0], m[1]) : std::hypot(m[4], m[5]);
  const double unit = w > 0 ? 17.0 / w : 17.0 / 1024.0;
  return scale > 0 ? unit / scale : unit;
}

}  // namespace

tav_scrollbar::tav_scrollbar() { tav_eventdispatcher::subscribe(this, tav_eventdispatcher::mouse_event); }

tav_scrollbar::~tav_scrollbar() {
  tav_eventdispatcher::unsubscribe(this, tav_eventdispatcher::mouse_event);
  // Cleared whichever scrollbar goes, so the pointer cannot dangle; the next event of kind -2 or 1
  // sets it again.
  active_scrollbar = nullptr;
}

tav_scrollbar* tav_scrollbar::active() { return active_scrollbar; }

void tav_scrollbar::set_content_size(int visible, int total) {
  if (visible <= 0 || total <= 0) return;
  visible_count = static_cast<float>(visible);
  total_count = static_cast<float>(total);
  // 5 of 20 gives 0.25, 1 of 100 is raised to 0.1, and content that fits gives exactly 1, which
  // set_value tests for.
  thumb_fraction = std::clamp(visible_count / total_count, 0.1f, 1.0f);
}

void tav_scrollbar::set_value(float v) {
  // A full-length thumb has no room to travel, and the division below would be by zero.
  if (thumb_fraction != 1.0f) {
    const double g = grab_position;
    // With fraction 0.25 and grab 0.5, a pointer at 0.65 gives 0.5 + 0.15 / 0.75 = 0.7. From value
    // 0.5 the thumb start then moves 0.75 * 0.2 = 0.15, just as far as the pointer.
    v = static_cast<float>(g + (static_cast<double>(v) - g) / (1.0 - thumb_fraction));
  }
  tav_widget::set_value(v);
  if (linked) linked->command(t_widget_command{static_cast<float>(link_index), 0.0f, 0.0f, 4.0f});
}

float tav_scrollbar::thumb_start() const { return (1.0f - thumb_fraction) * static_cast<float>(value); }

float tav_scrollbar::thumb_end() const { return thumb_start() + thumb_fraction; }

void tav_scrollbar::handle_event(const t_widget_mouse_event& event) {
  // The base widget's handler, not the slider's: the slider's would set the value from the pointer
  // at the press itself.
  tav_widget::handle_event(event);
  if (linked) {
    linked->command(
        t_widget_command{static_cast<float>(link_index), get_value(), 0.0f, static_cast<float>(event.kind)});
  }
  switch (event.kind) {
    case -2:
    case 1: active_scrollbar = this; break;
    case 5:
      // Another scrollbar may have become active in the meantime and must stay so.
      if (active_scrollbar == this) active_scrollbar = nullptr;
      break;
    case 0:
      grab_position =
          static_cast<float>(pointer_value(event.x1, event.y1, event.x2, event.y2, event.x, event.y));
      break;
    case -1: {
      const float position =
          static_cast<float>(pointer_value(event.x1, event.y1, event.x2, event.y2, event.x, event.y));
      // The position goes on unmapped; set_value applies the grab mapping once.
      start_value_pass(position);
      break;
    }
    default: break;
  }
}

void tav_scrollbar::start_value_pass(float position) {
  // Mode 1 passes the input on at the next update, through set_value.
  modulator().start(static_cast<double>(gl_frame_clock_ms()), get_value(), position, 0.0, 0.0,
                    t_valuemodulator::pass_value);
}

void tav_scrollbar::receive(wxMouseEvent& event) {
  const int rotation = event.GetWheelRotation();
  if (rotation == 0 || active_scrollbar != this) return;
  // Goes past this class's set_value, whose grab mapping would distort the step: value 0.5, grab 0
  // and fraction 0.5 would turn 0.6 into 1.2. The size of the rotation does not matter, just its
  // sign.
  tav_widget::set_value(get_value() + (rotation > 0 ? 0.1f : -0.1f));
  if (linked) linked->command(t_widget_command{static_cast<float>(link_index), 0.0f, 0.0f, 4.0f});
}

void tav_scrollbar::ensure_disc_geometry() {
  if (disc_built) return;
  disc_built = true;
  if (glGenVertexArrays == nullptr || glGenBuffers == nullptr) return;  // immediate mode then
  const std::vector<float> vertices = unit_disc_vertices();
  glGenVertexArrays(1, &disc_vertex_array);
  glBindVertexArray(disc_vertex_array);
  glGenBuffers(1, &disc_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, disc_buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  // With disc_buffer bound, the null pointer is offset 0 into it. The vertex array object records
  // this, so drawing needs no buffer binding.
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void tav_scrollbar::draw_disc(float radius) {
  ensure_disc_geometry();
  gl_push_matrix();
  gl_scale(radius, radius, 1.0);
  if (disc_vertex_array != 0) {
    glBindVertexArray(disc_vertex_array);
    glDrawArrays(GL_TRIANGLE_FAN, 0, disc_segments + 2);
    glBindVertexArray(0);
  } else {
    const std::vector<float> vertices = unit_disc_vertices();
    glBegin(GL_TRIANGLE_FAN);
    for (size_t i = 0; i + 1 < vertices.size(); i += 2) glVertex2f(vertices[i], vertices[i + 1]);
    glEnd();
  }
  gl_pop_matrix();
}

// A rectangle between the two end centres with a disc at each end; `low`
// and `high` are the outer ends along the long axis.
void tav_scrollbar::draw_capsule(float low, float high, float cross_center, float thickness, bool along_x) {
  const float r = thickness / 2.0f;
  const float a = low + r;
  // An extent shorter than the thickness collapses to one disc at the low end instead of turning
  // inside out. With 0..10 and thickness 2 the rectangle spans 1..9.
  const float b = std::max(a, high - r);
  if (along_x) {
    glRectf(a, cross_center - r, b, cross_center + r);
  } else {
    glRectf(cross_center - r, a, cross_center + r, b);
  }
  for (float end : {a, b}) {
    gl_push_matrix();
    if (along_x) {
      gl_translate(end, cross_center, 0);
    } else {
      gl_translate(cross_center, end, 0);
    }
    draw_disc(r);
    gl_pop_matrix();
  }
}

void tav_scrollbar::render() {
  float owner_color[4];
  gl_get_color(owner_color);
  gl_translate(0, 0, 0.01);
  gl_color(ui_clear);
  tav_widget::render();
  gl_color(owner_color);

  const bool along_x = horizontal;
  const t_rectf r = box();
  // Pixel sizes are taken per axis, since the modelview may scale x and y differently; px belongs
  // to the cross axis.
  const float px = static_cast<float>(units_per_pixel(!along_x));
  const float long_px = static_cast<float>(units_per_pixel(along_x));
  const float low = along_x ? r.x1 : r.y1;
  const float high = along_x ? r.x2 : r.y2;
  const float cross_low = along_x ? r.y1 : r.x1;
  const float cross_high = along_x ? r.y2 : r.x2;
  const float center = (cross_low + cross_high) / 2.0f;
  const float thickness = 12.0f * px;
  const float length = high - low;

  const bool hot = is_mouse_inside() || tav_widgetregistry::pressed_widget().get_or_null() == this;
  const float factor = hot ? 0.4f : 0.7f;
  const float thumb_color[4] = {owner_color[0] * factor, owner_color[1] * factor, owner_color[2] * factor,
                                1.0f};

  gl_translate(0, 0, 0.01);
  draw_capsule(low, high, center, thickness, along_x);
  gl_translate(0, 0, 0.01);
  // The count is 0 until set_content_size accepts a pair; until then a marker line stands in for
  // the thumb.
  if (visible_count != 0.0f) {
    gl_color(thumb_color);
    const float start = low + thumb_start() * length;
    const float end = start + thumb_fraction * length;
    // One pixel less on each side leaves a rim of the track visible. For length 10, fraction 0.25
    // and value 0.5 the thumb runs from 3.75 to 6.25 before that inset.
    draw_capsule(start + long_px, end - long_px, center, thickness - 2.0f * px, along_x);
  } else {
    gl_color(ui_red);
    // The marker travels between the centres of the end discs: with length 10 and thickness 1,
    // from 0.5 to 9.5.
    const float at = low + thickness / 2.0f + (length - thickness) * static_cast<float>(value);
    const float c1 = center - 0.3f * thickness;
    const float c2 = center + 0.3f * thickness;
    t_gl_enable_guard smooth(GL_LINE_SMOOTH, true);
    glBegin(GL_LINES);
    if (along_x) {
      glVertex2f(at, c1);
      glVertex2f(at, c2);
    } else {
      glVertex2f(c1, at);
      glVertex2f(c2, at);
    }
    glEnd();
  }
  gl_color(owner_color);
  // Takes back the three lifts of 0.01 above; a lift added there must be added here.
  gl_translate(0, 0, -0.03);
}
