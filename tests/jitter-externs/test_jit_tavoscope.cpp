// The jit.tavoscope external loaded into a host, as Max would, with every
// slot read back through the shared-memory class the main program uses.
#include <platform/maxjitter/tav_maxjitter_host.h>
#include <platform/tav_ipcmemory.h>
#include <platform/tav_jitterbridge_layout.h>
#include <tests/support/tav_bridge_namespace.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The name and sizes are written out here and not taken from tav_jitterbridge, which only
// read_slot_as_reader() uses. The tests thus check the external against fixed values as well as
// against the shared header.
const char* const control_name = "tavoscope-jitter-bridge";
constexpr int32_t control_bytes = 4096;
// Room for 1024 x 1024 cells of 4 bytes. The largest accepted matrix, 1023 x 1023, needs 4186116
// of them.
constexpr int32_t data_bytes = 4194304;

// The slot number follows directly: slot 2 is "tavoscope-jitter-bridge2".
std::string data_name(int slot) { return control_name + std::to_string(slot); }

void load_external() {
  // The static makes the load happen once per process; later calls only check the stored result
  // again.
  static const long loaded = maxjit_host_load(TAV_JIT_TAVOSCOPE_MODULE, "jit.tavoscope");
  ASSERT_EQ(loaded, 0) << maxjit_host_last_error();
}

// Boxes are released with freeobject(), so the end of a scope, or a reset, deletes the external's
// object the way a host would.
struct box_deleter {
  void operator()(t_object* box) const { freeobject(box); }
};
using box_ptr = std::unique_ptr<t_object, box_deleter>;

box_ptr make_box(std::vector<t_atom> args = {}) {
  return box_ptr(maxjit_host_newobject("jit.tavoscope", static_cast<long>(args.size()), args.data()));
}

// Builds the arguments of "jit.tavoscope @index n", the attribute's name followed by its value.
std::vector<t_atom> index_args(long index) {
  std::vector<t_atom> args(2);
  atom_setsym(&args[0], gensym("@index"));
  atom_setlong(&args[1], index);
  return args;
}

// A matrix as Jitter would hand it over, with its own pixel buffer.
struct test_matrix {
  test_matrix(const char* type, long planes, std::vector<long> dims) {
    // The info has to be filled in first, because fill() takes its byte count from it and builds
    // the matrix from it.
    maxjit_host_matrix_info(&info, type, planes, static_cast<long>(dims.size()), dims.data());
    // Empty and negative shapes still come with a buffer, so that only
    // their shape is wrong.
    fill(static_cast<size_t>(info.size > 0 ? info.size : 16));
  }
  // Rows of `stride` bytes, each starting with width x 4 bytes of cells.
  test_matrix(long width, long height, long stride) {
    const long dims[2] = {width, height};
    maxjit_host_matrix_info(&info, "char", 4, 2, dims);
    // Replaces the tight row stride with the padded one. For 10 x 4 cells and a stride of 64, a
    // row has 40 bytes of cells and 24 of padding, and the buffer holds 256 bytes.
    info.dimstride[1] = stride;
    info.size = stride * height;
    fill(static_cast<size_t>(info.size));
  }
  // The body runs before the members are destroyed, so the matrix is gone before the pixels it was
  // built on.
  ~test_matrix() { jit_object_free(matrix); }
  // Every matrix gets a pattern of its own, so a copy that should not
  // have happened shows.
  void fill(size_t bytes) {
    static unsigned seed = 0;
    // The counter gives each matrix another offset. The i / 4093 term shifts the pattern slowly
    // along the buffer; i * 7 alone would repeat every 256 bytes and hide rows copied from the
    // wrong place.
    const unsigned own = ++seed * 31;
    pixels.resize(bytes);
    for (size_t i = 0; i < bytes; ++i)
      pixels[i] = static_cast<unsigned char>((i * 7 + i / 4093 + own) & 0xff);
    matrix = maxjit_host_matrix_new(&info, pixels.data());
  }
  // Swaps the matrix for one of the same shape without data. The old one is freed first, as its
  // pointer is overwritten.
  void drop_data() {
    jit_object_free(matrix);
    matrix = maxjit_host_matrix_new(&info, nullptr);
  }

  t_jit_matrix_info info{};
  std::vector<unsigned char> pixels;
  void* matrix = nullptr;
};

// Sends "matrix_calc" to the box's Jitter object with the matrix as input 0
// (or an empty input list for none).
t_jit_err send(t_object* box, void* matrix) {
  // The box is only the wrapper; matrix_calc belongs to the Jitter object inside it.
  void* jitob = max_jit_obex_jitob_get(box);
  void* inputs = maxjit_host_list_new(matrix ? 1 : 0, matrix ? &matrix : nullptr);
  void* outputs = maxjit_host_list_new(0, nullptr);
  void* result = jit_object_method(jitob, gensym("matrix_calc"), inputs, outputs);
  jit_object_free(inputs);
  jit_object_free(outputs);
  // The method returns its error code as a pointer-sized value. Going through intptr_t gives the
  // number back before it is narrowed.
  return static_cast<t_jit_err>(reinterpret_cast<intptr_t>(result));
}

// Copies the bytes instead of reading through an int pointer, because the mapping is a plain byte
// buffer.
int32_t read_int(const unsigned char* at) {
  int32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The segment starts with a 4-byte integer, followed by records of 268 bytes: the name in the
// first 256, then the handle at 256, the width at 260 and the height at 264. Slot 2 starts at 4 +
// 536 = 540, so its width is at 800.
const unsigned char* slot_record(const IPCMemory& control, int slot) {
  return control.mapping() + 4 + 268 * slot;
}

// Keeps width and height together so that one EXPECT_EQ compares both, and the stream operator
// below prints them as "64 x 48" when it fails.
struct slot_size {
  int32_t width;
  int32_t height;
  bool operator==(const slot_size& o) const { return width == o.width && height == o.height; }
};

std::ostream& operator<<(std::ostream& out, const slot_size& s) {
  return out << s.width << " x " << s.height;
}

// What the main program's Jitter bridge media does on opening slot `index`
// and reading its first frame, run in a process of its own. Returns 0, or
// the number of the step that went wrong (see reader_step).
int read_slot_as_reader(long index, const std::vector<unsigned char>& expected) {
  IPCMemory control(tav_jitterbridge::control_name, tav_jitterbridge::control_bytes);
  // Opening creates a file that is missing, so only existed() tells whether the external was there
  // first.
  if (!control.existed()) return 1;
  // The take balances the post made by this opening, and no post follows. The control count thus
  // ends where it was before the reader came.
  if (!control.try_take() || !control.mapping()) return 2;
  t_jitterbridge_slot slot;
  std::memcpy(&slot, control.mapping() + tav_jitterbridge::slot_offset(index), sizeof slot);
  // The factors are widened before multiplying, so that a large slot does not overflow 32 bits. A
  // negative size turns into a huge number here, but the next line refuses it by its sign.
  const size_t bytes = static_cast<size_t>(slot.width) * static_cast<size_t>(slot.height) * 4;
  if (slot.width <= 0 || slot.height <= 0 || bytes != expected.size()) return 3;
  char name[sizeof slot.name];
  tav_jitterbridge::data_segment_name(name, sizeof name, index);
  IPCMemory data(name, static_cast<int32_t>(bytes));
  if (!data.existed() || !data.mapping()) return 4;
  // Unlike the control semaphore, this one is taken and posted again, so the post made by the
  // opening remains and the count ends one higher.
  if (!data.try_take()) return 5;
  const bool same = std::memcmp(data.mapping(), expected.data(), bytes) == 0;
  data.post();
  return same ? 0 : 6;
}

// Turns the exit status of the reader process into words. The order of the texts must match the
// return values of read_slot_as_reader(); a status outside 0 to 6 gets the last text.
const char* reader_step(int code) {
  static const char* const steps[] = {
      "none",         "control file missing",  "control not taken or not mapped",
      "slot size",    "data segment unusable", "data semaphore not taken",
      "pixels differ"};
  return code >= 0 && code <= 6 ? steps[code] : "reader crashed or exited oddly";
}

class JitTavoscope : public ::testing::Test {
protected:
  void SetUp() override {
    load_external();
    // Errors are collected by the host across tests, so the counts and last messages checked below
    // have to start from nothing.
    maxjit_host_clear_errors();
  }

  // The control segment as the main program's reader opens it (which
  // raises its semaphore once, as every opening does).
  IPCMemory& control() {
    // Opened on first use and then kept. An opening raises the semaphore and creates a missing
    // file, so tests that count the semaphore or plant something at the path must do so before
    // they call control() or size_of().
    if (!control_) control_ = std::make_unique<IPCMemory>(control_name, control_bytes, -1);
    return *control_;
  }
  slot_size size_of(int slot) {
    const unsigned char* record = slot_record(control(), slot);
    return {read_int(record + 260), read_int(record + 264)};
  }
  // Each call is an opening of its own and raises the slot's data semaphore by one.
  std::unique_ptr<IPCMemory> open_data(int slot, int32_t bytes = data_bytes) {
    return std::make_unique<IPCMemory>(data_name(slot).c_str(), bytes, -1);
  }

  tav_test::bridge_namespace ns;
  // Declared after `ns`, so the control segment is closed before the namespace is torn down.
  std::unique_ptr<IPCMemory> control_;
};

}  // namespace

TEST_F(JitTavoscope, LoadsWithOnlyItsEntryPointExported) {
  EXPECT_NE(jit_class_findbyname(gensym("jit_tavoscope")), nullptr);
  // The module is already loaded by SetUp(); loading it again must succeed too.
  EXPECT_EQ(maxjit_host_load(TAV_JIT_TAVOSCOPE_MODULE, "jit.tavoscope"), 0);

  // RTLD_NOLOAD returns a handle only if the module is already in the process, so the symbols
  // looked up are those of the copy the host loaded. The handle counts as one more reference,
  // which dlclose() gives back.
  void* handle = dlopen(TAV_JIT_TAVOSCOPE_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dlsym(handle, "main"), nullptr);
  EXPECT_EQ(dlsym(handle, "jit_tavoscope_init"), nullptr);
  // This is the mangled name of IPCMemory::Create(const char*, int, int), code built into the
  // module that must not be visible to the host or to other externals.
  EXPECT_EQ(dlsym(handle, "_ZN9IPCMemory6CreateEPKcii"), nullptr);
  dlclose(handle);

  box_ptr box = make_box();
  ASSERT_TRUE(box);
  char text[64];
  maxjit_host_assist(box.get(), 1, 0, text, sizeof text);
  EXPECT_STREQ(text, "(matrix) in1");
}

TEST_F(JitTavoscope, MatrixLandsInTheSlotOfItsIndex) {
  box_ptr box = make_box(index_args(2));
  ASSERT_TRUE(box);
  // The index given to the box has to arrive at the Jitter object inside it.
  EXPECT_EQ(jit_attr_getlong(max_jit_obex_jitob_get(box.get()), gensym("index")), 2);
  test_matrix m("char", 4, {64, 48});

  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);

  EXPECT_EQ(read_int(control().mapping()), 0);
  EXPECT_EQ(read_int(control().mapping() + 4 + 268 * 2 + 260), 64);
  EXPECT_EQ(read_int(control().mapping() + 4 + 268 * 2 + 264), 48);
  for (int slot = 0; slot < 4; ++slot) {
    const unsigned char* record = slot_record(control(), slot);
    // All four records carry their segment name, though only slot 2 received a matrix. A reader
    // can thus look up any slot.
    EXPECT_STREQ(reinterpret_cast<const char*>(record), data_name(slot).c_str());
    EXPECT_EQ(read_int(record + 256), 0) << "handle of slot " << slot;
    if (slot != 2) {
      EXPECT_EQ(size_of(slot), (slot_size{0, 0})) << "slot " << slot;
    }
  }
  // A reader maps only what the slot's size needs.
  auto data = open_data(2, 64 * 48 * 4);
  ASSERT_NE(data->mapping(), nullptr);
  EXPECT_TRUE(data->try_take());
  EXPECT_EQ(std::memcmp(data->mapping(), m.pixels.data(), 64 * 48 * 4), 0);
  data->post();
  // The external locks the matrix while it reads it and must put the old lock state back.
  EXPECT_EQ(maxjit_host_matrix_lockstate(m.matrix), 0);
  EXPECT_EQ(maxjit_host_error_count(), 0);
}

TEST_F(JitTavoscope, RefusedMatricesLeaveTheMarkerSizeAndCopyNothing) {
  struct refusal {
    const char* what;
    const char* type;
    long planes;
    std::vector<long> dims;
    bool null_data;
    bool no_matrix;
    t_jit_err expected;
  };
  // Each row is wrong in one respect and names the error that belongs to it. 1024 is the first
  // size refused in either direction; LargestMatrixFillsItsWholeSize covers 1023.
  const refusal cases[] = {
      {"three planes", "char", 3, {16, 16}, false, false, JIT_ERR_MISMATCH_PLANE},
      {"float cells", "float32", 4, {16, 16}, false, false, JIT_ERR_MISMATCH_TYPE},
      {"one dimension", "char", 4, {256}, false, false, JIT_ERR_MISMATCH_DIM},
      {"three dimensions", "char", 4, {4, 4, 4}, false, false, JIT_ERR_MISMATCH_DIM},
      {"1024 columns", "char", 4, {1024, 2}, false, false, JIT_ERR_OUT_OF_BOUNDS},
      {"1024 rows", "char", 4, {2, 1024}, false, false, JIT_ERR_OUT_OF_BOUNDS},
      {"no columns", "char", 4, {0, 8}, false, false, JIT_ERR_OUT_OF_BOUNDS},
      {"negative rows", "char", 4, {8, -3}, false, false, JIT_ERR_OUT_OF_BOUNDS},
      {"null data", "char", 4, {16, 16}, true, false, JIT_ERR_INVALID_INPUT},
      {"no matrix", "char", 4, {16, 16}, false, true, JIT_ERR_INVALID_PTR},
  };
  box_ptr box = make_box(index_args(1));
  ASSERT_TRUE(box);
  // A good picture first, so that there is a size of 8 x 8 to be replaced and there are pixels
  // that must survive.
  test_matrix first("char", 4, {8, 8});
  ASSERT_EQ(send(box.get(), first.matrix), JIT_ERR_NONE);
  auto data = open_data(1);
  // 4096 bytes cover the 256 of the first picture and also the 1024 that a wrongly copied 16 x 16
  // matrix would write.
  const std::vector<unsigned char> before(data->mapping(), data->mapping() + 4096);

  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    test_matrix m(c.type, c.planes, c.dims);
    if (c.null_data) m.drop_data();
    EXPECT_EQ(send(box.get(), c.no_matrix ? nullptr : m.matrix), c.expected);
    // A refused matrix leaves 555 x 666 in the slot, so the old size no longer vouches for the
    // pixels still lying in the data segment.
    EXPECT_EQ(size_of(1), (slot_size{555, 666}));
    // The refused matrices have patterns of their own, so even a partial copy would differ from
    // `before`.
    EXPECT_EQ(std::memcmp(data->mapping(), before.data(), before.size()), 0);
    EXPECT_EQ(maxjit_host_matrix_lockstate(m.matrix), 0);
  }
}

TEST_F(JitTavoscope, LargestMatrixFillsItsWholeSize) {
  box_ptr box = make_box();
  ASSERT_TRUE(box);
  test_matrix m("char", 4, {1023, 1023});
  ASSERT_EQ(m.pixels.size(), 4186116u);

  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);

  EXPECT_EQ(size_of(0), (slot_size{1023, 1023}));
  auto data = open_data(0);
  ASSERT_NE(data->mapping(), nullptr);
  EXPECT_EQ(std::memcmp(data->mapping(), m.pixels.data(), m.pixels.size()), 0);
  // The first byte after the picture is still zero, so the copy stopped at 1023 x 1023 x 4.
  EXPECT_EQ(data->mapping()[4186116], 0);
}

TEST_F(JitTavoscope, PaddedRowsArriveContiguous) {
  box_ptr box = make_box(index_args(3));
  ASSERT_TRUE(box);
  // Ten cells take 40 bytes of each 64-byte row. Readers compute the size from width and height
  // alone, so row 1 has to start at byte 40 of the segment, not at 64.
  test_matrix m(10, 4, 64);

  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);

  EXPECT_EQ(size_of(3), (slot_size{10, 4}));
  auto data = open_data(3);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(std::memcmp(data->mapping() + row * 40, m.pixels.data() + row * 64, 40), 0) << "row " << row;
  // The four packed rows end at byte 160. Copying the padding as well would have written 256
  // bytes.
  EXPECT_EQ(data->mapping()[160], 0);
}

TEST_F(JitTavoscope, IndexOutsideTheSlotsIsClipped) {
  box_ptr high = make_box(index_args(7));
  ASSERT_TRUE(high);
  void* jitob = max_jit_obex_jitob_get(high.get());
  // There are four slots, so 7 is brought down to 3, and further below -4 is brought up to 0.
  EXPECT_EQ(jit_attr_getlong(jitob, gensym("index")), 3);
  test_matrix m("char", 4, {5, 6});
  EXPECT_EQ(send(high.get(), m.matrix), JIT_ERR_NONE);
  EXPECT_EQ(size_of(3), (slot_size{5, 6}));

  // By message, as an attribute of the wrapped object.
  t_atom value;
  atom_setlong(&value, -4);
  EXPECT_EQ(maxjit_host_send(high.get(), "index", 1, &value), JIT_ERR_NONE);
  EXPECT_EQ(jit_attr_getlong(jitob, gensym("index")), 0);
  // A float atom is accepted as well and 1.0 becomes index 1.
  atom_setfloat(&value, 1.0f);
  EXPECT_EQ(maxjit_host_send(high.get(), "index", 1, &value), JIT_ERR_NONE);
  EXPECT_EQ(jit_attr_getlong(jitob, gensym("index")), 1);
}

TEST_F(JitTavoscope, AnotherObjectResetsEverySlot) {
  box_ptr first = make_box(index_args(0));
  box_ptr second = make_box(index_args(1));
  ASSERT_TRUE(first && second);
  test_matrix m("char", 4, {32, 16});
  ASSERT_EQ(send(first.get(), m.matrix), JIT_ERR_NONE);
  ASSERT_EQ(send(second.get(), m.matrix), JIT_ERR_NONE);
  // Makes sure that slot 1 holds a size before the third object is made; otherwise the zeros below
  // would prove nothing.
  ASSERT_EQ(size_of(1), (slot_size{32, 16}));

  // Creating an object sets up the whole control segment again, including the slots that other
  // objects have written.
  box_ptr third = make_box();
  ASSERT_TRUE(third);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(size_of(slot), (slot_size{0, 0})) << "slot " << slot;

  // The older objects keep writing their slots.
  EXPECT_EQ(send(first.get(), m.matrix), JIT_ERR_NONE);
  EXPECT_EQ(size_of(0), (slot_size{32, 16}));
}

TEST_F(JitTavoscope, SemaphoreCountsMoveAsTheReaderExpects) {
  box_ptr box = make_box(index_args(2));
  ASSERT_TRUE(box);
  // Created at 1 and posted by the opening; the control take at creation
  // balances its post.
  EXPECT_EQ(ns.semaphore_value(control_name), 1);
  // The data segments are opened at creation but not taken, so they keep both the initial 1 and
  // the post.
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(ns.semaphore_value(data_name(slot)), 2);

  test_matrix m("char", 4, {8, 8});
  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);
  // Sending takes and posts each semaphore once, so both counts come back to where they were. The
  // refused matrix below must leave them the same, or repeated errors would shift them.
  EXPECT_EQ(ns.semaphore_value(control_name), 1);
  EXPECT_EQ(ns.semaphore_value(data_name(2)), 2);

  test_matrix refused("char", 3, {8, 8});
  EXPECT_EQ(send(box.get(), refused.matrix), JIT_ERR_MISMATCH_PLANE);
  EXPECT_EQ(ns.semaphore_value(control_name), 1);
  EXPECT_EQ(ns.semaphore_value(data_name(2)), 2);

  // A reader holding the data semaphore: the size is written, the pixels
  // are not, and the failed take leaves the semaphore one higher.
  ASSERT_EQ(ns.drain_semaphore(data_name(2)), 2);
  auto data = open_data(2);       // raises it to 1 ...
  ASSERT_TRUE(data->try_take());  // ... and the reader holds it
  test_matrix other("char", 4, {4, 2});
  // The busy data segment is not reported as an error: the call succeeds and this picture is
  // simply left out.
  EXPECT_EQ(send(box.get(), other.matrix), JIT_ERR_NONE);
  EXPECT_EQ(size_of(2), (slot_size{4, 2}));
  // The new picture would have written 4 x 2 x 4 = 32 bytes; they still belong to the 8 x 8 one.
  EXPECT_EQ(std::memcmp(data->mapping(), m.pixels.data(), 4 * 2 * 4), 0);
  EXPECT_EQ(ns.semaphore_value(data_name(2)), 1);
}

TEST_F(JitTavoscope, HeldControlSemaphoreGivesGenericErrorAndWritesNothing) {
  box_ptr box = make_box(index_args(1));
  ASSERT_TRUE(box);
  test_matrix m("char", 4, {8, 8});
  // With the count at 0 the external cannot take the control semaphore and has to give up before
  // it touches the slot.
  const int held = ns.drain_semaphore(control_name);
  ASSERT_EQ(held, 1);

  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_GENERIC);

  EXPECT_EQ(ns.semaphore_value(control_name), 1);  // the failed take, posted anyway
  ns.post_semaphore(control_name, held);
  // Still the size that creating the object left there, not even the marker of a refused matrix.
  EXPECT_EQ(size_of(1), (slot_size{0, 0}));
}

TEST_F(JitTavoscope, FailedAllocationPostsItsMessageAndMakesNoBox) {
  // Only the next allocation fails, which is the one for the object made on the following line.
  maxjit_host_fail_allocations(1);
  box_ptr box = make_box();
  EXPECT_FALSE(box);
  EXPECT_STREQ(maxjit_host_last_error(), "jit.tavoscope: could not allocate object");
}

TEST_F(JitTavoscope, PlantedLinkAtTheControlPathIsRefusedAndReported) {
  const std::string target = ns.file("elsewhere");
  tav_test::write_file(target, "not yours");
  // The link has to be in place before the box is made, because the object opens its segments on
  // creation.
  ASSERT_EQ(symlink(target.c_str(), ns.file(control_name).c_str()), 0);

  box_ptr box = make_box();
  // A refused segment does not stop the object from being made. It is reported once, and sending
  // fails later.
  ASSERT_TRUE(box);
  EXPECT_NE(
      std::string(maxjit_host_last_error()).find("jit.tavoscope: shared segment " + ns.file(control_name)),
      std::string::npos)
      << maxjit_host_last_error();
  test_matrix m("char", 4, {8, 8});
  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_GENERIC);
  EXPECT_EQ(tav_test::read_file(target), "not yours");
}

TEST_F(JitTavoscope, ShortStaleDataFileIsGrownBeforeUse) {
  tav_test::write_file(ns.file(data_name(0)), std::string(100, 'x'));
  box_ptr box = make_box();
  ASSERT_TRUE(box);
  // Creating the box is enough to grow the file from 100 bytes to its full size; no matrix has
  // been sent yet.
  EXPECT_EQ(ns.file_size(data_name(0)), data_bytes);

  test_matrix m("char", 4, {1023, 1023});
  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);
  auto data = open_data(0);
  EXPECT_EQ(std::memcmp(data->mapping(), m.pixels.data(), m.pixels.size()), 0);
}

TEST_F(JitTavoscope, DeletedObjectLeavesSegmentsAndItsLastPicture) {
  test_matrix m("char", 4, {12, 9});
  {
    box_ptr box = make_box(index_args(1));
    ASSERT_TRUE(box);
    ASSERT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);
  }
  // The box was deleted at the end of the block above, yet the files must stay so that a reader
  // can go on showing the last picture.
  EXPECT_EQ(ns.file_size(control_name), control_bytes);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(ns.file_size(data_name(slot)), data_bytes);
  EXPECT_EQ(size_of(1), (slot_size{12, 9}));
  auto data = open_data(1);
  EXPECT_EQ(std::memcmp(data->mapping(), m.pixels.data(), m.pixels.size()), 0);
  EXPECT_EQ(ns.semaphore_value(data_name(1)), 3);  // 2 after the object, one more for this opening
}

TEST_F(JitTavoscope, SegmentWithoutSemaphoreIsReportedAndNeverUsed) {
  // Names the file system takes but that are too long for semaphores.
  const std::string prefix =
      ns.prefix() + std::string(253 - ns.prefix().size() - std::strlen(control_name), 'p');
  // The padding brings prefix and control name to 253 characters, and the data names to 254 with
  // their digit: files can be made, semaphores cannot. The variable must be set before the box is
  // made, since the segment names are built then.
  tav_test::scoped_env long_names("TAVOSCOPE_IPC_PREFIX", prefix);

  box_ptr box = make_box();
  ASSERT_TRUE(box);
  // The object exists, but without a semaphore it must not write, so sending ends in the generic
  // error.
  EXPECT_STREQ(maxjit_host_last_error(), "jit.tavoscope: no mSemaphoreID");
  test_matrix m("char", 4, {8, 8});
  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_GENERIC);
}

// The reader is another process: it finds the external's files, reads the
// slot record and maps only the bytes the slot's size needs.
TEST_F(JitTavoscope, ReaderInAnotherProcessSeesTheSlotAndItsPixels) {
  box_ptr box = make_box(index_args(1));
  ASSERT_TRUE(box);
  test_matrix m("char", 4, {40, 30});
  ASSERT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);
  // Both counts are pinned down before the fork, so that the changes checked afterwards can only
  // come from the reader.
  ASSERT_EQ(ns.semaphore_value(control_name), 1);
  ASSERT_EQ(ns.semaphore_value(data_name(1)), 2);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // _exit() leaves the child without running the destructors of this test, so the box and the
  // namespace are not torn down a second time under the parent.
  if (child == 0) _exit(read_slot_as_reader(1, m.pixels));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this is checked before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << reader_step(WEXITSTATUS(status));

  // The reader's opening of the control segment raised it and its take
  // balanced that; its data opening raised the data semaphore for good.
  EXPECT_EQ(ns.semaphore_value(control_name), 1);
  EXPECT_EQ(ns.semaphore_value(data_name(1)), 3);
  // The external goes on writing after the reader has been.
  EXPECT_EQ(send(box.get(), m.matrix), JIT_ERR_NONE);
  // The send needs the control semaphore, so it succeeds only because the reader left the count at
  // 1.
  EXPECT_EQ(size_of(1), (slot_size{40, 30}));
}
