// The clip panel under the mouse: grabbed and moved (shrinking in the upper
// part of the canvas), dropped on a layer to be shown there, on the
// deletion area to go, double-clicked to park beside its layer; and its
// captions.
#include <compositing/tav_layer.h>
#include <compositing/tav_layermanager.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_cliplist.h>
#include <media/tav_cached_media.h>
#include <media/tav_media_handle.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <cmath>

namespace {

// These numbers are compared with what the hovered widget's type_id returns, so they must stay
// equal to the ids those widgets report.
constexpr int deletion_area_type_id = 4;
constexpr int layer_manager_type_id = 5;
constexpr int layer_type_id = 6;
constexpr int editor_type_id = 10;

// The event's point inside the window rectangle a widget recorded last.
bool event_inside(const tav_widget* widget, const t_widget_mouse_event& event) {
  if (widget == nullptr) return false;
  const float* e = widget->window_extents;
  const float x = static_cast<float>(event.x), y = static_cast<float>(event.y);
  // Taking the minimum and maximum accepts a rectangle recorded with its corners in either order.
  // Points on the border count as inside.
  return x >= std::min(e[0], e[2]) && x <= std::max(e[0], e[2]) && y >= std::min(e[1], e[3]) &&
         y <= std::max(e[1], e[3]);
}

// Gives where v lies between a and b, held to 0 to 1: 150 between 100 and 300 is 0.25. An empty
// range yields 0 and avoids a division by zero.
float fraction_in(float v, float a, float b) {
  return b != a ? std::clamp((v - a) / (b - a), 0.0f, 1.0f) : 0.0f;
}

std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

}  // namespace

void tav_clip::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (tav_widget* target = linked.get_or_null())
    target->command(
        t_widget_command{static_cast<float>(link_index), 0.0f, 0.0f, static_cast<float>(event.kind)});
  tav_cliplist* list = tav_cliplist::instance();
  switch (event.kind) {
    case widget_event_press:
      // Everything drag_to needs is recorded once at the press. Each drag step is computed from
      // these values and not from the previous step, so snapping and rounding do not add up.
      press_mouse_x = static_cast<float>(event.x);
      press_mouse_y = static_cast<float>(event.y);
      press_scale = target_scale;
      press_x = target_x;
      press_y = target_y;
      grab_fx = fraction_in(static_cast<float>(event.x), event.x1, event.x2);
      grab_fy = fraction_in(static_cast<float>(event.y), event.y1, event.y2);
      if (list) list->bring_clip_to_front(tav_wptr<tav_clip>(this));
      break;
    case widget_event_drag: {
      tav_widget* hovered = tav_widgetregistry::hovered_widget().get_or_null();
      if (hovered && hovered != this && hovered->type_id() == deletion_area_type_id) {
        // Only a clip that is on no layer is removed; one in use stays. In both cases the event
        // ends here, without a move and without telling the media.
        if (attached_layers().empty() && list) list->remove_clip(tav_wptr<tav_clip>(this));
        return;
      }
      const bool in_editor = list && event_inside(list->editor.get_or_null(), event);
      // Outside the editor and the layer manager the panel stays at its last place, and the media
      // does not hear of the event either.
      if (!in_editor && !event_inside(tav_layermanager::instance, event)) return;
      drag_to(event);
      break;
    }
    case widget_event_release: drop(event); break;
    case widget_event_double_click: minimize(); break;
    case widget_event_leave: set_title(std::string()); break;
    default: break;
  }
  // The picture lies between 10 % and 90 % of the panel's height.
  if (tav_cached_media* m = media()) {
    const float x = fraction_in(static_cast<float>(event.x), event.x1, event.x2);
    const float h = event.y2 - event.y1;
    // Maps 10 % of the height to 0, 50 % to 0.5 and 90 % to 1. Unlike x the result is not clamped:
    // at the panel's edges it reaches -0.125 and 1.125.
    const float y = h != 0.0f ? ((static_cast<float>(event.y) - event.y1) / h - 0.1f) * 1.25f : 0.0f;
    m->notify_mouse(x, y, event.kind);
  }
}

void tav_clip::drag_to(const t_widget_mouse_event& event) {
  const float h = static_cast<float>(std::max(event.canvas_height, 1));
  // Full size in the lower 64 % of the canvas, down to 0.3 from 73 % up.
  const float s = std::clamp(6.0f * (h - 1.3f * static_cast<float>(event.y)) / h, minimised_scale, 1.0f);
  scale = s;
  // Pixels per editor unit, with 17 units across the canvas. At a width of 1700 a mouse movement
  // of 50 pixels moves the panel by 0.5.
  const float u = static_cast<float>(std::max(event.canvas_width, 1)) / 17.0f;
  // The grabbed point stays under the mouse while the panel changes size.
  pos_x = press_x + grab_fx * (press_scale - s) * width() + (static_cast<float>(event.x) - press_mouse_x) / u;
  pos_y =
      press_y + grab_fy * (press_scale - s) * height() + (static_cast<float>(event.y) - press_mouse_y) / u;
  update_caption(s < 0.7f, true);
}

void tav_clip::drop(const t_widget_mouse_event&) {
  tav_widget* hovered = tav_widgetregistry::hovered_widget().get_or_null();
  // With nothing else under the mouse the panel just stays where the drag left it.
  if (hovered && hovered != this) {
    const int type = hovered->type_id();
    if (type == layer_manager_type_id || type == layer_type_id) {
      if (tav_trackmanager::instance)
        tav_trackmanager::instance->place_clip(tav_wptr<tav_widget>(this), -33, -33);
    }
    // Anywhere but the editor or another clip the panel springs back.
    if (type != editor_type_id && type != clip_type_id) {
      pos_x = target_x;
      pos_y = target_y;
      scale = target_scale;
    }
  }
  // Makes the present place and size the resting ones, from which the next press starts. After a
  // spring back these are the old values again.
  target_x = pos_x;
  target_y = pos_y;
  target_scale = scale;
  press_mouse_x = press_mouse_y = 0.0f;
}

void tav_clip::minimize() {
  tav_layer* layer = nullptr;
  tav_track* track = nullptr;
  const std::vector<tav_layer*> layers = ordered_layers();
  // A clip on several layers parks beside the first of them. Without a layer both pointers stay
  // null, and the clip list still has to name a place.
  if (!layers.empty()) {
    layer = layers.front();
    track = layer->track().get_or_null();
  }
  tav_cliplist* list = tav_cliplist::instance();
  if (list == nullptr) return;
  const std::pair<double, double> place = list->clip_position_for_layer(layer, track);
  pos_x = static_cast<float>(place.first);
  pos_y = static_cast<float>(place.second);
  scale = target_scale = minimised_scale;
  // Passes no snapping, so the place the clip list gave is kept exactly and is then copied to the
  // target.
  update_caption(true, false);
  target_x = pos_x;
  target_y = pos_y;
}

void tav_clip::update_caption(bool minimized, bool snap) {
  if (!minimized) {
    update_help_caption();
    return;
  }
  if (snap) {
    // Snaps x down to thirds of two units and y up to halves: 2.5 becomes 2.0 and 1.2 becomes 1.5.
    pos_x = std::floor(1.5f * pos_x) / 1.5f;
    pos_y = std::ceil(2.0f * pos_y) * 0.5f;
  }
  tav_cached_media* m = media();
  if (m == nullptr) return;
  std::string text = m->source_file.full_name() + " / layer: ";
  // Stack positions count from 0 and are shown from 1, so a clip on positions 0 and 2 ends in
  // "layer: 1 3 ".
  for (tav_layer* layer : ordered_layers()) text += std::to_string(layer->position_in_stack + 1) + " ";
  caption = text;
}

void tav_clip::update_help_caption() {
  tav_cached_media* m = media();
  if (m != nullptr && m->get_kind() == media_kind_text)
    set_caption(translated("Text media. Doubleclick media to change text"));
  else
    set_caption(translated("Clip: '+' creates a Layer"));
}

void tav_clip::set_title(const std::string& title) {
  // The text is kept even while there is no title button to show it.
  title_ = title;
  if (title_button) title_button->set_text(title);
}

tav_wptr<tav_choice2> tav_clip::effect_at(int i) {
  // The choosers exist only with the settings panel, so asking for one may build the whole panel.
  // An index out of range gives an empty pointer.
  if (effect_choosers.empty()) build_settings_panel();
  if (i < 0 || i >= static_cast<int>(effect_choosers.size())) return tav_wptr<tav_choice2>();
  return effect_choosers[static_cast<size_t>(i)];
}
