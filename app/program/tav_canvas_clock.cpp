#include <app/program/tav_canvas_clock.h>

#include <app/program/tav_frame_pacer.h>

#include <cstdint>

void tav_canvas_clock::update(double source_ms) {
  int held = hold_.load();
  while (held > 0) {
    if (hold_.compare_exchange_weak(held, held - 1)) return;
  }
  clock_ms_.store(wrap_ms(source_ms));
}

void tav_canvas_clock::set(int ms) {
  clock_ms_.store(ms);
  hold_.store(hold_frames);
}

void tav_canvas_clock::advance(int ms) {
  clock_ms_.fetch_add(ms);
  hold_.store(hold_frames);
}

int tav_canvas_clock::wrap_ms(double source_ms) {
  // The source counts in 64 bits; the int frame clock wraps after 2^31 ms
  // (24.8 days of a running show) instead of overflowing, and its readers
  // compare differences, which stay right across the wrap.
  if (!(source_ms >= 0.0) || source_ms >= 9.0e18) return 0;
  return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(source_ms)));
}

int tav_canvas_clock::fixed_step(int previous_ms, int framerate) {
  return static_cast<int>(tav_frame_pacer::period_ms(framerate) + previous_ms);
}
