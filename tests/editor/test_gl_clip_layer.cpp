// A clip shown by layers of a track, composed for real: the media's frames
// are textures whose red channel carries the frame number, so the track's
// picture tells which frame the clip showed.
#include <editor/tav_clip.h>
#include <gtest/gtest.h>
#include <tests/compositing/tav_gl_compositing_fixture.h>

#include "clip_fixture.h"

namespace {

// Frame k is a 16 x 16 texture of red 10 k, green 50.
class numbered_media : public fake_media {
public:
  numbered_media() : fake_media(20, 40.0f, media_kind_picturefolder, 16, 16) {}
  ~numbered_media() override {
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  }
  void get_frame_texture(int& frame, tav_media_user*, int) override {
    if (textures_.empty()) make_textures();
    last_requested = frame;
    frame = static_cast<int>(textures_[static_cast<size_t>(std::clamp(frame, 0, 19))]);
  }

private:
  void make_textures() {
    textures_.resize(20);
    glGenTextures(20, textures_.data());
    for (int k = 0; k < 20; ++k) {
      std::vector<uint8_t> pixels(16 * 16 * 4);
      for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<uint8_t>(10 * k);
        pixels[i + 1] = 50;
        pixels[i + 2] = 0;
        pixels[i + 3] = 255;
      }
      glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(k)]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  std::vector<GLuint> textures_;
};

class GLClipLayer : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    env->make_managers();
    clip_env::now = 1000;
    clip_env::frame = 0;
    tav_clip::set_clock([] { return clip_env::now; }, [] { return clip_env::frame; });
    media = std::make_shared<numbered_media>();
    handle = std::make_unique<tav_media_handle>("numbered", media);
    clip = new tav_clip();
    clip->set_media(handle.get());
  }
  void TearDown() override {
    tav_clip::set_clock(nullptr, nullptr);
    env.reset();
    handle.reset();
    media.reset();
    tav_gl_compositing_test::TearDown();
  }
  // One engine frame `ms` after the last; the red value of the picture.
  int frame_after(int64_t ms) {
    clip_env::now += ms;
    ++clip_env::frame;
    env->track_manager->compose_tracks();
    const std::vector<uint8_t> p = texture_pixels(env->track(0)->output_texture(), 64, 64);
    return p[(32 * 64 + 32) * 4];
  }

  std::shared_ptr<numbered_media> media;
  std::unique_ptr<tav_media_handle> handle;
  tav_clip* clip = nullptr;
};

TEST_F(GLClipLayer, TwoLayersOfOneClipAdvanceItOncePerFrame) {
  tav_track& track = *env->track(0);
  ASSERT_TRUE(track.place_clip(tav_wptr<tav_widget>(clip), -33));
  ASSERT_TRUE(track.place_clip(tav_wptr<tav_widget>(clip), -33));
  EXPECT_EQ(clip->attached_layers().size(), 2u);
  EXPECT_EQ(frame_after(0), 0);
  // 220 ms at x1: frame 5, not 11.
  EXPECT_EQ(frame_after(220), 50);
  EXPECT_EQ(clip->rendered_frames(), 2);
}

TEST_F(GLClipLayer, LoopOneshotAndBounceShowTheExpectedFrames) {
  struct step {
    int64_t ms;
    int frame;
  };
  struct row {
    const char* mode;
    float speed;
    std::vector<step> steps;
  };
  const row rows[] = {
      // Times fall inside frames: the frame number is position x (N - 0.001).
      {"loop", 1.0f, {{0, 0}, {420, 10}, {400, 0}, {120, 3}}},
      {"oneshot", 2.0f, {{0, 0}, {210, 10}, {400, 19}, {400, 19}}},
      {"bounce", 1.0f, {{0, 0}, {780, 19}, {40, 19}, {200, 14}}},
  };
  for (const row& r : rows) {
    clip = new tav_clip();
    clip->set_media(handle.get());
    ASSERT_TRUE(env->track(0)->place_clip(tav_wptr<tav_widget>(clip), 0));
    frame_after(0);  // the mode takes effect at the first step
    clip->set_play_mode_by_name(r.mode);
    frame_after(0);
    clip->set_speed(r.speed);
    for (const step& s : r.steps) EXPECT_EQ(frame_after(s.ms), 10 * s.frame) << r.mode << " +" << s.ms;
  }
}

}  // namespace
