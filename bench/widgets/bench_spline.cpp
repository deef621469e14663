// A soft-edge ramp's work per frame: 256 evaluations of a 16-pivot
// Catmull-Rom curve. The curve memoises per mapped time, so a ramp that asks
// for the same times every frame costs a lookup; the baseline is the plain
// Catmull-Rom evaluation of the same points at the same times (what every
// evaluation would cost without the memo). Also a curve asked at a new time
// every frame, which the bounded memo must not let grow.
#include <widgets/tav_splinecontrol.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

template <typename F>
double median_us(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

volatile double sink = 0;

}  // namespace

int main() {
  tav_widgetregistry::create();
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 16; ++i) points.emplace_back(i / 15.0, 0.5 + 0.4 * std::sin(i));
  auto* curve = new tav_splinecontrol(points);
  curve->resample();
  std::vector<float> raw;
  for (const auto& p : points)
    raw.insert(raw.end(), {static_cast<float>(p.first), static_cast<float>(p.second), 0.0f});

  const int runs = 101;
  const double memo_us = median_us(runs, [&] {
    for (int i = 0; i < 256; ++i) sink = sink + curve->evaluate(i / 255.0);
  });
  const double plain_us = median_us(runs, [&] {
    for (int i = 0; i < 256; ++i) {
      const t_catmullrom_curve c(raw.data(), 16, 3);
      sink = sink + c.evaluate(static_cast<float>(i / 255.0)).y;
    }
  });
  double t = 0.0;
  const double fresh_us = median_us(runs, [&] {
    for (int i = 0; i < 256; ++i) sink = sink + curve->evaluate(t += 1e-7);
  });
  std::printf("256 evaluations, 16 pivots\n");
  std::printf("memoised curve:        %8.1f us\n", memo_us);
  std::printf("plain Catmull-Rom:     %8.1f us (baseline)\n", plain_us);
  std::printf("ratio baseline/memo:   %8.2f\n", plain_us / memo_us);
  std::printf("new times every frame: %8.1f us, memo entries %zu (limit %zu)\n", fresh_us, curve->memo_size(),
              tav_splinecontrol::memo_limit);
  tav_widgetregistry::destroy();
  return 0;
}
