#pragma once
// A track: eight layer slots composed every frame, bottom slot first, into
// one picture of render size by a single generated GLSL program.
//
// The program text comes from the present slots and each layer's blend
// mode (a statement of the track manager's layer-mode table). It is only
// regenerated while the recompile flag is set (a layer placed, removed,
// swapped, or its mode changed); identical texts reuse the cached program.
//
// The track holds its layers through tracking pointers only; the widget
// registry owns them. The composed texture is the track's own pooled
// texture of render size, good until the next composite.
// Main thread only.
#include <compositing/tav_glslproxy.h>
#include <media/tav_previewable.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>
#include <wx/arrstr.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FramebufferObject;
class tav_layer;
class tav_slider;
class tav_choice2;
class tav_choice;
class tav_layerslider;
class tav_patch;
class TiXmlElement;

class tav_track : public tav_widget, public tav_previewable, public tav_glslproxy {
public:
  static constexpr int track_type_id = 11;
  static constexpr unsigned slots = 8;
  static constexpr int map_facet_type_id = 19;
  enum : int { link_mode = 2, link_crossfade = 3, link_fader = 4 };

  tav_track();
  ~tav_track() override;

  int type_id() override { return track_type_id; }
  void render() override;
  void command(t_widget_command command) override;
  void handle_event(const t_widget_mouse_event& event) override;
  // The track's own value: its fader; a crossfade member moves its partner.
  void set_value(float v) override;
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  // The "Track" settings element (fader value, wipe mode, crossfade).
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  void render_preview() override;
  // The crossfade partner's move: fader and value, no crossfade step.
  void follow_partner(float v);
  void set_crossfade_quietly(bool on) { set_crossfade_toggle(on); }
  void select_wipe_by_name(const std::string& name);
  void on_activate() {}

  // ---- Content in patches ----
  void save_layers(TiXmlElement* node);
  void store_into_patch(tav_wptr<tav_patch> patch);
  void draw_patch_thumbnail_tile(int tiles, int tile, tav_wptr<tav_patch> patch);
  void load_patch_track(tav_wptr<tav_patch> patch, TiXmlElement* element, int load_offset);
  void load_patch_track_keeping(tav_wptr<tav_patch> patch, TiXmlElement* element, int load_offset);
  void collect_values(const std::string& prefix, std::map<std::string, float>& values);

  // ---- Program and composite ----
  static std::string fragment_source(const std::vector<int>& slot_modes,
                                     const std::vector<std::string>& snippets);
  static std::string vertex_source();
  // The mode index of each slot, -1 for an empty slot.
  std::vector<int> slot_modes();
  void compile();
  void composite();
  GLuint output_texture() const { return output_texture_; }

  // ---- Slots ----
  unsigned slot_count() const { return slots; }
  tav_wptr<tav_layer> layer_at(unsigned slot) const;
  tav_wptr<tav_layer> place_clip(tav_wptr<tav_widget> clip, int slot);
  tav_wptr<tav_layer> new_layer();
  bool remove_layer(tav_wptr<tav_layer> layer);
  void clear();
  void purge_removed_layers(bool all);
  size_t removed_layer_count() const { return removed_.size(); }
  bool delete_layer_at(int slot);
  bool delete_layer(tav_wptr<tav_layer> layer);
  void swap_slots(int a, int b);
  void renumber_layers();
  void select_layer(int slot);
  int selected_layer_index() const { return selected_; }
  tav_wptr<tav_layer> selected_layer() const;
  void draw_selected_layer();
  int used_slots() const;

  // ---- Chain ----
  void set_layer_chained(tav_wptr<tav_layer> layer, bool on);
  bool is_chained(const tav_wptr<tav_layer>& layer) const { return chain_.count(layer) > 0; }
  void propagate_chained_slider(tav_layerslider& slider, tav_wptr<tav_layer> source);

  // ---- Controls the track manager drives ----
  void set_crossfade_toggle(bool on);
  void set_fader(float v);
  void set_wipe_mode(const std::string& name);
  float fader_value();

  bool recompile = true;
  tav_wptr<tav_slider> fader;
  tav_wptr<tav_choice2> wipe_mode;
  wxArrayString wipe_mode_names;
  tav_wptr<tav_choice> crossfade;

private:
  void mark_dirty();
  void load_patch_track_plain(tav_wptr<tav_patch> patch, TiXmlElement* element, int load_offset);

  int selected_ = -33;
  std::vector<tav_wptr<tav_layer>> slots_;
  std::set<tav_wptr<tav_layer>> chain_;
  std::vector<tav_wptr<tav_layer>> removed_;
  std::unique_ptr<FramebufferObject> framebuffer_;  // made at the first composite
  GLuint output_texture_ = 0;
  int output_w_ = 0, output_h_ = 0;
};
