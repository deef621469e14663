/*
 * Connects the movie decoders' audio hooks to the audio manager. Installing gives the hooks a
 * factory that makes a new emitter sink per call, and a clock that reads the manager. The clock
 * object is owned here while the hooks keep a bare pointer to it, so the order in which the two
 * are swapped matters.
 */
#include <media/tav_audiomanager.h>
#include <media/tav_movie_audio.h>

#include <climits>
#include <cmath>
#include <mutex>

namespace {
std::mutex install_lock;
std::unique_ptr<tav_audiomanager_movie_clock> installed_clock;
}  // namespace

void tav_emitter_audio_sink::setup_audio(int sample_rate, int channels) {
  emitter_.setup_audio(sample_rate, channels);
}

int tav_emitter_audio_sink::synctype() const { return emitter_.synctype.load(); }

void tav_emitter_audio_sink::emit_audio(double rate_factor, int channels, int first_channel, unsigned bytes,
                                        const void* data, float volume) {
  // A block larger than an int can count is no decoded audio frame.
  if (bytes > unsigned(INT_MAX)) return;
  emitter_.emit_audio(float(rate_factor), channels, first_channel, int(bytes),
                      static_cast<const short*>(data), volume);
}

void tav_emitter_audio_sink::sign_off() { emitter_.signoff_audio(); }

double tav_audiomanager_movie_clock::output_latency_s() { return manager_.get_latency(0); }

// Floor rounds down on both sides of zero, where a plain cast would turn -0.5 into 0.
int64_t tav_audiomanager_movie_clock::time_ms() { return int64_t(std::floor(manager_.get_time_ms())); }

void install_movie_audio(tav_audiomanager* manager) {
  std::lock_guard<std::mutex> guard(install_lock);
  if (manager == nullptr) {
    // Removed from the hooks first: no decoder reads the clock once it goes.
    set_movie_audio(nullptr, nullptr);
    installed_clock.reset();
    return;
  }
  auto clock = std::make_unique<tav_audiomanager_movie_clock>(*manager);
  set_movie_audio([] { return std::unique_ptr<tav_movie_audio_sink>(new tav_emitter_audio_sink()); },
                  clock.get());
  // The hooks already point to the new clock, so this assignment can destroy the previous one when
  // a manager is installed over another.
  installed_clock = std::move(clock);
}
