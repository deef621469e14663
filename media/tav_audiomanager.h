#pragma once
// The one owner of audio input and output: one PortAudio stream (the
// configured output device and, when there is one, an input device; output
// only when the machine has no input), the mix of every playing movie into
// the output channels, a smoothed level and a gain per output channel, the
// first input channel for the analyser, and the audio clock that the frame
// loop takes its time from.
//
// Held as Singleton<tav_audiomanager>: the first acquire opens the devices,
// the last release closes them.
//
// Threads: the main thread (construction, settings, gains, levels, device
// lists), the frame timer (get_time_ms), PortAudio's audio thread
// (process_audio) and decoder threads (emit_samples, signoff_emitter).
// The manager's lock guards levels, gains and the hand-over of samples; the
// clock has a lock of its own, so reading it never waits for a mix. The
// channel list changes only while no stream runs, under the manager's lock.
// Lock order: the manager's lock, then a channel buffer's lock.
#include <media/tav_audio_backend.h>
#include <media/tav_channelaudiobuffer.h>
#include <platform/tav_critical_region.h>
#include <wx/arrstr.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class tav_audioemitter;

struct tav_audiodeviceinfo {
  const PaDeviceInfo* info;
  int index;  // PortAudio's device index
};

// Where the first input channel goes once per callback (the lower-left
// panel's analyser installs itself). Called on the audio thread.
class tav_audio_input_listener {
public:
  virtual ~tav_audio_input_listener() = default;
  virtual void process_input(const short* samples, unsigned long frames) = 0;
};

class tav_audiomanager {
public:
  template <typename T>
  using t_channelaudiobuffer = tav_channel_audio_buffer<T>;

  static constexpr unsigned long frames_per_buffer = 1024;

  tav_audiomanager();
  ~tav_audiomanager();
  tav_audiomanager(const tav_audiomanager&) = delete;
  tav_audiomanager& operator=(const tav_audiomanager&) = delete;

  // Direction: 1 input, anything else output. Returns 0 or PortAudio's code.
  int open_stream(int direction, int output_position, int input_position, double sample_rate,
                  double latency_s);
  void open_from_settings(int direction);
  int open_default_devices();
  void close_stream();
  void save_settings();

  int get_device(int direction) const;
  double get_sample_rate();
  double get_latency(int direction);
  // Milliseconds since construction; monotonic, and continuous across every
  // reopen of the stream (the stopwatch covers the times without one).
  double get_time_ms();
  int get_channel_count() const;
  bool has_stream() const { return stream_ != nullptr; }
  // What the frame clock runs on right now, for the start-up protocol.
  const char* clock_source() const;

  void set_channel_gains(const std::vector<float>& gains);
  std::vector<float> get_channel_levels();
  std::vector<float> get_channel_gains();
  wxArrayString get_device_names(int direction);
  wxArrayString get_sample_rates(int direction, int position);
  const char* error_text(int error);

  // From a decoder thread: `count` samples (scaled in place) for one output
  // channel; dropped when the channel does not exist or the first callback
  // has not sized the gains yet.
  void emit_samples(const tav_audioemitter* emitter, short* samples, int count, int channel, double volume);
  void signoff_emitter(const tav_audioemitter* emitter);

  static int stream_callback(const void* input, void* output, unsigned long frames,
                             const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status_flags,
                             void* user_data);
  int process_audio(const short* const* inputs, short* const* outputs, unsigned long frames);

  // Channel buffers, for tests and diagnostics (valid while the stream is).
  t_channelaudiobuffer<short>* channel_buffer(int channel);

  // Output latency (s) and sample rate (Hz) of the last stream opened.
  static std::atomic<double> stream_output_latency;
  static std::atomic<double> stream_sample_rate;

  // The library the next manager talks to (the real one unless a test
  // installs a fake; nullptr restores it).
  static void set_backend(tav_audio_backend* backend);
  // The program's shutdown flag: once set, the callback ends the stream.
  static void set_shutdown_flag(const std::atomic<bool>* flag);
  static void set_input_listener(tav_audio_input_listener* listener);

private:
  void initialize_devices();
  void stop_and_close();
  int fail_open(int error);
  bool shutting_down() const;

  // The clock: `clock_base_ms_` when the current source began, plus the
  // source's time since its origin.
  double clock_now_locked();
  void clock_switch_locked(PaStream* stream);

  tav_audio_backend& backend_;
  PaStream* stream_ = nullptr;
  std::vector<tav_audiodeviceinfo> input_devices_;
  std::vector<tav_audiodeviceinfo> output_devices_;
  int input_device_ = -1;
  int output_device_ = -1;
  std::vector<float> levels_;
  std::vector<float> gains_;
  mutable tav_critical_region lock_;
  std::vector<std::unique_ptr<t_channelaudiobuffer<short>>> channels_;
  std::vector<short> mix_scratch_;  // audio thread only
  bool initialized_ = false;        // PortAudio initialised by this manager

  std::mutex clock_lock_;
  PaStream* clock_stream_ = nullptr;  // the clock's source; null: the stopwatch
  double clock_origin_ = 0.0;         // source reading (s for a stream, ms for the stopwatch)
  double clock_base_ms_ = 0.0;
  double clock_last_ms_ = 0.0;
  double stopwatch_start_ms_ = 0.0;
};
