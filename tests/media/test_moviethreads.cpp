// The decoder and unpacker threads under a fake clip, with their frames
// going to a recording target instead of a texture (no GL needed).
#include <gtest/gtest.h>
#include <media/tav_moviethreads.h>
#include <tests/media/movie_fakes.h>

#include <algorithm>

using namespace movie_test;

namespace {

std::vector<t_decoder*> orphans;
void collect_orphan(t_decoder* decoder) { orphans.push_back(decoder); }

class MovieThreads : public ::testing::Test {
protected:
  void SetUp() override {
    t_decoder::set_orphan_sink(&collect_orphan);
    orphans.clear();
  }
  void TearDown() override { t_decoder::set_orphan_sink(nullptr); }

  std::unique_ptr<t_decoder> make(movie which, tav_frame_target* target, bool yuv = false) {
    const std::string file = path(which);
    EXPECT_FALSE(file.empty());
    return std::make_unique<t_decoder>(std::make_unique<tav_moviedecoder>(file), yuv, target);
  }

  // A decoder following `clip`, its threads running; null when they did not start.
  std::unique_ptr<t_decoder> start(movie which, tav_frame_target* target, fake_clip& clip, bool yuv = false) {
    auto decoder = make(which, target, yuv);
    decoder->set_syncmaster(&clip);
    if (!decoder->run()) return nullptr;
    return decoder;
  }

  // Main-thread frames while the clip stands at `frame`, until the decoder
  // delivered `count` frames in all. Each takes the texture, which lets the
  // decoder hand over the next frame that is due.
  static bool play_frame(t_decoder& decoder, fake_clip& clip, const recording_target& target, int frame,
                         size_t count) {
    clip.at_frame(frame);
    return eventually([&] {
      decoder.get_frame_texture(frame, 0);
      return target.count() >= count;
    });
  }

  audio_scope audio_;
};

}  // namespace

TEST_F(MovieThreads, FramesArriveInOrderOnePerCycle) {
  recording_target target(64);
  fake_clip clip;
  auto decoder = start(movie::pattern, &target, clip);
  ASSERT_TRUE(decoder);
  for (int frame = 0; frame < 40; ++frame) {
    ASSERT_TRUE(play_frame(*decoder, clip, target, frame, size_t(frame) + 1)) << "frame " << frame;
    // The clip stays put for a few cycles: nothing more is due.
    if (frame % 8 == 0)
      for (int cycle = 0; cycle < 4; ++cycle) {
        decoder->get_frame_texture(frame, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    ASSERT_EQ(target.count(), size_t(frame) + 1);
  }
  const std::vector<received_frame> frames = target.frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].index, int(i) + 1);  // the frame after the clip's current one
    EXPECT_EQ(frames[i].shows, int(i) + 1);  // and its picture is that frame
    EXPECT_EQ(frames[i].bytes, 64 * 48 * 4);
  }
  decoder->retire();
  ASSERT_TRUE(eventually([&] { return decoder->finished(); }));
  decoder->join();
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0], decoder.get());
}

TEST_F(MovieThreads, FramesBehindTheClipAreDropped) {
  recording_target target(64);
  fake_clip clip;
  auto decoder = start(movie::pattern, &target, clip);
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(play_frame(*decoder, clip, target, 0, 1));
  // The clip jumps ahead by a few frames (a slow main thread).
  ASSERT_TRUE(play_frame(*decoder, clip, target, 2, 2));
  ASSERT_TRUE(play_frame(*decoder, clip, target, 3, 3));
  const std::vector<received_frame> frames = target.frames();
  EXPECT_EQ(frames[1].index, 3);
  EXPECT_EQ(frames[1].shows, 3);
  EXPECT_EQ(frames[2].index, 4);
}

TEST_F(MovieThreads, SoundGoesOutAtFullSpeedOnly) {
  recording_target target(64);
  fake_clip clip;
  auto decoder = make(movie::pattern, &target);
  auto* sink = static_cast<counting_sink*>(decoder->audio_sink());
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->sample_rate, 44100);
  EXPECT_EQ(sink->channel_count, 2);
  decoder->set_speed(0.5);
  decoder->set_syncmaster(&clip);
  ASSERT_TRUE(decoder->run());
  for (int frame = 0; frame < 10; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  EXPECT_EQ(sink->emitted_bytes.load(), 0);
  EXPECT_EQ(decoder->samples_written(), 0);

  decoder->set_speed(1.0);
  for (int frame = 10; frame < 20; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  EXPECT_GT(sink->emitted_bytes.load(), 0);
  // The sound is used up to the clip's position plus the lead (three frame
  // periods); what was already behind when the speed came back was dropped.
  const double used_s = decoder->samples_written() / 2.0 / 44100.0;
  EXPECT_GT(used_s, 19 * 0.040);
  EXPECT_LT(used_s, 20 * 0.040 + 3 * 0.040 + 0.05);
  EXPECT_LT(sink->emitted_bytes.load() / 4.0 / 44100.0, used_s);
}

TEST_F(MovieThreads, NoSoundWhileStartingUpOrWhenTheEmitterDoesNotFollow) {
  std::atomic<bool> starting{true};
  set_movie_startup_flag(&starting);
  recording_target target(64);
  fake_clip clip;
  auto decoder = make(movie::pattern, &target);
  auto* sink = static_cast<counting_sink*>(decoder->audio_sink());
  decoder->set_syncmaster(&clip);
  ASSERT_TRUE(decoder->run());
  for (int frame = 0; frame < 6; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  EXPECT_EQ(sink->emitted_bytes.load(), 0);
  EXPECT_GT(decoder->samples_written(), 0);  // the chunks due were used up all the same
  set_movie_startup_flag(nullptr);

  sink->sync_type = 1;
  const int64_t written = decoder->samples_written();
  for (int frame = 6; frame < 12; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  EXPECT_EQ(sink->emitted_bytes.load(), 0);
  EXPECT_EQ(decoder->samples_written(), written);
}

TEST_F(MovieThreads, AChangedAudioChannelSignsTheEmitterOff) {
  recording_target target(64);
  fake_clip clip;
  auto decoder = make(movie::pattern, &target);
  auto* sink = static_cast<counting_sink*>(decoder->audio_sink());
  decoder->set_syncmaster(&clip);
  ASSERT_TRUE(decoder->run());
  for (int frame = 0; frame < 4; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  EXPECT_EQ(sink->sign_offs.load(), 0);
  clip.channel = 2;
  for (int frame = 4; frame < 8; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  EXPECT_EQ(sink->sign_offs.load(), 1);
  EXPECT_EQ(sink->last_channel.load(), 2);
  decoder->retire();
  EXPECT_EQ(sink->sign_offs.load(), 2);
}

TEST_F(MovieThreads, SeekToleranceAndRefusedNegativeSeek) {
  recording_target target(64);
  auto decoder = make(movie::pattern, &target);
  t_unpacker& unpacker = decoder->unpacker();
  EXPECT_EQ(decoder->seek(-1, true, nullptr), decoder_bad_argument);
  EXPECT_EQ(decoder->seek(0, true, nullptr), decoder_ok);  // at the start already
  EXPECT_EQ(decoder->samples_written(), 0);

  double position = -1.0;
  ASSERT_EQ(decoder->seek(1000, true, &position), decoder_ok);
  EXPECT_NEAR(position, 0.5, 0.03);
  EXPECT_EQ(unpacker.frame_counter.load(), 25);
  EXPECT_EQ(decoder->samples_written() % 2, 0);

  // Within four frame periods of where it stands: nothing happens.
  unpacker.frame_counter = 99;
  EXPECT_EQ(decoder->seek(1120, true, nullptr), decoder_ok);
  EXPECT_EQ(unpacker.frame_counter.load(), 99);
  ASSERT_EQ(decoder->seek(1400, true, nullptr), decoder_ok);
  EXPECT_EQ(unpacker.frame_counter.load(), 35);
  EXPECT_EQ(unpacker.last_result.load(), 0);
}

TEST_F(MovieThreads, ASeekRequestOfTheClipRestartsTheFrames) {
  recording_target target(64);
  fake_clip clip;
  auto decoder = start(movie::pattern, &target, clip);
  ASSERT_TRUE(decoder);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1));
  clip.request_seek(1200.0);
  ASSERT_TRUE(play_frame(*decoder, clip, target, 29, 4));
  ASSERT_TRUE(play_frame(*decoder, clip, target, 30, 5));
  const std::vector<received_frame> frames = target.frames();
  EXPECT_EQ(frames[3].index, 30);
  EXPECT_EQ(frames[3].shows, 30);
  EXPECT_EQ(frames[4].shows, 31);
}

TEST_F(MovieThreads, PausedAtSpeedZero) {
  recording_target target(64);
  fake_clip clip;
  auto decoder = start(movie::pattern, &target, clip);
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(play_frame(*decoder, clip, target, 0, 1));
  decoder->set_speed(0.0);
  EXPECT_TRUE(decoder->unpacker().paused());
  decoder->set_speed(0.00004);  // rounds to 0 as well
  EXPECT_EQ(decoder->speed(), 0.0);
  decoder->set_speed(0.25);
  EXPECT_FALSE(decoder->unpacker().paused());
  EXPECT_EQ(decoder->speed(), 0.25);
  ASSERT_TRUE(play_frame(*decoder, clip, target, 1, 2));
}

TEST_F(MovieThreads, AudioOnlyMoviesCountFramesFromThePosition) {
  recording_target target;
  fake_clip clip;
  auto decoder = make(movie::audio_only, &target);
  ASSERT_EQ(decoder->seek(1500, true, nullptr), decoder_ok);
  EXPECT_EQ(decoder->unpacker().frame_counter.load(), 30);
  // Counted from where the sound stands after the seek (its first packet).
  EXPECT_NEAR(decoder->samples_written(), 1.5 * 44100 * 2, 0.05 * 44100 * 2);
  ASSERT_EQ(decoder->seek(0, true, nullptr), decoder_ok);
  decoder->set_syncmaster(&clip);
  ASSERT_TRUE(decoder->run());
  ASSERT_TRUE(play_frame(*decoder, clip, target, 0, 1));
  const std::vector<received_frame> frames = target.frames();
  EXPECT_EQ(frames[0].bytes, 4);
  EXPECT_EQ(frames[0].index, 1);
  EXPECT_GT(static_cast<counting_sink*>(decoder->audio_sink())->emitted_bytes.load(), 0);
}

TEST_F(MovieThreads, YuvRecordsHoldThePackedPlanes) {
  EXPECT_EQ(t_unpacker::video_record_bytes(640, 480, true), 640 * 496 * 3 / 2);
  EXPECT_EQ(t_unpacker::video_record_bytes(640, 487, true), 640 * 496 * 3 / 2);
  EXPECT_EQ(t_unpacker::video_record_bytes(63, 37, true), 63 * 48 + 2 * (63 * 48 / 4));
  EXPECT_EQ(t_unpacker::video_record_bytes(64, 48, false), 64 * 48 * 4);
  // The packed record fits the rows of its texture exactly.
  for (int height : {37, 48, 480, 487, 1080}) {
    const int64_t rows = (height / 16 + 1) * 6;
    EXPECT_EQ(t_unpacker::video_record_bytes(64, height, true), rows * 64 * 4) << height;
  }

  recording_target target;
  fake_clip clip;
  auto decoder = start(movie::odd_size, &target, clip, true);
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(play_frame(*decoder, clip, target, 0, 1));
  EXPECT_EQ(target.frames()[0].bytes, int(t_unpacker::video_record_bytes(63, 37, true)));
}

// Also when the sound ends first: the pictures go on (with silence).
TEST_F(MovieThreads, PlaysToTheEndAndIdles) {
  for (movie which : {movie::pattern, movie::short_sound}) {
    SCOPED_TRACE(path(which));
    recording_target target(64);
    fake_clip clip;
    auto decoder = start(which, &target, clip);
    ASSERT_TRUE(decoder);
    for (int frame = 0; frame < 49; ++frame)
      ASSERT_TRUE(play_frame(*decoder, clip, target, frame, frame + 1)) << "frame " << frame;
    EXPECT_TRUE(eventually([&] { return decoder->unpacker().last_result.load() == decoder_end_of_stream; }));
    // The last picture comes once more under the next index.
    ASSERT_TRUE(play_frame(*decoder, clip, target, 49, 50));
    EXPECT_EQ(target.frames().back().index, 50);
    EXPECT_EQ(target.frames().back().shows, 49);
  }
}

TEST_F(MovieThreads, RetiringWithoutAClipOrBeforeRunningEndsCleanly) {
  recording_target target(64);
  {
    auto waiting = make(movie::pattern, &target);
    ASSERT_TRUE(waiting->run());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the unpacker fills its queues
    waiting->retire();
    ASSERT_TRUE(eventually([&] { return waiting->finished(); }));
  }
  {
    auto never_run = make(movie::pattern, &target);  // destroyed without a thread
  }
  {
    fake_clip clip;
    auto playing = start(movie::pattern, &target, clip);
    ASSERT_TRUE(playing);
    // Destroyed while it plays: the destructor retires and joins.
  }
  EXPECT_EQ(orphans.size(), 2u);
}
