/*
 * Draws a panel's frame and turns drags of its corner handle into a new panel size. Each render
 * recomputes the scrollbar column width and puts the handle back in the lower right corner. A drag
 * first moves the handle, which then sends the panel a command; the panel clamps its box and
 * writes the allowed position back. Outside code draws its content between begin_clip and
 * end_clip.
 */
#include <app/tav_glstate.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_scrollbar.h>

#include <algorithm>

namespace {

const float background_colour[4] = {0.25f, 0.25f, 0.25f, 1.0f};
const float outline_colour[4] = {0.75f, 0.75f, 0.75f, 1.0f};
const float scrollbar_colour[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float handle_colour[4] = {0.6f, 0.0f, 0.0f, 1.0f};

// Lifts towards the viewer, undone also when drawing throws.
struct t_lift {
  void up() {
    gl_translate(0, 0, 0.01);
    total += 0.01;
  }
  ~t_lift() { gl_translate(0, 0, -total); }
  double total = 0.0;
};

// Units per canvas pixel: at a canvas width of 1700 this is 0.01, so the 20 pixel column becomes
// 0.2 wide. The floor of 1 prevents a division by zero.
float pixel_units() { return 17.0f / static_cast<float>(std::max(1, gl_canvas_width())); }

}  // namespace

// ---------------------------------------------------------------------------
// The resize handle

void tav_panelresizerpivot::handle_event(const t_widget_mouse_event& event) {
  // The base handler must run first, because the panel reads the handle's already moved x and y
  // when the command arrives.
  tav_pivot::handle_event(event);
  if (event.kind != widget_event_drag) return;
  if (tav_widget* target = linked.get_or_null()) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    c.value = get_value();
    c.kind = -1.0f;
    target->command(c);
  }
}

void tav_panelresizerpivot::render() {
  // This transparent pass is needed for what draw_handle measures for dragging. The handle is
  // independent, so draw_handle doesn't replace the colour; the visible triangle follows without
  // the pixel scaling.
  const float invisible[4] = {0, 0, 0, 0};
  gl_color(invisible);
  draw_handle(20, 20, false);
  gl_push_matrix();
  gl_translate(x, y, z + 0.01);
  gl_scale(scale, scale, 1.0);
  gl_color(handle_colour);
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(bbox.x1, bbox.y1);
  glVertex2f(bbox.x2, bbox.y2);
  glVertex2f(bbox.x2, bbox.y1);
  glEnd();
  gl_pop_matrix();
}

// ---------------------------------------------------------------------------
// The panel

tav_panel::tav_panel() {
  scrollbar_ = tav_wptr<tav_scrollbar>(new tav_scrollbar);
  scrollbar_->set_value(1.0f);
  scrollbar_->set_content_size(4, 10);
  resizer_ = tav_wptr<tav_panelresizerpivot>(new tav_panelresizerpivot);
  resizer_->set_link(tav_wptr<tav_widget>(static_cast<tav_widget*>(this)), 0);
}

tav_panel::~tav_panel() {
  // Gone already when the registry destroyed them first (shutdown).
  delete resizer_.get_or_null();
  delete scrollbar_.get_or_null();
}

// The three setters re-anchor, so a box set through them becomes the one a double click restores.
// Dragging writes bbox directly and leaves the anchor alone.
void tav_panel::set_right(float x2) {
  tav_widget::set_right(x2);
  anchor_resizer();
}

void tav_panel::set_bottom(float y2) {
  tav_widget::set_bottom(y2);
  anchor_resizer();
}

void tav_panel::set_bbox(float x1, float y1, float x2, float y2) {
  tav_widget::set_bbox(x1, y1, x2, y2);
  anchor_resizer();
}

// Before the first render column_width is 0 and the handle sits at x2 itself; render corrects
// this.
void tav_panel::anchor_resizer() {
  if (tav_panelresizerpivot* handle = resizer()) {
    handle->x = bbox.x2 - column_width;
    handle->y = bbox.y1;
  }
  anchor_x = bbox.x2;
  anchor_y = bbox.y1;
  min_right = bbox.x2;
}

float tav_panel::place_scrollbar_column() {
  const float w = 20.0f * pixel_units();
  if (tav_scrollbar* bar = scrollbar()) {
    bar->bbox.x1 = bbox.x2;
    bar->bbox.x2 = bbox.x2 + w;
  }
  return w;
}

void tav_panel::place_scrollbar_rows() {
  tav_scrollbar* bar = scrollbar();
  if (bar == nullptr) return;
  // The x margins are added to what place_scrollbar_column has just assigned. Without that call
  // before each use they would pile up from frame to frame.
  bar->bbox.x1 += static_cast<float>(margin_x1);
  bar->bbox.x2 += static_cast<float>(margin_x2);
  bar->bbox.y1 = bbox.y1 + static_cast<float>(margin_y1);
  bar->bbox.y2 = bbox.y2 + static_cast<float>(margin_y2);
}

void tav_panel::render_scrollbar() {
  tav_scrollbar* bar = scrollbar();
  if (bar == nullptr) return;
  place_scrollbar_rows();
  gl_color(scrollbar_colour);
  bar->render();
}

void tav_panel::render() {
  gl_color(background_colour);
  tav_widget::render();
  t_lift lift;
  lift.up();
  gl_color(outline_colour);
  draw_outline();
  column_width = place_scrollbar_column();
  if (show_scrollbar) {
    lift.up();
    render_scrollbar();
  }
  lift.up();
  tav_panelresizerpivot* handle = resizer();
  if (handle != nullptr && !lock_width && !lock_height) {
    handle->set_bbox(0, 0, column_width, column_width);
    handle->x = bbox.x2 - column_width;
    handle->y = bbox.y1;
    handle->render();
  }
}

void tav_panel::command(t_widget_command c) {
  if (static_cast<int>(c.command) != 0 || static_cast<int>(c.kind) != -1) return;
  tav_panelresizerpivot* handle = resizer();
  if (handle == nullptr) return;
  // The handle's right edge is the panel's right edge: the handle sits one
  // column width inside it.
  if (!lock_width) {
    // With a column of 0.2 and min_right 5, a handle at 6.8 gives a right edge of 7; at 3 the edge
    // stops at 5 and the handle returns to 4.8. Writing back doesn't disturb the drag, which
    // counts from its start point.
    const float right = handle->x + column_width;
    bbox.x2 = std::min(max_right, std::max(static_cast<float>(min_right), right));
    handle->x = bbox.x2 - column_width;
  }
  if (!lock_height) {
    // The lower edge stays at least 1 below the top: with y2 at 0, a handle at -0.4 gives -1.
    bbox.y1 = std::max(min_bottom, std::min(bbox.y2 - 1.0f, handle->y));
    handle->y = bbox.y1;
  }
}

void tav_panel::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (event.kind != widget_event_double_click) return;
  bbox.x2 = static_cast<float>(anchor_x);
  bbox.y1 = static_cast<float>(anchor_y);
  if (tav_panelresizerpivot* handle = resizer()) {
    handle->x = bbox.x2 - column_width;
    handle->y = bbox.y1;
  }
}

void tav_panel::begin_clip() {
  // The previous state is kept in one set of members, so each begin_clip needs its end_clip before
  // the next one on the same panel.
  saved_scissor_on = gl_scissor_enabled();
  if (saved_scissor_on) gl_get_scissor(saved_scissor);
  gl_enable_scissor();
  const float x1 = window_extents[0], y1 = window_extents[1];
  const float x2 = window_extents[2], y2 = window_extents[3];
  // Extents from 100 to 500 give a box starting at 101 and 388 wide, ending at 489. The floor at 0
  // matters because OpenGL rejects negative sizes.
  gl_scissor(x1 + 1, y1 + 1, std::max(0.0f, x2 - x1 - 12), std::max(0.0f, y2 - y1 - 1));
}

void tav_panel::end_clip() {
  if (saved_scissor_on) {
    gl_scissor(saved_scissor[0], saved_scissor[1], saved_scissor[2], saved_scissor[3]);
  } else {
    gl_disable_scissor();
  }
}

float tav_panel::scroll_position() const {
  const tav_scrollbar* bar = scrollbar();
  if (bar == nullptr) return 1.0f;
  const float lo = const_cast<tav_scrollbar*>(bar)->thumb_start();
  const float hi = const_cast<tav_scrollbar*>(bar)->thumb_end();
  // The bar's value is interpolated between the two thumb limits and then inverted: limits 0.2 and
  // 0.8 with value 1 give 0.2.
  return 1.0f - (lo + (hi - lo) * const_cast<tav_scrollbar*>(bar)->get_value());
}
