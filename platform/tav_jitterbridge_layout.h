#pragma once
// Layout of the Jitter bridge's shared memory: the jit.tavoscope external
// writes it and the main program's Jitter bridge media read it, each through
// IPCMemory. Both sides take their numbers from here so that they cannot
// drift apart; every size and offset is fixed, since a running external and
// a running program of another build must still understand each other.
//
//   control segment "tavoscope-jitter-bridge", 4096 bytes:
//     0               int32, 0
//     4 + 268 * i     t_jitterbridge_slot i, i = 0..3
//     1076            zero
//   data segment i "tavoscope-jitter-bridge<i>", 4 MiB: width * height cells
//     of four 8-bit planes, rows contiguous from byte 0.
//
// Integers are 32-bit in the machine's native order.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct t_jitterbridge_slot {
  char name[256];   // the slot's data segment name, NUL-terminated, zero-filled
  uint32_t handle;  // the writer's own use; written 0, never read
  int32_t width;    // 0 before the first matrix, 555 x 666 while one is handled
  int32_t height;
};
static_assert(sizeof(t_jitterbridge_slot) == 268, "slot record is 268 bytes");
static_assert(offsetof(t_jitterbridge_slot, handle) == 256, "handle at 256");
static_assert(offsetof(t_jitterbridge_slot, width) == 260, "width at 260");
static_assert(offsetof(t_jitterbridge_slot, height) == 264, "height at 264");

namespace tav_jitterbridge {

constexpr char control_name[] = "tavoscope-jitter-bridge";
constexpr int32_t control_bytes = 4096;
constexpr long slot_count = 4;
constexpr size_t slot_table_offset = 4;
constexpr size_t slot_table_bytes = slot_table_offset + sizeof(t_jitterbridge_slot) * slot_count;
static_assert(slot_table_bytes == 1076, "slot table is 1076 bytes");

constexpr int32_t data_bytes = 4194304;
constexpr long largest_side = 1023;
constexpr long cell_bytes = 4;
static_assert(largest_side * largest_side * cell_bytes <= data_bytes, "largest matrix fits");

// The size a slot shows while its matrix is being handled, and after a
// refused one.
constexpr int32_t marker_width = 555;
constexpr int32_t marker_height = 666;

// Where slot record `slot` (0..3) starts in the control segment.
constexpr size_t slot_offset(long slot) {
  return slot_table_offset + sizeof(t_jitterbridge_slot) * static_cast<size_t>(slot);
}

// "tavoscope-jitter-bridge" followed by the slot number in decimal.
inline void data_segment_name(char* out, size_t size, long slot) {
  std::snprintf(out, size, "%s%ld", control_name, slot);
}

}  // namespace tav_jitterbridge
