// The memory budget of the global media cache: the pressure level, the
// end-of-frame pass over the pool and the media, and the housekeeping that
// frees memory-held movie frames when the budget is exceeded. Main thread.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <media/tav_cached_media.h>
#include <media/tav_cachedmediaframe.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_heapmanager.h>
#include <media/tav_memcachefile.h>

#include <algorithm>
#include <cmath>

int64_t tav_globalmediacache::free_memory_at_start = -1;
int64_t tav_globalmediacache::last_housekeeping_time = 0;

void clear_orphaned_decoders();  // the kind table's hook

namespace {
std::atomic<int64_t> housekeeping_count{0};
constexpr int64_t megabyte = 1048576;
constexpr int lookahead_count = 8;
}  // namespace

int64_t tav_globalmediacache::housekeeping_runs() { return housekeeping_count; }

int tav_globalmediacache::pressure_level(double budget, int64_t used) {
  if (budget < 0) return 0;
  if (budget == 0) return used > 0 ? 4 : 0;
  const double x = 2.0 * static_cast<double>(used) / budget;
  if (x > 4) return 4;
  return x <= 0 ? 0 : static_cast<int>(x);
}

void tav_globalmediacache::memory_pressure(int& level, double& budget, int64_t& used) {
  tav_singleton_hold<tav_config> config;
  const std::string scheme = config->get_string("/memory/", "scheme", "fixed");
  if (scheme == "fixed") {
    // 64-bit: a budget of 2048 MB or more stays positive.
    budget = static_cast<double>(static_cast<int64_t>(config->get_int("/memory/fixed/", "amount", 512)) *
                                 megabyte);
  } else {
    const int percent = config->get_int("/memory/relative/", "amount", 75);
    budget = free_memory_at_start < 0
                 ? -1.0
                 : static_cast<double>(percent) / 100.0 * static_cast<double>(free_memory_at_start);
  }
  used = tav_cachedmediaframe::memory_total() + texture_bytes;
  level = pressure_level(budget, used);
}

void tav_globalmediacache::end_frame() {
  int level = 0;
  double budget = 0;
  int64_t used = 0;
  memory_pressure(level, budget, used);
  if (level > 1) purge_free_textures();
  sort_textures(texture_per_frame);
  tav_globalmediacache* cache = instance();
  if (cache == nullptr) return;
  cache->drop_retired();
  for (const std::shared_ptr<tav_cached_media>& media : cache->snapshot())
    if (media) media->end_frame();
  clear_orphaned_decoders();
}

void tav_globalmediacache::flush_textures() {
  sort_textures(texture_released);
  end_frame();
  purge_free_textures();
}

void tav_globalmediacache::reserve_textures(std::vector<t_texture>& records) {
  // The track manager appends its render targets here once it exists.
  for (const t_texture& record : records)
    get_texture(record.width, record.height, texture_per_frame, record.compression, record.pixel_format);
  end_frame();
}

namespace {

// Drops every memory-held block of a movie that nobody plays.
void drop_unused_blocks(tav_cached_media* media) {
  for (const tloadproto& entry : tav_memcachefile::take_load_log(media))
    tav_memcachefile::drop_block(entry.media, entry.first_frame);
}

// Drops the blocks of a played movie that its clips will not reach next;
// returns the bytes freed.
int64_t drop_blocks_behind(tav_cached_media* media) {
  if (!tav_memcachefile::has_load_log(media)) return 0;
  const std::vector<int> ahead = media->lookahead_positions(lookahead_count);
  if (ahead.empty()) return 0;
  int64_t freed = 0;
  for (const tloadproto& entry : tav_memcachefile::take_load_log(media)) {
    if (std::find(ahead.begin(), ahead.end(), entry.first_frame) == ahead.end()) {
      tav_memcachefile::drop_block(entry.media, entry.first_frame);
      freed += entry.bytes;
    } else {
      tav_memcachefile::put_back_load_entry(entry);
    }
  }
  return freed;
}

}  // namespace

void tav_globalmediacache::housekeeping() {
  const int64_t now = gl_frame_clock_ms();
  if (now - last_housekeeping_time <= 999) return;
  last_housekeeping_time = now;
  ++housekeeping_count;

  tav_heap_hold heap;
  heap->purge(3000);
  int level = 0;
  double budget = 0;
  int64_t used = 0;
  memory_pressure(level, budget, used);
  if (level < 1) return;

  tav_cachedmediaframe::trim_owned_frames(static_cast<int64_t>(budget));
  tav_globalmediacache* cache = instance();
  if (cache == nullptr) return;
  std::vector<std::shared_ptr<tav_cached_media>> candidates;
  for (const std::shared_ptr<tav_cached_media>& media : cache->snapshot()) {
    if (!media || media->get_kind() > 3) continue;
    if (media->active_user_count() == 0)
      drop_unused_blocks(media.get());
    else
      candidates.push_back(media);
  }
  int64_t over = used - static_cast<int64_t>(budget);
  for (const std::shared_ptr<tav_cached_media>& media : candidates) {
    if (over < 1) break;
    over -= drop_blocks_behind(media.get());
  }
}
