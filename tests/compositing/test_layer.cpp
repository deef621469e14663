// The layer: its value formulas, defaults, handles, texture matrix and its
// links to the source it shows.
#include <compositing/tav_layer.h>
#include <gtest/gtest.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widget.h>
#include <wx/defs.h>

#include <glm/gtc/matrix_transform.hpp>

#include "tav_compositing_fixture.h"

namespace {

// Checks how a layer turns slider values into quantities, how these and the sizes become a texture
// matrix, and how a layer deals with the source it shows. Tests on this fixture get fresh managers
// and work on layers of real tracks, with fake sources and a fake preload at the other end. The
// matrix tests need none of that: they pass a filled input and four fields to the static
// texture_matrix(), which returns the matrix and, for a preset, also writes the fields. The matrix
// leads from frame coordinates to texture coordinates, both 0 to 1 across the whole.
struct LayerTest : ::testing::Test {
  compositing_env env;
  void SetUp() override { env.make_managers(); }
  tav_layer& new_layer() { return *env.track(0)->new_layer(); }
};

// The fourth component is 1 so that the translation in the matrix takes effect; with 0 it would
// drop out.
glm::dvec4 apply(const glm::dmat4& m, double s, double t) { return m * glm::dvec4(s, t, 0.0, 1.0); }

// glm stores matrices by column, so the first index is the column and the second the row.
void expect_matrix(const glm::dmat4& actual, const glm::dmat4& expected) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-6) << "column " << c << " row " << r;
}

// Scale, rotation and translation are left at the struct's own defaults, which must be neutral for
// the identity checks to hold. Modes used here are 0 for fill, 1 for aspect, 2 for one to one, and
// 5 for an entry from the preset list.
t_texture_transform_input input(double mw, double mh, double rw, double rh, int mode) {
  t_texture_transform_input in;
  in.media_w = mw;
  in.media_h = mh;
  in.render_w = rw;
  in.render_h = rh;
  in.scale_mode = mode;
  return in;
}

}  // namespace

TEST_F(LayerTest, NewLayerHasTheDefaultValuesAndHandles) {
  tav_layer& layer = new_layer();
  EXPECT_FLOAT_EQ(layer.opacity(), 1.0f);
  EXPECT_FLOAT_EQ(layer.scale_factor(), 1.0f);
  EXPECT_FLOAT_EQ(layer.scale_ratio(), 0.5f);
  EXPECT_FLOAT_EQ(layer.rotation_degrees(), 0.0f);
  EXPECT_FLOAT_EQ(layer.translation_x(), 0.0f);
  EXPECT_FLOAT_EQ(layer.translation_y(), 0.0f);
  EXPECT_EQ(layer.mode_index(), 0);
  EXPECT_FALSE(layer.chained());
  // A new slider's secondary value must start equal to its main value.
  for (tav_slider_ext* slider : layer.sliders)
    EXPECT_FLOAT_EQ(slider->get_secondary_value(), slider->tav_widget::get_value());
  EXPECT_FLOAT_EQ(layer.handle_x(tav_layer::link_handle2), 0.0f);
  EXPECT_FLOAT_EQ(layer.handle_x(tav_layer::link_handle1), 4.0f);
  EXPECT_FLOAT_EQ(layer.handle1->y, 2.5f);
  // The scale list: four modes and the three default presets.
  ASSERT_EQ(tav_layer::scale_names().GetCount(), 7u);
  // Presets follow the four modes, so index 5 is the second of them. Its text holds x, y, width
  // and height, then a slash and the label.
  EXPECT_EQ(tav_layer::scale_names()[5], "1024,0,1024,768/XGA 2");
  EXPECT_EQ(layer.find_child("TranslationX").get(), layer.translation_x_slider.get());
}

TEST_F(LayerTest, SliderValuesMapToQuantities) {
  tav_layer& layer = new_layer();
  // Pointers to members let one loop set a slider and read the quantity that belongs to it. The
  // rows share one layer and nothing is reset between them, so a quantity that also depended on
  // another slider would show up as a failure.
  struct row {
    tav_wptr<tav_slider_ext> tav_layer::*slider;
    float value;
    float (tav_layer::*quantity)();
    float expected;
  };
  // Scale is 5 * value, rotation (value - 0.5) * 360 and translation 2 * value - 1, so 0.25 gives
  // -0.5. Scale and ratio stop at 1e-7 instead of 0, which keeps divisions by them finite. The
  // render output differs: its rotation starts at 0 degrees and its neutral ratio is 1, not 0.5.
  const row rows[] = {
      {&tav_layer::scale, 0.0f, &tav_layer::scale_factor, 1e-7f},
      {&tav_layer::scale, 1.0f, &tav_layer::scale_factor, 5.0f},
      {&tav_layer::scale_xy, 0.0f, &tav_layer::scale_ratio, 1e-7f},
      {&tav_layer::rotation, 0.75f, &tav_layer::rotation_degrees, 90.0f},
      {&tav_layer::rotation, 0.0f, &tav_layer::rotation_degrees, -180.0f},
      {&tav_layer::translation_x_slider, 1.0f, &tav_layer::translation_x, 1.0f},
      {&tav_layer::translation_y_slider, 0.25f, &tav_layer::translation_y, -0.5f},
      {&tav_layer::opacity_slider, 0.3f, &tav_layer::opacity, 0.3f},
  };
  for (const row& r : rows) {
    (layer.*r.slider)->set_value(r.value);
    EXPECT_FLOAT_EQ((layer.*r.quantity)(), r.expected) << (layer.*r.slider)->get_caption();
  }
}

TEST_F(LayerTest, ConfiguredDefaultsApplyAndAnUnknownBlendModeSelectsTheFirst) {
  env.config->set_string("/windows/misc/", "layer_blitmode", "multiply");
  env.config->set_double("/windows/misc/", "layer_default_fadein_value", 0.25);
  env.config->set_int("/windows/misc/", "scalemode", 2);
  env.config->set_int("/windows/misc/", "repeatmode", 9);
  // The settings must be in place before this call, because a new layer takes its defaults from
  // the configuration as it is created.
  tav_layer& layer = new_layer();
  // The configured name is in lower case and the list entry is not, so the lookup ignores case.
  EXPECT_EQ(tav_layer::mode_names()[layer.mode_index()], "Multiply");
  EXPECT_FLOAT_EQ(layer.opacity(), 0.25f);
  EXPECT_EQ(layer.scale_mode_index(), 2);
  EXPECT_EQ(layer.repeat_mode_index(), 0);  // outside the list: unchanged
  env.config->set_string("/windows/misc/", "layer_blitmode", "no such mode");
  // The layer stands on "Multiply" at this point, so index 0 shows that an unknown name actively
  // selects the first mode and does not just keep the current one.
  layer.reset_to_defaults();
  EXPECT_EQ(layer.mode_index(), 0);
}

// The ranges come from the larger of render and media size on each axis: 1000 across (640 against
// 1000) and 480 down (480 against 300). Positions reach that far, sizes four times as far, hence
// 4000 and 1920.
TEST_F(LayerTest, MediaRectangleTakesTheMediaSizeWithinRangesOfRenderAndMedia) {
  compositing_env::render_w = 640;
  compositing_env::render_h = 480;
  tav_layer& layer = *env.track(0)->place_clip(env.fake_source(1000, 300), 0);
  layer.reset_media_rect();
  EXPECT_EQ(layer.fields[2]->get_int_value(), 1000);
  EXPECT_EQ(layer.fields[3]->get_int_value(), 300);
  EXPECT_EQ(layer.fields[0]->minimum, -1000);
  EXPECT_EQ(layer.fields[1]->maximum, 480);
  EXPECT_EQ(layer.fields[2]->maximum, 4000);
  EXPECT_EQ(layer.fields[3]->maximum, 1920);
}

// Fill stretches the picture over the frame whatever the two sizes are. One to one gives the same
// matrix only because media and render size are equal here.
TEST(LayerTextureMatrix, FillAtDefaultsIsTheIdentity) {
  t_layer_field fields[4];
  expect_matrix(tav_layer::texture_matrix(input(320, 200, 1920, 1080, 0), fields), glm::dmat4(1.0));
  expect_matrix(tav_layer::texture_matrix(input(1920, 1080, 1920, 1080, 2), fields), glm::dmat4(1.0));
}

TEST(LayerTextureMatrix, AspectLetterboxesAndPillarboxes) {
  t_layer_field fields[4];
  // 16:9 picture in a 4:3 frame: full width, bars above and below.
  const glm::dmat4 letterbox = tav_layer::texture_matrix(input(1600, 900, 800, 600, 1), fields);
  EXPECT_NEAR(apply(letterbox, 0.0, 0.5).x, 0.0, 1e-6);
  EXPECT_NEAR(apply(letterbox, 1.0, 0.5).x, 1.0, 1e-6);
  // The picture is reduced by 800 / 1600 to 800 x 450, which is 0.75 of the frame height. Frame y
  // from 0.125 to 0.875 therefore covers the texture from 0 to 1.
  const double picture_height = 900.0 * (800.0 / 1600.0) / 600.0;  // of the frame
  EXPECT_NEAR(apply(letterbox, 0.5, 0.5 + picture_height / 2).y, 1.0, 1e-6);
  EXPECT_NEAR(apply(letterbox, 0.5, 0.5 - picture_height / 2).y, 0.0, 1e-6);
  // 4:3 picture in a 16:9 frame: full height, bars left and right.
  const glm::dmat4 pillarbox = tav_layer::texture_matrix(input(800, 600, 1920, 1080, 1), fields);
  EXPECT_NEAR(apply(pillarbox, 0.5, 0.0).y, 0.0, 1e-6);
  EXPECT_NEAR(apply(pillarbox, 0.5, 1.0).y, 1.0, 1e-6);
  // Enlarged by 1080 / 600 = 1.8, the picture is 1440 pixels wide, 0.75 of 1920, so its right edge
  // lies at frame x 0.875.
  const double picture_width = 800.0 * (1080.0 / 600.0) / 1920.0;
  EXPECT_NEAR(apply(pillarbox, 0.5 + picture_width / 2, 0.5).x, 1.0, 1e-6);
}

TEST(LayerTextureMatrix, OneToOneCentresASmallerPicture) {
  t_layer_field fields[4];
  // Half the frame's width makes the matrix stretch x by 1920 / 960 = 2 about the centre: (0.25 -
  // 0.5) * 2 + 0.5 = 0. The heights match, so y stays as it is.
  const glm::dmat4 m = tav_layer::texture_matrix(input(960, 1080, 1920, 1080, 2), fields);
  // The picture spans the middle half: frame x 0.25 .. 0.75 is texture 0 .. 1.
  EXPECT_NEAR(apply(m, 0.25, 0.5).x, 0.0, 1e-6);
  EXPECT_NEAR(apply(m, 0.75, 0.5).x, 1.0, 1e-6);
  EXPECT_NEAR(apply(m, 0.5, 0.0).y, 0.0, 1e-6);
}

TEST(LayerTextureMatrix, PresetsSetTheFieldsClampedOrFallBackToOneToOne) {
  t_layer_field fields[4];
  // Wide enough for the numbers of the first preset to pass without being clamped.
  for (int i = 0; i < 4; ++i) fields[i].set_range(-3072, 4 * 3072);
  t_texture_transform_input in = input(1024, 768, 3072, 768, 5);
  in.scale_mode_text = "1024,0,1024,768/XGA 2";
  const glm::dmat4 m = tav_layer::texture_matrix(in, fields);
  EXPECT_EQ(fields[0].value, 1024);
  EXPECT_EQ(fields[1].value, 0);
  EXPECT_EQ(fields[2].value, 1024);
  EXPECT_EQ(fields[3].value, 768);
  // The middle third of the frame shows the picture at its size.
  EXPECT_NEAR(apply(m, 1.0 / 3.0, 0.5).x, 0.0, 1e-6);
  EXPECT_NEAR(apply(m, 2.0 / 3.0, 0.5).x, 1.0, 1e-6);

  fields[0].set_range(-100, 100);
  in.scale_mode_text = "5000,0,1024,768 /far";
  // The returned matrix is ignored; what counts is the write into the fields, where 5000 is cut to
  // the maximum of 100.
  tav_layer::texture_matrix(in, fields);
  EXPECT_EQ(fields[0].value, 100);

  // A preset needs four numbers. With three, the result must equal that of mode 2 for the same
  // input.
  in.scale_mode_text = "1,2,3/three numbers";
  t_texture_transform_input one_to_one = in;
  one_to_one.scale_mode = 2;
  expect_matrix(tav_layer::texture_matrix(in, fields), tav_layer::texture_matrix(one_to_one, fields));
}

TEST(LayerTextureMatrix, ReducedPreloadSizeHalvesUntilAtMost512) {
  t_layer_field fields[4];
  // 1920 is halved to 960 and then to 480, the first width not above 512. The height goes down by
  // the same factor of four, from 1080 to 270.
  t_texture_transform_input in = input(480, 270, 1920, 1080, 2);
  in.reduced_size = true;
  // At 1920 the working width is 480: the picture fills the frame 1:1.
  expect_matrix(tav_layer::texture_matrix(in, fields), glm::dmat4(1.0));
}

TEST(LayerTextureMatrix, ScaleRotationAndTranslationFollowTheFormulas) {
  t_layer_field fields[4];
  // A square picture in a square frame keeps the aspect ratio out of these numbers.
  t_texture_transform_input in = input(512, 512, 512, 512, 0);
  in.scale = 0.5f;
  // Zoomed out by two around the centre: frame 0.25 shows texture 0.
  EXPECT_NEAR(apply(tav_layer::texture_matrix(in, fields), 0.25, 0.25).x, 0.0, 1e-6);
  in.scale = 1.0f;
  in.rotation = 90.0f;
  // Seen from the centre, (-0.25, -0.25) turns into (0.25, -0.25), which is the point (0.75,
  // 0.25).
  const glm::dvec4 turned = apply(tav_layer::texture_matrix(in, fields), 0.25, 0.25);
  EXPECT_NEAR(turned.x, 0.75, 1e-6);
  EXPECT_NEAR(turned.y, 0.25, 1e-6);
  in.rotation = 0.0f;
  // The shift is added to the texture coordinate, 0.25 + 0.5 = 0.75, so a positive value moves the
  // picture to the left in the frame.
  in.tx = 0.5f;
  EXPECT_NEAR(apply(tav_layer::texture_matrix(in, fields), 0.25, 0.25).x, 0.75, 1e-6);
}

// ---- Links ----------------------------------------------------------------------

namespace {
// At file scope because the key handler below captures nothing and can reach only such a variable.
// It outlives the test, so the test sets it back to false.
bool shift_down = false;
}

// Follows one source through three layers. Removing a clip or a layer always detaches it from the
// source, but the source is released only when its last layer goes and Shift is up.
TEST_F(LayerTest, SourceLearnsAttachAndDetachAndIsReleasedUnlessShiftIsHeld) {
  tav_widget_host host = widget_host();
  host.key_down = [](int key) { return key == WXK_SHIFT && shift_down; };
  set_widget_host(host);
  tav_wptr<tav_widget> clip = env.fake_source();
  auto* source = dynamic_cast<tav_solid_source*>(clip.get());
  tav_track& track = *env.track(0);
  tav_wptr<tav_layer> a = track.place_clip(clip, 0);
  tav_wptr<tav_layer> b = track.place_clip(clip, 1);
  EXPECT_EQ(source->attached_layers().size(), 2u);
  EXPECT_TRUE(a->has_clip(clip));
  a->set_clip(tav_wptr<tav_widget>());
  EXPECT_FALSE(source->released);  // another layer still shows it
  shift_down = true;
  track.delete_layer_at(1);  // the last layer goes while Shift is held
  EXPECT_TRUE(source->attached_layers().empty());
  EXPECT_FALSE(source->released);
  shift_down = false;
  tav_wptr<tav_layer> c = track.place_clip(clip, 2);
  track.delete_layer(c);
  EXPECT_TRUE(source->released);
  // The host is shared beyond this test, so the handler is taken out again at the end.
  host.key_down = nullptr;
  set_widget_host(host);
}

TEST_F(LayerTest, CopyingALayerTakesItsStateButNotItsChain) {
  tav_track& track = *env.track(0);
  tav_layer& from = *track.place_clip(tav_wptr<tav_widget>(), 0);
  tav_layer& to = *track.place_clip(tav_wptr<tav_widget>(), 1);
  from.rotation->set_value(0.75f);
  from.translation_x_slider->set_value(0.1f);
  from.mode->select(2);
  from.fields[0]->set_value(-7);
  // The other layer is not chained, so a copy that included the chain would clear this value, and
  // the last check would fail.
  to.chain->set_value(1.0f);
  to.copy_state_from(from);
  EXPECT_FLOAT_EQ(to.rotation_degrees(), 90.0f);
  EXPECT_FLOAT_EQ(to.translation_x(), from.translation_x());
  EXPECT_EQ(to.mode_index(), 2);
  EXPECT_EQ(to.fields[0]->get_int_value(), -7);
  EXPECT_TRUE(to.chained());
}

namespace {
// Stands in for a preload on both sides a layer needs: as a widget it can be handed to
// set_source_preload(), and through tav_layer_preload it offers the layer to be kept in step.
// Calls that copy clip settings are only counted.
struct fake_preload : tav_widget, tav_layer_preload {
  int type_id() override { return 14; }
  tav_layer* embedded_layer() override { return embedded.get_or_null(); }
  void copy_clip_settings_from(tav_widget&) override { ++clip_copies; }
  tav_wptr<tav_layer> embedded;
  int clip_copies = 0;
};
}  // namespace

TEST_F(LayerTest, MovingAPlacedLayerMirrorsIntoItsSourcePreloadButNotItsOpacity) {
  auto* preload = new fake_preload;
  preload->embedded = env.track(1)->new_layer();
  tav_layer& placed = *env.track(0)->place_clip(env.fake_source(), 0);
  placed.set_source_preload(tav_wptr<tav_widget>(preload));
  placed.opacity_slider->set_value(0.4f);
  placed.translation_x_slider->set_value(0.8f);
  // This call does the mirroring. The horizontal shift of 2 * 0.8 - 1 = 0.6 reaches the embedded
  // layer, while the opacity of 0.4 is held back by default.
  placed.update_pivots(true, true);
  EXPECT_FLOAT_EQ(preload->embedded->translation_x(), placed.translation_x());
  EXPECT_FLOAT_EQ(preload->embedded->opacity(), 1.0f);
  EXPECT_GT(preload->clip_copies, 0);
  // No new layer is made after this change, so update_pivots() must look the setting up when it
  // runs.
  env.config->set_bool("/windows/misc/", "layer_affect_preload_no_opacity", false);
  placed.update_pivots(true, true);
  EXPECT_FLOAT_EQ(preload->embedded->opacity(), 0.4f);
}

// The opacity at the time of the call becomes the target of the ramp, so it has to be set
// beforehand. A fade that starts drops the opacity to 0 at once and leaves the rise to a modulator
// on the slider.
TEST_F(LayerTest, FadeInRampsTheOpacityBackOverTheGivenTime) {
  tav_layer& layer = new_layer();
  layer.opacity_slider->set_value(0.8f);
  layer.fade_in(100);  // too short: nothing happens
  EXPECT_FLOAT_EQ(layer.opacity(), 0.8f);
  EXPECT_FALSE(layer.opacity_slider->has_modulator());
  layer.fade_in(1000);
  EXPECT_FLOAT_EQ(layer.opacity(), 0.0f);
  ASSERT_TRUE(layer.opacity_slider->has_modulator());
  t_valuemodulator& ramp = layer.opacity_slider->modulator();
  // The ramp is asked for its value at chosen times in milliseconds, so the test need not wait:
  // halfway through it is 0.8 * 0.5 = 0.4.
  EXPECT_NEAR(ramp.evaluate(ramp.start_time + 500.0), 0.4, 1e-6);
  EXPECT_NEAR(ramp.evaluate(ramp.start_time + 1000.0), 0.8, 1e-6);
}
