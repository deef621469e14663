// A writer process for the Jitter bridge: the jit.tavoscope external loaded
// into the Max/Jitter stand-in, as Max would, sending matrices into one
// slot. Tests and benchmarks of the main program's reader run it beside
// themselves; it inherits their segment folder and name prefix.
//
//   tav_jitter_writer <slot> <width> <height> numbered <count>
//       frames 1..count, every byte of frame n being n % 256; then exits
//   tav_jitter_writer <slot> <width> <height> colour <b0> <b1> <b2> <b3>
//       the same matrix of that cell every 20 ms until killed
//   tav_jitter_writer <slot> <width> <height> die-mid-frame <count>
//       frames 1..count, then takes the data segment as the external does,
//       writes half a frame of 0xEE and kills itself while holding it
//   tav_jitter_writer <slot> <width> <height> stream
//       new matrices as fast as they go until killed
//
// Prints "sent <n>" after the first frame and after the last, flushed.
#include <platform/maxjitter/tav_maxjitter_host.h>
#include <platform/tav_ipcmemory.h>
#include <platform/tav_jitterbridge_layout.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct writer {
  long slot, width, height;
  t_object* box = nullptr;
  t_jit_matrix_info info{};
  std::vector<unsigned char> pixels;
  void* matrix = nullptr;

  ~writer() {
    if (matrix) jit_object_free(matrix);
    if (box) freeobject(box);
  }

  bool start() {
    if (maxjit_host_load(TAV_JIT_TAVOSCOPE_MODULE, "jit.tavoscope") != 0) {
      std::fprintf(stderr, "writer: %s\n", maxjit_host_last_error());
      return false;
    }
    t_atom args[2];
    atom_setsym(&args[0], gensym("@index"));
    atom_setlong(&args[1], slot);
    box = maxjit_host_newobject("jit.tavoscope", 2, args);
    const long dims[2] = {width, height};
    maxjit_host_matrix_info(&info, "char", 4, 2, dims);
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    matrix = maxjit_host_matrix_new(&info, pixels.data());
    return box != nullptr && matrix != nullptr;
  }

  bool send() {
    void* jitob = max_jit_obex_jitob_get(box);
    void* inputs = maxjit_host_list_new(1, &matrix);
    void* outputs = maxjit_host_list_new(0, nullptr);
    void* result = jit_object_method(jitob, gensym("matrix_calc"), inputs, outputs);
    jit_object_free(inputs);
    jit_object_free(outputs);
    return reinterpret_cast<intptr_t>(result) == JIT_ERR_NONE;
  }

  void fill(unsigned char value) { std::memset(pixels.data(), value, pixels.size()); }
};

void say(const char* what, long n) {
  std::printf("%s %ld\n", what, n);
  std::fflush(stdout);
}

int numbered(writer& w, long count) {
  for (long n = 1; n <= count; ++n) {
    w.fill(static_cast<unsigned char>(n % 256));
    if (!w.send()) return 3;
    if (n == 1 || n == count) say("sent", n);
  }
  return 0;
}

// The external's own copy, cut off half-way: the semaphore stays taken and
// the segment holds half of a new frame when the process dies.
int die_mid_frame(writer& w) {
  char name[sizeof(t_jitterbridge_slot::name)];
  tav_jitterbridge::data_segment_name(name, sizeof name, w.slot);
  IPCMemory data(name, tav_jitterbridge::data_bytes);
  if (!data.mapping()) return 4;
  while (data.try_take()) {
  }
  std::memset(data.mapping(), 0xEE, w.pixels.size() / 2);
  say("dying", 0);
  std::raise(SIGKILL);
  return 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s slot width height numbered|colour|die-mid-frame|stream ...\n", argv[0]);
    return 2;
  }
  writer w;
  w.slot = std::atol(argv[1]);
  w.width = std::atol(argv[2]);
  w.height = std::atol(argv[3]);
  const std::string mode = argv[4];
  if (!w.start()) return 1;
  if (mode == "numbered" && argc > 5) return numbered(w, std::atol(argv[5]));
  if (mode == "die-mid-frame" && argc > 5) {
    const int result = numbered(w, std::atol(argv[5]));
    return result != 0 ? result : die_mid_frame(w);
  }
  if (mode == "colour" && argc > 8) {
    for (size_t i = 0; i < w.pixels.size(); ++i)
      w.pixels[i] = static_cast<unsigned char>(std::atoi(argv[5 + i % 4]));
    for (long n = 1;; ++n) {
      if (!w.send()) return 3;
      if (n == 1) say("sent", n);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (mode == "stream") {
    for (long n = 1;; ++n) {
      w.pixels[static_cast<size_t>(n) % w.pixels.size()] = static_cast<unsigned char>(n);
      if (!w.send()) return 3;
      if (n == 1) say("sent", n);
    }
  }
  std::fprintf(stderr, "writer: unknown mode %s\n", mode.c_str());
  return 2;
}
