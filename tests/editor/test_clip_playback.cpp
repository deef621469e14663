// The clip's play-mode engine with a fake media and a stepped clock.
#include <gtest/gtest.h>

#include <cmath>

#include "clip_fixture.h"

namespace {

// Steps a clip frame by frame and checks where its position ends up. A test builds a clip over the
// fake media, sets sliders or a play mode, lets next_frame move the shared clock by some
// milliseconds and reads the position back. Positions are fractions of the whole media: 400 ms of
// the default 100 frames of 40 ms is 0.1. A write to position_slider is followed by
// seek_to_position before the next step.
class ClipPlayback : public ::testing::Test {
protected:
  // F ms per frame, N frames; the first frame is rendered (time starts).
  tav_clip& make(unsigned frames = 100, float frame_ms = 40.0f, int kind = media_kind_picturefolder) {
    clip = new tav_clip();
    clip->set_media(env.handle(frames, frame_ms, kind));
    clip_env::next_frame(*clip, 0);
    return *clip;
  }
  clip_env env;
  tav_clip* clip = nullptr;
};

// The slider rests at 0.5 and each 0.1 away from it is one times normal speed: 0.6 plays at x1,
// 0.7 at x2, 0.4 at -1 and 0.0 at -5.
TEST_F(ClipPlayback, NormalSpeedAdvancesByElapsedTimeOverMediaLength) {
  tav_clip& c = make(100, 40.0f);
  EXPECT_FLOAT_EQ(c.speed_slider->value, 0.6f);
  clip_env::next_frame(c, 1000);
  // 1000 ms of a 4000 ms media at x1.
  EXPECT_NEAR(c.position_value(), 0.25, 1e-5);
  EXPECT_NEAR(c.current_frame(), 25.0, 0.01);
}

TEST_F(ClipPlayback, NoTimePassesBeforeTheFirstRenderedFrame) {
  clip = new tav_clip();
  clip->set_media(env.handle(100, 40.0f));
  // Only the clock moves here. The frame rendered next starts the time, so these 5000 ms do not
  // count and the later 400 ms give 0.1.
  clip_env::now += 5000;  // waiting: nothing rendered yet
  clip_env::next_frame(*clip, 0);
  EXPECT_NEAR(clip->position_value(), 0.0, 1e-6);
  clip_env::next_frame(*clip, 400);
  EXPECT_NEAR(clip->position_value(), 0.1, 1e-5);
}

TEST_F(ClipPlayback, MediaNotReadyHoldsTheClip) {
  tav_clip& c = make();
  env.fake().ready = false;
  clip_env::next_frame(c, 1000);
  EXPECT_NEAR(c.position_value(), 0.0, 1e-6);
  // The 1000 ms spent not ready are dropped, not saved up: with them the next step would reach
  // 0.35 instead of 0.1.
  env.fake().ready = true;
  clip_env::next_frame(c, 400);
  EXPECT_NEAR(c.position_value(), 0.1, 1e-5);
}

TEST_F(ClipPlayback, TwoCallsInOneFrameAdvanceOnce) {
  tav_clip& c = make();
  // Clock and frame number are moved by hand so that both calls fall into one frame; the count of
  // 2 is this frame plus the one from make().
  clip_env::now += 400;
  ++clip_env::frame;
  c.bind_output_texture();
  c.bind_output_texture();
  EXPECT_NEAR(c.position_value(), 0.1, 1e-5);
  EXPECT_EQ(c.rendered_frames(), 2);
}

TEST_F(ClipPlayback, LoopAtDoubleSpeedWrapsToKeyInAndSetsWrapped) {
  tav_clip& c = make();
  c.speed_slider->set_value(0.7f);  // x2
  clip_env::next_frame(c, 1800);    // 0.9
  EXPECT_NEAR(c.position_value(), 0.9, 1e-4);
  EXPECT_FALSE(c.wrapped());
  clip_env::next_frame(c, 400);  // 0.9 + 0.2 -> 0.1
  EXPECT_NEAR(c.position_value(), 0.1, 1e-4);
  EXPECT_TRUE(c.wrapped());

  // The audio follows once: a jump to key in, and the flag is cleared.
  double position = 0, jump = 0, frame = 0;
  c.sync_position(position, jump, frame);
  EXPECT_DOUBLE_EQ(jump, 0.0);
  EXPECT_FALSE(c.wrapped());
  // Without a pending wrap the jump is -1, below any real target, and the position comes in
  // milliseconds: 0.1 of 4000 is 400.
  c.sync_position(position, jump, frame);
  EXPECT_DOUBLE_EQ(jump, -1.0);
  EXPECT_NEAR(position, 400.0, 0.5);
}

TEST_F(ClipPlayback, OneshotRestsAtTheLastPlayablePosition) {
  tav_clip& c = make(100, 40.0f);
  c.set_play_mode_by_name("oneshot");
  clip_env::next_frame(c, 5000);
  // A thousandth of a frame short of the end, 0.99999 here, keeps position times 100 frames below
  // 100, so the frame index stays at 99.
  EXPECT_NEAR(c.position_value(), 1.0 - 0.001 / 100, 1e-6);
  EXPECT_FLOAT_EQ(c.speed_slider->value, 0.5f);
  EXPECT_NEAR(c.oneshot_stop_speed, 1.0, 1e-5);
  EXPECT_EQ(c.play_mode_name(), "oneshot");
  clip_env::next_frame(c, 1000);
  EXPECT_NEAR(c.position_value(), 1.0 - 0.001 / 100, 1e-6);
}

TEST_F(ClipPlayback, OneshotBackwardsStopsAtKeyIn) {
  tav_clip& c = make();
  c.keyin_slider->set_value(0.2f);
  c.position_slider->set_value(0.3f);
  c.seek_to_position();
  c.set_play_mode_by_name("oneshot");
  clip_env::next_frame(c, 0);       // the mode change brings back the saved speed
  c.speed_slider->set_value(0.4f);  // -1
  clip_env::next_frame(c, 2000);
  EXPECT_NEAR(c.position_value(), 0.2, 1e-5);
  EXPECT_FLOAT_EQ(c.speed_slider->value, 0.5f);
  EXPECT_NEAR(c.oneshot_stop_speed, -1.0, 1e-5);
}

TEST_F(ClipPlayback, BounceMirrorsTheSpeedAtAnEnd) {
  tav_clip& c = make();
  c.set_play_mode_by_name("bounce");
  clip_env::next_frame(c, 0);
  c.speed_slider->set_value(0.7f);
  // 2200 ms at x2 is 1.1 of the media. The overshoot is cut to 1.0, not reflected, and the slider
  // is mirrored about 0.5, from 0.7 to 0.3, so the next 200 ms go back 0.1.
  clip_env::next_frame(c, 2200);  // past key out
  EXPECT_NEAR(c.position_value(), 1.0, 1e-6);
  EXPECT_NEAR(c.speed_slider->value, 0.3, 1e-6);
  clip_env::next_frame(c, 200);
  EXPECT_NEAR(c.position_value(), 0.9, 1e-4);
}

TEST_F(ClipPlayback, DecoderDrivenMediaDoNotPlayBackwards) {
  tav_clip& c = make(100, 40.0f, media_kind_ffmpeg);
  c.position_slider->set_value(0.5f);
  c.seek_to_position();
  c.speed_slider->set_value(0.4f);
  clip_env::next_frame(c, 1000);
  EXPECT_NEAR(c.position_value(), 0.5, 1e-5);
}

TEST_F(ClipPlayback, ModeSliderSnapsToTheEngineDetents) {
  struct row {
    float value;
    float snapped;
    const char* name;
  };
  // Values go to the nearest sixth: 0.25 is 1.5 sixths and rounds up to 2, 0.2 is 1.2 and goes to
  // 1. The last detent is 5/6, so 1.0 falls back to it.
  for (const row& r : {row{0.25f, 2.0f / 6.0f, "oneshot"}, row{1.0f, 5.0f / 6.0f, "random"},
                       row{0.2f, 1.0f / 6.0f, "loop"}, row{0.0f, 0.0f, "stop"}}) {
    tav_clip& c = make();
    c.mode_slider->set_value(r.value);
    clip_env::next_frame(c, 40);
    EXPECT_FLOAT_EQ(c.mode_slider->value, r.snapped) << r.value;
    EXPECT_EQ(c.play_mode_name(), r.name) << r.value;
  }
}

TEST_F(ClipPlayback, StopAndBackRestoresTheSpeed) {
  tav_clip& c = make();
  c.speed_slider->set_value(0.8f);
  clip_env::next_frame(c, 40);
  c.set_play_mode_by_name("stop");
  clip_env::next_frame(c, 40);
  EXPECT_FLOAT_EQ(c.speed_slider->value, 0.5f);
  const float stopped_at = c.position_value();
  clip_env::next_frame(c, 1000);
  EXPECT_FLOAT_EQ(c.position_value(), stopped_at);
  c.set_play_mode_by_name("loop");
  clip_env::next_frame(c, 40);
  EXPECT_FLOAT_EQ(c.speed_slider->value, 0.8f);
}

TEST_F(ClipPlayback, SuspendAndRestoreReturnToTheSameMode) {
  tav_clip& c = make();
  c.set_play_mode_by_name("jitter");
  clip_env::next_frame(c, 40);
  c.suspend_play_mode(true);
  EXPECT_EQ(c.play_mode_name(), "stop");
  c.suspend_play_mode(false);
  EXPECT_EQ(c.play_mode_name(), "jitter");
}

TEST_F(ClipPlayback, FramelessOrTimelessStepsMakeNoProgress) {
  for (float frame_ms : {0.0f, 40.0f}) {
    clip = new tav_clip();
    auto* h = env.handle(1, frame_ms);
    clip->set_media(h);
    clip_env::next_frame(*clip, 0);
    clip_env::next_frame(*clip, 1000);
    EXPECT_FALSE(std::isnan(clip->position_value()));
    EXPECT_GE(clip->position_value(), 0.0f);
  }
}

TEST_F(ClipPlayback, LargeNegativeStepNeverLandsBeforeKeyIn) {
  tav_clip& c = make();
  c.keyin_slider->set_value(0.3f);
  c.keyout_slider->set_value(0.6f);
  c.position_slider->set_value(0.4f);
  c.seek_to_position();
  c.speed_slider->set_value(0.0f);  // -5
  // -5 for 12345 ms is about -15.4 media lengths, some 51 times the key range of 0.3. A remainder
  // that keeps the minus sign would land before key in.
  clip_env::next_frame(c, 12345);
  EXPECT_GE(c.position_value(), 0.3f - 1e-6f);
  EXPECT_LE(c.position_value(), 0.6f + 1e-6f);
}

TEST_F(ClipPlayback, KeyPointsOutOfOrderAreRepaired) {
  tav_clip& c = make();
  c.keyout_slider->set_value(0.4f);
  // Key in is the one that gives way: it is pulled down to key out, which stays at 0.4.
  c.keyin_slider->set_value(0.7f);
  clip_env::next_frame(c, 40);
  EXPECT_FLOAT_EQ(c.keyin_slider->get_value(), 0.4f);
  EXPECT_FLOAT_EQ(c.keyout_slider->get_value(), 0.4f);
}

TEST_F(ClipPlayback, WithoutMediaNothingMoves) {
  clip = new tav_clip();
  clip_env::next_frame(*clip, 1000);
  EXPECT_EQ(clip->media_duration_at_speed(), 0.0);
  EXPECT_EQ(clip->key_out_frame(), 0.0f);
  t_layer_picture picture;
  EXPECT_FALSE(clip->layer_picture(picture));
  // Odd starting values show what sync_position writes without media: position and jump are set,
  // the frame stays 7.
  double p = 5, j = 5, f = 7;
  clip->sync_position(p, j, f);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(j, -1.0);
  EXPECT_EQ(f, 7.0);
}

TEST_F(ClipPlayback, ReadAheadGivesTheBlocksToLoadNext) {
  tav_clip& c = make(100, 40.0f);
  c.keyin_slider->set_value(0.25f);
  c.keyout_slider->set_value(0.75f);
  c.position_slider->set_value(0.3f);
  c.seek_to_position();  // frame 30
  std::vector<int> blocks;
  EXPECT_TRUE(c.lookahead(blocks, 3));
  // Frame 30 is in the block that starts at 0, the next block starts at 50, and past key out at
  // frame 75 the loop returns to key in, frame 25, in block 0 again.
  EXPECT_EQ(blocks, (std::vector<int>{0, 50, 0}));
}

TEST_F(ClipPlayback, UsecacheThresholdStartsLargeUncachedMoviesStopped) {
  struct row {
    int w, h;
    unsigned frames;
    int kind;
    bool stopped;
  };
  for (const row& r :
       {row{1920, 1080, 4, media_kind_quicktime, true}, row{1920, 1080, 3, media_kind_quicktime, false},
        row{1920, 1080, 100, media_kind_picture, false}}) {
    auto media = std::make_shared<fake_media>(r.frames, 40.0f, r.kind, r.w, r.h);
    tav_media_handle h("big", media);
    tav_clip* c = new tav_clip();
    c->set_media(&h);
    EXPECT_EQ(c->speed_slider->value == 0.5, r.stopped) << r.frames << " " << r.kind;
    // The handle ends with this pass of the loop while the clip lives on, so the clip must let go
    // of it first.
    c->set_media(nullptr);
  }
}

TEST_F(ClipPlayback, LiveMediaKeyOutRules) {
  tav_clip& c = make();
  auto* live = env.handle(1, 40.0f, media_kind_live);
  c.set_media(live);
  EXPECT_EQ(c.keyout_slider->get_value(), 0.0f);
  c.set_media(env.handle(100, 40.0f));
  EXPECT_EQ(c.keyout_slider->get_value(), 1.0f);
}

}  // namespace
