#pragma once
// A GL context on a small unmapped X window, for the media benchmarks that
// upload frames and need nothing of the compositing set-up.
#include <GL/glew.h>
#include <GL/glx.h>

#include <chrono>

namespace tav_bench {

// A 16x16 double-buffered window's context made current with GLEW
// initialised; false without an X server or a fitting visual.
inline bool make_window_gl_context() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (!visual) return false;
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  XSetWindowAttributes window_attributes{};
  window_attributes.colormap =
      XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
  Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 16, 16, 0, visual->depth,
                                InputOutput, visual->visual, CWColormap, &window_attributes);
  if (!context || !glXMakeCurrent(display, window, context)) return false;
  return glewInit() == GLEW_OK;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tav_bench
