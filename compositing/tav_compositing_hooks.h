#pragma once
// What the compositing engine needs of the subsystems above it (the OSC
// mirroring, the editor, the set) and of the program. The program installs
// the entries it has; an unset entry does nothing (or answers as noted).
#include <widgets/tav_wptr.h>

#include <functional>
#include <map>
#include <string>

class tav_widget;
class tav_patch;
class tav_media_handle;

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

  // ---- The editor's clips ----
  // A new editor clip for a media (null media: an empty clip that a "Clip"
  // element fills next). Unset: no clip.
  std::function<tav_wptr<tav_widget>(tav_media_handle* media)> new_clip_for_media;
  // A copy of editor clip n (from 1) as a new editor clip; empty when there
  // is no such clip. Unset: no clip.
  std::function<tav_wptr<tav_widget>(int n)> duplicate_editor_clip;
  // The clip leaves the editor. Unset: the clip is queued for deletion.
  std::function<void(tav_wptr<tav_widget> clip)> remove_clip;
  // The clip's own value snapshot under prefix. Unset: nothing.
  std::function<void(tav_widget& clip, const std::string& prefix, std::map<std::string, float>& values)>
      store_clip_values;
  // The clip's effect parameter widget p (from 0) of effect e (from 0), or
  // null past the last. Unset: none.
  std::function<tav_widget*(tav_widget& clip, int e, int p)> effect_param_widget;
  // What an effect pass reads of a clip owner (a preload clip is one too):
  // its play position in ms, as the clip tells its decoder, and the frame it
  // shows. False (both left alone) for any other owner. Unset: false.
  std::function<bool(tav_widget& owner, double& position_ms, double& current_frame)> clip_play_state;
  // The program version that wrote the document being loaded. Unset: the
  // current version (no conversion of old files).
  std::function<int()> loading_document_version;
  // The editor's width in units (a preload clip's embedded layer fits its
  // panel to it). Unset: 8.5, the editor's column of the canvas.
  std::function<float()> editor_width;
  // The application is in its start-up protocol. Unset: false.
  std::function<bool()> in_startup;

  // ---- The set, which holds the patches ----
  std::function<void(tav_patch& patch)> set_current_patch;
  std::function<void(tav_patch& patch)> remove_patch;
  std::function<void(tav_patch& patch, tav_patch& onto)> move_patch;
  std::function<void(tav_patch& patch)> select_patch;
  // A control map key maps its control to the widget. Unset: nothing.
  std::function<void(tav_widget& key, tav_wptr<tav_widget> receiver)> assign_receiver;
  // The clip remembers its play mode and stops (true), or gets it back
  // when it is in "stop" (false). Unset: nothing.
  std::function<void(tav_widget& clip, bool suspend)> suspend_clip;
  // A patch dropped on a playlist cell or a timeline's patch button.
  std::function<void(tav_widget& target, tav_patch& patch)> patch_dropped;
  // The motor faders: a value under a control address. Unset: nothing.
  std::function<void(const std::string& address, float value)> send_named;
  // Whether the motor faders are fed. Unset: false.
  std::function<bool()> send_to_motorfader;
};

compositing_hooks& compositing_host();

// The render size in pixels: the host's render-size hook, else the canvas.
void compositing_render_size(int& width, int& height);
