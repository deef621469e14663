// Runs the frame timer thread with the real pacing arithmetic on the host
// clock and measures when each frame falls due. The error of one frame
// period is |interval - 1000000 / fps| in microseconds, so the carried
// fraction (33/34 ms at 30 fps) counts as error too: at 60 fps it is at
// least 333 us by design.
//   bench_program_frame_timer [seconds per rate, default 10]
#include <app/program/tav_frame_pacer.h>
#include <app/program/tav_frame_timer.h>
#include <platform/tav_host_clock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

void run(int framerate, int seconds) {
  tav_frame_pacer pacer;
  std::vector<int64_t> fired_us;
  fired_us.reserve(static_cast<size_t>(framerate) * seconds + 16);
  std::mutex mutex;
  {
    tav_timer timer;
    timer.start([&] {
      if (!pacer.tick(framerate).fire) return;
      const int64_t now = tav_host_clock::now_us();
      std::lock_guard<std::mutex> lock(mutex);
      fired_us.push_back(now);
    });
    tav_host_clock::sleep_until_us(tav_host_clock::now_us() + int64_t(seconds) * 1000000);
    timer.stop();
    if (!timer.priority_raised()) std::printf("(no real-time priority for the timer thread)\n");
  }
  const double ideal_us = 1e6 / framerate;
  std::vector<double> errors;
  for (size_t i = 1; i < fired_us.size(); ++i)
    errors.push_back(std::fabs(static_cast<double>(fired_us[i] - fired_us[i - 1]) - ideal_us));
  if (errors.empty()) {
    std::printf("%d fps: no frames\n", framerate);
    return;
  }
  double sum = 0;
  for (double e : errors) sum += e;
  std::sort(errors.begin(), errors.end());
  auto percentile = [&](double p) {
    return errors[std::min(errors.size() - 1, static_cast<size_t>(p * (errors.size() - 1) + 0.5))];
  };
  std::printf("%3d fps, %zu periods: error mean %.1f us, p50 %.1f us, p99 %.1f us, max %.1f us\n",
              framerate, errors.size(), sum / errors.size(), percentile(0.5), percentile(0.99),
              errors.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  run(25, seconds);
  run(60, seconds);
  return 0;
}
