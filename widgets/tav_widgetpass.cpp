/*
 * Runs the widgets' share of each frame and holds the base update and drawing of a widget. The
 * frame pass expires touched widgets, hands over to the registry, then draws the drag feedback and
 * samples the frame time. While the pass is armed, drawing projects widget boxes to window pixels
 * and appends them to a shared list, which the mouse hit test reads later. That list is refilled
 * once it has been cleared, and the projection relies on a viewport and projection matrix stored
 * beforehand by capture_view_state or set_view_state.
 */
#include <widgets/tav_widgetpass.h>

#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <app/tav_sysutils_gui.h>
#include <platform/tav_critical_region.h>
#include <widgets/tav_route.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <thread>

namespace {

// Keyed by registry number: a key never changes while it is in the map. A
// number reused by a newer widget simply takes the entry over.
struct t_touch {
  tav_wptr<tav_widget> widget;
  int64_t time_ms;
};
std::map<long, t_touch>& touched_widgets() {
  static std::map<long, t_touch> map;
  return map;
}

constexpr int64_t touch_lifetime_ms = 4000;
constexpr size_t frame_time_sample_limit = 50;

std::vector<t_widget_extents_in_inwcoord> extents;
bool extents_pass_active = false;

// Until a view is stored, the zero viewport projects points to pixel 0, 0.
int view_viewport[4] = {0, 0, 0, 0};
double view_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Guards the frame-time samples; each function that reads or changes them takes it first.
tav_critical_region& samples_lock() {
  static tav_critical_region lock;
  return lock;
}
std::deque<int64_t>& frame_time_samples() {
  static std::deque<int64_t> samples;
  return samples;
}

// The matrix is in OpenGL's column order, with the translation in elements 12 to 14. The result
// must not share storage with the input, which is still being read while rows are written.
void multiply_point(const double m[16], const double in[4], double out[4]) {
  for (int row = 0; row < 4; ++row)
    out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
}

// Drawn when no extents must be recorded: the key of the drag feedback.
constexpr int wx_key_shift = 306;

bool shift_down() {
  const tav_widget_host& host = widget_host();
  if (host.key_down != nullptr) return host.key_down(wx_key_shift);
  return wxGetKeyState(WXK_SHIFT);
}

// Window pixels to interface units at the canvas width the GL helpers know.
void pixels_to_units(double px, double py, double* x, double* y) {
  // Both axes are scaled by the canvas width, which keeps units square: on a canvas 1700 pixels
  // wide, 850 pixels are 8.5 units along x or y. A width of 0 counts as 1 to avoid dividing by
  // zero.
  const int w = gl_canvas_width();
  const double per_pixel = 17.0 / (w > 0 ? w : 1);
  *x = px * per_pixel;
  *y = py * per_pixel;
}

void mouse_units(double* x, double* y) {
  const tav_widget_host& host = widget_host();
  if (host.mouse_position_gl != nullptr) {
    int px = 0;
    int py = 0;
    host.mouse_position_gl(&px, &py);
    pixels_to_units(px, py, x, y);
    return;
  }
  get_mouse_position_units(x, y);
}

bool type_in(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The route-making line of a pressed slider dragged with Shift over another
// slider, and the marker of a pressed widget the mouse has left.
void draw_drag_feedback() {
  tav_wptr<tav_widget> pressed = tav_widgetregistry::pressed_widget();
  if (!pressed) return;
  double mx = 0.0;
  double my = 0.0;
  mouse_units(&mx, &my);
  const int type = pressed->type_id();
  if (type == 3 || type == 19) {
    tav_wptr<tav_widget> hovered = tav_widgetregistry::hovered_widget();
    if (hovered && hovered.get_or_null() != pressed.get_or_null() && shift_down() &&
        hovered->type_id() == 3) {
      double cx = 0.0;
      double cy = 0.0;
      // The line runs from the mouse to the pressed widget's x1, y1 corner. The extents are in
      // pixels, so they are converted to the units the mouse position already has.
      pixels_to_units(pressed->window_extents[0], pressed->window_extents[1], &cx, &cy);
      t_gl_enable_guard smooth(GL_LINE_SMOOTH, true);
      // Without the depth test the line shows on top of widgets already drawn.
      t_gl_enable_guard depth(GL_DEPTH_TEST, false);
      gl_color(ui_highlight);
      glBegin(GL_LINES);
      glVertex2d(mx, my);
      glVertex2d(cx, cy);
      glEnd();
    }
  }
  if (type_in(type, {1, 3, 6, 8, 14, 16, 19, 27}) && !pressed->is_mouse_near()) pressed->draw_mouse_marker();
}

// Pops the two matrices pushed by the pass even when a step throws.
struct t_pass_matrices {
  t_pass_matrices() {
    gl_matrix_mode_texture();
    gl_push_matrix();
    gl_load_identity();
    gl_matrix_mode_modelview();
    gl_push_matrix();
    gl_load_identity();
  }
  // Each matrix mode has its own stack, so the mode is selected before each pop. Model-view is
  // left selected, as it was for the drawing in between.
  ~t_pass_matrices() {
    gl_matrix_mode_modelview();
    gl_pop_matrix();
    gl_matrix_mode_texture();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Touched widgets

void touch_widget(tav_widget* widget, int64_t frame_clock_ms) {
  // Touching a widget again overwrites its time, so its lifetime starts anew.
  tav_wptr<tav_widget> ptr(widget);
  touched_widgets()[widget->id] = t_touch{ptr, frame_clock_ms};
}

bool is_widget_touched(const tav_widget* widget) {
  auto it = touched_widgets().find(widget->id);
  // The number alone is not enough, because the entry may belong to another widget that had or
  // took over the same number.
  return it != touched_widgets().end() && it->second.widget.get_or_null() == widget;
}

size_t touched_widget_count() { return touched_widgets().size(); }

void expire_touched_widgets(int64_t frame_clock_ms) {
  auto& map = touched_widgets();
  long key = -1;
  // Stepping by key keeps going when an untouch changes the map.
  for (auto it = map.upper_bound(key); it != map.end(); it = map.upper_bound(key)) {
    key = it->first;
    // A copy, because untouch may remove the map entry while the widget is still needed for the
    // comparison afterwards.
    tav_wptr<tav_widget> widget = it->second.widget;
    if (!widget) {
      map.erase(it);
      continue;
    }
    // A widget touched at 1000 ms stays until 5000 and can go from 5001 on, but not while the
    // mouse is inside it.
    if (it->second.time_ms + touch_lifetime_ms < frame_clock_ms && !widget->is_mouse_inside()) {
      widget->untouch();
      // The iterator may be stale after untouch, so the entry is looked up again and erased if it
      // still refers to the same widget.
      auto again = map.find(key);
      if (again != map.end() && again->second.widget.get_or_null() == widget.get_or_null()) map.erase(again);
    }
  }
}

// ---------------------------------------------------------------------------
// Extents and view

void clear_widget_extents() { extents.clear(); }
// Returns the live list, not a copy: recording or clearing while iterating over it would
// invalidate the iteration.
const std::vector<t_widget_extents_in_inwcoord>& widget_extents() { return extents; }
void record_widget_extents(const t_widget_extents_in_inwcoord& record) { extents.push_back(record); }
bool widget_extents_pass_active() { return extents_pass_active; }
void set_widget_extents_pass_active(bool active) { extents_pass_active = active; }

// Call this once the projection for the widgets is set and before they draw. The model-view matrix
// is not stored, since it changes from widget to widget and project_to_window reads the current
// one.
void capture_view_state() {
  float viewport[4];
  gl_get_viewport(viewport);
  for (int i = 0; i < 4; ++i) view_viewport[i] = static_cast<int>(viewport[i]);
  gl_get_matrix(GL_PROJECTION_MATRIX, view_projection);
}

void set_view_state(const int viewport[4], const double projection[16]) {
  std::copy(viewport, viewport + 4, view_viewport);
  std::copy(projection, projection + 16, view_projection);
}

bool project_to_window(double x, double y, double z, double out[3]) {
  double modelview[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, modelview);
  const double object[4] = {x, y, z, 1.0};
  double eye[4];
  double clip[4];
  multiply_point(modelview, object, eye);
  multiply_point(view_projection, eye, clip);
  // A point without a perspective divisor has no window position; out is then left as the caller
  // set it.
  if (clip[3] == 0.0) return false;
  const double nx = clip[0] / clip[3];
  const double ny = clip[1] / clip[3];
  const double nz = clip[2] / clip[3];
  // Normalised coordinates from -1 to 1 become pixels: with a viewport 800 wide starting at 0, nx
  // = 0 gives 400. Depth becomes 0 at the near plane and 1 at the far one, so ascending order in
  // the hit test means nearest first.
  out[0] = view_viewport[0] + view_viewport[2] * (nx + 1.0) / 2.0;
  out[1] = view_viewport[1] + view_viewport[3] * (ny + 1.0) / 2.0;
  out[2] = (nz + 1.0) / 2.0;
  return true;
}

// ---------------------------------------------------------------------------
// Frame-time statistics

void record_frame_time_sample(int64_t frame_clock_ms) {
  tav_region_guard guard(samples_lock());
  auto& samples = frame_time_samples();
  samples.push_back(frame_clock_ms);
  while (samples.size() > frame_time_sample_limit) samples.pop_front();
}

void clear_frame_time_samples() {
  tav_region_guard guard(samples_lock());
  frame_time_samples().clear();
}

float measured_frame_rate() {
  tav_region_guard guard(samples_lock());
  const auto& samples = frame_time_samples();
  if (samples.size() < 2) return 0.0f;
  const int64_t span = samples.back() - samples.front();
  // Samples that all carry the same clock value give no measurable rate.
  if (span == 0) return 0.0f;
  // There is one interval fewer than samples: 50 samples spanning 980 ms are 49 intervals, hence
  // 50 frames per second.
  return static_cast<float>(static_cast<double>(samples.size() - 1) * 1000.0 / static_cast<double>(span));
}

float last_frame_interval() {
  tav_region_guard guard(samples_lock());
  const auto& samples = frame_time_samples();
  if (samples.size() < 2) return 0.0f;
  // The gap in milliseconds between the two newest samples: 1000 and 1016 give 16.
  return static_cast<float>(samples[samples.size() - 1] - samples[samples.size() - 2]);
}

float system_load() { return 0.0f; }

int processor_count() {
  // The standard library may report 0 when the count is unknown; callers then get 1.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// The pass

void widget_frame_pass() {
  // Read once, so that touch expiry and the frame-time sample use the same moment.
  const int64_t now = gl_frame_clock_ms();
  expire_touched_widgets(now);
  // Measuring happens in a pass that starts with an empty list. Later passes draw without
  // recording until clear_widget_extents is called, so anything that moves widgets must clear the
  // list for the hit test to follow.
  extents_pass_active = extents.empty();
  if (extents_pass_active) extents.reserve(tav_widgetregistry::widget_count());
  tav_widgetregistry::frame_pass();
  // Disarms recording as soon as a rectangle was stored, so drawing after the pass adds no
  // duplicates. If nothing was recorded, it stays armed.
  extents_pass_active = extents.empty();
  {
    t_pass_matrices matrices;
    draw_drag_feedback();
    const tav_widget_host& host = widget_host();
    if (host.render_kiosk_label != nullptr) host.render_kiosk_label();
    record_frame_time_sample(now);
  }
}

// ---------------------------------------------------------------------------
// Base update and drawing of tav_widget

void tav_widget::update() {
  // Mode 0 means no animation. The value is moved first, so the callbacks evaluated at the end
  // compare against this frame's value.
  if (modulator_state && modulator_state->mode != 0)
    set_value(static_cast<float>(modulator_state->evaluate()));
  // The index and the copied pointer stay usable if evaluating a route changes the list, where an
  // iterator could become invalid.
  for (size_t i = 0; i < routes_out.size(); ++i) {
    tav_wptr<tav_route> route = routes_out[i];
    route->evaluate();  // "Null pointer" for an emptied entry
  }
  evaluate_conditional_callbacks();
}

void tav_widget::record_window_extents() {
  if (extents_pass_active) {
    double a[3] = {0, 0, 0};
    double b[3] = {0, 0, 0};
    // Uses the model-view matrix in force at this moment, so the call belongs where the widget's
    // own transformation is set. A corner that cannot be projected stays at 0, 0.
    project_to_window(bbox.x1, bbox.y1, 0.0, a);
    project_to_window(bbox.x2, bbox.y2, 0.0, b);
    window_extents[0] = static_cast<float>(a[0]);
    window_extents[1] = static_cast<float>(a[1]);
    window_extents[2] = static_cast<float>(b[0]);
    window_extents[3] = static_cast<float>(b[1]);
    t_widget_extents_in_inwcoord record;
    t_rectf r{window_extents[0], window_extents[1], window_extents[2], window_extents[3]};
    if (gl_scissor_enabled()) {
      float box[4];
      gl_get_scissor_bounds(box);
      // Clips the hit-test record but not window_extents: a box from 10 to 110 under a scissor
      // from 50 to 200 is hit from 50 to 110, while its extents remain 10 to 110. Hidden parts
      // therefore do not catch the mouse.
      r = r.intersection(t_rectf{box[0], box[1], box[2], box[3]});
    }
    record.x1 = r.x1;
    record.y1 = r.y1;
    record.x2 = r.x2;
    record.y2 = r.y2;
    record.depth = a[2];
    record.id = id;
    extents.push_back(record);
  }
}

void tav_widget::render() {
  record_window_extents();
  if (has_routes()) {
    float color[4];
    gl_get_color(color);
    // Widgets with routes are tinted red relative to the colour the caller has set: 0.8, 0.8, 0.8
    // becomes 0.8, 0.6, 0.6.
    color[1] -= 0.2f;
    color[2] -= 0.2f;
    gl_color(color);
  }
  draw_rect_filled(bbox);
}

void tav_widget::draw_outline() { draw_rect_outline(bbox); }

void tav_widget::draw_mouse_marker() {
  double mx = 0.0;
  double my = 0.0;
  mouse_units(&mx, &my);
  t_gl_enable_guard depth(GL_DEPTH_TEST, false);
  // A box of 0.3 by 0.2 units centred on the mouse.
  const t_rectf marker{static_cast<float>(mx - 0.15), static_cast<float>(my - 0.1),
                       static_cast<float>(mx + 0.15), static_cast<float>(my + 0.1)};
  gl_color(ui_mid_grey);
  draw_rect_filled(marker);
  gl_color(ui_light_grey);
  draw_rect_outline(marker);
}

void tav_widget::scissor_to_extents() {
  const float* e = window_extents;
  // The scissor takes a corner and a size, not two corners. It replaces the current box, unlike
  // scissor_intersect, and uses the extents last measured.
  gl_scissor(e[0], e[1], e[2] - e[0], e[3] - e[1]);
  gl_enable_scissor();
}

void tav_widget::scissor_intersect() {
  float box[4];
  gl_get_scissor_bounds(box);
  const t_rectf mine{window_extents[0], window_extents[1], window_extents[2], window_extents[3]};
  // Nested clipping: the new box is the overlap with the current one, so a widget inside a clipped
  // area cannot draw beyond that area.
  const t_rectf r = mine.intersection(t_rectf{box[0], box[1], box[2], box[3]});
  gl_scissor(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
  gl_enable_scissor();
}

void tav_widget::gl_scale_pixels(double sx, double sy) {
  double m[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, m);
  const double u = gl_canvas_width() / 17.0;
  // Scales so that the widget's box covers sx by sy pixels. At 100 pixels per unit, a width of 2,
  // a current scale of 1 and sx = 50, the factor is 50 / 200 = 0.25. Elements 0 and 5 are the axis
  // scales only while the matrix holds no rotation.
  gl_scale(sx / (width() * u * m[0]), sy / (height() * u * m[5]), 1.0);
}

void tav_widget::gl_translate_pixels(double dx, double dy) {
  double m[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, m);
  const double u = gl_canvas_width() / 17.0;
  // Dividing by the current scale makes the shift come out in pixels: 10 pixels at 100 per unit
  // and scale 2 is 0.05 units.
  gl_translate(dx / (u * m[0]), dy / (u * m[5]), 0.0);
}

void tav_widget::begin_pixel_space(int w, int h, int ox, int oy) {
  const double u = gl_canvas_width() / 17.0;
  const double sx = w / (width() * u);
  const double sy = h / (height() * u);
  gl_matrix_mode_modelview();
  // Discards the current model-view matrix without saving it; a caller that needs it again must
  // push it first.
  gl_load_identity();
  // Points are scaled first, then shifted, so bbox.x1 lands on ox. At 100 pixels per unit, with
  // width 2, w = 400, x1 = 3 and ox = 50, sx is 2 and the shift -5.5: x1 goes to 0.5 units, pixel
  // 50, and x2 = 5 to pixel 450.
  gl_translate(ox / u - bbox.x1 * sx, oy / u - bbox.y1 * sy, 1.0);
  gl_scale(sx, sy, 1.0);
}
