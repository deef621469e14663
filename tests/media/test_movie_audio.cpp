// A movie's sound through the audio manager: the installed sinks are audio
// emitters, the decoders' clock is the audio manager's, and a movie with a
// tone is heard in the mix of the (fake) audio library.
#include <gtest/gtest.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_movie_audio.h>
#include <media/tav_moviethreads.h>
#include <tests/app/test_errors_capture.h>
#include <tests/media/movie_fakes.h>

#include <algorithm>
#include <cmath>

#include "fake_portaudio.h"

namespace {

class MovieAudio : public ::testing::Test {
protected:
  // The order matters: the fake library needs its device and default output before the stream is
  // opened, and the movie sound is installed only when the manager has a running stream.
  void SetUp() override {
    tav_ffmpegmedia::set_headless_decoders(true);
    audio_.fake().add_device("Out", 0, 2);
    audio_.fake().default_output = 0;
    // A plain pointer to the manager obtained through audio_; this fixture never deletes it.
    manager_ = audio_.acquire();
    // The fake's rounding is taken off the request, so that the latency reported afterwards comes
    // out as 0.05.
    ASSERT_EQ(manager_->open_stream(0, 0, -1, 44100.0, 0.05 - media_test::fake_portaudio::latency_rounding),
              paNoError);
    audio_.fake().run_callback(1024);  // sizes the gains
    install_movie_audio(manager_);
  }
  void TearDown() override {
    // New decoders get no sink from here on. Retired ones may still be finishing on their own
    // threads, so they are given up to five seconds before the headless switch is turned off.
    install_movie_audio(nullptr);
    EXPECT_TRUE(tav_ffmpegmedia::wait_for_retired_decoders(5000));
    tav_ffmpegmedia::set_headless_decoders(false);
  }

  tav_log_scope log_;
  media_test::audio_scope audio_;
  tav_audiomanager* manager_ = nullptr;
};

// A sample louder than 100 either way counts as sound, which keeps small residues near zero from
// passing as the tone.
bool has_sound(const std::vector<short>& channel) {
  return std::any_of(channel.begin(), channel.end(), [](short s) { return std::abs(s) > 100; });
}

}  // namespace

TEST_F(MovieAudio, TheDecodersClockAndLatencyAreTheAudioManagers) {
  EXPECT_NEAR(movie_output_latency_s(), 0.05, 1e-9);
  EXPECT_NEAR(movie_output_latency_s(), manager_->get_latency(0), 1e-12);
  const int64_t before = movie_clock_ms();
  // Moving the fake stream time by 2.5 s must move the decoders' clock by exactly 2500 ms, which
  // shows that it does not follow the host clock.
  audio_.fake().stream_seconds = audio_.fake().stream_seconds.load() + 2.5;
  EXPECT_EQ(movie_clock_ms() - before, 2500);
  EXPECT_EQ(movie_clock_ms(), int64_t(std::floor(manager_->get_time_ms())));

  std::unique_ptr<tav_movie_audio_sink> sink = make_movie_audio_sink();
  ASSERT_NE(dynamic_cast<tav_emitter_audio_sink*>(sink.get()), nullptr);
  // The sink and its emitter are released while the manager is still installed.
  sink.reset();
  // Removed: no emitter, and the host clock with no latency.
  install_movie_audio(nullptr);
  EXPECT_EQ(make_movie_audio_sink(), nullptr);
  EXPECT_EQ(movie_output_latency_s(), 0.0);
}

TEST_F(MovieAudio, AMovieWithAToneIsHeardInTheMix) {
  auto media = std::make_unique<tav_ffmpegmedia>();
  ASSERT_TRUE(media->open(movie_test::path(movie_test::movie::pattern))) << media->error_text;
  movie_test::fake_clip clip;
  clip.at_frame(0);
  int frame = 0;
  media->get_frame_texture(frame, &clip, 0);  // the clip gets its decoder
  t_decoder* decoder = media->decoder_of(static_cast<tav_media_user*>(&clip));
  ASSERT_NE(decoder, nullptr);
  // The decoder exists after the first texture request, but its sink appears later, so the test
  // has to wait for it.
  ASSERT_TRUE(movie_test::eventually([&] { return decoder->audio_sink() != nullptr; }));
  auto* sink = dynamic_cast<tav_emitter_audio_sink*>(decoder->audio_sink());
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->emitter().source_rate(), 44100);
  EXPECT_EQ(sink->emitter().source_channels(), 2);

  // Kept across callbacks: the channels need not become loud in the same buffer. Each try pulls
  // another 1024 frames through the mix until both have been heard.
  bool left = false;
  bool right = false;
  EXPECT_TRUE(movie_test::eventually([&] {
    const std::vector<std::vector<short>> out = audio_.fake().run_callback(1024);
    left = left || has_sound(out[0]);
    right = right || has_sound(out[1]);
    return left && right;
  }));
  // The clip was declared after the media and would be destroyed first, so the media lets go of it
  // and is then destroyed here. The decoder is thereby retired before TearDown waits for it.
  media->release_clip(static_cast<tav_media_user*>(&clip));
  media.reset();
}
