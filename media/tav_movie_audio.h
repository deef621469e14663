#pragma once
// The movie decoders' sound through the audio manager: every decoder gets
// an audio emitter of its own as its sink, and the audio manager's clock
// and output latency are the decoders' clock. The program installs them
// when the audio manager exists and removes them before it goes.
#include <media/tav_audioemitter.h>
#include <media/tav_movie_hooks.h>

#include <memory>

class tav_audiomanager;

// One decoder's sink: its blocks go to an audio emitter.
class tav_emitter_audio_sink : public tav_movie_audio_sink {
public:
  void setup_audio(int sample_rate, int channels) override;
  int synctype() const override;
  void emit_audio(double rate_factor, int channels, int first_channel, unsigned bytes, const void* data,
                  float volume) override;
  void sign_off() override;

  const tav_audioemitter& emitter() const { return emitter_; }

private:
  tav_audioemitter emitter_;
};

// The audio manager's frame clock and output latency.
class tav_audiomanager_movie_clock : public tav_movie_audio_clock {
public:
  explicit tav_audiomanager_movie_clock(tav_audiomanager& manager) : manager_(manager) {}
  double output_latency_s() override;
  int64_t time_ms() override;

private:
  tav_audiomanager& manager_;
};

// Installs emitter sinks and the clock of `manager` for every decoder made
// from now on; null removes them (decoders go back to no sound and the host
// clock). The manager must outlive the installation.
void install_movie_audio(tav_audiomanager* manager);
