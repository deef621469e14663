#pragma once
// The track manager: owns the tracks, knows the active one (the target of
// clip placement and layer commands), couples the faders of the crossfade
// pair, and holds the layer blend-mode and wipe tables read from the mode
// files "layer-wipe-track/layermodes.txt" and "layer-wipe-track/wipemodes.txt".
//
// One instance, made at engine start after the widget registry; its
// process-wide pointer is set before the first track is made (tracks read
// the wipe names through it). The value -33 means the active track, the
// first free slot, or no selection. Main thread only.
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

class tav_track;
class tav_layer;
class tav_patch;
class TiXmlElement;

class tav_trackmanager : public tav_widget {
public:
  static constexpr int trackmanager_type_id = 13;
  static constexpr int layers_per_track = 8;
  static constexpr int default_track_count = 2;
  static tav_trackmanager* instance;

  tav_trackmanager();
  ~tav_trackmanager() override;

  int type_id() override { return trackmanager_type_id; }
  void render() override;
  // v >= 1: a 1-based track number; below: a fraction of the track count.
  void set_value(float v) override;

  unsigned track_count() const { return static_cast<unsigned>(tracks.size()); }
  tav_wptr<tav_track> track(int i) const;
  int active_track_index() const { return active_index; }
  tav_wptr<tav_track> active_track() const { return track(active_index); }
  bool is_active_track(const tav_wptr<tav_track>& t) const;
  int index_of_track(const tav_wptr<tav_track>& t) const;
  void activate_track(const tav_wptr<tav_track>& t);
  void set_active_track(int i);
  void move_track(const tav_wptr<tav_track>& t, bool right);
  void set_crossfade_member(const tav_wptr<tav_track>& t, bool on);
  void apply_crossfade(const tav_wptr<tav_track>& t, float x);
  const std::deque<tav_track*>& crossfade_members() const { return crossfade_pair; }
  void mark_track_dirty(const tav_wptr<tav_track>& t);

  tav_wptr<tav_layer> place_clip(tav_wptr<tav_widget> clip, int track_index, int layer_index);
  bool delete_layer(const tav_wptr<tav_layer>& layer);
  // Removal goes through the layer's own track, whichever it is: its slot
  // empties and that track recompiles.
  bool take_layer_off_track(const tav_wptr<tav_track>& t, const tav_wptr<tav_layer>& layer);
  bool take_layer_off_active_track(const tav_wptr<tav_layer>& layer);
  bool delete_active_track_layer(int slot);
  void swap_active_track_layers(int a, int b);
  void select_active_track_layer(int slot);
  int selected_layer_index() const;
  tav_wptr<tav_layer> active_track_layer(int slot) const;
  int used_layer_slots() const;
  int free_layer_slots() const { return layers_per_track - used_layer_slots(); }
  void clear_active_track();
  void bring_selected_clip_to_front();

  // Once per frame: every layer fetches its source's frame, then every
  // track composes.
  void compose_tracks();

  // ---- Patches, mirroring and control addresses ----
  // The active track, then leftwards with wrap, n times; one preview tile
  // of width / n each. Returns n.
  int store_tracks_into_patch(tav_wptr<tav_patch> patch, int n);
  // From the target track leftwards with wrap, with the patch's wipe and
  // fade; "track cannot load patch" on a failure (earlier tracks keep what
  // they loaded).
  void load_patch(tav_wptr<tav_patch> patch, tav_wptr<tav_track> target);
  void save_active_track_layers(TiXmlElement* element);
  void load_active_track_xml(TiXmlElement* element);
  // "/tav/track/T/layer/L/..." of a widget inside a layer or its clip,
  // counted from 1; empty when the owner is in no track.
  std::string address_of_widget(tav_wptr<tav_widget> owner, tav_widget& widget);
  void collect_widget_values(const std::string& prefix, std::map<std::string, float>& values);

  // Reads both tables (a file that cannot be opened is reported and its
  // table stays empty).
  void read_mode_files();

  std::vector<tav_wptr<tav_track>*> tracks;
  std::vector<std::string> layer_mode_snippets;
  std::vector<std::string> layer_mode_names;
  std::vector<std::string> wipe_mode_names;
  std::string wipe_library;
  int active_index = 0;
  std::deque<tav_track*> crossfade_pair;
  int configured_track_count = default_track_count;
};
