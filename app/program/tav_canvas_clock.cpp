#include <app/program/tav_canvas_clock.h>

#include <app/program/tav_frame_pacer.h>

void tav_canvas_clock::update(double source_ms) {
  int held = hold_.load();
  while (held > 0) {
    if (hold_.compare_exchange_weak(held, held - 1)) return;
  }
  clock_ms_.store(static_cast<int>(source_ms));
}

void tav_canvas_clock::set(int ms) {
  clock_ms_.store(ms);
  hold_.store(hold_frames);
}

void tav_canvas_clock::advance(int ms) {
  clock_ms_.fetch_add(ms);
  hold_.store(hold_frames);
}

int tav_canvas_clock::fixed_step(int previous_ms, int framerate) {
  return static_cast<int>(tav_frame_pacer::period_ms(framerate) + previous_ms);
}
