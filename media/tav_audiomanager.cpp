/*
 * Owns the audio stream, the per-channel mix buffers and the clock that runs on the stream or,
 * without one, on a stopwatch. The constructor opens the stored devices or falls back to the
 * defaults; decoder threads then hand samples in through emit_samples, and the stream callback
 * mixes them out through process_audio and passes the first input channel to the listener. lock_
 * covers changes to the channel list, gains and levels, clock_lock_ the clock and its stream.
 * Changing the stream means stopping the callback before the channel list is touched.
 */
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <media/tav_audiomanager.h>

#include <algorithm>
#include <cstdio>

// Last values taken from an opened stream; closing the stream leaves them as they are.
std::atomic<double> tav_audiomanager::stream_output_latency{0.0};
std::atomic<double> tav_audiomanager::stream_sample_rate{0.0};

namespace {

// Null selects PortAudio. The manager binds its backend once, in its constructor, so a later
// set_backend does not reach it.
std::atomic<tav_audio_backend*> installed_backend{nullptr};
std::atomic<const std::atomic<bool>*> shutdown_flag{nullptr};
std::atomic<tav_audio_input_listener*> input_listener{nullptr};

const char* const out_section = "/audiomanager/out/";
const char* const in_section = "/audiomanager/in/";

const double standard_rates[] = {8000,  9600,  11025, 12000, 16000, 22050,
                                 24000, 32000, 44100, 48000, 88200, 96000};

tav_audio_backend& current_backend() {
  tav_audio_backend* backend = installed_backend.load();
  return backend ? *backend : portaudio_backend();
}

// Peak-to-peak of one buffer, 0..1.
float buffer_level(const short* samples, unsigned long frames) {
  if (frames == 0) return 0.0f;
  int low = 32767, high = -32768;
  for (unsigned long i = 0; i < frames; ++i) {
    low = std::min<int>(low, samples[i]);
    high = std::max<int>(high, samples[i]);
  }
  // A swing of half the 16-bit range already reads about 1: samples from -8192 to 8192 give 0.5,
  // from -16384 to 16384 give 1.0.
  const float level = 2.0f * static_cast<float>(high - low) / 65535.0f;
  return std::clamp(level, 0.0f, 1.0f);
}

}  // namespace

void tav_audiomanager::set_backend(tav_audio_backend* backend) { installed_backend.store(backend); }
void tav_audiomanager::set_shutdown_flag(const std::atomic<bool>* flag) { shutdown_flag.store(flag); }
void tav_audiomanager::set_input_listener(tav_audio_input_listener* listener) {
  input_listener.store(listener);
}

bool tav_audiomanager::shutting_down() const {
  const std::atomic<bool>* flag = shutdown_flag.load();
  return flag != nullptr && flag->load();
}

tav_audiomanager::tav_audiomanager() : backend_(current_backend()) {
  // The stopwatch starts before the returns below, so get_time_ms works with no stream at all.
  stopwatch_start_ms_ = backend_.host_time_ms();
  clock_origin_ = stopwatch_start_ms_;
  if (shutting_down()) return;
  bool open_audio = true;
  {
    tav_singleton_hold<tav_config> config;
    open_audio = config->get_bool(out_section, "open_audio", true);
  }
  // Without "open_audio" PortAudio is never touched and the stopwatch, which
  // started above, is the clock for the whole run.
  if (!open_audio) return;
  try {
    initialize_devices();
    if (!output_devices_.empty()) open_from_settings(0);
  } catch (...) {
    log_string("A001: crash during opening of audio devices. Please ensure default audio input and output");
  }
  if (stream_ == nullptr)
    log_string(
        "A002: No default audio. Please make sure there is a default audio recording and a default "
        "audio playback device");
}

// Settings are saved first because the rate, the latency and the device positions are gone once
// the stream is closed.
tav_audiomanager::~tav_audiomanager() {
  try {
    if (stream_ != nullptr) save_settings();
  } catch (...) {
    // The stream is closed below whatever the store does.
  }
  stop_and_close();
  if (initialized_) backend_.terminate();
}

void tav_audiomanager::initialize_devices() {
  // A failure leaves both lists empty and initialized_ false, so nothing is opened and the
  // destructor does not terminate the backend.
  if (backend_.initialize() != paNoError) return;
  initialized_ = true;
  const PaDeviceIndex count = backend_.device_count();
  for (PaDeviceIndex index = 0; index < count; ++index) {
    const PaDeviceInfo* info = backend_.device_info(index);
    if (info == nullptr) continue;
    // A device with inputs and outputs goes into both lists. The rest of the class names a device
    // by its position in a list: if device 0 only records and device 1 only plays, device 1 is
    // output position 0.
    if (info->maxInputChannels > 0) input_devices_.push_back({info, index});
    if (info->maxOutputChannels > 0) output_devices_.push_back({info, index});
  }
}

void tav_audiomanager::open_from_settings(int direction) {
  if (direction == 1) return;
  int rate = 0, out_device = -1, in_device = -1;
  double latency = 0.0;
  {
    tav_singleton_hold<tav_config> config;
    rate = config->get_int(out_section, "samplerate", 0);
    latency = config->get_double(out_section, "latency", 0.0);
    out_device = config->get_int(out_section, "device", -1);
    in_device = config->get_int(in_section, "device", -1);
  }
  // A missing device setting arrives as -1, which open_stream refuses, so a first run ends up on
  // the default devices. They are saved only when they opened; otherwise the store keeps its
  // values.
  if (open_stream(0, out_device, in_device, rate, latency) != paNoError &&
      open_default_devices() == paNoError)
    save_settings();
}

int tav_audiomanager::open_default_devices() {
  stop_and_close();
  auto position_of = [](const std::vector<tav_audiodeviceinfo>& list, PaDeviceIndex index) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].index == index) return static_cast<int>(i);
    // Not found gives a position past the end, which open_stream refuses for an output and takes
    // as no input for an input.
    return static_cast<int>(list.size());
  };
  const int out = position_of(output_devices_, backend_.default_output_device());
  const int in = position_of(input_devices_, backend_.default_input_device());
  return open_stream(0, out, in, 44100.0, 0.1);
}

int tav_audiomanager::fail_open(int error) {
  stop_and_close();
  return error;
}

int tav_audiomanager::open_stream(int direction, int output_position, int input_position, double sample_rate,
                                  double latency_s) {
  // The old stream goes first, so a refused request also leaves no stream open and the clock on
  // the stopwatch.
  stop_and_close();
  const std::vector<tav_audiodeviceinfo>& list = direction == 1 ? input_devices_ : output_devices_;
  if (output_position < 0 || output_position >= static_cast<int>(list.size())) return paInvalidDevice;
  if (direction == 1) return paBadStreamPtr;

  const tav_audiodeviceinfo& out_device = output_devices_[output_position];
  PaStreamParameters output{};
  output.device = out_device.index;
  output.channelCount = out_device.info->maxOutputChannels;
  // Non-interleaved buffers reach the callback as an array with one pointer per channel, the form
  // process_audio indexes.
  output.sampleFormat = paInt16 | paNonInterleaved;
  output.suggestedLatency = latency_s;
  output_device_ = output_position;

  // Most show machines have an output and no input: then the stream is
  // opened for output alone, so that the movies are heard and the clock runs
  // on the sound card.
  PaStreamParameters input{};
  const bool with_input = input_position >= 0 && input_position < static_cast<int>(input_devices_.size());
  if (with_input) {
    const tav_audiodeviceinfo& in_device = input_devices_[input_position];
    input.device = in_device.index;
    input.channelCount = in_device.info->maxInputChannels;
    input.sampleFormat = paInt16 | paNonInterleaved;
    input.suggestedLatency = in_device.info->defaultLowInputLatency;
    input_device_ = input_position;
  }

  PaStream* stream = nullptr;
  PaError error = backend_.open_stream(&stream, with_input ? &input : nullptr, &output, sample_rate,
                                       frames_per_buffer, paNoFlag, &tav_audiomanager::stream_callback, this);
  if (error != paNoError) return fail_open(error);
  stream_ = stream;

  // Sized before the stream starts, so that the audio thread never sees the
  // channel list change.
  const PaStreamInfo* info = backend_.stream_info(stream_);
  const double rate = info ? info->sampleRate : sample_rate;
  const double out_latency = info ? info->outputLatency : latency_s;
  stream_output_latency.store(out_latency);
  stream_sample_rate.store(rate);
  {
    tav_region_guard guard(lock_);
    for (int i = 0; i < output.channelCount; ++i)
      channels_.push_back(std::make_unique<t_channelaudiobuffer<short>>(rate, out_latency));
  }

  error = backend_.start_stream(stream_);
  if (error != paNoError) return fail_open(error);
  if (!with_input) log_message("Audio: output only (no input device)");
  std::lock_guard<std::mutex> clock_guard(clock_lock_);
  // The clock moves over only after a successful start. get_sample_rate and get_latency read the
  // clock's stream too, so they return 0 until here.
  clock_switch_locked(stream_);
  return paNoError;
}

void tav_audiomanager::close_stream() { stop_and_close(); }

void tav_audiomanager::stop_and_close() {
  {
    // The clock leaves the stream before it closes: a reading on another
    // thread never meets a closed stream, and the stopwatch goes on from
    // where the stream's clock stood.
    std::lock_guard<std::mutex> clock_guard(clock_lock_);
    if (clock_stream_ != nullptr) clock_switch_locked(nullptr);
  }
  // lock_ is not held while stopping: the callback takes it itself, and stopping waits for the
  // callback to finish.
  if (stream_ != nullptr) {
    backend_.stop_stream(stream_);
    backend_.close_stream(stream_);
    stream_ = nullptr;
  }
  input_device_ = -1;
  output_device_ = -1;
  // Decoder threads can still come in through emit_samples, hence the lock; the callback, which
  // uses the list without it, has ended by now.
  tav_region_guard guard(lock_);
  channels_.clear();
}

// Device values are list positions. An output-only stream stores -1 for the input and so opens
// output-only again.
void tav_audiomanager::save_settings() {
  const double rate = get_sample_rate();
  const double latency = get_latency(0);
  tav_singleton_hold<tav_config> config;
  config->set_int(out_section, "samplerate", static_cast<int>(rate));
  config->set_double(out_section, "latency", latency);
  config->set_int(out_section, "device", output_device_);
  config->set_int(in_section, "device", input_device_);
}

int tav_audiomanager::get_device(int direction) const {
  return direction == 1 ? input_device_ : output_device_;
}

double tav_audiomanager::get_sample_rate() {
  std::lock_guard<std::mutex> clock_guard(clock_lock_);
  // clock_stream_ is asked instead of stream_ because it is cleared under this lock before the
  // stream closes.
  if (clock_stream_ == nullptr) return 0.0;
  const PaStreamInfo* info = backend_.stream_info(clock_stream_);
  return info ? info->sampleRate : 0.0;
}

double tav_audiomanager::get_latency(int direction) {
  std::lock_guard<std::mutex> clock_guard(clock_lock_);
  if (clock_stream_ == nullptr) return 0.0;
  const PaStreamInfo* info = backend_.stream_info(clock_stream_);
  if (info == nullptr) return 0.0;
  return direction == 1 ? info->inputLatency : info->outputLatency;
}

double tav_audiomanager::clock_now_locked() {
  if (clock_stream_ != nullptr)
    return clock_base_ms_ + (backend_.stream_time(clock_stream_) - clock_origin_) * 1000.0;
  return clock_base_ms_ + (backend_.host_time_ms() - clock_origin_);
}

void tav_audiomanager::clock_switch_locked(PaStream* stream) {
  // The old source is read before stream and origin are replaced; the new one then starts from
  // that reading, so the time has no jump.
  clock_base_ms_ = std::max(clock_now_locked(), clock_last_ms_);
  clock_last_ms_ = clock_base_ms_;
  clock_stream_ = stream;
  clock_origin_ = stream ? backend_.stream_time(stream) : backend_.host_time_ms();
}

double tav_audiomanager::get_time_ms() {
  std::lock_guard<std::mutex> clock_guard(clock_lock_);
  // A stream clock that stalls or steps back (a host error reads as 0) holds
  // the last reading: the frame clock never runs backwards.
  clock_last_ms_ = std::max(clock_now_locked(), clock_last_ms_);
  return clock_last_ms_;
}

const char* tav_audiomanager::clock_source() const { return stream_ ? "stream" : "stopwatch"; }

int tav_audiomanager::get_channel_count() const {
  // Decoder threads ask while the settings dialog may reopen the stream.
  tav_region_guard guard(lock_);
  return static_cast<int>(channels_.size());
}

tav_audiomanager::t_channelaudiobuffer<short>* tav_audiomanager::channel_buffer(int channel) {
  if (channel < 0 || channel >= static_cast<int>(channels_.size())) return nullptr;
  return channels_[channel].get();
}

void tav_audiomanager::set_channel_gains(const std::vector<float>& gains) {
  tav_region_guard guard(lock_);
  if (gains.size() == gains_.size()) gains_ = gains;
}

std::vector<float> tav_audiomanager::get_channel_levels() {
  tav_region_guard guard(lock_);
  return levels_;
}

std::vector<float> tav_audiomanager::get_channel_gains() {
  tav_region_guard guard(lock_);
  return gains_;
}

wxArrayString tav_audiomanager::get_device_names(int direction) {
  wxArrayString names;
  if (stream_ == nullptr) return names;
  for (const tav_audiodeviceinfo& device : direction == 1 ? input_devices_ : output_devices_) {
    const PaHostApiInfo* api = backend_.host_api_info(device.info->hostApi);
    // The names keep the order of the device list, so an entry's number is the position
    // open_stream takes.
    names.Add(wxString::FromUTF8(device.info->name ? device.info->name : "") + "    (" +
              wxString::FromUTF8(api && api->name ? api->name : "") + ")");
  }
  return names;
}

wxArrayString tav_audiomanager::get_sample_rates(int direction, int position) {
  wxArrayString rates;
  const auto& list = direction == 1 ? input_devices_ : output_devices_;
  if (stream_ == nullptr || position < 0 || position >= static_cast<int>(list.size())) return rates;
  for (const double rate : standard_rates) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    rates.Add(text);
  }
  return rates;
}

const char* tav_audiomanager::error_text(int error) { return backend_.error_text(error); }

void tav_audiomanager::emit_samples(const tav_audioemitter* emitter, short* samples, int count, int channel,
                                    double volume) {
  tav_region_guard guard(lock_);
  // Samples for a channel the stream does not have are dropped: a stereo movie at first channel 1
  // of a two-channel stream loses its second channel. They are dropped too until a callback has
  // sized gains_ for the channel.
  if (channel < 0 || channel >= static_cast<int>(channels_.size()) ||
      channel >= static_cast<int>(gains_.size()))
    return;
  channels_[channel]->read(emitter, samples, count, gains_[channel] * volume, volume);
}

void tav_audiomanager::signoff_emitter(const tav_audioemitter* emitter) {
  tav_region_guard guard(lock_);
  for (auto& channel : channels_) channel->signoff(emitter);
}

int tav_audiomanager::stream_callback(const void* input, void* output, unsigned long frames,
                                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                      void* user_data) {
  auto* manager = static_cast<tav_audiomanager*>(user_data);
  return manager->process_audio(static_cast<const short* const*>(input), static_cast<short* const*>(output),
                                frames);
}

int tav_audiomanager::process_audio(const short* const* inputs, short* const* outputs, unsigned long frames) {
  if (shutting_down()) return paAbort;
  // Read without lock_: the list is filled before the stream starts and cleared after it stops.
  const size_t count = channels_.size();
  {
    tav_region_guard guard(lock_);
    // A new channel count resets the gains to 1; reopening with the same count keeps them.
    if (levels_.size() != count) {
      levels_.resize(count, 0.0f);
      gains_.assign(count, 1.0f);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (outputs == nullptr || outputs[i] == nullptr) continue;
    channels_[i]->write(outputs[i], static_cast<unsigned>(frames), mix_scratch_);
    const float level = buffer_level(outputs[i], frames);
    tav_region_guard guard(lock_);
    // Each buffer closes a fifth of the gap: from 0 towards a steady 1 the level reads 0.2, then
    // 0.36.
    levels_[i] += (level - levels_[i]) / 5.0f;
  }
  tav_audio_input_listener* listener = input_listener.load();
  // The pointer was loaded once, so the check and the call see the same listener. An output-only
  // stream has no inputs and skips this.
  if (listener != nullptr && inputs != nullptr && inputs[0] != nullptr)
    listener->process_input(inputs[0], frames);
  return paContinue;
}
