#pragma once
// What the compositing engine needs of the subsystems above it (the OSC
// mirroring, the editor, the set) and of the program. The program installs
// the entries it has; an unset entry does nothing (or answers as noted).
#include <functional>

class tav_widget;

struct compositing_hooks {
  // The application is shutting down: tearing layers down schedules nothing.
  // Unset: false.
  std::function<bool()> shutting_down;
  // The track structure changed (the OSC state mirroring sends it).
  std::function<void()> track_structure_changed;
  // The editor draws the clip on top of its others.
  std::function<void(tav_widget& clip)> bring_clip_to_front;
  // The set stores a snapshot of that many tracks.
  std::function<void(int tracks)> store_snapshot;
  // The set stores a snapshot of the tracks the modifier keys choose (a
  // drop of the layer manager on a patch or on the set).
  std::function<void()> store_snapshot_by_keys;
  // The engine's frame counter (default screenshot names). Unset: 0.
  std::function<long()> frame_number;
};

compositing_hooks& compositing_host();

// The render size in pixels: the host's render-size hook, else the canvas.
void compositing_render_size(int& width, int& height);
