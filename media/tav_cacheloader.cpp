/*
 * Runs a low-priority worker that repeatedly takes a snapshot of the media and reads the cache
 * blocks each will need next. The stop flag and the pass counter are shared under one lock, and
 * the waits between media double as the points where the worker notices a stop.
 */
#include <media/tav_cached_media.h>
#include <media/tav_cacheloader.h>
#include <media/tav_framecachefile.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace {
// Priority 20 of 100: a nice value below the compression thread's.
void lower_priority() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 12); }
constexpr int lookahead_count = 8;
}  // namespace

tav_queueingcacheloader::tav_queueingcacheloader(t_snapshot snapshot) : snapshot_(std::move(snapshot)) {}

tav_queueingcacheloader::~tav_queueingcacheloader() { stop(); }

void tav_queueingcacheloader::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Clears the flag of an earlier stop(); otherwise the new thread would end at its first pause.
    stop_ = false;
  }
  thread_ = std::thread([this] { entry(); });
}

void tav_queueingcacheloader::stop() {
  {
    // Setting the flag under the lock keeps the worker from missing the wake-up between its test
    // and its sleep. The lock is released before the join, because the worker needs it to see the
    // flag.
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int tav_queueingcacheloader::passes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return passes_;
}

bool tav_queueingcacheloader::pause(int ms) {
  std::unique_lock<std::mutex> guard(lock_);
  wake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_; });
  return !stop_;
}

int tav_queueingcacheloader::load_ahead(tav_cached_media& media) {
  if (media.get_kind() > 3) return 0;
  int read = 0;
  for (int position : media.lookahead_positions(lookahead_count)) {
    // A negative position looks up frame 0 instead of wrapping to a huge unsigned number.
    tav_cachedmediaframe* record = media.get_frame(static_cast<unsigned>(position < 0 ? 0 : position));
    if (record == nullptr || tav_framecache::is_packed_format(record->format())) continue;
    if (media.read_cache_block(position)) ++read;
  }
  return read;
}

int tav_queueingcacheloader::run_once() {
  int read = 0;
  for (const std::shared_ptr<tav_cached_media>& media : snapshot_())
    if (media) read += load_ahead(*media);
  return read;
}

void tav_queueingcacheloader::entry() {
  lower_priority();
  while (pause(10)) {
    // The snapshot holds every media for the whole pass: the main thread
    // may drop one from the registry meanwhile, but never deletes it under us.
    const std::vector<std::shared_ptr<tav_cached_media>> media = snapshot_();
    for (const std::shared_ptr<tav_cached_media>& one : media) {
      // A stop in the middle of a pass ends the thread here without counting that pass; a block
      // read already under way finishes first.
      if (!pause(10)) return;
      if (one) load_ahead(*one);
    }
    std::lock_guard<std::mutex> guard(lock_);
    ++passes_;
  }
}
