/*
 * Keeps the process-wide hooks that higher subsystems install and media code reads back. The
 * atomics protect the pointers only, not the lifetime of the objects behind them.
 */
#include <media/tav_media_hooks.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<tav_compression_listener*> listener{nullptr};
std::atomic<tav_osc_reply_sink*> reply_sink{nullptr};
std::atomic<void (*)()> beep_function{nullptr};
}  // namespace

void set_compression_listener(tav_compression_listener* l) { listener = l; }
tav_compression_listener* compression_listener() { return listener; }

void set_osc_reply_sink(tav_osc_reply_sink* sink) { reply_sink = sink; }
tav_osc_reply_sink* osc_reply_sink() { return reply_sink; }

void set_media_beep(void (*beep)()) { beep_function = beep; }
void media_hooks_beep() {
  // Loaded once, so the pointer tested is the one called even if another thread swaps it
  // meanwhile.
  if (void (*beep)() = beep_function.load()) {
    beep();
    return;
  }
  std::fputc('\a', stderr);
}

namespace {
void (*frame_suspension)(bool) = nullptr;
}

void set_frame_suspension_hook(void (*suspend)(bool on)) { frame_suspension = suspend; }

void media_hooks_suspend_frames(bool on) {
  if (frame_suspension != nullptr) frame_suspension(on);
}
