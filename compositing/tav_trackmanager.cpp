/*
 * Keeps the tracks in a vector, where a track's position is its index, and routes layer commands
 * to the entry at active_index. The functions that change this index keep it inside the vector,
 * while track() answers an outside position with an empty pointer that callers can test.
 * crossfade_pair refers to the same tracks without owning them, oldest member first. Per frame,
 * compose_tracks() does the picture work; render() draws the panel and changes no track state of
 * its own.
 */
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_modefiles.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

tav_trackmanager* tav_trackmanager::instance = nullptr;

namespace {
const char* const misc = "/windows/misc/";
}

tav_trackmanager::tav_trackmanager() {
  tav_singleton_hold<tav_config> config;
  configured_track_count = config->get_int(misc, "track_count", default_track_count);
  // Without a track nothing could be active: one track at the least.
  if (configured_track_count < 1) configured_track_count = 1;
  // The tables are filled before the instance pointer is published and before a track exists, so
  // code running in a track's constructor already finds them complete.
  read_mode_files();
  instance = this;
  for (int i = 1; i <= configured_track_count; ++i) {
    auto* made = new tav_track;
    // The vector holds heap-made weak pointers, so reordering swaps plain pointers. Neither vector
    // nor weak pointer frees the track; the destructor deletes both objects.
    tracks.push_back(new tav_wptr<tav_track>(made));
    char name[32];
    // Names count from 1, indices from 0: tracks[0] is "/tav/track/1".
    std::snprintf(name, sizeof name, "/tav/track/%d", i);
    made->set_name(name);
  }
  active_index = 0;
  if (tracks.size() >= 2 && config->get_bool(misc, "crossfadeonstart", true)) {
    // The second track joins first and so sits at the front of the pair. If a third track joins
    // later, this one is dropped and tracks[0] stays.
    set_crossfade_member(*tracks[1], true);
    set_crossfade_member(*tracks[0], true);
  }
  (*tracks[0])->set_value(1.0f);
}

tav_trackmanager::~tav_trackmanager() {
  // The pair holds raw pointers to the tracks deleted below, so it is emptied first.
  crossfade_pair.clear();
  for (tav_wptr<tav_track>* pointer : tracks) {
    // The track must be read out of its weak pointer before that pointer is deleted. A track that
    // is already gone gives null, and deleting null does nothing.
    tav_track* doomed = pointer->get_or_null();
    delete pointer;
    delete doomed;
  }
  tracks.clear();
  // A manager that is not the published one leaves the pointer alone.
  if (instance == this) instance = nullptr;
}

void tav_trackmanager::read_mode_files() {
  std::string bytes;
  if (read_mode_file(resource_path("layer-wipe-track/wipemodes.txt"), bytes)) {
    parse_wipe_modes(bytes, wipe_mode_names, wipe_library);
  } else {
    report_error("Wipe modes file corrupt, please re-install");
  }
  // Both files go through one buffer; it is emptied so that no wipe text can reach the layer-mode
  // parser.
  bytes.clear();
  if (read_mode_file(resource_path("layer-wipe-track/layermodes.txt"), bytes)) {
    parse_layer_modes(bytes, layer_mode_snippets, layer_mode_names);
  } else {
    report_error("Layer modes file corrupt, please re-install");
  }
}

tav_wptr<tav_track> tav_trackmanager::track(int i) const {
  if (i < 0 || i >= static_cast<int>(tracks.size())) return tav_wptr<tav_track>();
  return *tracks[i];
}

bool tav_trackmanager::is_active_track(const tav_wptr<tav_track>& t) const {
  // The test of t comes first because track() also returns an empty pointer for a bad index, and
  // two empty pointers must not count as a match.
  return t && t == track(active_index);
}

int tav_trackmanager::index_of_track(const tav_wptr<tav_track>& t) const {
  for (size_t i = 0; i < tracks.size(); ++i)
    if (*tracks[i] == t && t) return static_cast<int>(i);
  // 0 is also the index of the first track, so a caller that must tell "not found" apart has to
  // check the track beforehand.
  return 0;
}

void tav_trackmanager::activate_track(const tav_wptr<tav_track>& t) {
  // An empty or unknown track leaves the active index as it was.
  if (!t) return;
  for (size_t i = 0; i < tracks.size(); ++i)
    if (*tracks[i] == t) active_index = static_cast<int>(i);
}

void tav_trackmanager::set_active_track(int i) {
  const unsigned last = track_count() - 1;
  // The cast turns a negative index into a huge unsigned number, so it ends on the last track, as
  // does one too high: with two tracks both -1 and 5 give index 1.
  active_index = static_cast<int>(std::min(static_cast<unsigned>(i), last));
  activate_track(track(active_index));
}

void tav_trackmanager::set_value(float v) {
  const int count = static_cast<int>(tracks.size());
  double index = 0;
  // With two tracks, 2.0 gives index 1 and 0.75 gives 1.5, cut to 1. Exactly 1.0 counts as track
  // number 1, hence index 0, not as the full fraction.
  if (v >= 1.0f) {
    index = std::min(static_cast<int>(v), configured_track_count) - 1;
  } else {
    index = static_cast<double>(configured_track_count) * v;
  }
  // Converting a negative double to unsigned is undefined, so the lower bound is applied before
  // the cast.
  if (index < 0) index = 0;
  unsigned chosen = static_cast<unsigned>(index);
  // A fraction of the configured count never points past the tracks made.
  if (count > 0 && chosen >= static_cast<unsigned>(count)) chosen = static_cast<unsigned>(count - 1);
  active_index = static_cast<int>(chosen);
  activate_track(track(active_index));
  // The widget shows the middle of the track's share: index 1 of 2 gives 0.75. Fed back in, that
  // selects the same track, with half a share of room for rounding.
  tav_widget::set_value((static_cast<float>(active_index) + 0.5f) / static_cast<float>(std::max(count, 1)));
}

void tav_trackmanager::move_track(const tav_wptr<tav_track>& t, bool right) {
  const int count = static_cast<int>(tracks.size());
  int p = -1;
  for (int i = 0; i < count; ++i)
    if (t && *tracks[i] == t) p = i;
  if (p < 0) return;
  int q = right ? p + 1 : p - 1;
  // Stepping off either end exchanges the track with the one at the other end; the tracks between
  // stay put. With three tracks, moving index 2 right swaps it with index 0.
  if (q >= count) q = 0;
  if (q < 0) q = count - 1;
  std::swap(tracks[p], tracks[q]);
}

void tav_trackmanager::set_crossfade_member(const tav_wptr<tav_track>& t, bool on) {
  if (!t) return;
  tav_track* member = t.get();
  // A present member is taken out first in both cases. With on set it is appended again, which
  // makes it the newest and never lists it twice.
  auto found = std::find(crossfade_pair.begin(), crossfade_pair.end(), member);
  if (found != crossfade_pair.end()) {
    member->set_crossfade_toggle(false);
    crossfade_pair.erase(found);
  }
  if (on) {
    crossfade_pair.push_back(member);
    member->set_crossfade_toggle(true);
  }
  // The oldest member gives way: adding C to the pair (B, A) switches B's toggle off and leaves
  // (A, C).
  while (crossfade_pair.size() > 2) {
    crossfade_pair.front()->set_crossfade_toggle(false);
    crossfade_pair.pop_front();
  }
}

void tav_trackmanager::apply_crossfade(const tav_wptr<tav_track>& t, float x) {
  if (crossfade_pair.size() != 2) return;
  tav_track* partner =
      crossfade_pair.front() == t.get_or_null() ? crossfade_pair.back() : crossfade_pair.front();
  // Only the partner is moved here: x = 0.3 puts its fader at 0.7.
  partner->set_fader(1.0f - x);
}

void tav_trackmanager::mark_track_dirty(const tav_wptr<tav_track>& t) {
  if (!t) return;
  // The host hooks are optional, so each is tested before its call. During shutdown neither the
  // notice nor the recompile flag is given.
  if (compositing_host().shutting_down && compositing_host().shutting_down()) return;
  if (compositing_host().track_structure_changed) compositing_host().track_structure_changed();
  t->recompile = true;
}

tav_wptr<tav_layer> tav_trackmanager::place_clip(tav_wptr<tav_widget> clip, int track_index,
                                                 int layer_index) {
  tav_wptr<tav_track> target;
  // Any other index outside the vector leaves target empty, and nothing is placed.
  if (track_index == -33) {
    target = active_track();
  } else if (track_index >= 0 && track_index < static_cast<int>(tracks.size())) {
    target = track(track_index);
  }
  if (!target) return tav_wptr<tav_layer>();
  // A slot past the eight places nothing.
  if (layer_index >= layers_per_track) return tav_wptr<tav_layer>();
  // Activation comes before placement, so the target becomes the active track even when it returns
  // no layer.
  activate_track(target);
  return target->place_clip(clip, layer_index);
}

bool tav_trackmanager::delete_layer(const tav_wptr<tav_layer>& layer) {
  // The active track is tried first; the loop then searches the rest and stops at the first track
  // that deletes the layer.
  if (active_track()->delete_layer(layer)) return true;
  for (size_t i = 0; i < tracks.size(); ++i)
    if ((*tracks[i])->delete_layer(layer)) return true;
  return false;
}

bool tav_trackmanager::take_layer_off_track(const tav_wptr<tav_track>& t, const tav_wptr<tav_layer>& layer) {
  if (!t || !layer) return false;
  // A layer of another track would otherwise be queued here while its own
  // slot went on showing it until deletion.
  tav_wptr<tav_track> owner = layer->track();
  // t decides only for a layer that names no track of its own.
  return (owner ? owner : t)->remove_layer(layer);
}

bool tav_trackmanager::take_layer_off_active_track(const tav_wptr<tav_layer>& layer) {
  return take_layer_off_track(active_track(), layer);
}

// The forwarders here dereference the active track directly. They rely on the constructor making
// at least one track and on active_index staying in range.
bool tav_trackmanager::delete_active_track_layer(int slot) { return active_track()->delete_layer_at(slot); }

void tav_trackmanager::swap_active_track_layers(int a, int b) { active_track()->swap_slots(a, b); }

void tav_trackmanager::select_active_track_layer(int slot) { active_track()->select_layer(slot); }

int tav_trackmanager::selected_layer_index() const { return active_track()->selected_layer_index(); }

tav_wptr<tav_layer> tav_trackmanager::active_track_layer(int slot) const {
  // Negative slots, such as -33 for no selection, are caught before the cast would turn them into
  // large unsigned ones.
  if (slot < 0) return tav_wptr<tav_layer>();
  return active_track()->layer_at(static_cast<unsigned>(slot));
}

int tav_trackmanager::used_layer_slots() const { return active_track()->used_slots(); }

void tav_trackmanager::clear_active_track() { active_track()->clear(); }

void tav_trackmanager::bring_selected_clip_to_front() {
  if (tav_wptr<tav_layer> layer = active_track()->selected_layer()) layer->bring_clip_to_front();
}

void tav_trackmanager::compose_tracks() {
  // Two passes, so that the frames for the last track are fetched before the first track composes.
  for (tav_wptr<tav_track>* t : tracks)
    for (unsigned i = 0; i < tav_track::slots; ++i)
      if (tav_wptr<tav_layer> layer = (*t)->layer_at(i)) layer->bind_clip_frame();
  for (tav_wptr<tav_track>* t : tracks) (*t)->composite();
}

void tav_trackmanager::render() {
  static const float panel[4] = {0.15f, 0.15f, 0.15f, 1.0f};
  gl_color(panel);
  tav_widget::render();
  // The lift in z keeps the tracks in front of the panel background; it lies outside the pushed
  // matrix and is taken back by hand at the end.
  gl_translate(0.0, 0.0, 0.01);
  gl_push_matrix();
  gl_translate(bbox.x1, bbox.y1, 0.0);
  const float count = static_cast<float>(std::max<size_t>(tracks.size(), 1));
  // One unit becomes one track's share of the width: a box 10 wide with four tracks gives 2.5
  // each.
  gl_scale((bbox.x2 - bbox.x1) / count, bbox.y2 - bbox.y1, 1.0);
  for (tav_wptr<tav_track>* t : tracks) {
    (*t)->render();
    // The shifts add up from track to track until the matrix is popped.
    gl_translate((*t)->width(), 0.0, 0.0);
  }
  gl_pop_matrix();
  gl_translate(0.0, 0.0, -0.01);
}
