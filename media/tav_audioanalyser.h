#pragma once
// The audio side of the lower-left panel: band levels of the first input
// channel and the tempo detector. One process-wide object that outlives
// every panel, so the audio callback never calls into a destroyed widget.
//
// The audio thread writes nothing that the main thread's widgets own: it
// publishes the band levels and the detected tempo through atomics, and
// the panel applies them once per frame. The main thread publishes the
// damping value the same way.
#include <media/tav_audiomanager.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace soundtouch {
class BPMDetect;
}

class tav_audioanalyser : public tav_audio_input_listener {
public:
  static constexpr int fft_size = 1024;
  static constexpr int max_bands = 511;

  static tav_audioanalyser& instance();

  // Band count for the analyser (clamped to 0 .. max_bands); 0 turns the
  // analysis off. Main thread, before listening or between buffers.
  void configure(int bands);
  int band_count() const { return bands_.load(); }
  int band_width(int band) const;  // 1-based, as the band sliders
  // w[k] = max(1, ceil(k^2 x 1024 / (1^2 + ... + B^2))), single precision.
  static std::vector<int> band_widths(int bands);

  // ---- main thread ----
  void publish_damping(float value) { damping_.store(value); }
  float band_level(int band) const;  // 1-based, 0..1
  // Creates the tempo detector for the rate when there is none.
  void ensure_detector(int sample_rate);
  bool has_detector() const;
  // The detector's last tempo; 0 before it found one.
  float detected_bpm() const { return detected_bpm_.load(); }
  void reset();

  // ---- audio thread ----
  void process_input(const short* samples, unsigned long frames) override;
  // One buffer of fft_size samples.
  void analyse(const short* samples);
  // Samples straight into the tempo detector (no band analysis).
  void feed_detector(const short* samples, int count);

private:
  tav_audioanalyser();
  ~tav_audioanalyser() override;

  std::atomic<int> bands_{0};
  std::atomic<float> damping_{0.5f};
  std::atomic<float> levels_[max_bands + 1];
  std::atomic<float> detected_bpm_{0.0f};
  int widths_[max_bands + 1] = {};
  // Used only on the audio thread.
  float gains_[max_bands + 1];
  double fft_in_[fft_size] = {};
  double fft_re_[fft_size] = {};
  double fft_im_[fft_size] = {};
  double magnitude_[fft_size] = {};
  short pending_[fft_size] = {};
  int pending_count_ = 0;
  float detector_input_[fft_size] = {};
  int buffers_since_bpm_ = 0;

  mutable std::mutex detector_lock_;
  std::unique_ptr<soundtouch::BPMDetect> detector_;
};
