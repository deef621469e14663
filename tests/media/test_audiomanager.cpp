// The audio manager against the fake audio library: opening devices from the
// configuration and the fallback to the defaults, the output-only stream,
// the clock that never jumps, levels and gains in the callback.
#include <app/tav_errors.h>
#include <gtest/gtest.h>
#include <media/tav_audioemitter.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "fake_portaudio.h"

using media_test::audio_scope;
using media_test::fake_portaudio;

namespace {

// The log lines are compared whole, so these texts must match what is logged to the character.
const std::string a001 =
    "A001: crash during opening of audio devices. Please ensure default audio input and output";
const std::string a002 =
    "A002: No default audio. Please make sure there is a default audio recording and a default audio "
    "playback device";

// Registers itself as the log receiver for as long as it lives and keeps the lines as UTF-8. The
// lock allows lines to arrive from another thread while a test searches them.
class collected_log : public tav_log_receiver {
public:
  collected_log() { set_log_receiver(this); }
  ~collected_log() override { set_log_receiver(nullptr); }
  void receive_log(wxLogLevel, const wxString& text, time_t) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(std::string(text.utf8_str()));
  }
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A studio card with input and output, and an HDMI output without input.
void studio_and_hdmi(fake_portaudio& fake) {
  fake.add_device("Studio", 2, 2);  // input 0, output 0
  fake.add_device("HDMI", 0, 8);    // output 1
  fake.default_input = 0;
  // The default output is deliberately not the first one. A test that stores output 0 can then
  // tell its own choice (0, two channels) from a fallback (1, eight channels).
  fake.default_output = 1;
}

// The order of the members matters: fake refers into audio, so audio must be built first. The log
// receiver is in place before a test acquires the manager, so messages from the first opening are
// caught.
class AudioManager : public ::testing::Test {
protected:
  audio_scope audio;
  collected_log log;
  fake_portaudio& fake = audio.fake();
};

TEST_F(AudioManager, FirstStartOpensTheDefaultsAndWritesThemBackForTheNextStart) {
  studio_and_hdmi(fake);
  tav_audiomanager* manager = audio.acquire();
  ASSERT_TRUE(fake.stream_running());
  // The configured open (device -1, rate 0) fails, the defaults follow.
  ASSERT_EQ(fake.opens.size(), 1u) << "no device is configured: nothing to open first";
  EXPECT_DOUBLE_EQ(fake.opens.back().sample_rate, 44100.0);
  EXPECT_DOUBLE_EQ(fake.opens.back().output.suggestedLatency, 0.1);
  EXPECT_EQ(fake.opens.back().output.device, 1);
  EXPECT_EQ(fake.opens.back().output.channelCount, 8);
  EXPECT_EQ(fake.opens.back().output.sampleFormat, paInt16 | paNonInterleaved);
  EXPECT_EQ(fake.opens.back().frames_per_buffer, 1024u);
  ASSERT_TRUE(fake.opens.back().with_input);
  EXPECT_EQ(fake.opens.back().input.device, 0);
  EXPECT_DOUBLE_EQ(fake.opens.back().input.suggestedLatency, 0.0087);
  EXPECT_EQ(manager->get_channel_count(), 8);
  EXPECT_EQ(manager->get_device(0), 1);
  EXPECT_EQ(manager->get_device(1), 0);
  EXPECT_DOUBLE_EQ(manager->get_sample_rate(), 44100.0);
  EXPECT_DOUBLE_EQ(tav_audiomanager::stream_sample_rate.load(), 44100.0);
  // The fake reports a little more latency than was asked for. The reported value is the one
  // published here and written to the configuration below.
  EXPECT_DOUBLE_EQ(tav_audiomanager::stream_output_latency.load(), 0.1 + fake.latency_rounding);
  EXPECT_FALSE(log.has(a002));

  tav_config* config = audio.config();
  // The fallback -5 is a value no check here expects, so a key that was not written fails the test
  // instead of passing by chance.
  EXPECT_EQ(config->get_int("/audiomanager/out/", "samplerate", -5), 44100);
  EXPECT_NEAR(config->get_double("/audiomanager/out/", "latency", -5.0), 0.1 + fake.latency_rounding, 1e-6);
  EXPECT_EQ(config->get_int("/audiomanager/out/", "device", -5), 1);
  EXPECT_EQ(config->get_int("/audiomanager/in/", "device", -5), 0);

  // The next start opens the stored choice at once, with the latency that
  // was reported, not the one suggested.
  audio.release_all();
  EXPECT_FALSE(fake.stream_running());
  EXPECT_EQ(fake.terminate_calls.load(), 1);
  // Emptied so that the count below covers the second start alone.
  fake.opens.clear();
  manager = audio.acquire();
  ASSERT_EQ(fake.opens.size(), 1u);
  EXPECT_NEAR(fake.opens[0].output.suggestedLatency, 0.1 + fake.latency_rounding, 1e-6);
  EXPECT_EQ(manager->get_device(0), 1);
  EXPECT_EQ(fake.use_of_closed_stream.load(), 0);
}

TEST_F(AudioManager, StoredChoicesThatNoLongerOpenFallBackToTheDefaults) {
  struct t_case {
    const char* what;
    int out_device, in_device, rate;
    int expected_out, expected_in, expected_rate;
  };
  // The devices offer outputs 0 and 1 and input 0. Output 7 or a rate of 500 makes the whole
  // choice fail and brings the defaults: output 1, input 0, 44100. Input 9 alone only turns the
  // input into -1, and output 0 at 48000 is kept.
  for (const t_case& c : {t_case{"output beyond the list", 7, 0, 48000, 1, 0, 44100},
                          t_case{"rate refused", 0, 0, 500, 1, 0, 44100},
                          // An input that went away costs the input only: the
                          // show's output stays where it was.
                          t_case{"input beyond the list", 0, 9, 48000, 0, -1, 48000},
                          t_case{"stored and valid", 0, 0, 48000, 0, 0, 48000}}) {
    SCOPED_TRACE(c.what);
    // Each case gets its own scope, so the configuration written back by one case is not the
    // stored choice of the next. The fixture's own audio member is not acquired here.
    audio_scope scope;
    studio_and_hdmi(scope.fake());
    scope.config()->set_int("/audiomanager/out/", "device", c.out_device);
    scope.config()->set_int("/audiomanager/in/", "device", c.in_device);
    scope.config()->set_int("/audiomanager/out/", "samplerate", c.rate);
    tav_audiomanager* manager = scope.acquire();
    EXPECT_EQ(manager->get_device(0), c.expected_out);
    EXPECT_EQ(manager->get_device(1), c.expected_in);
    EXPECT_DOUBLE_EQ(manager->get_sample_rate(), c.expected_rate);
  }
}

TEST_F(AudioManager, WithoutAnInputDeviceTheOutputOpensAloneAndTheClockRunsOnIt) {
  fake.add_device("HDMI", 0, 2);
  fake.default_output = 0;
  tav_audiomanager* manager = audio.acquire();
  ASSERT_TRUE(fake.stream_running());
  EXPECT_FALSE(fake.opens.back().with_input);
  EXPECT_EQ(manager->get_device(1), -1);
  EXPECT_EQ(manager->get_channel_count(), 2);
  EXPECT_STREQ(manager->clock_source(), "stream");
  EXPECT_FALSE(log.has(a002));
  EXPECT_EQ(audio.config()->get_int("/audiomanager/in/", "device", -5), -1);

  const double start = manager->get_time_ms();
  // Both clocks move by different amounts, so the result shows which one is read: 2.5 s of stream
  // time give 2500 ms, while the host clock would give 99999.
  fake.stream_seconds = fake.stream_seconds + 2.5;
  fake.host_ms = fake.host_ms + 99999.0;  // the host clock is not the source now
  EXPECT_NEAR(manager->get_time_ms() - start, 2500.0, 1e-6);

  // The callback runs without input buffers.
  int result = -1;
  // The result starts at -1, which is not paContinue, so a callback that sets nothing is noticed.
  fake.run_callback(1024, 0, &result);
  EXPECT_EQ(result, paContinue);
}

TEST_F(AudioManager, WithoutDevicesA002IsLoggedAndTheStopwatchKeepsTheClock) {
  tav_audiomanager* manager = audio.acquire();
  EXPECT_TRUE(log.has(a002));
  EXPECT_FALSE(manager->has_stream());
  EXPECT_STREQ(manager->clock_source(), "stopwatch");
  EXPECT_EQ(manager->get_channel_count(), 0);
  EXPECT_TRUE(manager->get_device_names(0).IsEmpty());
  EXPECT_DOUBLE_EQ(manager->get_sample_rate(), 0.0);
  EXPECT_DOUBLE_EQ(manager->get_latency(0), 0.0);
  EXPECT_DOUBLE_EQ(manager->get_time_ms(), 0.0) << "milliseconds from construction";
  fake.host_ms = fake.host_ms + 1234.0;
  EXPECT_DOUBLE_EQ(manager->get_time_ms(), 1234.0);
  // A clock past the 32-bit millisecond range goes on counting.
  fake.host_ms = fake.host_ms + 30.0 * 24 * 3600 * 1000;
  // Thirty days are 2592000000 ms, above the 2147483647 a signed 32-bit counter can hold.
  EXPECT_DOUBLE_EQ(manager->get_time_ms(), 1234.0 + 30.0 * 24 * 3600 * 1000);
}

TEST_F(AudioManager, OpenAudioOffTouchesNoLibraryAtAll) {
  fake.add_device("Studio", 2, 2);
  fake.default_input = fake.default_output = 0;
  audio.config()->set_int("/audiomanager/out/", "open_audio", 0);
  tav_audiomanager* manager = audio.acquire();
  // Devices and defaults exist here, so it is the open_audio setting alone that keeps the library
  // from being initialized. Without an initialize there must be no terminate either, which is
  // checked after the release.
  EXPECT_EQ(fake.initialize_calls.load(), 0);
  EXPECT_EQ(manager->get_channel_count(), 0);
  EXPECT_TRUE(manager->get_device_names(0).IsEmpty());
  fake.host_ms = fake.host_ms + 40.0;
  EXPECT_DOUBLE_EQ(manager->get_time_ms(), 40.0);
  audio.release_all();
  EXPECT_EQ(fake.terminate_calls.load(), 0);
}

TEST_F(AudioManager, ALibraryThatThrowsLogsA001AndTheManagerStaysClosed) {
  studio_and_hdmi(fake);
  fake.throw_on_initialize = true;
  tav_audiomanager* manager = audio.acquire();
  // Two lines are expected: A001 for the exception, and A002 because no stream is open in the end.
  EXPECT_TRUE(log.has(a001));
  EXPECT_TRUE(log.has(a002));
  EXPECT_FALSE(manager->has_stream());
}

TEST_F(AudioManager, ReopeningTheStreamNeverMakesTheClockJump) {
  studio_and_hdmi(fake);
  tav_audiomanager* manager = audio.acquire();
  // The manager counts from where the stream clock stood at opening. Reading 1000 ms at 101.0 s
  // puts that start at 100 s.
  fake.stream_seconds = 101.0;
  EXPECT_NEAR(manager->get_time_ms(), 1000.0, 1e-6);

  // Closed: the stopwatch goes on from where the stream stood.
  manager->close_stream();
  EXPECT_EQ(manager->get_device(0), -1);
  EXPECT_EQ(manager->get_channel_count(), 0);
  fake.stream_seconds = 0.0;  // whatever the closed stream's clock says
  // The time reached is carried over at closing, and the stopwatch adds host time to it: 1000,
  // then 1000 + 250 = 1250.
  EXPECT_NEAR(manager->get_time_ms(), 1000.0, 1e-6);
  fake.host_ms = fake.host_ms + 250.0;
  EXPECT_NEAR(manager->get_time_ms(), 1250.0, 1e-6);

  // A new stream whose clock starts somewhere else entirely.
  fake.stream_seconds = 7.0;
  // The new stream is tied to the time reached, so 7.0 s stands for 1250 ms and 7.5 s for 1750 ms.
  ASSERT_EQ(manager->open_stream(0, 0, 0, 48000.0, 0.05), paNoError);
  EXPECT_NEAR(manager->get_time_ms(), 1250.0, 1e-6);
  fake.stream_seconds = 7.5;
  EXPECT_NEAR(manager->get_time_ms(), 1750.0, 1e-6);

  // Reopened straight from one stream to the next.
  fake.stream_seconds = 3.0;
  // The old stream is still open when the fake's clock goes from 7.5 to 3.0, so the manager also
  // meets a step back while it changes over. The time has to stay at 1750 through both.
  ASSERT_EQ(manager->open_stream(0, 1, -1, 44100.0, 0.1), paNoError);
  EXPECT_NEAR(manager->get_time_ms(), 1750.0, 1e-6);

  // A stream clock that steps back (a host error reads 0) holds the clock.
  fake.stream_seconds = 0.0;
  // The time handed out last acts as a lower bound: 0.0 s would compute to an earlier time, so
  // 1750 is returned again.
  EXPECT_NEAR(manager->get_time_ms(), 1750.0, 1e-6);
  // The fake counts calls made on a stream that was already closed. Reading the clock during the
  // changes above must not cause one.
  EXPECT_EQ(fake.use_of_closed_stream.load(), 0);
}

TEST_F(AudioManager, FailedOpensReturnTheLibrarysCodeAndLeaveTheManagerClosed) {
  studio_and_hdmi(fake);
  tav_audiomanager* manager = audio.acquire();
  struct t_case {
    const char* what;
    int direction, out, in;
    double rate;
    PaError expected;
  };
  // Every case must give the library's own code, since callers can turn it into a message with
  // error_text.
  for (const t_case& c : {t_case{"negative output", 0, -1, 0, 44100, paInvalidDevice},
                          t_case{"output beyond the list", 0, 2, 0, 44100, paInvalidDevice},
                          t_case{"input direction", 1, 0, 0, 44100, paBadStreamPtr},
                          t_case{"rate too low", 0, 0, 0, 999, paInvalidSampleRate},
                          t_case{"rate too high", 0, 0, 0, 200001, paInvalidSampleRate}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager->open_stream(c.direction, c.out, c.in, c.rate, 0.1), c.expected);
    // The first case begins with the stream that acquire opened. A refused open therefore doesn't
    // leave the earlier stream running: it is closed and the stopwatch takes over.
    EXPECT_FALSE(manager->has_stream());
    EXPECT_EQ(manager->get_device(0), -1);
    EXPECT_EQ(manager->get_device(1), -1);
    EXPECT_EQ(manager->get_channel_count(), 0);
    EXPECT_STREQ(manager->clock_source(), "stopwatch");
  }
  // Here the stream opens but can't be started. The opened stream has to be closed again, not just
  // forgotten, which is why the fake is asked as well as the manager.
  fake.start_error = paDeviceUnavailable;
  EXPECT_EQ(manager->open_stream(0, 0, 0, 44100, 0.1), paDeviceUnavailable);
  EXPECT_FALSE(fake.stream_running());
  EXPECT_FALSE(manager->has_stream());
  EXPECT_STRNE(manager->error_text(paDeviceUnavailable), "");
}

TEST_F(AudioManager, DeviceNamesAndRatesForTheSettingsDialog) {
  studio_and_hdmi(fake);
  tav_audiomanager* manager = audio.acquire();
  wxArrayString outputs = manager->get_device_names(0);
  ASSERT_EQ(outputs.size(), 2u);
  // An entry is the device name, four spaces and the host interface in brackets.
  EXPECT_EQ(outputs[0], "Studio    (ALSA)");
  EXPECT_EQ(outputs[1], "HDMI    (ALSA)");
  // Only the studio card records, so positions in the input list and in the output list count
  // separately.
  EXPECT_EQ(manager->get_device_names(1).size(), 1u);

  // The first argument is the direction, 0 for output and 1 for input; the second is a position in
  // that direction's list, as returned by get_device_names.
  const wxArrayString rates = manager->get_sample_rates(0, 1);
  ASSERT_EQ(rates.size(), 12u);
  EXPECT_EQ(rates[0], "8000");
  EXPECT_EQ(rates[2], "11025");
  EXPECT_EQ(rates[11], "96000");
  EXPECT_EQ(manager->get_sample_rates(1, 0).size(), 12u);
  EXPECT_TRUE(manager->get_sample_rates(1, 1).IsEmpty()) << "one input device only";
  EXPECT_TRUE(manager->get_sample_rates(0, -1).IsEmpty());
  manager->close_stream();
  // Position 0 is still a valid output, yet the list is empty once the stream is closed.
  EXPECT_TRUE(manager->get_sample_rates(0, 0).IsEmpty());
}

TEST_F(AudioManager, TheFirstCallbackSizesGainsAndLevelsAndLevelsFollowTheMix) {
  fake.add_device("Stereo", 1, 2);
  fake.default_input = fake.default_output = 0;
  tav_audiomanager* manager = audio.acquire();
  // The gains have no size until a callback has run, even though the stream is already open.
  EXPECT_TRUE(manager->get_channel_gains().empty());

  // Samples sent before the first callback are dropped: no gains yet.
  tav_audioemitter emitter;
  std::vector<short> early(1024, 1000);
  manager->emit_samples(&emitter, early.data(), 1024, 0, 1.0);
  EXPECT_FALSE(manager->channel_buffer(0)->view(&emitter).exists);

  fake.run_callback(1024);
  EXPECT_EQ(manager->get_channel_gains(), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(manager->get_channel_levels(), (std::vector<float>{0.0f, 0.0f}));

  // Gains of the wrong count change nothing; the right count replaces them.
  manager->set_channel_gains({0.5f});
  // A list of one and a list of three are both ignored whole for two channels; no part of them is
  // applied.
  manager->set_channel_gains({0.5f, 0.5f, 0.5f});
  EXPECT_EQ(manager->get_channel_gains(), (std::vector<float>{1.0f, 1.0f}));
  manager->set_channel_gains({0.5f, 0.25f});
  EXPECT_EQ(manager->get_channel_gains(), (std::vector<float>{0.5f, 0.25f}));

  // The stored samples carry gain x volume.
  std::vector<short> block(1024, 1000);
  manager->emit_samples(&emitter, block.data(), 1024, 1, 0.5);
  // emit_samples scales the caller's block in place: 1000 x gain 0.25 x volume 0.5 = 125.
  // AudioEmitter's callers see their own block unchanged.
  EXPECT_EQ(block[0], 125);
  EXPECT_TRUE(manager->channel_buffer(1)->view(&emitter).exists);
  std::vector<short> beyond(16, 1000);
  manager->emit_samples(&emitter, beyond.data(), 16, 2, 1.0);  // no third channel
  EXPECT_EQ(beyond[0], 1000) << "dropped untouched";

  // A full-scale square wave on channel 0 reaches the level by fifths.
  std::vector<short> square(4096);
  // The wave switches every 8 samples between the two ends of the 16-bit range. Its 4096 samples
  // last for exactly four callbacks of 1024.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? 32767 : -32768;
  manager->set_channel_gains({1.0f, 1.0f});
  manager->emit_samples(&emitter, square.data(), 4096, 0, 1.0);
  // First the silence worth the output latency: 0.1123 s, 5120 samples.
  for (int i = 0; i < 5; ++i) fake.run_callback(1024);
  // 0.1123 s at 44100 Hz are about 4952 samples, or 5120 in whole blocks of 1024. That is five
  // callbacks in which the level must stay at 0.
  EXPECT_FLOAT_EQ(manager->get_channel_levels()[0], 0.0f);
  for (int i = 0; i < 4; ++i) fake.run_callback(1024);
  const float level = manager->get_channel_levels()[0];
  // Each callback moves the level a fifth of the way to the peak, so the distance left shrinks by
  // 0.8 each time: 0.2, 0.36, 0.488, 0.5904 after four.
  EXPECT_NEAR(level, 1.0f - 0.8f * 0.8f * 0.8f * 0.8f, 1e-5);
  // A callback of no frames lets every level decay by a fifth.
  fake.run_callback(0);
  EXPECT_NEAR(manager->get_channel_levels()[0], level * 0.8f, 1e-6);
}

TEST_F(AudioManager, AnotherChannelCountResetsTheGainsInTheFirstCallback) {
  studio_and_hdmi(fake);
  tav_audiomanager* manager = audio.acquire();  // HDMI, 8 channels
  fake.run_callback(1024);
  // Gains other than 1.0 are set first, so the reset can be told from gains that were simply kept.
  manager->set_channel_gains(std::vector<float>(8, 0.5f));
  ASSERT_EQ(manager->open_stream(0, 0, 0, 44100, 0.1), paNoError);  // studio, 2 channels
  // The stream is already open with two channels, but the eight gains are replaced only when a
  // callback finds that the counts differ.
  fake.run_callback(1024);
  EXPECT_EQ(manager->get_channel_gains(), (std::vector<float>{1.0f, 1.0f}));
}

// Copies the first sample and the count during the call and keeps no pointer to the samples. It
// reads samples[0], so it needs at least one frame.
class recording_listener : public tav_audio_input_listener {
public:
  void process_input(const short* samples, unsigned long frames) override {
    first = samples[0];
    count = frames;
  }
  short first = 0;
  unsigned long count = 0;
};

TEST_F(AudioManager, TheFirstInputChannelGoesToTheListenerAndShutdownEndsTheStream) {
  fake.add_device("Studio", 2, 2);
  fake.default_input = fake.default_output = 0;
  audio.acquire();
  recording_listener listener;
  tav_audiomanager::set_input_listener(&listener);
  int result = -1;
  fake.run_callback(1024, 321, &result);
  // The listener is registered for the whole class, not for one manager. It must be taken out
  // before the local object ends, or a later callback would call into a dead one.
  tav_audiomanager::set_input_listener(nullptr);
  EXPECT_EQ(result, paContinue);
  EXPECT_EQ(listener.first, 321);
  EXPECT_EQ(listener.count, 1024u);

  std::atomic<bool> shutdown{true};
  tav_audiomanager::set_shutdown_flag(&shutdown);
  fake.run_callback(1024, 0, &result);
  tav_audiomanager::set_shutdown_flag(nullptr);
  // With the flag set, the callback itself asks the library to end the stream.
  EXPECT_EQ(result, paAbort);
}

TEST_F(AudioManager, NoManagerIsOpenedOnceShutdownHasBegun) {
  studio_and_hdmi(fake);
  std::atomic<bool> shutdown{true};
  tav_audiomanager::set_shutdown_flag(&shutdown);
  tav_audiomanager* manager = audio.acquire();
  // The flag is a local variable held by pointer, so it is withdrawn as soon as the manager
  // exists.
  tav_audiomanager::set_shutdown_flag(nullptr);
  EXPECT_EQ(fake.initialize_calls.load(), 0);
  EXPECT_FALSE(manager->has_stream());
  // Staying closed during shutdown is intended, so the user gets no message about missing devices.
  EXPECT_FALSE(log.has(a002));
}

}  // namespace
