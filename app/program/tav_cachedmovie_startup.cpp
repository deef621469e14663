/*
 * Enters the frame-cache movie kind in the kind table and lets the media code toggle
 * frames_suspended through a hook.
 */
#include <app/program/tav_cachedmovie_startup.h>
#include <app/program/tav_engine.h>
#include <media/tav_cachedquicktime.h>
#include <media/tav_media_hooks.h>

namespace {
void suspend_frames(bool on) { frames_suspended = on; }
}  // namespace

void register_cached_movie_kind() {
  tav_register_cachedquicktime_kind();
  set_frame_suspension_hook(suspend_frames);
}
