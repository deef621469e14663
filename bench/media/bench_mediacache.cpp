// Opening 1,000 still-picture names through the media cache (each decoded
// to 32 bits on its loader thread) and one frame of the cache's end-of-frame
// pass and housekeeping with the 1,000 media registered, in microseconds per
// media, beside 1,000 plain FreeImage_Load calls of the same files in the
// same run (sequential, and spread over as many threads as the cache's
// picture loaders use).
//
// "Cache's own work" is what the cache adds to a load: the get_media call
// on the main thread (probe, name rules, kind table, registration, lists)
// and the media's share of one frame of end_frame and housekeeping.
//
//   bench_media_cache [picture edge in pixels, default 512] [rounds, default 2]
//
// The best round of each is printed: the machine is shared.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <media/tav_cached_pic.h>
#include <media/tav_freeimage.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_heapmanager.h>
#include <media/tav_stillkinds.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int count = 1000;
std::atomic<int64_t> frame_clock{0};

double micros_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

std::vector<std::string> make_pictures(const std::string& folder, int edge) {
  std::vector<std::string> names;
  FIBITMAP* dib = FreeImage_Allocate(edge, edge, 24);
  for (int y = 0; y < edge; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < edge; ++x) {
      row[x * 3] = static_cast<BYTE>(x * 3 + y);
      row[x * 3 + 1] = static_cast<BYTE>(y * 5);
      row[x * 3 + 2] = static_cast<BYTE>((x ^ y) * 7);
    }
  }
  for (int i = 0; i < count; ++i) {
    names.push_back(folder + "/still" + std::to_string(i) + ".png");
    FreeImage_Save(FIF_PNG, dib, names.back().c_str(), PNG_Z_BEST_SPEED);
  }
  FreeImage_Unload(dib);
  return names;
}

// Plain loads: what the loaders do at the least (decode, 32 bits).
double plain_loads(const std::vector<std::string>& names, unsigned threads) {
  const auto start = clock_type::now();
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (size_t i = next++; i < names.size(); i = next++) {
        FIBITMAP* dib = FreeImage_Load(FIF_PNG, names[i].c_str(), 0);
        FIBITMAP* pixels = FreeImage_ConvertTo32Bits(dib);
        FreeImage_Unload(pixels);
        FreeImage_Unload(dib);
      }
    });
  for (std::thread& worker : workers) worker.join();
  return micros_since(start) / static_cast<double>(names.size());
}

struct t_cache_run {
  double open_us = 0;     // per media: get_media until every picture is decoded
  double request_us = 0;  // per media: the get_media calls alone
  double frame_us = 0;    // per media: end_frame + housekeeping
};

t_cache_run cache_opens(const std::vector<std::string>& names) {
  t_cache_run run;
  tav_globalmediacache cache(false);
  std::vector<tav_cached_pic*> pictures;
  const auto start = clock_type::now();
  for (const std::string& path : names) {
    std::string name = path;
    tav_media_handle* handle = cache.get_media(name);
    if (handle != nullptr) pictures.push_back(static_cast<tav_cached_pic*>(handle->get()));
  }
  run.request_us = micros_since(start) / static_cast<double>(names.size());
  for (tav_cached_pic* picture : pictures) picture->wait_loaded();
  run.open_us = micros_since(start) / static_cast<double>(names.size());
  if (pictures.size() != names.size()) std::fprintf(stderr, "only %zu pictures opened\n", pictures.size());

  frame_clock += 1000;  // housekeeping is due
  const auto frame = clock_type::now();
  tav_globalmediacache::end_frame();
  tav_globalmediacache::housekeeping();
  run.frame_us = micros_since(frame) / static_cast<double>(names.size());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int edge = argc > 1 ? std::max(8, std::atoi(argv[1])) : 512;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  gl_host_hooks hooks = gl_get_host_hooks();
  hooks.frame_clock_ms = [] { return frame_clock.load(); };
  gl_set_host_hooks(hooks);
  tav_heap_hold heap;
  tav_singleton_hold<tav_config> config;
  config->set_bool("/media/imagesequences/", "open", false);
  tav_register_still_media_kinds();

  char folder_template[] = "/tmp/tav_bench_media_XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  const std::vector<std::string> names = make_pictures(folder, edge);
  // As many threads as the picture loaders use.
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);

  double best_plain = 1e30, best_parallel = 1e30;
  t_cache_run best{1e30, 1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    best_plain = std::min(best_plain, plain_loads(names, 1));
    best_parallel = std::min(best_parallel, plain_loads(names, cores));
    const t_cache_run run = cache_opens(names);
    best.open_us = std::min(best.open_us, run.open_us);
    best.request_us = std::min(best.request_us, run.request_us);
    best.frame_us = std::min(best.frame_us, run.frame_us);
  }
  std::filesystem::remove_all(folder);

  std::printf("%d still pictures of %d x %d, best of %d rounds, %u loader threads\n", count, edge, edge,
              rounds, cores);
  std::printf("plain FreeImage_Load + 32 bits, one thread:   %9.1f us per picture\n", best_plain);
  std::printf("plain FreeImage_Load + 32 bits, %2u threads:   %9.1f us per picture\n", cores, best_parallel);
  std::printf("media cache get_media calls alone:           %9.1f us per media\n", best.request_us);
  std::printf("media cache open until decoded (loaders):    %9.1f us per media\n", best.open_us);
  std::printf("one frame: end_frame + housekeeping:         %9.3f us per media\n", best.frame_us);
  const double own = best.request_us + best.frame_us;
  std::printf("cache's own work / plain load (one thread):  %9.4f (%.2f %% added; target < 5 %%)\n",
              own / best_plain, own / best_plain * 100.0);
  std::printf("open until decoded / plain loads, %u threads: %9.3f\n", cores, best.open_us / best_parallel);
  return 0;
}
