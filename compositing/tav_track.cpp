// The track's slots, chain and controls.
#include <app/tav_glstate.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The slider of a layer by the chain's slider kind (its link index).
tav_slider_ext* slider_of_kind(tav_layer& layer, int kind) {
  switch (kind) {
    case tav_layer::link_opacity: return layer.opacity_slider.get_or_null();
    case tav_layer::link_translation_x: return layer.translation_x_slider.get_or_null();
    case tav_layer::link_translation_y: return layer.translation_y_slider.get_or_null();
    case tav_layer::link_scale: return layer.scale.get_or_null();
    case tav_layer::link_scale_ratio: return layer.scale_xy.get_or_null();
    case tav_layer::link_rotation: return layer.rotation.get_or_null();
    default: return nullptr;
  }
}

// The propagator receives plain widgets; a pair that is not a track and a layer is ignored.
void propagate_from_slider(tav_widget& track, tav_layerslider& slider, tav_widget* layer) {
  auto* owner = dynamic_cast<tav_track*>(&track);
  auto* source = dynamic_cast<tav_layer*>(layer);
  if (owner && source) owner->propagate_chained_slider(slider, tav_wptr<tav_layer>(source));
}

}  // namespace

tav_track::tav_track() : slots_(slots) {
  set_chained_slider_propagator(propagate_from_slider);
  const tav_wptr<tav_widget> self(this);
  set_caption("track: click to activate, drag to fade");
  bbox = t_rectf{0.0f, 0.0f, 1.0f, 1.0f};

  if (tav_trackmanager::instance)
    for (const std::string& name : tav_trackmanager::instance->wipe_mode_names) wipe_mode_names.Add(name);
  auto* wipe = new tav_choice2;
  wipe_mode = tav_wptr<tav_choice2>(wipe);
  wipe->set_caption("Mode");
  // Without names the control still exists but is neither linked nor added as a child; the
  // destructor queues it for deletion all the same.
  if (!wipe_mode_names.IsEmpty()) {
    wipe->set_elements(&wipe_mode_names);
    wipe->build_rows(std::max(static_cast<int>(wipe_mode_names.GetCount()), 4));
    wipe->set_link(self, link_mode);
    add_child("Mode", wipe);
  }

  auto* fader_slider = new tav_slider;
  fader = tav_wptr<tav_slider>(fader_slider);
  fader->set_caption("Fader");
  fader->set_bbox(0.0f, 0.0f, 0.05f * bbox.width(), 0.9f * bbox.height());
  // The qualified call goes straight to the base class and skips any override in the slider.
  fader->tav_widget::set_value(1.0f);
  fader->set_link(self, link_fader);
  add_child("Fader", fader_slider);

  auto* toggle = new tav_choice;
  crossfade = tav_wptr<tav_choice>(toggle);
  toggle->set_caption("Crossfade");
  toggle->set_link(self, link_crossfade);
  add_child("Crossfade", toggle);
  set_value(1.0f);
}

tav_track::~tav_track() {
  // Layers leave with their track, before its controls.
  for (tav_wptr<tav_layer>& slot : slots_) {
    // The slots are emptied directly because remove_layer would also call mark_dirty, which can
    // hand the manager a pointer to a track that is being destroyed.
    if (slot) removed_.push_back(slot);
    slot.reset();
  }
  purge_removed_layers(true);
  chain_.clear();
  tav_globalmediacache::release_texture(output_texture_);
  // Without the registry there is no deletion queue to hand the controls to.
  if (!tav_widgetregistry::exists()) return;
  for (tav_widget* child :
       {static_cast<tav_widget*>(crossfade.get_or_null()), static_cast<tav_widget*>(wipe_mode.get_or_null()),
        static_cast<tav_widget*>(fader.get_or_null())}) {
    if (child) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(child));
  }
}

void tav_track::mark_dirty() {
  if (tav_trackmanager::instance) {
    tav_trackmanager::instance->mark_track_dirty(tav_wptr<tav_track>(this));
  } else {
    recompile = true;
  }
}

// ---- Slots ----------------------------------------------------------------------

tav_wptr<tav_layer> tav_track::layer_at(unsigned slot) const {
  if (slot >= slots) return tav_wptr<tav_layer>();
  return slots_[slot];
}

int tav_track::used_slots() const {
  int n = 0;
  for (const auto& slot : slots_) n += slot ? 1 : 0;
  return n;
}

tav_wptr<tav_layer> tav_track::new_layer() { return tav_wptr<tav_layer>(new tav_layer); }

// Slot -33 asks for the first free slot and returns an empty pointer if there is none; other
// negative numbers mean slot 0, and numbers past the end throw. With slots 0 and 1 taken and 2
// free, -33 chooses 2, while -1 replaces the layer in 0.
tav_wptr<tav_layer> tav_track::place_clip(tav_wptr<tav_widget> clip, int slot) {
  int chosen = slot;
  if (slot == -33) {
    chosen = -1;
    for (unsigned i = 0; i < slots; ++i) {
      if (!slots_[i]) {
        chosen = static_cast<int>(i);
        break;
      }
    }
    if (chosen < 0) return tav_wptr<tav_layer>();
  } else if (slot < 0) {
    chosen = 0;
  } else if (slot >= static_cast<int>(slots)) {
    throw std::out_of_range("layer slot out of range");
  }
  // The old layer is deleted at once and does not wait in removed_.
  if (slots_[chosen]) delete_layer(slots_[chosen]);
  slots_[chosen] = new_layer();
  tav_layer& layer = *slots_[chosen];
  layer.set_track(tav_wptr<tav_track>(this));
  layer.set_clip(clip);
  layer.position_in_stack = chosen;
  mark_dirty();
  // Selecting brings the clip to the front, so the layer must have its clip by now.
  select_layer(chosen);
  return slots_[chosen];
}

// Takes the layer out of its slot but keeps it alive in removed_ until purge_removed_layers
// deletes it. A layer found in no slot is parked there as well. The slot is already empty when
// select_layer runs, so no layer stays selected.
bool tav_track::remove_layer(tav_wptr<tav_layer> layer) {
  if (!layer) return false;
  removed_.push_back(layer);
  int found = -33;
  for (unsigned i = 0; i < slots; ++i) {
    if (slots_[i] == layer) {
      slots_[i].reset();
      found = static_cast<int>(i);
      break;
    }
  }
  select_layer(found);
  mark_dirty();
  return true;
}

void tav_track::clear() {
  for (unsigned i = 0; i < slots; ++i)
    if (slots_[i]) remove_layer(slots_[i]);
  selected_ = -33;
  mark_dirty();
}

// Deletes the last parked layer, or with all set goes on until the list is empty, which is how the
// loop ends. An entry whose layer is already gone is just dropped.
void tav_track::purge_removed_layers(bool all) {
  do {
    if (removed_.empty()) return;
    tav_wptr<tav_layer> doomed = removed_.back();
    removed_.pop_back();
    if (tav_layer* layer = doomed.get_or_null()) {
      doomed.reset();
      delete layer;
    }
  } while (all);
}

bool tav_track::delete_layer_at(int slot) {
  if (slot < 0 || slot >= static_cast<int>(slots)) return false;
  tav_wptr<tav_layer> doomed = slots_[slot];
  // Cleared before the delete, so the track no longer lists the layer while its destructor runs.
  // An empty slot within range also ends in true.
  slots_[slot].reset();
  if (selected_ == slot) selected_ = -33;
  if (tav_layer* layer = doomed.get_or_null()) {
    doomed.reset();
    delete layer;
  }
  mark_dirty();
  return true;
}

bool tav_track::delete_layer(tav_wptr<tav_layer> layer) {
  if (!layer) return false;
  for (unsigned i = 0; i < slots; ++i)
    if (slots_[i] == layer) return delete_layer_at(static_cast<int>(i));
  return false;
}

// The selection stays with the slot number: if slot 1 is selected, swapping 1 and 3 makes the
// layer from 3 the selected one. Renumbering keeps position_in_stack equal to the slot index.
void tav_track::swap_slots(int a, int b) {
  if (a == b) return;
  if (a < 0 || b < 0 || a >= static_cast<int>(slots) || b >= static_cast<int>(slots)) return;
  tav_wptr<tav_layer> held = slots_[a];
  slots_[a] = slots_[b];
  slots_[b] = held;
  renumber_layers();
  mark_dirty();
}

void tav_track::renumber_layers() {
  for (unsigned i = 0; i < slots; ++i)
    if (slots_[i]) slots_[i]->position_in_stack = static_cast<int>(i);
}

// An empty or out-of-range slot clears the selection instead of keeping the old one.
void tav_track::select_layer(int slot) {
  if (slot < 0 || slot >= static_cast<int>(slots) || !slots_[slot]) {
    selected_ = -33;
    return;
  }
  selected_ = slot;
  slots_[slot]->bring_clip_to_front();
}

tav_wptr<tav_layer> tav_track::selected_layer() const {
  if (selected_ < 0 || selected_ >= static_cast<int>(slots)) return tav_wptr<tav_layer>();
  return slots_[selected_];
}

void tav_track::draw_selected_layer() {
  if (tav_wptr<tav_layer> layer = selected_layer()) layer->render();
}

// ---- Chain ----------------------------------------------------------------------

void tav_track::set_layer_chained(tav_wptr<tav_layer> layer, bool on) {
  if (!layer) return;
  if (on) {
    chain_.insert(layer);
  } else {
    chain_.erase(layer);
  }
}

// Copies the value to the slider of the same kind in the other chained layers. If the source is
// not in the chain, the others stay as they are.
void tav_track::propagate_chained_slider(tav_layerslider& slider, tav_wptr<tav_layer> source) {
  if (chain_.count(source) == 0) return;
  const float value = slider.tav_widget::get_value();
  // A copy: a slider's change may end a layer's membership.
  const std::set<tav_wptr<tav_layer>> members = chain_;
  for (const tav_wptr<tav_layer>& member : members) {
    // The source already has the value, and the copied set may hold pointers that have become
    // empty.
    if (member == source || !member) continue;
    // An unknown kind or a missing slider comes back as null, and that layer is skipped.
    if (tav_slider_ext* target = slider_of_kind(*member, slider.link_index)) target->set_value(value);
  }
}
