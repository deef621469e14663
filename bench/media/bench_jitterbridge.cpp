// Frames per second from a writer process through the Jitter bridge into a
// texture at 1000 x 1000 RGBA, beside the limit of that path in the same
// run: the same bytes copied out of a plain shared mapping and uploaded
// with one glTexSubImage2D. The writer is the jit.tavoscope external in its
// host process, sending new matrices as fast as it can all along.
//
// Needs an X display for its GL context (run it under xvfb-run). Segments
// live in a private folder under a private prefix and are removed at the end.
#include <X11/Xlib.h>
#include <bench/support/tav_bench_glwindow.h>
#include <fcntl.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_mediaclassjitter.h>
#include <platform/tav_ipcmemory.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kSide = 1000;
constexpr size_t kBytes = size_t(kSide) * kSide * 4;
constexpr double kSeconds = 1.5;

// The writer process, until it is killed.
pid_t start_writer() {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], 1);
    close(out[0]);
    execl(TAV_JITTER_WRITER, TAV_JITTER_WRITER, "0", "1000", "1000", "stream", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char line[64] = {0};
  FILE* from = fdopen(out[0], "r");
  const bool started = from && std::fgets(line, sizeof line, from) && std::strncmp(line, "sent", 4) == 0;
  if (!started) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Frames per second of `frame` (which answers whether a new frame reached
// the texture), each frame finished on the GPU.
template <typename F>
double frames_per_second(F frame) {
  long frames = 0;
  const auto start = clock_type::now();
  double elapsed = 0.0;
  while (elapsed < kSeconds) {
    if (frame()) ++frames;
    glFinish();
    elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  }
  return frames / elapsed;
}

struct baseline {
  unsigned char* mapping = nullptr;
  std::vector<unsigned char> copy = std::vector<unsigned char>(kBytes);
  GLuint texture = 0;

  bool open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    void* base = mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return false;
    mapping = static_cast<unsigned char*>(base);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    return true;
  }
  bool frame() {
    std::memcpy(copy.data(), mapping, kBytes);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, copy.data());
    return true;
  }
  ~baseline() {
    if (mapping) munmap(mapping, kBytes);
  }
};

}  // namespace

int main() {
  char folder_template[] = "/tmp/tavbenchXXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) return 1;
  const std::string prefix = "tavbench" + std::to_string(getpid()) + "-";
  setenv("TAVOSCOPE_IPC_FOLDER", folder, 1);
  setenv("TAVOSCOPE_IPC_PREFIX", prefix.c_str(), 1);
  int result = 0;
  {
    if (!tav_bench::make_window_gl_context()) {
      std::fprintf(stderr, "no GL context (run under xvfb-run)\n");
      return 1;
    }
    tav_globalmediacache::init_texture_pool();
    const pid_t writer = start_writer();
    if (writer < 0) {
      std::fprintf(stderr, "the writer did not start\n");
      return 1;
    }
    {
      tav_mediaclassjitter bridge;
      baseline plain;
      if (!bridge.open_slot(0) ||
          !plain.open(std::string(folder) + "/" + prefix + "tavoscope-jitter-bridge0")) {
        std::fprintf(stderr, "bridge not opened: %s\n", bridge.error_text.c_str());
        result = 1;
      } else {
        double bridge_fps = 0.0, plain_fps = 0.0;
        // Alternating rounds, best of each, so neither side pays alone for
        // what else the machine does meanwhile.
        for (int round = 0; round < 2; ++round) {
          bridge_fps = std::max(bridge_fps, frames_per_second([&] {
                                  const long before = bridge.frames_copied();
                                  int texture = 0;
                                  bridge.get_frame_texture(texture, nullptr, 0);
                                  return bridge.frames_copied() > before;
                                }));
          plain_fps = std::max(plain_fps, frames_per_second([&] { return plain.frame(); }));
        }
        std::printf("jitter bridge 1000x1000 RGBA from a writer process: %.1f frames/s (%ld skipped)\n",
                    bridge_fps, bridge.frames_skipped());
        std::printf("baseline memcpy from the shared mapping + glTexSubImage2D: %.1f frames/s\n", plain_fps);
        std::printf("ratio bridge / baseline: %.2f (target >= 0.9)\n",
                    plain_fps > 0 ? bridge_fps / plain_fps : 0.0);
      }
      glDeleteTextures(1, &plain.texture);
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    tav_globalmediacache::delete_all_textures();
  }
  for (const char* name : {"tavoscope-jitter-bridge", "tavoscope-jitter-bridge0", "tavoscope-jitter-bridge1",
                           "tavoscope-jitter-bridge2", "tavoscope-jitter-bridge3"})
    sem_unlink(("/" + prefix + name).c_str());
  std::filesystem::remove_all(folder);
  return result;
}
