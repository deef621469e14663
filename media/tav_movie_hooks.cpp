/*
 * Holds the process-wide audio factory, audio clock and start-up flag, with fallbacks for when
 * none is set. Factory and clock are called under the lock, so once set_movie_audio returns no
 * thread is still inside the old clock. The mutex is not recursive, so neither may call back into
 * these functions.
 */
#include <media/tav_movie_hooks.h>
#include <platform/tav_host_clock.h>

#include <mutex>

namespace {

std::mutex hooks_lock;
tav_movie_audio_factory audio_factory;
tav_movie_audio_clock* audio_clock = nullptr;
// The outer atomic guards the pointer, the inner one the flag's value. The flag is not owned and
// must outlive its use here.
std::atomic<const std::atomic<bool>*> startup_flag{nullptr};

}  // namespace

void set_movie_audio(tav_movie_audio_factory factory, tav_movie_audio_clock* clock) {
  std::lock_guard<std::mutex> guard(hooks_lock);
  audio_factory = std::move(factory);
  audio_clock = clock;
}

std::unique_ptr<tav_movie_audio_sink> make_movie_audio_sink() {
  std::lock_guard<std::mutex> guard(hooks_lock);
  return audio_factory ? audio_factory() : nullptr;
}

double movie_output_latency_s() {
  std::lock_guard<std::mutex> guard(hooks_lock);
  return audio_clock ? audio_clock->output_latency_s() : 0.0;
}

int64_t movie_clock_ms() {
  {
    std::lock_guard<std::mutex> guard(hooks_lock);
    if (audio_clock) return audio_clock->time_ms();
  }
  // Microseconds to whole milliseconds: 12345 becomes 12.
  return tav_host_clock::now_us() / 1000;
}

void set_movie_startup_flag(const std::atomic<bool>* flag) { startup_flag = flag; }

bool movie_startup_running() {
  const std::atomic<bool>* flag = startup_flag.load();
  return flag && flag->load();
}
