#pragma once
// The audio manager's one way to the audio library: each operation is the
// PortAudio call of the same name, so the manager reads like a PortAudio
// program and tests can put a fake of the library in its place. The host
// clock sits here as well, so that a test also owns the time the manager
// falls back on without a stream.
#include <portaudio.h>

class tav_audio_backend {
public:
  virtual ~tav_audio_backend() = default;

  virtual PaError initialize() = 0;
  virtual PaError terminate() = 0;
  virtual PaDeviceIndex device_count() = 0;
  virtual const PaDeviceInfo* device_info(PaDeviceIndex device) = 0;
  virtual const PaHostApiInfo* host_api_info(PaHostApiIndex api) = 0;
  virtual PaDeviceIndex default_input_device() = 0;
  virtual PaDeviceIndex default_output_device() = 0;
  virtual PaError open_stream(PaStream** stream, const PaStreamParameters* input,
                              const PaStreamParameters* output, double sample_rate,
                              unsigned long frames_per_buffer, PaStreamFlags flags,
                              PaStreamCallback* callback, void* user_data) = 0;
  virtual PaError start_stream(PaStream* stream) = 0;
  virtual PaError stop_stream(PaStream* stream) = 0;
  virtual PaError close_stream(PaStream* stream) = 0;
  // Seconds on the stream's clock.
  virtual PaTime stream_time(PaStream* stream) = 0;
  virtual const PaStreamInfo* stream_info(PaStream* stream) = 0;
  virtual const char* error_text(PaError error) = 0;

  // Milliseconds of a monotonic host clock.
  virtual double host_time_ms() = 0;
};

// The real library (libportaudio) and the host clock.
tav_audio_backend& portaudio_backend();
