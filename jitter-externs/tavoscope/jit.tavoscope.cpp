// The Jitter object of jit.tavoscope: copies each 8-bit four-plane matrix at
// its inlet into one of four shared slots that the main program reads.
//
// The shared layout is in platform/tav_jitterbridge_layout.h; the reader
// relies on every number there.
//
// While a matrix is handled its slot reads 555 x 666, and keeps that size
// when the matrix is refused; only then come the real size, the pixels, the
// post of the data semaphore and the post of the control semaphore.
#include <jitter-externs/tavoscope/jit.tavoscope.h>
#include <platform/tav_ipcmemory.h>
#include <platform/tav_jitterbridge_layout.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace tav_jitterbridge;

constexpr size_t slot_name_bytes = sizeof(t_jitterbridge_slot::name);
constexpr size_t slot_width_offset = offsetof(t_jitterbridge_slot, width);
constexpr size_t slot_height_offset = offsetof(t_jitterbridge_slot, height);

struct t_jit_tavoscope {
  t_object ob;
  long index;
  IPCMemory* control;           // never released
  unsigned char* slot;          // the current slot record, recomputed per matrix
  unsigned char* held_control;  // control base while its semaphore is held, else null
};

void* jit_tavoscope_class = nullptr;

// Segments stay open for the rest of the process, as the reader expects of
// a running external; they are owned here so that they stay reachable.
IPCMemory* keep(IPCMemory* segment) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<IPCMemory>> segments;
  std::lock_guard<std::mutex> lock(mutex);
  segments.emplace_back(segment);
  return segment;
}

// The 32-bit handle field of a slot record cannot hold a pointer of this
// process, so each slot's data segment is found here instead, filled by the
// last object that rewrote the records. Touched only while the control
// semaphore is held.
IPCMemory* data_segment_table[slot_count] = {};

// The slot's data segment; opened here when the records were written by
// another process, since its name follows from the slot alone.
IPCMemory* data_segment(long slot) {
  if (!data_segment_table[slot]) {
    char name[slot_name_bytes];
    data_segment_name(name, sizeof name, slot);
    data_segment_table[slot] = keep(new IPCMemory(name, data_bytes, -1));
  }
  return data_segment_table[slot];
}

void write_size(unsigned char* slot, int32_t width, int32_t height) {
  std::memcpy(slot + slot_width_offset, &width, sizeof width);
  std::memcpy(slot + slot_height_offset, &height, sizeof height);
}

void post_segment_failure(const char* message) { jit_object_error(nullptr, "jit.tavoscope: %s", message); }

t_jit_err check_matrix(const t_jit_matrix_info& info, const void* data) {
  if (!data) return JIT_ERR_INVALID_INPUT;
  if (info.type != gensym("char")) return JIT_ERR_MISMATCH_TYPE;
  if (info.planecount != 4) return JIT_ERR_MISMATCH_PLANE;
  if (info.dimcount != 2) return JIT_ERR_MISMATCH_DIM;
  // An empty or negative side would make the copy size meaningless.
  for (long d = 0; d < 2; ++d)
    if (info.dim[d] < 1 || info.dim[d] > largest_side) return JIT_ERR_OUT_OF_BOUNDS;
  return JIT_ERR_NONE;
}

// Rows of a matrix may be padded; the slot's rows never are.
void copy_cells(unsigned char* target, const t_jit_matrix_info& info, const unsigned char* data) {
  const size_t row_bytes = static_cast<size_t>(info.dim[0] * cell_bytes);
  const long rows = info.dim[1];
  const long stride = info.dimstride[1];
  if (stride <= static_cast<long>(row_bytes)) {
    std::memcpy(target, data, row_bytes * static_cast<size_t>(rows));
    return;
  }
  for (long row = 0; row < rows; ++row)
    std::memcpy(target + row_bytes * static_cast<size_t>(row), data + stride * row, row_bytes);
}

void copy_to_slot(long slot, const t_jit_matrix_info& info, const unsigned char* data) {
  IPCMemory* segment = data_segment(slot);
  if (segment->try_take() && segment->mapping()) copy_cells(segment->mapping(), info, data);
  // Posted also when the take failed: a reader that try-takes before
  // reading finds the semaphore available after every accepted matrix.
  segment->post();
}

t_jit_err handle_matrix(t_jit_tavoscope* x, long slot, void* matrix) {
  void* lock_state = jit_object_method(matrix, gensym("lock"), reinterpret_cast<void*>(1), nullptr);
  t_jit_matrix_info info{};
  void* data = nullptr;
  jit_object_method(matrix, gensym("getinfo"), &info, nullptr);
  jit_object_method(matrix, gensym("getdata"), &data, nullptr);
  const t_jit_err result = check_matrix(info, data);
  if (result == JIT_ERR_NONE) {
    write_size(x->slot, static_cast<int32_t>(info.dim[0]), static_cast<int32_t>(info.dim[1]));
    copy_to_slot(slot, info, static_cast<const unsigned char*>(data));
  }
  jit_object_method(matrix, gensym("lock"), lock_state, nullptr);
  return result;
}

// Writes the four slot records afresh: names, handle 0, size 0 x 0, each
// slot with a data segment of this object's own.
void reset_slots(unsigned char* control) {
  std::memset(control, 0, static_cast<size_t>(control_bytes));
  unsigned char table[slot_table_bytes] = {};
  for (long slot = 0; slot < slot_count; ++slot) {
    unsigned char* record = table + slot_offset(slot);
    char* name = reinterpret_cast<char*>(record);
    data_segment_name(name, slot_name_bytes, slot);
    data_segment_table[slot] = keep(new IPCMemory(name, data_bytes, -1));
  }
  std::memcpy(control, table, sizeof table);
}

t_jit_tavoscope* jit_tavoscope_new() {
  auto* x = static_cast<t_jit_tavoscope*>(jit_object_alloc(jit_tavoscope_class));
  if (!x) return nullptr;
  x->index = 0;
  x->control = keep(new IPCMemory(control_name, control_bytes, -1));
  // Without the semaphore the records stay as the last writer left them.
  // The take is not posted back: it balances the post of the opening.
  if (!x->control->try_take() || !x->control->mapping()) return x;
  reset_slots(x->control->mapping());
  return x;
}

void jit_tavoscope_free(t_jit_tavoscope* x) {
  // The segments stay open and the slot keeps its last picture.
  (void)x;
}

t_jit_err jit_tavoscope_matrix_sink(t_jit_tavoscope* x, void* inputs, void* outputs) {
  (void)outputs;
  void* matrix = inputs ? jit_object_method(inputs, gensym("getindex"), nullptr, nullptr) : nullptr;
  const bool taken = x->control->try_take();
  x->held_control = taken && x->control->mapping() ? x->control->mapping() : nullptr;
  if (!x->held_control) {
    x->control->post();
    return JIT_ERR_GENERIC;
  }
  // The attribute filter keeps index in 0..3; the slot offset must never
  // leave the mapping, whatever wrote the field.
  const long slot = x->index < 0 ? 0 : (x->index >= slot_count ? slot_count - 1 : x->index);
  x->slot = x->held_control + slot_offset(slot);
  write_size(x->slot, marker_width, marker_height);
  const t_jit_err result = matrix ? handle_matrix(x, slot, matrix) : JIT_ERR_INVALID_PTR;
  x->held_control = nullptr;
  x->control->post();
  return result;
}

}  // namespace

extern "C" t_jit_err jit_tavoscope_init(void) {
  IPCMemory::set_failure_handler(&post_segment_failure);
  void* c = jit_class_new("jit_tavoscope", reinterpret_cast<method>(&jit_tavoscope_new),
                          reinterpret_cast<method>(&jit_tavoscope_free),
                          static_cast<long>(sizeof(t_jit_tavoscope)), A_CANT, 0);
  void* mop = jit_mop_new(1, 1);
  jit_mop_single_type(mop, gensym("char"));
  jit_mop_single_planecount(mop, 4);
  jit_class_addadornment(c, static_cast<t_object*>(mop));
  jit_class_addmethod(c, reinterpret_cast<method>(&jit_tavoscope_matrix_sink), "matrix_calc", A_CANT, 0);
  void* attr = jit_attr_offset_new("index", gensym("long"), JIT_ATTR_GET_DEFER_LOW | JIT_ATTR_SET_USURP_LOW,
                                   nullptr, nullptr, calcoffset(t_jit_tavoscope, index));
  jit_attr_addfilterset_clip(attr, 0.0, 3.0, 1, 1);
  jit_class_addattr(c, static_cast<t_object*>(attr));
  jit_class_register(c);
  jit_tavoscope_class = c;
  return JIT_ERR_NONE;
}
