/*
 * Clamps the client width and height independently and computes the widget boxes. Heights are
 * scaled by 17 / width, and later boxes copy edges from earlier ones, so the blocks cannot be
 * reordered freely.
 */
#include <app/program/tav_canvas_layout.h>

#include <algorithm>

t_pixel_size enforce_min_client_size(t_pixel_size size) {
  return {std::max(size.width, min_client_width), std::max(size.height, min_client_height)};
}

float canvas_height_units(int width_px, int height_px) {
  if (width_px <= 0) return 0.0f;
  return static_cast<float>(height_px) * 17.0f / static_cast<float>(width_px);
}

void layout_top_level(int width_px, int height_px, t_top_level_layout& layout) {
  // At 1700 x 1000 pixels h_units is 10 and band is 0.3, so layer_manager ends at 5, track_manager
  // at 7.5 and render at 10.
  const float h_units = canvas_height_units(width_px, height_px);
  // 30 pixels of the lower-left panel's band, in units.
  const float band = width_px > 0 ? 30.0f * 17.0f / static_cast<float>(width_px) : 0.0f;

  layout.set.y1 = 0.0f;
  layout.set.y2 = h_units;

  layout.lower_panel.x2 = 8.5f;
  layout.lower_panel.y2 = band;

  layout.layer_manager.x1 = 8.5f;
  // The incoming set.x1 closes the column on the right; layer_manager.y1 stays as the caller
  // passed it.
  layout.layer_manager.x2 = layout.set.x1;
  layout.layer_manager.y2 = h_units / 2.0f;

  layout.track_manager.x1 = layout.layer_manager.x1;
  layout.track_manager.x2 = layout.layer_manager.x2;
  layout.track_manager.y1 = layout.layer_manager.y2;
  layout.track_manager.y2 = layout.layer_manager.y2 + 2.5f;

  layout.render.x1 = layout.track_manager.x1;
  layout.render.x2 = layout.track_manager.x2;
  layout.render.y1 = layout.track_manager.y2;
  layout.render.y2 = h_units;

  layout.editor.x1 = 0.0f;
  layout.editor.x2 = layout.layer_manager.x1;
  layout.editor.y1 = band;
  layout.editor.y2 = h_units;
}
