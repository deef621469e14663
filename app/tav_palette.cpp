#include <app/tav_palette.h>

#include <algorithm>

// The one definition of the interface colours. The literals are written as
// the decimal values so that each entry is the float nearest that value;
// the orange's green is 161/255.
const float ui_palette[ui_palette_size][4] = {
    {0.15f, 0.15f, 0.15f, 1.0f},     // ui_background
    {0.3f, 0.0f, 0.0f, 1.0f},        // ui_dark_red
    {0.15f, 0.15f, 0.15f, 1.0f},     // ui_background_alt
    {0.75f, 0.75f, 0.75f, 1.0f},     // ui_light_grey
    {0.35f, 0.35f, 0.35f, 1.0f},     // ui_face
    {0.05f, 0.05f, 0.05f, 1.0f},     // ui_symbol
    {0.25f, 0.25f, 0.25f, 1.0f},     // ui_mid_grey
    {1.0f, 1.0f, 1.0f, 1.0f},        // ui_text
    {0.6f, 0.0f, 0.0f, 1.0f},        // ui_red
    {1.0f, 0.6313726f, 0.0f, 1.0f},  // ui_orange
    {1.0f, 1.0f, 0.0f, 1.0f},        // ui_highlight
    {0.0f, 0.0f, 0.0f, 1.0f},        // ui_black
    {1.0f, 1.0f, 1.0f, 1.0f},        // ui_outline
    {0.0f, 0.0f, 0.0f, 0.0f},        // ui_clear
};

void ui_copy_color(ui_palette_entry entry, float out[4]) {
  std::copy(ui_palette[entry], ui_palette[entry] + 4, out);
}

const char* ui_palette_name(int entry) {
  static const char* const names[ui_palette_size] = {
      "ui_background", "ui_dark_red", "ui_background_alt", "ui_light_grey", "ui_face",
      "ui_symbol",     "ui_mid_grey", "ui_text",           "ui_red",        "ui_orange",
      "ui_highlight",  "ui_black",    "ui_outline",        "ui_clear"};
  if (entry < 0 || entry >= ui_palette_size) return "";
  return names[entry];
}
