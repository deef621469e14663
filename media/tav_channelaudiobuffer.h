#pragma once
// One output channel of the audio stream: a ring per emitter (one playing
// movie), mixed into the channel's output buffer in the audio callback.
//
// Producer side (`read`): a decoder thread, with the audio manager's lock
// held. Consumer side (`write`): the audio thread. The channel lock guards
// the emitter map; each ring has one writer and one reader and needs no lock
// of its own.
//
// Each mixed buffer ramps an emitter's gain linearly from where the last
// buffer ended to its target: the volume of its last samples, or 0 when its
// ring ran short (it fades out and back in over one buffer) or when it has
// signed off (then it is removed at the end of the mix; one per mix, the
// others stay silent until the next).
//
// Emitter pointers are keys only and never followed: a signed-off emitter
// may be gone before the mix that removes it.
#include <media/tav_audio_ring.h>
#include <platform/tav_critical_region.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

class tav_audioemitter;

// The size of an emitter's ring: two bytes per sample for the next power of
// two of the sample rate (131072 bytes, about 1.49 s, at 44100 Hz).
size_t audio_ring_bytes(double sample_rate);
// Silence written ahead of a new emitter's first samples: the output latency
// in bytes, rounded up to whole 1024-byte blocks (9216 bytes at 44100 Hz and
// 0.1 s), so that it does not underrun in its first callbacks.
size_t audio_prefill_bytes(double sample_rate, double output_latency_s);
// a + b, saturated to -32767 .. +32766.
short audio_mix_saturate(double sum);

template <typename T>
class tav_channel_audio_buffer {
public:
  struct t_emitterbuffer {
    int last_written = 0;  // bytes the last ring write accepted
    bool signed_off = false;
    double gain = 0.0;    // where the last ramp ended
    double volume = 1.0;  // the target of the next ramp: volume of the last samples
    std::unique_ptr<tav_audio_ring> ring;
  };

  tav_channel_audio_buffer(double sample_rate, double output_latency_s)
      : sample_rate_(sample_rate), output_latency_s_(output_latency_s) {}
  tav_channel_audio_buffer(const tav_channel_audio_buffer&) = delete;
  tav_channel_audio_buffer& operator=(const tav_channel_audio_buffer&) = delete;

  // Scales the samples in place by `factor` (truncated toward zero) and
  // stores them in the emitter's ring; what does not fit is dropped.
  void read(const tav_audioemitter* emitter, T* samples, int count, double factor, double volume) {
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) samples[i] = static_cast<T>(std::trunc(samples[i] * factor));
    tav_region_guard guard(lock_);
    t_emitterbuffer* entry = find_or_create(emitter);
    if (entry == nullptr) return;
    entry->volume = volume;
    entry->last_written =
        static_cast<int>(entry->ring->write(samples, static_cast<size_t>(count) * sizeof(T)));
  }

  // Fills `output` with the mix of every emitter; `scratch` is the audio
  // thread's work area, grown here when too small.
  void write(T* output, unsigned frames, std::vector<T>& scratch) {
    tav_region_guard guard(lock_);
    std::memset(output, 0, frames * sizeof(T));
    if (scratch.size() < frames) scratch.resize(frames);
    const tav_audioemitter* pending_removal = nullptr;
    for (auto& [emitter, entry] : emitters_) {
      double target = entry.volume;
      std::memset(scratch.data(), 0, frames * sizeof(T));
      const size_t wanted = frames * sizeof(T);
      if (entry.ring->read(scratch.data(), wanted) < wanted) target = 0.0;
      if (entry.signed_off) {
        pending_removal = emitter;
        target = 0.0;
      }
      mix_ramp(output, scratch.data(), frames, entry.gain, target);
      entry.gain = target;
    }
    if (pending_removal) emitters_.erase(pending_removal);
  }

  void signoff(const tav_audioemitter* emitter) {
    tav_region_guard guard(lock_);
    auto found = emitters_.find(emitter);
    if (found != emitters_.end()) found->second.signed_off = true;
  }

  // For tests and diagnostics: a copy of the entry's numbers and its fill.
  struct t_entry_view {
    bool exists = false;
    bool signed_off = false;
    double gain = 0.0;
    int last_written = 0;
    size_t ring_size = 0;
    size_t ring_fill = 0;
  };
  t_entry_view view(const tav_audioemitter* emitter) {
    tav_region_guard guard(lock_);
    t_entry_view result;
    auto found = emitters_.find(emitter);
    if (found == emitters_.end()) return result;
    const t_emitterbuffer& entry = found->second;
    result = {true,
              entry.signed_off,
              entry.gain,
              entry.last_written,
              entry.ring->size(),
              entry.ring->read_available()};
    return result;
  }
  size_t emitter_count() {
    tav_region_guard guard(lock_);
    return emitters_.size();
  }

private:
  t_emitterbuffer* find_or_create(const tav_audioemitter* emitter) {
    auto found = emitters_.find(emitter);
    if (found != emitters_.end()) return &found->second;
    auto ring = std::make_unique<tav_audio_ring>();
    if (!ring->initialize(audio_ring_bytes(sample_rate_))) return nullptr;
    ring->clear_free_area();
    static const uint8_t silence[1024] = {};
    for (size_t left = audio_prefill_bytes(sample_rate_, output_latency_s_); left > 0; left -= sizeof silence)
      ring->write(silence, sizeof silence);
    t_emitterbuffer& entry = emitters_[emitter];
    entry.ring = std::move(ring);
    return &entry;
  }

  static void mix_ramp(T* output, const T* samples, unsigned frames, double from, double to) {
    const double step = frames > 0 ? (to - from) / frames : 0.0;
    for (unsigned i = 0; i < frames; ++i)
      output[i] = audio_mix_saturate(std::trunc(output[i] + samples[i] * (from + i * step)));
  }

  tav_critical_region lock_;
  std::map<const tav_audioemitter*, t_emitterbuffer> emitters_;
  double sample_rate_;
  double output_latency_s_;
};
