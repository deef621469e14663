// The decoder thread's side of a clip: what it reads while the main thread
// plays, and a media object replaced behind the clip's handle.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clip_fixture.h"

namespace {

TEST(ClipSync, DecoderReadsWhileTheMainThreadPlays) {
  clip_env env;
  tav_clip* clip = new tav_clip();
  clip->set_media(env.handle(100, 40.0f, media_kind_ffmpeg));
  clip->set_audio_channel(2);
  std::atomic<bool> stop{false};
  std::atomic<int> jumps{0};
  std::thread decoder([&] {
    tav_syncmaster* master = clip;
    while (!stop.load()) {
      double position = 0, jump = 0, frame = 0;
      master->get_play_state(&position, &jump, &frame);
      if (jump >= 0.0) ++jumps;
      EXPECT_GE(position, 0.0);
      EXPECT_LE(position, 4000.0);
      EXPECT_GE(master->get_volume(), 0.0);
      EXPECT_EQ(master->get_audio_channel(), 2);
      (void)master->get_audio_skew();
    }
  });
  clip->speed_slider->set_value(1.0f);  // x5: wraps every 800 ms
  // Each wrap is one jump for the decoder, read at most once: the main
  // thread counts the wraps it makes.
  int wraps = 0;
  double before = clip->play_position_ms();
  for (int i = 0; i < 3000; ++i) {
    clip_env::next_frame(*clip, 40);
    const double now = clip->play_position_ms();
    if (now < before) ++wraps;
    before = now;
    std::this_thread::yield();
  }
  // The last wrap waits for the decoder to read it.
  while (clip->wrapped()) std::this_thread::yield();
  stop = true;
  decoder.join();
  EXPECT_GT(jumps.load(), 0);
  EXPECT_GE(wraps, 3000 * 40 / 800 - 1);
  EXPECT_LE(jumps.load(), wraps);
}

TEST(ClipSync, AReplacedMediaObjectIsFollowed) {
  clip_env env;
  tav_clip* clip = new tav_clip();
  tav_media_handle* handle = env.handle(100, 40.0f);
  clip->set_media(handle);
  EXPECT_EQ(env.fake().clips().count(clip), 1u);
  auto fresh = std::make_shared<fake_media>(50, 40.0f);
  std::shared_ptr<tav_cached_media> old = handle->replace(fresh);
  clip_env::next_frame(*clip, 40);
  EXPECT_EQ(clip->media(), fresh.get());
  EXPECT_EQ(fresh->clips().count(clip), 1u);
  // Letting go of the media leaves the retired object alone.
  old.reset();
  clip->set_media(nullptr);
  EXPECT_EQ(fresh->clips().count(clip), 0u);
}

}  // namespace
