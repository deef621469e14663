#pragma once
// The interface palette: the fourteen colours every element of the OpenGL
// user interface draws with. One definition for the whole program (in
// tav_palette.cpp); drawing code selects an entry with gl_color and never
// writes to the table. Colours that depend on state (a dimmed fill, a
// thumb at 0.4 of its owner's colour) are computed from an entry at draw
// time, never stored here.
//
//   gl_color(ui_face);                 // through the entry name
//   gl_color(ui_palette[ui_face]);     // the same, through the table
//   float c[4]; ui_copy_color(ui_face, c); c[1] -= 0.2f; gl_color(c);
//
// Entries 0 and 2, and 7 and 12, carry the same values on purpose: they are
// separate roles that happen to share a colour today.

enum ui_palette_entry : int {
  ui_background = 0,
  ui_dark_red = 1,
  ui_background_alt = 2,
  ui_light_grey = 3,
  ui_face = 4,
  ui_symbol = 5,
  ui_mid_grey = 6,
  ui_text = 7,
  ui_red = 8,
  ui_orange = 9,
  ui_highlight = 10,
  ui_black = 11,
  ui_outline = 12,
  ui_clear = 13,
};

constexpr int ui_palette_size = 14;

// RGBA, 0..1, exact as the single-precision floats of the decimal values.
extern const float ui_palette[ui_palette_size][4];

// The entry's four floats (the table row).
inline const float* ui_color(ui_palette_entry entry) { return ui_palette[entry]; }

// Copies the entry into out[4], for colours derived at draw time.
void ui_copy_color(ui_palette_entry entry, float out[4]);

// "ui_face" for ui_face; "" for a value outside the table. For logs and tests.
const char* ui_palette_name(int entry);
