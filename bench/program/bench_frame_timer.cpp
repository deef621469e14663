// Runs the frame timer thread with the real pacing arithmetic on the host
// clock and measures when each frame falls due. The error of one frame
// period is |interval - 1000000 / fps| in microseconds, so the carried
// fraction (33/34 ms at 30 fps) counts as error too: at 60 fps it is at
// least 333 us by design.
//
// Each rate runs three ways: idle; while another thread saves the
// configuration in a loop, the tick reading its settings from the store's
// published atomics as the program does; and, for comparison, the same
// save loop with the tick asking the store (and so its lock) on every tick.
//   bench_program_frame_timer [seconds per case, default 3]
#include <app/program/tav_frame_pacer.h>
#include <app/program/tav_frame_timer.h>
#include <app/tav_config.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_host_clock.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class t_case { idle, saving_published, saving_locked };

const char* case_name(t_case c) {
  switch (c) {
    case t_case::idle: return "idle";
    case t_case::saving_published: return "saving, atomics";
    case t_case::saving_locked: return "saving, store lock";
  }
  return "";
}

void run(tav_config& config, int framerate, int seconds, t_case kind) {
  config.set_int("/performance/", "framerate", framerate);
  const std::atomic<int>& published = config.published_int("/performance/", "framerate", 25);
  tav_frame_pacer pacer;
  std::vector<int64_t> fired_us;
  fired_us.reserve(static_cast<size_t>(framerate) * seconds + 16);
  std::mutex mutex;
  std::atomic<bool> saving{kind != t_case::idle};
  long saves = 0;
  std::thread saver([&] {
    while (saving.load()) {
      config.save();
      ++saves;
    }
  });
  {
    tav_timer timer;
    timer.start([&] {
      const int rate = kind == t_case::saving_locked ? config.get_int("/performance/", "framerate", 25)
                                                     : published.load(std::memory_order_relaxed);
      if (!pacer.tick(rate).fire) return;
      const int64_t now = tav_host_clock::now_us();
      std::lock_guard<std::mutex> lock(mutex);
      fired_us.push_back(now);
    });
    tav_host_clock::sleep_until_us(tav_host_clock::now_us() + int64_t(seconds) * 1000000);
    timer.stop();
    if (!timer.priority_raised()) std::printf("(no real-time priority for the timer thread)\n");
  }
  saving.store(false);
  saver.join();

  const double ideal_us = 1e6 / framerate;
  std::vector<double> errors;
  for (size_t i = 1; i < fired_us.size(); ++i)
    errors.push_back(std::fabs(static_cast<double>(fired_us[i] - fired_us[i - 1]) - ideal_us));
  if (errors.empty()) {
    std::printf("%3d fps %-19s: no frames\n", framerate, case_name(kind));
    return;
  }
  double sum = 0;
  for (double e : errors) sum += e;
  std::sort(errors.begin(), errors.end());
  auto percentile = [&](double p) {
    return errors[std::min(errors.size() - 1, static_cast<size_t>(p * (errors.size() - 1) + 0.5))];
  };
  std::printf("%3d fps %-19s %4zu periods: error mean %7.1f us, p50 %7.1f us, p99 %7.1f us, max %8.1f us",
              framerate, case_name(kind), errors.size(), sum / errors.size(), percentile(0.5),
              percentile(0.99), errors.back());
  if (kind != t_case::idle) std::printf(", %ld saves", saves);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3;
  if (argc > 1 && (!tav_c_locale::read_int(argv[1], &seconds) || seconds < 1)) seconds = 3;
  char folder[] = "/tmp/tav_bench_timer_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  {
    tav_config config{std::string(folder)};
    // A configuration of a realistic size, so a save takes as long as in a show.
    for (int i = 0; i < 2000; ++i) config.set_string("/bench/filler/", "key" + std::to_string(i), "value");
    for (int rate : {25, 60})
      for (t_case kind : {t_case::idle, t_case::saving_published, t_case::saving_locked})
        run(config, rate, seconds, kind);
  }
  const std::string clean = std::string("rm -rf ") + folder;
  return std::system(clean.c_str()) == 0 ? 0 : 1;
}
