// A clip of a real movie on a layer, composed through the effect registry:
// the packed 4:2:0 frames must come out in their true colours through the
// display effect, and the clip's effect chain runs after it.
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_registry_effects.h>
#include <gtest/gtest.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <tests/compositing/tav_gl_compositing_fixture.h>
#include <tests/media/movie_fakes.h>

#include <cstdlib>

#include "clip_fixture.h"

using namespace movie_test;

namespace {

struct rgb {
  int r, g, b;
};

class GLClipEffects : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    tav_globalmediacache::init_texture_pool();
    env->make_managers();
    tav_clip::set_clock([] { return clip_env::now; }, [] { return clip_env::frame; });
    registry = std::make_unique<tav_effectregistry>();
    effects = std::make_unique<tav_clip_registry_effects>(*registry);
    set_clip_effects(effects.get());
    auto movie = std::make_shared<tav_ffmpegmedia>();
    ASSERT_TRUE(movie->open(path(movie::colours))) << movie->error_text;
    handle = std::make_unique<tav_media_handle>("colours", movie);
  }
  void TearDown() override {
    env.reset();  // the clips, before their media and the registry
    set_clip_effects(nullptr);
    handle.reset();
    EXPECT_TRUE(tav_ffmpegmedia::wait_for_retired_decoders(5000));
    effects.reset();
    registry.reset();
    tav_clip::set_clock(nullptr, nullptr);
    tav_globalmediacache::delete_all_textures();
    tav_gl_compositing_test::TearDown();
  }

  tav_clip* placed_clip(const std::vector<std::string>& chain) {
    auto* clip = new tav_clip();
    clip->set_media(handle.get());
    clip->effects = chain;
    EXPECT_TRUE(env->track(0)->place_clip(tav_wptr<tav_widget>(clip), -33));
    return clip;
  }

  // Composes frames until the decoder delivered and the track shows a
  // picture; the track's RGBA pixels.
  std::vector<uint8_t> composed_picture() {
    std::vector<uint8_t> pixels;
    eventually([&] {
      clip_env::now += 40;
      ++clip_env::frame;
      env->track_manager->compose_tracks();
      pixels = texture_pixels(env->track(0)->output_texture(), 64, 64);
      // The placeholder shown until the decoder delivers is one colour.
      const uint8_t* a = &pixels[(16 * 64 + 16) * 4];
      const uint8_t* b = &pixels[(48 * 64 + 48) * 4];
      return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 300;
    });
    return pixels;
  }

  static void expect_quadrants(const std::vector<uint8_t>& pixels, const rgb (&colours)[4]) {
    // Top-left, top-right, bottom-left, bottom-right of the picture; row 0
    // holds the picture's top, as in the media's own textures.
    const int at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = &pixels[(static_cast<size_t>(at[i][1]) * 64 + at[i][0]) * 4];
      EXPECT_NEAR(p[0], colours[i].r, 12) << "quadrant " << i;
      EXPECT_NEAR(p[1], colours[i].g, 12) << "quadrant " << i;
      EXPECT_NEAR(p[2], colours[i].b, 12) << "quadrant " << i;
    }
  }

  audio_scope audio_;
  std::unique_ptr<tav_effectregistry> registry;
  std::unique_ptr<tav_clip_registry_effects> effects;
  std::unique_ptr<tav_media_handle> handle;
};

}  // namespace

TEST_F(GLClipEffects, TheDisplayEffectShowsThePackedMovieInItsColours) {
  ASSERT_EQ(handle->get()->get_shader_name(), "sys_yuv420bgra");
  placed_clip({no_effect_name});
  const rgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  expect_quadrants(composed_picture(), colours);
}

TEST_F(GLClipEffects, TheEffectChainRunsAfterTheDisplayEffect) {
  placed_clip({"Invert"});
  const rgb inverted[4] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  expect_quadrants(composed_picture(), inverted);
}

TEST_F(GLClipEffects, EffectNamesOfferNoEffectFirstAndHideDisplayEffects) {
  const std::vector<std::string> names = effects->effect_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), no_effect_name);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(no_effect_name)), 1);
  EXPECT_NE(std::find(names.begin(), names.end(), "Invert"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "sys_yuv420bgra"), names.end());
}

// Effect passes ask the clip for its play time (the media's length times
// the clip's position) and its frame, for clips only, and only while the
// clips' way to the registry exists.
TEST_F(GLClipEffects, EffectPassesAskTheClipForItsPlayState) {
  tav_clip* clip = placed_clip({no_effect_name});
  const auto& ask = compositing_host().clip_play_state;
  ASSERT_TRUE(ask);
  tav_cached_media* media = handle->get();
  const double length_ms = media->frame_count() * static_cast<double>(media->frame_duration_ms());
  ASSERT_GT(length_ms, 0.0);
  for (float position : {0.0f, 0.25f, 0.5f}) {
    clip->position_slider->set_value(position);
    clip_env::now += 40;
    ++clip_env::frame;
    env->track_manager->compose_tracks();
    double ms = -1.0, frame = -1.0;
    EXPECT_TRUE(ask(*clip, ms, frame));
    EXPECT_NEAR(ms, length_ms * clip->position_value(), 1.0) << position;
    EXPECT_EQ(frame, clip->current_frame()) << position;
  }
  struct other_widget : tav_widget {
    int type_id() override { return 3; }
  } not_a_clip;
  double untouched = -1.0, frame = -1.0;
  EXPECT_FALSE(ask(not_a_clip, untouched, frame));
  EXPECT_EQ(untouched, -1.0);
  set_clip_effects(nullptr);
  effects.reset();
  EXPECT_FALSE(compositing_host().clip_play_state);
}
