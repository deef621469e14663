#pragma once
// The few calls that need Xlib and GLX directly. Kept apart so that no X11
// macro (None, Status, Bool) meets a toolkit header.

// Swap interval of the current GLX context and drawable, through the EXT or
// the MESA swap-control extension. False when there is no current context
// or neither extension (GLEW must have been initialised).
bool x11_set_swap_interval(int interval);
// -1 when it cannot be asked.
int x11_swap_interval();

// Holds the X server's screen saver (and display power saving) off while
// `hold` is true. The hold belongs to a connection of our own: the server
// lets go of it when the process ends, however it ends. False when there is
// no display or no screen-saver extension.
bool x11_hold_screensaver(bool hold);
bool x11_screensaver_held();
