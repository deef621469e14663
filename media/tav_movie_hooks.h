#pragma once
// What the movie decoders need of the clips and of the audio side. The
// clip follows a movie as its sync master; the audio manager gives each
// decoder an audio emitter and the output latency, and its clock is the
// frame clock. These live above the media subsystem or beside it, so the
// decoders see only these interfaces; the program installs the real ones.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The clip a movie decoder plays for. Called on the decoder thread, under
// the decoder's sync lock.
class tav_syncmaster {
public:
  virtual ~tav_syncmaster() = default;
  // The clip's audio volume factor.
  virtual double get_volume() = 0;
  // Seconds by which the sound is sent early.
  virtual double get_audio_skew() = 0;
  // Position in ms; the time in ms the clip wants to jump to, or a
  // negative value (a pending jump is cleared by the call); the clip's
  // current frame index (left alone without media).
  virtual void get_play_state(double* position_ms, double* seek_request_ms, double* current_frame) = 0;
  // The first output channel of the clip's audio.
  virtual int get_audio_channel() = 0;
};

// The audio emitter of one decoder: 16-bit interleaved blocks go into the
// mix. Called on the decoder thread, except sign_off (main thread too).
class tav_movie_audio_sink {
public:
  virtual ~tav_movie_audio_sink() = default;
  virtual void setup_audio(int sample_rate, int channels) = 0;
  // 2 while the emitter follows its decoder's clock (audio is handed over).
  virtual int synctype() const = 0;
  virtual void emit_audio(double rate_factor, int channels, int first_channel, unsigned bytes,
                          const void* data, float volume) = 0;
  // Leaves every output channel; the next block starts afresh.
  virtual void sign_off() = 0;
};

// The audio manager's clock side.
class tav_movie_audio_clock {
public:
  virtual ~tav_movie_audio_clock() = default;
  // Output latency in seconds.
  virtual double output_latency_s() = 0;
  // The frame clock in ms (the audio clock once the audio manager runs).
  virtual int64_t time_ms() = 0;
};

using tav_movie_audio_factory = std::function<std::unique_ptr<tav_movie_audio_sink>()>;

// Installs the emitter factory and the clock (not owned); empty and null
// go back to the defaults: no emitter (the sound is dropped) and the host
// clock with no latency.
void set_movie_audio(tav_movie_audio_factory factory, tav_movie_audio_clock* clock);
std::unique_ptr<tav_movie_audio_sink> make_movie_audio_sink();
double movie_output_latency_s();
int64_t movie_clock_ms();

// The program's start-up flag: decoders send no sound while it is set.
void set_movie_startup_flag(const std::atomic<bool>* flag);
bool movie_startup_running();
