#pragma once
// The canvas clock: the time in milliseconds that the next frame uses. The
// frame timer refreshes it from the clock source (the audio manager's clock)
// right before it posts a frame; an external set (OSC time sync, MIDI time
// code) takes over for the next 250 posted frames, after which the source
// is followed again.
// Written from the timer thread, the main thread and the MIDI thread, so
// both values are atomic.
#include <atomic>

class tav_canvas_clock {
public:
  static constexpr int hold_frames = 250;

  // Before each posted frame: follow the source unless an external set holds
  // the clock, in which case one held frame is used up.
  void update(double source_ms);
  void set(int ms);
  void advance(int ms);

  int value_ms() const { return clock_ms_.load(); }
  int hold() const { return hold_.load(); }

  // A 64-bit millisecond reading as the int frame clock: modulo 2^32, so
  // that the clock wraps (after 24.8 days) instead of overflowing.
  static int wrap_ms(double source_ms);

  // The fixed-step frame clock used while recording in fixed frame times:
  // one period per frame, truncated to whole milliseconds (33 at 30 fps).
  static int fixed_step(int previous_ms, int framerate);

private:
  std::atomic<int> clock_ms_{0};
  std::atomic<int> hold_{0};
};
