/*
 * Pins the UI palette to exact values. A table lists the expected entry, name and colour in index
 * order, and the first test walks it to compare the name, the stored floats, the lookup and the
 * copy. The second test checks that entries with equal colours still occupy separate rows.
 */
#include <app/tav_palette.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct palette_case {
  ui_palette_entry entry;
  const char* name;
  float rgba[4];
};

// The values as the operator's eye knows them; each must be the float
// nearest the decimal value, bit for bit.
const palette_case cases[] = {
    {ui_background, "ui_background", {0.15f, 0.15f, 0.15f, 1.0f}},
    {ui_dark_red, "ui_dark_red", {0.3f, 0.0f, 0.0f, 1.0f}},
    {ui_background_alt, "ui_background_alt", {0.15f, 0.15f, 0.15f, 1.0f}},
    {ui_light_grey, "ui_light_grey", {0.75f, 0.75f, 0.75f, 1.0f}},
    {ui_face, "ui_face", {0.35f, 0.35f, 0.35f, 1.0f}},
    {ui_symbol, "ui_symbol", {0.05f, 0.05f, 0.05f, 1.0f}},
    {ui_mid_grey, "ui_mid_grey", {0.25f, 0.25f, 0.25f, 1.0f}},
    {ui_text, "ui_text", {1.0f, 1.0f, 1.0f, 1.0f}},
    {ui_red, "ui_red", {0.6f, 0.0f, 0.0f, 1.0f}},
    {ui_orange, "ui_orange", {1.0f, static_cast<float>(161.0 / 255.0), 0.0f, 1.0f}},
    {ui_highlight, "ui_highlight", {1.0f, 1.0f, 0.0f, 1.0f}},
    {ui_black, "ui_black", {0.0f, 0.0f, 0.0f, 1.0f}},
    {ui_outline, "ui_outline", {1.0f, 1.0f, 1.0f, 1.0f}},
    {ui_clear, "ui_clear", {0.0f, 0.0f, 0.0f, 0.0f}},
};

TEST(Palette, FourteenEntriesBitForBit) {
  // The sizes must match before the loop, which would otherwise read past the end of cases.
  ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(ui_palette_size));
  for (int i = 0; i < ui_palette_size; ++i) {
    const palette_case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.entry), i);
    EXPECT_STREQ(ui_palette_name(c.entry), c.name);
    EXPECT_EQ(0, std::memcmp(ui_palette[c.entry], c.rgba, sizeof c.rgba));
    // This compares addresses: ui_color returns the palette row itself, while ui_copy_color fills
    // the caller's array.
    EXPECT_EQ(ui_color(c.entry), ui_palette[i]);
    float copy[4];
    ui_copy_color(c.entry, copy);
    EXPECT_EQ(0, std::memcmp(copy, c.rgba, sizeof copy));
  }
  // The indexes just outside both ends yield an empty string, not a null pointer.
  EXPECT_STREQ(ui_palette_name(-1), "");
  EXPECT_STREQ(ui_palette_name(ui_palette_size), "");
}

TEST(Palette, SharedValuesStaySeparateEntries) {
  // Sixteen bytes are the four floats of one entry.
  EXPECT_EQ(0, std::memcmp(ui_palette[ui_background], ui_palette[ui_background_alt], 16));
  EXPECT_EQ(0, std::memcmp(ui_palette[ui_text], ui_palette[ui_outline], 16));
  EXPECT_NE(ui_color(ui_background), ui_color(ui_background_alt));
  EXPECT_NE(ui_color(ui_text), ui_color(ui_outline));
}

}  // namespace
