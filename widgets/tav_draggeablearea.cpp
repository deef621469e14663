/*
 * Follows a drag from press to release. The event handler keeps both corners in pixels, and
 * recompute derives from them the fractions and the box-unit rectangle that drawing uses.
 */
#include <app/tav_glstate.h>
#include <widgets/tav_draggeablearea.h>

void tav_draggeablearea::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  const float x = static_cast<float>(event.x), y = static_cast<float>(event.y);
  switch (event.kind) {
    case widget_event_press:
      dragging = true;
      drag_start_px[0] = x;
      drag_start_px[1] = y;
      // The extra pixel gives the rectangle some extent before the first drag event.
      drag_end_px[0] = x + 1;
      drag_end_px[1] = y + 1;
      recompute(event);
      break;
    case widget_event_release:
      // The release position is not taken over; the corner stays where the last drag event put it.
      dragging = false;
      recompute(event);
      break;
    case widget_event_drag:
      drag_end_px[0] = x;
      drag_end_px[1] = y;
      recompute(event);
      break;
    default: break;
  }
}

void tav_draggeablearea::recompute(const t_widget_mouse_event& e) {
  const float w = e.x2 - e.x1, h = e.y2 - e.y1;
  // With extents 100 to 300, x = 150 gives 0.25, or 2 units in a box 8 wide. Nothing is clamped,
  // so a drag beyond the widget leaves the range 0 to 1.
  drag_fraction[0] = (drag_start_px[0] - e.x1) / w;
  drag_fraction[1] = (drag_start_px[1] - e.y1) / h;
  drag_fraction[2] = (drag_end_px[0] - e.x1) / w;
  drag_fraction[3] = (drag_end_px[1] - e.y1) / h;
  const float bw = bbox.x2 - bbox.x1, bh = bbox.y2 - bbox.y1;
  drag_rect =
      t_rectf{drag_fraction[0] * bw, drag_fraction[1] * bh, drag_fraction[2] * bw, drag_fraction[3] * bh};
}

void tav_draggeablearea::render_area(bool draw_rectangle) {
  tav_widget::render();
  if (draw_rectangle) draw_drag_rectangle();
}

void tav_draggeablearea::draw_drag_rectangle() {
  if (!dragging) return;
  gl_translate(0, 0, 0.01);
  const float fill[4] = {0.3f, 0.3f, 0.3f, 0.3f};
  gl_color(fill);
  draw_rect_filled(drag_rect);
  gl_translate(0, 0, 0.01);
  const float line[4] = {0.75f, 0.75f, 0.75f, 1};
  gl_color(line);
  draw_rect_outline(drag_rect);
  // Undoes both lifts of 0.01.
  gl_translate(0, 0, -0.02);
}
