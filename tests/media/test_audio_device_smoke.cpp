// The audio manager on the real audio library: a stream on ALSA's null
// device. The library leaves ALSA's own "null" out of its list, so the test
// names one of its own in a private ALSA configuration; where the library
// still lists none (no ALSA host), the test is skipped.
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <gtest/gtest.h>
#include <media/tav_audio_backend.h>
#include <media/tav_audiomanager.h>
#include <tests/support/tav_test_support.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The null device's position in the output list, or -1.
int null_output_position() {
  tav_audio_backend& library = portaudio_backend();
  if (library.initialize() != paNoError) return -1;
  int position = -1, outputs = 0;
  for (PaDeviceIndex i = 0; i < library.device_count(); ++i) {
    const PaDeviceInfo* info = library.device_info(i);
    if (info == nullptr || info->maxOutputChannels <= 0) continue;
    const std::string name = info->name ? info->name : "";
    if (position < 0 && (name == "null" || name == "tav_null")) position = outputs;
    ++outputs;
  }
  library.terminate();
  return position;
}

TEST(AudioDeviceSmoke, AStreamOnTheNullDeviceOpensRunsAndCloses) {
  // ALSA reads the user's configuration once per process, at the first
  // open: this test runs in a process of its own.
  tav_test::temp_dir home;
  tav_test::write_file(home.file(".asoundrc"), "pcm.tav_null {\n  type null\n}\n");
  tav_test::scoped_env home_env("HOME", home.path());
  const int position = null_output_position();
  if (position < 0) GTEST_SKIP() << "the audio library lists no ALSA null device";
  tav_singleton_hold<tav_config> config;
  config->set_int("/audiomanager/out/", "open_audio", 1);
  config->set_int("/audiomanager/out/", "device", position);
  config->set_int("/audiomanager/in/", "device", -1);
  config->set_int("/audiomanager/out/", "samplerate", 44100);
  config->set_double("/audiomanager/out/", "latency", 0.1);
  tav_audiomanager::set_backend(nullptr);
  {
    tav_singleton_hold<tav_audiomanager> manager;
    ASSERT_TRUE(manager->has_stream());
    EXPECT_EQ(manager->get_device(0), position);
    EXPECT_GT(manager->get_channel_count(), 0);
    EXPECT_DOUBLE_EQ(manager->get_sample_rate(), 44100.0);
    EXPECT_GT(manager->get_latency(0), 0.0);
    // The audio thread runs the mix: its first callback sizes the levels.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (manager->get_channel_levels().size() != static_cast<size_t>(manager->get_channel_count()) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(manager->get_channel_levels().size(), static_cast<size_t>(manager->get_channel_count()));
    const double first = manager->get_time_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(manager->get_time_ms(), first) << "the stream's clock runs";
  }
  EXPECT_EQ(config->get_int("/audiomanager/out/", "samplerate", 0), 44100);
}

}  // namespace
