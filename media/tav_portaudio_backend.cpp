/*
 * Implements the audio backend interface by handing its calls straight to PortAudio; only the host
 * time comes from the platform clock. Error codes and null results pass through unchanged, so
 * callers check them. As PortAudio requires, initialize() must succeed before devices or streams
 * are used.
 */
#include <media/tav_audio_backend.h>
#include <platform/tav_host_clock.h>

namespace {

class portaudio_library final : public tav_audio_backend {
public:
  PaError initialize() override { return Pa_Initialize(); }
  // Each successful initialize() needs one matching call.
  PaError terminate() override { return Pa_Terminate(); }
  PaDeviceIndex device_count() override { return Pa_GetDeviceCount(); }
  // The returned record belongs to PortAudio: don't free it or use it after terminate(). An index
  // out of range gives null.
  const PaDeviceInfo* device_info(PaDeviceIndex device) override { return Pa_GetDeviceInfo(device); }
  const PaHostApiInfo* host_api_info(PaHostApiIndex api) override { return Pa_GetHostApiInfo(api); }
  PaDeviceIndex default_input_device() override { return Pa_GetDefaultInputDevice(); }
  PaDeviceIndex default_output_device() override { return Pa_GetDefaultOutputDevice(); }
  PaError open_stream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                      double sample_rate, unsigned long frames_per_buffer, PaStreamFlags flags,
                      PaStreamCallback* callback, void* user_data) override {
    return Pa_OpenStream(stream, input, output, sample_rate, frames_per_buffer, flags, callback, user_data);
  }
  PaError start_stream(PaStream* stream) override { return Pa_StartStream(stream); }
  // Lets buffers already queued play out before it returns, so it can block.
  PaError stop_stream(PaStream* stream) override { return Pa_StopStream(stream); }
  PaError close_stream(PaStream* stream) override { return Pa_CloseStream(stream); }
  PaTime stream_time(PaStream* stream) override { return Pa_GetStreamTime(stream); }
  const PaStreamInfo* stream_info(PaStream* stream) override { return Pa_GetStreamInfo(stream); }
  const char* error_text(PaError error) override { return Pa_GetErrorText(error); }
  // Dividing as double keeps the fraction: 1500 microseconds become 1.5 ms.
  double host_time_ms() override { return static_cast<double>(tav_host_clock::now_us()) / 1000.0; }
};

}  // namespace

// The object is built on the first call and shared by all callers.
tav_audio_backend& portaudio_backend() {
  static portaudio_library library;
  return library;
}
