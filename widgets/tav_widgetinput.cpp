/*
 * Turns one raw mouse event of the canvas into a call on one target widget, and supplies the base
 * reaction of a widget to it. The hit test reads the rectangles recorded by an earlier drawing
 * pass, so the mouse meets the widgets as they were last measured. Press, drag and release keep
 * the registry's pressed widget up to date before the event is dispatched, so handlers see the new
 * state. In the base handler a move stores the hot edges, scale and offset in the widget, and the
 * drags that follow read them to resize it.
 */
#include <widgets/tav_widgetinput.h>

#include <app/tav_glstate.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <vector>

namespace {

// Takes the two ends in either order and includes both, so a box whose x1 exceeds its x2 can still
// be hit: 5 lies between 10 and 2.
bool between(float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }

tav_wptr<tav_widget> widget_of(int number) { return tav_widgetregistry::get(number); }

// Pivots, routes and clips (type ids above 51) are drawn under the mouse
// while they are dragged: the first hit is the dragged widget itself.
tav_wptr<tav_widget> hovered_candidate(const std::deque<int>& hits, int pressed_type) {
  // With hits 7 and 4, a pressed widget of type 52 yields 4 and one of type 3 yields 7. A single
  // hit under a pressed type above 51 yields an empty pointer.
  if (hits.empty()) return tav_wptr<tav_widget>();
  if (hits.size() == 1) return pressed_type > 51 ? tav_wptr<tav_widget>() : widget_of(hits[0]);
  return widget_of(pressed_type > 51 ? hits[1] : hits[0]);
}

void show_cursor(widget_cursor cursor) {
  const tav_widget_host& host = widget_host();
  if (host.set_cursor != nullptr) host.set_cursor(cursor);
}

}  // namespace

bool extents_depth_less(const t_widget_extents_in_inwcoord& a, const t_widget_extents_in_inwcoord& b) {
  return a.depth < b.depth;
}

std::deque<int> widgets_at_point(int x, int y) {
  std::vector<t_widget_extents_in_inwcoord> hits;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  for (const auto& record : widget_extents())
    if (between(fx, record.x1, record.x2) && between(fy, record.y1, record.y2)) hits.push_back(record);
  // The comparison looks at depth alone, so the sort must be stable to keep the target
  // predictable: ids 4, 9, 6 at depths 0.5, 0.2, 0.5 come out as 9, 4, 6.
  std::stable_sort(hits.begin(), hits.end(), extents_depth_less);
  std::deque<int> ids;
  for (const auto& record : hits) ids.push_back(record.id);
  return ids;
}

void widget_mouse_input(int button, int kind, int x, int y) {
  const int w = gl_canvas_width();
  const int h = gl_canvas_height();
  x = std::max(0, std::min(x, w));
  y = std::max(0, std::min(y, h));
  // The recorded rectangles have y up while the canvas reports y down. At height 600 a y of 650 is
  // first clamped to 600 and then becomes 0, the bottom edge.
  const int y_up = h - y;
  const std::deque<int> hits = widgets_at_point(x, y_up);
  tav_wptr<tav_widget> target;
  if (!hits.empty()) target = widget_of(hits[0]);

  tav_wptr<tav_widget> pressed = tav_widgetregistry::pressed_widget();
  // A held widget keeps receiving events wherever the mouse goes. What lies under the mouse is
  // noted as hovered instead, and left empty when that is the held widget itself.
  if (pressed) {
    target = pressed;
    tav_wptr<tav_widget> hovered = hovered_candidate(hits, pressed->type_id());
    if (hovered.get_or_null() == pressed.get_or_null()) hovered.reset();
    tav_widgetregistry::set_hovered(hovered);
  }
  if (!target) return;

  // A drag counts as a press here, so one that arrives with nothing held makes the nearest hit the
  // pressed widget.
  if (kind == widget_event_press || kind == widget_event_right_press || kind == widget_event_drag) {
    tav_widgetregistry::set_pressed(target);
    tav_widgetregistry::set_last_pressed(target);
  } else if (kind == widget_event_release || kind == widget_event_right_release) {
    // Clearing the registry's entry does not affect target, which still points at the widget, so
    // the release is delivered to it below.
    tav_widgetregistry::set_pressed(tav_wptr<tav_widget>());
  }

  t_widget_mouse_event event;
  event.canvas_width = w;
  event.canvas_height = h;
  event.x = x;
  event.y = y_up;
  event.x1 = target->window_extents[0];
  event.y1 = target->window_extents[1];
  event.x2 = target->window_extents[2];
  event.y2 = target->window_extents[3];
  event.kind = kind;
  event.button = button;
  tav_widgetregistry::dispatch_mouse_event(target, event);
}

// ---------------------------------------------------------------------------
// Base handling of a delivered event

namespace {

// Which edges are within the grab margin of the mouse; the offsets keep the
// distance between the mouse and the edge for the drag that follows.
int hot_edges(tav_widget& w, const t_widget_mouse_event& e) {
  const float ew = e.x2 - e.x1;
  const float eh = e.y2 - e.y1;
  // The margin is 10 pixels but at most a third of the box, so opposite margins cannot overlap in
  // a small widget: 12 pixels wide gives 4 at each side and 4 free in between.
  const float mx = std::min(10.0f, ew / 3.0f);
  const float my = std::min(10.0f, eh / 3.0f);
  // Interface units per pixel: a widget 2 units wide that covers 200 pixels gives 0.01.
  w.resize_scale[0] = w.width() / ew;
  w.resize_scale[1] = w.height() / eh;
  const float x = static_cast<float>(e.x);
  const float y = static_cast<float>(e.y);
  int hot = 0;
  if ((w.edge_flags & widget_edge_x2_draggable) && e.x2 - x < mx) {
    hot |= widget_edge_x2_hot;
    // With x2 at 5, scale 0.01 and the mouse at 495, the offset is 0.05. A drag to 595 then gives
    // 5.95 + 0.05 = 6, so the edge does not jump to the mouse when grabbed.
    w.resize_offset[0] = w.bbox.x2 - x * w.resize_scale[0];
  } else if ((w.edge_flags & widget_edge_x1_draggable) && x - e.x1 < mx) {
    hot |= widget_edge_x1_hot;
    w.resize_offset[0] = w.bbox.x1 - x * w.resize_scale[0];
  }
  if ((w.edge_flags & widget_edge_y2_draggable) && e.y2 - y < my) {
    hot |= widget_edge_y2_hot;
    w.resize_offset[1] = w.bbox.y2 - y * w.resize_scale[1];
  } else if ((w.edge_flags & widget_edge_y1_draggable) && y - e.y1 < my) {
    hot |= widget_edge_y1_hot;
    w.resize_offset[1] = w.bbox.y1 - y * w.resize_scale[1];
  }
  return hot;
}

widget_cursor cursor_for(int hot) {
  const bool x1 = hot & widget_edge_x1_hot;
  const bool x2 = hot & widget_edge_x2_hot;
  const bool y1 = hot & widget_edge_y1_hot;
  const bool y2 = hot & widget_edge_y2_hot;
  // Corners are tested before single edges, which would otherwise win. With y up, x1 with y2 is
  // the upper left corner.
  if ((x1 && y2) || (x2 && y1)) return widget_cursor::size_nwse;
  if ((x2 && y2) || (x1 && y1)) return widget_cursor::size_nesw;
  if (y1 || y2) return widget_cursor::size_ns;
  if (x1 || x2) return widget_cursor::size_we;
  return widget_cursor::standard;
}

}  // namespace

void tav_widget::handle_event(const t_widget_mouse_event& event) {
  switch (event.kind) {
    case widget_event_press: pressed = true; break;
    case widget_event_release: pressed = false; break;
    case widget_event_double_click: toggled = !toggled; break;
    case widget_event_leave:
      show_cursor(widget_cursor::standard);
      edge_flags &= ~widget_edge_hot_mask;
      break;
    case widget_event_move: {
      const int hot = hot_edges(*this, event);
      show_cursor(cursor_for(hot));
      // Replaces the hot bits and keeps the draggable bits, which share the same field.
      edge_flags = (edge_flags & ~widget_edge_hot_mask) | hot;
      const tav_widget_host& host = widget_host();
      if (host.set_info_text != nullptr) host.set_info_text("[ " + caption + " ]");
      break;
    }
    case widget_event_drag: {
      // A drag does not look for edges again: it uses those the last move found, so the same edge
      // stays grabbed however fast the mouse travels.
      if ((edge_flags & widget_edge_hot_mask) == 0) break;
      const float nx = event.x * resize_scale[0] + resize_offset[0];
      const float ny = event.y * resize_scale[1] + resize_offset[1];
      t_rectf r = bbox;
      if (edge_flags & widget_edge_x2_hot)
        r.x2 = nx;
      else if (edge_flags & widget_edge_x1_hot)
        r.x1 = nx;
      if (edge_flags & widget_edge_y2_hot)
        r.y2 = ny;
      else if (edge_flags & widget_edge_y1_hot)
        r.y1 = ny;
      // Edges that are not hot keep their values from bbox. Going through the virtual relayout
      // lets a subclass apply the new box in its own way.
      relayout(r.x1, r.y1, r.x2, r.y2);
      break;
    }
    default: break;
  }
}
