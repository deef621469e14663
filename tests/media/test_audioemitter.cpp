// Emitters through the audio manager and the fake audio library: channels
// split and routed, resamplers chosen by source rate and channel count,
// nothing stored without a stream, sign-off, and a decoder thread feeding
// while the audio thread mixes.
#include <gtest/gtest.h>
#include <media/tav_audioemitter.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_portaudio.h"

using media_test::audio_scope;

namespace {

// A fresh fixture, and with it a fresh fake library and manager scope, is built for each test, so
// stored samples and open streams don't carry over.
class AudioEmitter : public ::testing::Test {
protected:
  // A two-channel output at 44100 Hz, output latency 0 (no silence ahead),
  // gains sized by one callback.
  tav_audiomanager* open_stereo(int channels = 2) {
    audio.fake().add_device("Out", 0, channels);
    audio.fake().default_output = 0;
    tav_audiomanager* manager = audio.acquire();
    // The fake reports the suggested latency plus latency_rounding, so suggesting minus that
    // amount gives exactly 0. With latency left over, silence would come first and the sample
    // positions checked below would shift. The -1 opens no input.
    EXPECT_EQ(manager->open_stream(0, 0, -1, 44100.0, -media_test::fake_portaudio::latency_rounding),
              paNoError);
    // Samples sent before the first callback are dropped because there are no gains yet, so this
    // has to run before a test emits.
    audio.fake().run_callback(1024);
    return manager;
  }

  // Each channel holds its own constant, base * (c + 1), so a sample that lands in the wrong
  // channel shows by its value: with base 1000, channel 0 is 1000 and channel 1 is 2000.
  static std::vector<short> interleaved(int channels, int frames, short base) {
    std::vector<short> samples(static_cast<size_t>(channels) * frames);
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(f) * channels + c] = base * (c + 1);
    return samples;
  }

  audio_scope audio;
};

TEST_F(AudioEmitter, SourceChannelsGoToTheirOutputChannelsAtTheStreamRate) {
  tav_audiomanager* manager = open_stereo();
  tav_audioemitter emitter;
  emitter.setup_audio(44100, 2);
  EXPECT_FALSE(emitter.has_resampler());
  EXPECT_EQ(emitter.synctype.load(), 2);
  const std::vector<short> samples = interleaved(2, 1024, 1000);
  emitter.emit_audio(1.0f, 2, 0, 2 * 2 * 1024, samples.data(), 1.0f);
  EXPECT_EQ(samples[1], 2000) << "the caller's block is left as it was";
  // The emitter takes its length in bytes for all channels together, 2 channels x 2 bytes x 1024
  // frames = 4096. The ring counts bytes of one channel, hence 2048.
  EXPECT_EQ(manager->channel_buffer(0)->view(&emitter).ring_fill, 2048u);
  EXPECT_EQ(manager->channel_buffer(1)->view(&emitter).ring_fill, 2048u);

  std::vector<std::vector<short>> out = audio.fake().run_callback(1024);
  // The first callback ramps from 0 to the volume 1.0 over its 1024 frames. Halfway, at 512, the
  // factor is 0.5, which turns 1000 into 500 and 2000 into 1000.
  EXPECT_EQ(out[0][512], 500) << "ramping in";
  EXPECT_EQ(out[1][512], 1000);
  emitter.emit_audio(1.0f, 2, 0, 2 * 2 * 1024, samples.data(), 1.0f);
  out = audio.fake().run_callback(1024);
  EXPECT_EQ(out[0], std::vector<short>(1024, 1000));
  EXPECT_EQ(out[1], std::vector<short>(1024, 2000));

  // Heard level: volume twice, once stored and once as the ramp target.
  emitter.emit_audio(1.0f, 2, 0, 2 * 2 * 1024, samples.data(), 0.5f);
  // This callback still ramps from 1.0 down to 0.5, so its output is not checked. In the next one
  // the ramp stands at 0.5 from the first sample: 1000 x 0.5 stored, x 0.5 mixed = 250.
  audio.fake().run_callback(1024);
  emitter.emit_audio(1.0f, 2, 0, 2 * 2 * 1024, samples.data(), 0.5f);
  out = audio.fake().run_callback(1024);
  EXPECT_EQ(out[0][0], 250);

  emitter.signoff_audio();
  // Signing off only marks the entry; the audio callback removes it later, once it has run.
  EXPECT_TRUE(manager->channel_buffer(0)->view(&emitter).signed_off);
  audio.fake().run_callback(1024);
  EXPECT_FALSE(manager->channel_buffer(0)->view(&emitter).exists);
}

TEST_F(AudioEmitter, ResamplersFollowTheSourceRateAndChannelCount) {
  open_stereo();
  struct t_case {
    int rate, channels;
    bool resampler;
    int monos;
  };
  // A stereo or mono source needs one resampler when its rate differs from 44100. Six channels get
  // one mono resampler each instead, and none of either kind at 44100.
  for (const t_case& c : {t_case{48000, 2, true, 0}, t_case{48000, 6, false, 6}, t_case{44100, 6, false, 0},
                          t_case{44100, 1, false, 0}, t_case{22050, 1, true, 0}}) {
    SCOPED_TRACE(c.rate * 10 + c.channels);
    tav_audioemitter emitter;
    emitter.setup_audio(c.rate, c.channels);
    EXPECT_EQ(emitter.has_resampler(), c.resampler);
    EXPECT_EQ(emitter.mono_resampler_count(), c.monos);
    EXPECT_EQ(emitter.six_channel_mode(), c.channels == 6);
    EXPECT_FALSE(emitter.failed());
  }
}

TEST_F(AudioEmitter, ResampledAudioArrivesAtTheStreamRate) {
  tav_audiomanager* manager = open_stereo();
  for (const int channels : {2, 6}) {
    SCOPED_TRACE(channels);
    tav_audioemitter emitter;
    emitter.setup_audio(48000, channels);
    const std::vector<short> samples = interleaved(channels, 4800, 1000);  // 0.1 s
    // Ten blocks of 4800 frames are 48000 frames, one second at the source rate. No callback runs
    // in between, so the ring holds everything that was converted.
    for (int block = 0; block < 10; ++block)
      emitter.emit_audio(1.0f, channels, 0, static_cast<int>(samples.size() * 2), samples.data(), 1.0f);
    // One second in: close to 44100 frames, less the resampler's delay.
    const size_t frames = manager->channel_buffer(1)->view(&emitter).ring_fill / 2;
    EXPECT_GT(frames, 43900u);
    EXPECT_LE(frames, 44100u);
    emitter.signoff_audio();
    audio.fake().run_callback(1024);
  }
}

TEST_F(AudioEmitter, ChannelsBeyondTheOutputAreDropped) {
  tav_audiomanager* manager = open_stereo();
  tav_audioemitter emitter;
  emitter.setup_audio(44100, 4);
  const std::vector<short> samples = interleaved(4, 256, 100);
  // The third argument is the output channel that source channel 0 goes to. Starting at 2, all
  // four source channels lie past a stereo output.
  emitter.emit_audio(1.0f, 4, 2, static_cast<int>(samples.size() * 2), samples.data(), 1.0f);
  EXPECT_EQ(manager->channel_buffer(0)->emitter_count(), 0u);
  EXPECT_EQ(manager->channel_buffer(1)->emitter_count(), 0u);
  // From channel 1 on, only the first source channel finds an output.
  emitter.emit_audio(1.0f, 4, 1, static_cast<int>(samples.size() * 2), samples.data(), 1.0f);
  EXPECT_EQ(manager->channel_buffer(0)->emitter_count(), 0u);
  EXPECT_EQ(manager->channel_buffer(1)->view(&emitter).ring_fill, 512u);
}

TEST_F(AudioEmitter, WithoutAStreamNothingIsPreparedOrStored) {
  // Set before the emitter is built, because it starts out with the configured value.
  audio.config()->set_int("/audiomanager/audioemitter/", "synctype", 1);
  tav_audiomanager* manager = audio.acquire();  // no devices
  tav_audioemitter emitter;
  EXPECT_EQ(emitter.synctype.load(), 1);
  emitter.setup_audio(48000, 2);
  EXPECT_FALSE(emitter.has_resampler());
  EXPECT_EQ(emitter.synctype.load(), 1) << "no conversion, so the decoder sends nothing";
  const std::vector<short> samples = interleaved(2, 64, 100);
  emitter.emit_audio(1.0f, 2, 0, 256, samples.data(), 1.0f);
  emitter.signoff_audio();
  EXPECT_EQ(manager->get_channel_count(), 0);
}

TEST_F(AudioEmitter, BlocksLargerThanTheWorkBufferAreCutToIt) {
  tav_audiomanager* manager = open_stereo();
  tav_audioemitter emitter;
  emitter.setup_audio(44100, 2);
  // 60000 stereo frames are 240000 bytes, more than the work buffer takes, so the last 12000
  // frames are lost.
  const std::vector<short> samples = interleaved(2, 60000, 5);
  emitter.emit_audio(1.0f, 2, 0, static_cast<int>(samples.size() * 2), samples.data(), 1.0f);
  // Half the work buffer per channel: 48000 frames.
  EXPECT_EQ(manager->channel_buffer(0)->view(&emitter).ring_fill,
            static_cast<size_t>(tav_audioemitter::work_buffer_bytes / 2));
  EXPECT_EQ(manager->channel_buffer(1)->view(&emitter).ring_fill,
            static_cast<size_t>(tav_audioemitter::work_buffer_bytes / 2));
}

TEST_F(AudioEmitter, AnEmitterThatGoesAwaySignsOff) {
  tav_audiomanager* manager = open_stereo();
  // Kept only as a key for looking up the entry after the emitter itself is gone; the test doesn't
  // read through it.
  const void* address = nullptr;
  {
    tav_audioemitter emitter;
    address = &emitter;
    emitter.setup_audio(44100, 2);
    const std::vector<short> samples = interleaved(2, 64, 100);
    emitter.emit_audio(1.0f, 2, 0, 256, samples.data(), 1.0f);
  }
  auto* key = static_cast<const tav_audioemitter*>(address);
  EXPECT_TRUE(manager->channel_buffer(0)->view(key).signed_off);
  audio.fake().run_callback(1024);
  EXPECT_EQ(manager->channel_buffer(0)->emitter_count(), 0u);
}

TEST_F(AudioEmitter, ADecoderThreadFeedsWhileTheAudioThreadMixes) {
  tav_audiomanager* manager = open_stereo();
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    tav_audioemitter emitter;
    emitter.setup_audio(48000, 2);
    const std::vector<short> samples = interleaved(2, 1152, 3000);
    for (int block = 0; block < 200; ++block) {
      emitter.emit_audio(1.0f, 2, 0, static_cast<int>(samples.size() * 2), samples.data(), 0.8f);
      std::this_thread::yield();
    }
    emitter.signoff_audio();
    done = true;
  });
  int callbacks = 0;
  // Both conditions are needed. The count is also 0 before the decoder has sent anything, and
  // after the sign-off it takes another callback to remove the entry.
  while (!done.load() || manager->channel_buffer(0)->emitter_count() > 0) {
    audio.fake().run_callback(1024);
    manager->get_channel_levels();
    ++callbacks;
    std::this_thread::yield();
  }
  // The flag is set while the emitter still exists in the thread. Joining waits for its destructor
  // too, before the buffers are looked at and the fixture goes away.
  decoder.join();
  EXPECT_GT(callbacks, 0);
  EXPECT_EQ(manager->channel_buffer(1)->emitter_count(), 0u);
}

}  // namespace
