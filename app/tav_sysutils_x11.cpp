#include <app/tav_sysutils_x11.h>

#include <GL/glxew.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <mutex>

namespace {

std::mutex saver_lock;
Display* saver_display = nullptr;

// GLX 1.2 and later entry points (the current display among them) come
// through GLEW's own table, which glewInit does not fill in every build.
// Needs a current context; main thread only, like all GL work.
bool glx_entry_points_ready() {
  if (glXGetCurrentContext() == nullptr) return false;
  static bool ready = false;
  if (!ready) ready = glxewInit() == GLEW_OK;
  return ready && __glewXGetCurrentDisplay != nullptr;
}

}  // namespace

bool x11_set_swap_interval(int interval) {
  if (!glx_entry_points_ready()) return false;
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (display == nullptr || drawable == 0) return false;
  // MESA first where both exist: its getter then tells what was set.
  if (GLXEW_MESA_swap_control && glXSwapIntervalMESA != nullptr &&
      glXSwapIntervalMESA(static_cast<unsigned>(interval)) == 0)
    return true;
  if (GLXEW_EXT_swap_control && glXSwapIntervalEXT != nullptr) {
    glXSwapIntervalEXT(display, drawable, interval);
    return true;
  }
  return false;
}

int x11_swap_interval() {
  if (!glx_entry_points_ready()) return -1;
  // Only the MESA getter: asking the drawable (GLX_SWAP_INTERVAL_EXT) crashes
  // inside some Mesa builds on servers without direct rendering.
  if (GLXEW_MESA_swap_control && glXGetSwapIntervalMESA != nullptr) return glXGetSwapIntervalMESA();
  return -1;
}

bool x11_hold_screensaver(bool hold) {
  std::lock_guard<std::mutex> guard(saver_lock);
  if (!hold) {
    if (saver_display != nullptr) {
      XScreenSaverSuspend(saver_display, False);
      XCloseDisplay(saver_display);
      saver_display = nullptr;
    }
    return true;
  }
  if (saver_display != nullptr) return true;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event_base = 0;
  int error_base = 0;
  if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) {
    XCloseDisplay(display);
    return false;
  }
  XScreenSaverSuspend(display, True);
  XResetScreenSaver(display);
  XFlush(display);
  saver_display = display;
  return true;
}

bool x11_screensaver_held() {
  std::lock_guard<std::mutex> guard(saver_lock);
  return saver_display != nullptr;
}
