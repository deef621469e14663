#pragma once
// What the GL benchmarks share: an offscreen GLX context and interleaved
// timing of our frame against its baseline, so a busy machine slows both
// alike.
#include <GL/glew.h>
#include <GL/glx.h>

#include <chrono>
#include <functional>

namespace tav_bench {

using clock_type = std::chrono::steady_clock;

inline double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A 16x16 pbuffer made current with GLEW initialised; false without an X
// server or a fitting framebuffer configuration.
inline bool make_pbuffer_context() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int attributes[] = {GLX_DRAWABLE_TYPE,
                            GLX_PBUFFER_BIT,
                            GLX_RENDER_TYPE,
                            GLX_RGBA_BIT,
                            GLX_RED_SIZE,
                            8,
                            GLX_GREEN_SIZE,
                            8,
                            GLX_BLUE_SIZE,
                            8,
                            GLX_ALPHA_SIZE,
                            8,
                            None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (configs == nullptr || count == 0) return false;
  const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
  GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbuffer_attributes);
  GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  if (!context || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) return false;
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}

struct t_frame_times {
  double ours_ms = 0.0;    // mean per frame
  double theirs_ms = 0.0;  // mean per frame
  double ratio() const { return ours_ms / theirs_ms; }
};

// Our frame and the baseline's in turn, each finished on the GPU before
// its clock stops.
inline t_frame_times interleave_frames(int frames, const std::function<void()>& ours,
                                       const std::function<void()>& theirs) {
  t_frame_times times;
  for (int i = 0; i < frames; ++i) {
    auto start = clock_type::now();
    ours();
    glFinish();
    times.ours_ms += ms_since(start);
    start = clock_type::now();
    theirs();
    glFinish();
    times.theirs_ms += ms_since(start);
  }
  times.ours_ms /= frames;
  times.theirs_ms /= frames;
  return times;
}

}  // namespace tav_bench
