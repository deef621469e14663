#pragma once
// The main canvas's size rules: the main window never gets a client area
// below 900 x 600, and the six top-level widgets tile the canvas in
// interface units (17 units across, y up from the bottom edge).
struct t_unit_rect {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct t_pixel_size {
  int width = 0;
  int height = 0;
};

constexpr int min_client_width = 900;
constexpr int min_client_height = 600;

t_pixel_size enforce_min_client_size(t_pixel_size size);

// The boxes of the top-level widgets. On input they hold the widgets'
// current boxes; values the layout does not decide are kept (the set's left
// edge is the set's own).
struct t_top_level_layout {
  t_unit_rect set;
  t_unit_rect lower_panel;
  t_unit_rect layer_manager;
  t_unit_rect track_manager;
  t_unit_rect render;
  t_unit_rect editor;
};

// Canvas height in units for a canvas of w x h pixels.
float canvas_height_units(int width_px, int height_px);

// Applies the layout rows in order, each seeing what the rows above wrote.
void layout_top_level(int width_px, int height_px, t_top_level_layout& layout);
