/*
 * Writes progress lines to standard error behind one atomic switch that starts off; flushing after
 * each line keeps the last one visible if the program dies.
 */
#include <app/program/tav_protocol.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool> protocol_on{false};
}  // namespace

void set_protocol_enabled(bool enabled) { protocol_on.store(enabled); }
bool protocol_enabled() { return protocol_on.load(); }

void startup_protocol_line(const char* text) {
  if (!protocol_on.load()) return;
  std::fprintf(stderr, "Init protocol: %s\n", text);
  std::fflush(stderr);
}

void frame_loop_milestone(long frames_drawn) {
  // Testing for exactly 50 prints one line as long as the caller's count passes 50 once.
  if (frames_drawn != 50 || !protocol_on.load()) return;
  std::fprintf(stderr, "Frame loop: %ld frames drawn\n", frames_drawn);
  std::fflush(stderr);
}

void shutdown_protocol_line(const char* step) {
  if (!protocol_on.load()) return;
  std::fprintf(stderr, "Shutdown protocol: %s\n", step);
  std::fflush(stderr);
}
