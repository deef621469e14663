/*
 * Turns the first input channel into smoothed band levels and a tempo. Incoming samples are
 * gathered into blocks of 1024, transformed, summed into bands and published through atomics; the
 * same block then goes to the tempo detector. With no bands configured a block is dropped before
 * either step. The detector is created, fed and deleted under a mutex that the audio side merely
 * tries to take.
 */
#include <media/tav_audioanalyser.h>
#include <media/tav_fft.h>
#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cmath>

tav_audioanalyser& tav_audioanalyser::instance() {
  // Never destroyed: the audio callback may still hold it at exit.
  static tav_audioanalyser* analyser = new tav_audioanalyser();
  return *analyser;
}

tav_audioanalyser::tav_audioanalyser() {
  for (auto& level : levels_) level.store(0.0f);
  std::fill(std::begin(gains_), std::end(gains_), 1.0f);
}

tav_audioanalyser::~tav_audioanalyser() = default;

std::vector<int> tav_audioanalyser::band_widths(int bands) {
  std::vector<int> widths;
  float squares = 0.0f;
  for (int k = 1; k <= bands; ++k) squares += static_cast<float>(k) * static_cast<float>(k);
  // Rounding up can make the widths add up to more than 1024: for 3 bands the squares sum to 14
  // and the widths are 74, 293 and 659, together 1026. analyse stops its index at the last bin for
  // that reason.
  for (int k = 1; k <= bands; ++k)
    widths.push_back(std::max(1, static_cast<int>(std::ceil(static_cast<float>(k * k) * 1024.0f / squares))));
  return widths;
}

void tav_audioanalyser::configure(int bands) {
  bands = std::clamp(bands, 0, max_bands);
  bands_.store(0);  // the audio thread skips while the widths change
  const std::vector<int> widths = band_widths(bands);
  for (int k = 1; k <= bands; ++k) {
    widths_[k] = widths[static_cast<size_t>(k - 1)];
    levels_[k].store(0.0f);
  }
  bands_.store(bands);
}

int tav_audioanalyser::band_width(int band) const {
  return band >= 1 && band <= bands_.load() ? widths_[band] : 0;
}

float tav_audioanalyser::band_level(int band) const {
  return band >= 1 && band <= max_bands ? levels_[band].load() : 0.0f;
}

// An existing detector is kept even when the rate differs; reset has to come first to change the
// rate.
void tav_audioanalyser::ensure_detector(int sample_rate) {
  std::lock_guard<std::mutex> guard(detector_lock_);
  if (detector_ == nullptr && sample_rate > 0)
    detector_ = std::make_unique<soundtouch::BPMDetect>(1, sample_rate);
}

bool tav_audioanalyser::has_detector() const {
  std::lock_guard<std::mutex> guard(detector_lock_);
  return detector_ != nullptr;
}

void tav_audioanalyser::reset() {
  std::lock_guard<std::mutex> guard(detector_lock_);
  detector_.reset();
  detected_bpm_.store(0.0f);
  buffers_since_bpm_ = 0;
}

void tav_audioanalyser::process_input(const short* samples, unsigned long frames) {
  // Buffers of another size than the transform's are gathered into whole ones.
  while (frames > 0) {
    const unsigned long take = std::min<unsigned long>(frames, fft_size - pending_count_);
    std::copy(samples, samples + take, pending_ + pending_count_);
    pending_count_ += static_cast<int>(take);
    samples += take;
    frames -= take;
    if (pending_count_ == fft_size) {
      analyse(pending_);
      pending_count_ = 0;
    }
  }
}

void tav_audioanalyser::analyse(const short* samples) {
  const int bands = bands_.load();
  if (bands <= 0) return;
  for (int i = 0; i < fft_size; ++i) fft_in_[i] = samples[i];
  fft_double(fft_size, false, fft_in_, nullptr, fft_re_, fft_im_);
  for (int i = 0; i < fft_size; ++i) {
    const float re = static_cast<float>(fft_re_[i]);
    const float im = static_cast<float>(fft_im_[i]);
    magnitude_[i] = std::sqrt(re * re + im * im);
  }
  const float d = damping_.load() * 0.1f;
  const float r = 5.0f * d;
  int index = 0;
  for (int k = 1; k <= bands; ++k) {
    double sum = 0.0;
    for (int j = 0; j < widths_[k]; ++j) {
      sum += magnitude_[index];
      if (index < fft_size - 1) ++index;
    }
    // A level above 0 needs a scaled sum above 1: a sum of 1,000,000 at gain 1 gives 10 and so
    // level 1, while sums under 100,000 turn negative and let the band fall.
    float c = static_cast<float>(sum / 100000.0) * gains_[k];
    if (c > 0) c = std::log10(c);
    const float v = levels_[k].load();
    // At damping 0.5 d is 0.05 and r is 0.25, so from 0.4 a target of 0.9 reaches only 0.65 in
    // this block and a target of 0.1 only 0.35.
    float next = c > v + r ? v + r : std::max(v - d, c);
    // The gain drops ten times faster than it recovers, which pulls a loud band back under 0.8.
    gains_[k] += next > 0.8f ? -0.1f : 0.01f;
    if (!(gains_[k] > 0)) gains_[k] = 0.0f;
    levels_[k].store(std::clamp(next, 0.0f, 1.0f));
  }
  feed_detector(samples, fft_size);
}

void tav_audioanalyser::feed_detector(const short* samples, int count) {
  // The main thread only takes the lock to create or delete the detector:
  // the audio thread never waits for it.
  std::unique_lock<std::mutex> guard(detector_lock_, std::try_to_lock);
  if (!guard.owns_lock() || detector_ == nullptr) return;
  while (count > 0) {
    const int take = std::min(count, fft_size);
    for (int i = 0; i < take; ++i) detector_input_[i] = samples[i] / 32768.0f;
    // An exception must not leave through the audio callback that called this.
    try {
      detector_->inputSamples(detector_input_, take);
    } catch (...) {
    }
    samples += take;
    count -= take;
    // About once a second at 44.1 kHz: the tempo is read from the detector's
    // whole history, which is too much work for every buffer.
    if (++buffers_since_bpm_ >= 43) {
      buffers_since_bpm_ = 0;
      try {
        detected_bpm_.store(detector_->getBpm());
      } catch (...) {
      }
    }
  }
}
