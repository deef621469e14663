// Tracks composing real textures: blend modes, opacity, an empty slot and
// the texture transform, read back from the track's picture.
#include <compositing/tav_fbo.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_slider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/mat4x4.hpp>
#include <string>

#include "tav_gl_compositing_fixture.h"

namespace {

// Must equal the render size the base fixture sets, as the texture readback sizes its buffer and
// indexes rows by it.
constexpr int size = 64;
using rgba = std::array<int, 4>;

class GLTrackComposite : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    env->make_managers();
  }
  tav_track& track() { return *env->track(0); }
  // Clips placed later lie on top of earlier ones, so callers place the bottom layer first. An
  // unknown mode name gives a negative index and is reported by name.
  tav_layer& place(const uint8_t colour[4], const char* mode, float opacity) {
    tav_layer& layer = *track().place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, colour)), -33);
    const int index = tav_layer::mode_names().Index(mode, false);
    EXPECT_GE(index, 0) << mode;
    layer.mode->select(index);
    layer.command({static_cast<float>(tav_layer::link_mode), 0, 0, 1});
    layer.opacity_slider->set_value(opacity);
    return layer;
  }
  // Rows start at the bottom: with 64 pixels a row, (16, 48) begins at byte (48 * 64 + 16) * 4 =
  // 12352 and lies in the upper left quarter.
  rgba pixel(int x, int y) {
    const std::vector<uint8_t> p = texture_pixels(track().output_texture(), size, size);
    const size_t at = (static_cast<size_t>(y) * size + x) * 4;
    return {p[at], p[at + 1], p[at + 2], p[at + 3]};
  }
  void expect_near(const rgba& actual, const rgba& expected) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 1) << "channel " << c;
  }
};

// The quadrant pattern: lower left, lower right, upper left, upper right.
const uint8_t quadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
rgba quadrant(int q) { return {quadrants[q][0], quadrants[q][1], quadrants[q][2], quadrants[q][3]}; }

}  // namespace

TEST_F(GLTrackComposite, AnEmptyTrackIsOpaqueBlackAtRenderSize) {
  track().composite();
  ASSERT_NE(track().output_texture(), 0u);
  int w = 0, h = 0;
  tav_globalmediacache::get_texture_size(GL_TEXTURE_2D, track().output_texture(), w, h);
  EXPECT_EQ(w, size);
  EXPECT_EQ(h, size);
  expect_near(pixel(10, 10), {0, 0, 0, 255});
  // Only the default framebuffer may remain on the stack, which shows that composing has undone
  // the binds it made.
  EXPECT_EQ(framebuffer_bind_stack, std::deque<GLuint>{0});
}

TEST_F(GLTrackComposite, TwoStackedLayersBlendByTheirModes) {
  const uint8_t bottom[4] = {200, 100, 40, 255};
  const uint8_t top[4] = {100, 200, 30, 255};
  struct row {
    const char* mode;
    float opacity;
    rgba expected;
  };
  // Sums are cut at 255 and differences at 0: Subtract takes the top from the bottom, so green is
  // 100 - 200, held at 0. Multiply gives 200 * 100 / 255 = 78. At half opacity Add halves the top
  // before adding, 200 + 50 = 250; mixing with the clipped sum would give about 228 instead.
  const row rows[] = {
      {"Normal", 1.0f, {100, 200, 30, 255}},  {"Add", 1.0f, {255, 255, 70, 255}},
      {"Multiply", 1.0f, {78, 78, 5, 255}},   {"Subtract", 1.0f, {100, 0, 10, 255}},
      {"Normal", 0.5f, {150, 150, 35, 255}},  {"Add", 0.5f, {250, 200, 55, 255}},
      {"Lighten", 1.0f, {200, 200, 40, 255}}, {"Difference", 1.0f, {100, 100, 10, 255}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.mode) + " at " + std::to_string(r.opacity));
    // Without clearing and purging, the layers of earlier rows would stay in the picture.
    track().clear();
    track().purge_removed_layers(true);
    place(bottom, "Normal", 1.0f);
    place(top, r.mode, r.opacity);
    track().composite();
    expect_near(pixel(32, 32), r.expected);
  }
}

TEST_F(GLTrackComposite, ALayerThatShowsNothingContributesNothing) {
  const uint8_t bottom[4] = {10, 20, 30, 255};
  const uint8_t top[4] = {250, 250, 250, 255};
  place(bottom, "Normal", 1.0f);
  tav_layer& hidden = place(top, "Add", 1.0f);
  dynamic_cast<tav_solid_source*>(hidden.clip().get())->showing = false;
  track().composite();
  expect_near(pixel(5, 60), {10, 20, 30, 255});
  // A layer without any clip stays in the program and contributes nothing either.
  track().place_clip(tav_wptr<tav_widget>(), 5);
  track().composite();
  expect_near(pixel(5, 60), {10, 20, 30, 255});
}

TEST_F(GLTrackComposite, TranslationRotationAndScaleMoveAKnownPattern) {
  tav_layer& layer =
      *track().place_clip(tav_wptr<tav_widget>(new tav_solid_source(size, size, quadrants)), 0);
  track().composite();
  expect_near(pixel(16, 16), quadrant(0));
  expect_near(pixel(48, 48), quadrant(3));

  layer.translation_x_slider->set_value(0.75f);  // x + 0.5: the right half moves left
  track().composite();
  // Pixel 16 has its centre at 16.5 / 64 = 0.26, so it samples at 0.76. Pixel 48 would sample at
  // 1.26 and gets the edge.
  expect_near(pixel(16, 16), quadrant(1));
  expect_near(pixel(48, 16), quadrant(1));  // clamped at the edge
  layer.translation_x_slider->set_value(0.5f);

  layer.rotation->set_value(0.75f);  // 90 degrees about the centre
  track().composite();
  // The picture turns clockwise: the lower right quadrant arrives at the lower left.
  expect_near(pixel(16, 16), quadrant(1));
  expect_near(pixel(16, 48), quadrant(0));
  expect_near(pixel(48, 48), quadrant(2));
  layer.rotation->set_value(0.5f);

  layer.scale->set_value(0.1f);  // scale factor 0.5, tiled 2 x 2 around the centre
  layer.repeat_mode->select(3);
  track().composite();
  // Pixel 20 samples at (20.5 / 64 - 0.5) * 2 + 0.5 = 0.14. Pixel 6 comes to -0.30 and wraps to
  // 0.70, the opposite quadrant; mirroring would give 0.30 and the lower left.
  expect_near(pixel(20, 20), quadrant(0));
  expect_near(pixel(6, 6), quadrant(3));
  expect_near(pixel(44, 44), quadrant(3));
  expect_near(pixel(58, 58), quadrant(0));
}

TEST_F(GLTrackComposite, EveryPixelSamplesWhereTheTextureMatrixPoints) {
  tav_layer& layer =
      *track().place_clip(tav_wptr<tav_widget>(new tav_solid_source(size, size, quadrants)), 2);
  layer.scale->set_value(0.17f);
  layer.rotation->set_value(0.58f);
  layer.translation_x_slider->set_value(0.55f);
  layer.translation_y_slider->set_value(0.42f);
  layer.scale_xy->set_value(0.45f);
  track().composite();
  t_layer_picture picture;
  layer.source()->layer_picture(picture);
  t_layer_field fields[4];
  for (int i = 0; i < 4; ++i) fields[i].value = layer.fields[i]->get_int_value();
  // The expected positions come from the layer's own matrix for the same picture and field values,
  // so the check compares the drawing with that matrix, not with fixed numbers.
  const glm::dmat4 m = tav_layer::texture_matrix(layer.transform_input(picture), fields);
  const std::vector<uint8_t> p = texture_pixels(track().output_texture(), size, size);
  int checked = 0;
  for (int y = 0; y < size; y += 3) {
    for (int x = 0; x < size; x += 3) {
      const glm::dvec4 t = m * glm::dvec4((x + 0.5) / size, (y + 0.5) / size, 0.0, 1.0);
      const double u = std::clamp(t.x, 0.0, 1.0), v = std::clamp(t.y, 0.0, 1.0);
      // Filtering can mix colours there; 0.04 is about 2.6 texels of 64.
      if (std::abs(u - 0.5) < 0.04 || std::abs(v - 0.5) < 0.04) continue;  // near a quadrant edge
      const int q = (v >= 0.5 ? 2 : 0) + (u >= 0.5 ? 1 : 0);
      const size_t at = (static_cast<size_t>(y) * size + x) * 4;
      // Red and green alone tell the four quadrants apart.
      EXPECT_NEAR(p[at], quadrants[q][0], 1) << x << "," << y;
      EXPECT_NEAR(p[at + 1], quadrants[q][1], 1) << x << "," << y;
      ++checked;
    }
  }
  // 22 by 22 pixels are visited; the bound makes sure the skipping does not empty the test.
  EXPECT_GT(checked, 300);
}
