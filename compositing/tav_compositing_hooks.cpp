/*
 * Holds the one shared set of compositing hooks and works out the render size.
 */
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>

#include <algorithm>

compositing_hooks& compositing_host() {
  static compositing_hooks hooks;
  return hooks;
}

void compositing_render_size(int& width, int& height) {
  const gl_host_hooks& hooks = gl_get_host_hooks();
  if (hooks.query_render_size) {
    hooks.query_render_size(width, height);
  } else {
    width = gl_canvas_width();
    height = gl_canvas_height();
  }
  // At least 1 each way, so a 0x0 canvas gives 1x1.
  width = std::max(width, 1);
  height = std::max(height, 1);
}
