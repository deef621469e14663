#pragma once
// The audio face of one playing movie. Its decoder thread calls
// setup_audio once the movie's audio format is known, then emit_audio with
// every decoded block of interleaved 16-bit samples, and signoff_audio when
// it stops feeding; the emitter converts the block to the stream's sample
// rate, splits it into channels and hands each to the audio manager.
//
// All calls come from one thread (the owner's decoder thread); each acquires
// the audio manager for the length of the call. Without an audio stream
// everything sent is dropped.
#include <atomic>
#include <vector>

struct SwrContext;

class tav_audioemitter {
public:
  // Bytes of the work buffer: the largest decoded audio frame.
  static constexpr int work_buffer_bytes = 192000;

  tav_audioemitter();
  virtual ~tav_audioemitter();
  tav_audioemitter(const tav_audioemitter&) = delete;
  tav_audioemitter& operator=(const tav_audioemitter&) = delete;

  // Prepares conversion from the source to the stream's rate; a six-channel
  // source gets one mono resampler per channel.
  void setup_audio(int source_rate, int source_channels);
  // Sends `bytes` of interleaved 16-bit audio with `channels` channels;
  // source channel i goes to output channel first_channel + i. The first
  // argument is not used.
  void emit_audio(float unused, int channels, int first_channel, int bytes, const short* samples,
                  float volume);
  void emit_six_channels(float unused, int channels, int first_channel, int bytes, const short* samples,
                         float volume);
  // Every channel fades this emitter out in its next mix and removes it.
  void signoff_audio();

  // From "/audiomanager/audioemitter/" "synctype" (default 2); 2 once
  // setup_audio has prepared the conversion. The decoder feeds audio only
  // while it is 2.
  std::atomic<int> synctype{2};

  int source_channels() const { return source_channels_; }
  int source_rate() const { return source_rate_; }
  bool failed() const { return failed_; }
  bool has_resampler() const { return resampler_ != nullptr; }
  int mono_resampler_count() const;
  bool six_channel_mode() const { return six_channel_mode_; }

private:
  void close_resamplers();
  // Splits `frames` interleaved frames of `channels` channels into planes.
  void deinterleave(const short* samples, int channels, int frames);

  int source_channels_ = 0;
  int source_rate_ = 0;
  double volume_ = 1.0;
  SwrContext* resampler_ = nullptr;
  bool failed_ = false;
  std::vector<short> work_buffer_;  // work_buffer_bytes once set up
  SwrContext* mono_resamplers_[6] = {};
  bool six_channel_mode_ = false;
  std::vector<short> planes_;
  bool emitted_ = false;
};
