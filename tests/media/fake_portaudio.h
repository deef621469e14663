#pragma once
// A stand-in for the audio library: a device list set by the test, streams
// that open and fail by PortAudio's rules, a stream clock and a host clock
// that move only when the test moves them, and the audio callback run on the
// test's thread (or a thread of its own) on request.
#include <app/tav_config.h>
#include <media/tav_audio_backend.h>
#include <media/tav_audiomanager.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace media_test {

class fake_portaudio : public tav_audio_backend {
public:
  // Output latency reported for a stream: the suggested one plus this, so
  // that a test can tell the reported value from the suggested.
  static constexpr double latency_rounding = 0.0123;

  struct t_open_call {
    bool with_input = false;
    PaStreamParameters input{};
    PaStreamParameters output{};
    double sample_rate = 0.0;
    unsigned long frames_per_buffer = 0;
  };

  void add_device(const std::string& name, int inputs, int outputs) {
    names_.push_back(name);
    PaDeviceInfo info{};
    info.structVersion = 2;
    info.hostApi = 0;
    info.maxInputChannels = inputs;
    info.maxOutputChannels = outputs;
    info.defaultLowInputLatency = 0.0087;
    info.defaultLowOutputLatency = 0.0087;
    info.defaultSampleRate = 44100.0;
    devices_.push_back(info);
    for (size_t i = 0; i < devices_.size(); ++i) devices_[i].name = names_[i].c_str();
  }

  PaDeviceIndex default_input = paNoDevice;
  PaDeviceIndex default_output = paNoDevice;
  bool throw_on_initialize = false;
  PaError start_error = paNoError;

  std::atomic<int> initialize_calls{0};
  std::atomic<int> terminate_calls{0};
  std::vector<t_open_call> opens;  // every open_stream call
  std::atomic<int> use_of_closed_stream{0};

  // The stream clock (s) and the host clock (ms).
  std::atomic<double> stream_seconds{100.0};
  std::atomic<double> host_ms{5000.0};

  PaError initialize() override {
    ++initialize_calls;
    if (throw_on_initialize) throw std::runtime_error("driver fault");
    return paNoError;
  }
  PaError terminate() override {
    ++terminate_calls;
    return paNoError;
  }
  PaDeviceIndex device_count() override { return static_cast<PaDeviceIndex>(devices_.size()); }
  const PaDeviceInfo* device_info(PaDeviceIndex device) override {
    if (device < 0 || device >= device_count()) return nullptr;
    return &devices_[device];
  }
  const PaHostApiInfo* host_api_info(PaHostApiIndex) override { return &api_; }
  PaDeviceIndex default_input_device() override { return default_input; }
  PaDeviceIndex default_output_device() override { return default_output; }

  PaError open_stream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                      double sample_rate, unsigned long frames_per_buffer, PaStreamFlags,
                      PaStreamCallback* callback, void* user_data) override {
    t_open_call call;
    call.with_input = input != nullptr;
    if (input) call.input = *input;
    if (output) call.output = *output;
    call.sample_rate = sample_rate;
    call.frames_per_buffer = frames_per_buffer;
    opens.push_back(call);
    if (sample_rate < 1000.0 || sample_rate > 200000.0) return paInvalidSampleRate;
    if (output == nullptr) return paInvalidDevice;
    if (const PaError error = check(*output, false)) return error;
    if (input)
      if (const PaError error = check(*input, true)) return error;
    std::lock_guard<std::mutex> guard(stream_lock_);
    if (open_) return paInternalError;  // the manager holds one stream at a time
    open_ = true;
    started_ = false;
    callback_ = callback;
    user_data_ = user_data;
    input_channels_ = input ? input->channelCount : 0;
    output_channels_ = output->channelCount;
    frames_ = frames_per_buffer;
    info_ = PaStreamInfo{};
    info_.structVersion = 1;
    info_.sampleRate = sample_rate;
    info_.outputLatency = output->suggestedLatency + latency_rounding;
    info_.inputLatency = input ? input->suggestedLatency : 0.0;
    *stream = handle();
    return paNoError;
  }
  PaError start_stream(PaStream* stream) override {
    if (!valid(stream)) return paBadStreamPtr;
    started_ = start_error == paNoError;
    return start_error;
  }
  PaError stop_stream(PaStream* stream) override {
    if (!valid(stream)) return paBadStreamPtr;
    started_ = false;
    return paNoError;
  }
  PaError close_stream(PaStream* stream) override {
    if (!valid(stream)) return paBadStreamPtr;
    std::lock_guard<std::mutex> guard(stream_lock_);
    open_ = false;
    return paNoError;
  }
  PaTime stream_time(PaStream* stream) override { return valid(stream) ? stream_seconds.load() : 0.0; }
  const PaStreamInfo* stream_info(PaStream* stream) override { return valid(stream) ? &info_ : nullptr; }
  const char* error_text(PaError error) override { return Pa_GetErrorText(error); }
  double host_time_ms() override { return host_ms.load(); }

  bool stream_running() const { return open_ && started_; }
  int stream_output_channels() const { return output_channels_; }

  // One callback of `frames` frames; the input channels carry `input_value`.
  // The output buffers, one per channel.
  std::vector<std::vector<short>> run_callback(unsigned long frames, short input_value = 0,
                                               int* result = nullptr) {
    // Never an empty buffer: the library hands real buffers even for 0 frames.
    const size_t room = frames > 0 ? frames : 1;
    std::vector<std::vector<short>> outputs(output_channels_, std::vector<short>(room, 12345));
    std::vector<std::vector<short>> inputs(input_channels_, std::vector<short>(room, input_value));
    std::vector<short*> out_pointers;
    for (auto& buffer : outputs) out_pointers.push_back(buffer.data());
    std::vector<const short*> in_pointers;
    for (auto& buffer : inputs) in_pointers.push_back(buffer.data());
    const int code = callback_(input_channels_ ? static_cast<const void*>(in_pointers.data()) : nullptr,
                               out_pointers.data(), frames, nullptr, 0, user_data_);
    if (result) *result = code;
    for (auto& buffer : outputs) buffer.resize(frames);
    return outputs;
  }

private:
  PaStream* handle() { return reinterpret_cast<PaStream*>(&open_); }
  bool valid(PaStream* stream) {
    if (stream == handle() && open_) return true;
    ++use_of_closed_stream;
    return false;
  }
  PaError check(const PaStreamParameters& parameters, bool input) const {
    if (parameters.device < 0 || parameters.device >= static_cast<int>(devices_.size()))
      return paInvalidDevice;
    const PaDeviceInfo& device = devices_[parameters.device];
    const int most = input ? device.maxInputChannels : device.maxOutputChannels;
    if (parameters.channelCount <= 0 || parameters.channelCount > most) return paInvalidChannelCount;
    if (parameters.sampleFormat != (paInt16 | paNonInterleaved)) return paSampleFormatNotSupported;
    return paNoError;
  }

  std::vector<std::string> names_;
  std::vector<PaDeviceInfo> devices_;
  PaHostApiInfo api_{1, paALSA, "ALSA", 0, 0, 0};
  std::mutex stream_lock_;
  std::atomic<bool> open_{false};
  std::atomic<bool> started_{false};
  PaStreamCallback* callback_ = nullptr;
  void* user_data_ = nullptr;
  int input_channels_ = 0;
  int output_channels_ = 0;
  unsigned long frames_ = 0;
  PaStreamInfo info_{};
};

// Installs the fake for a test, with a configuration store whose audio
// sections are empty, and releases whatever manager the test acquired.
class audio_scope {
public:
  audio_scope();
  ~audio_scope();
  fake_portaudio& fake() { return fake_; }
  tav_config* config() { return config_; }
  // Acquires the manager (the first acquire constructs it).
  tav_audiomanager* acquire();
  // Drops every reference the scope took.
  void release_all();

private:
  fake_portaudio fake_;
  tav_config* config_;
  int held_ = 0;
};

}  // namespace media_test
