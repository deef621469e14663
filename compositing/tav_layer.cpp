/*
 * Builds a layer's child widgets and turns their positions into the values its track composes
 * with. The constructor makes the sliders, lists, fields and handles and links them back to the
 * layer; the accessors then map slider positions to opacity, scale, rotation and translation.
 * Changes made here in bulk (reset, state copy, undo) end in update_pivots, which places the two
 * handles and mirrors the layer into the preload that placed its clip. The clip, track and preload
 * are held as tracking pointers that may be empty, so the code using them tests first. The
 * destructor needs these links to detach and mirror, and clears them only afterwards.
 */
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/arrstr.h>

#include <algorithm>

namespace {

const char* const misc = "/windows/misc/";
// One preset per line. Each line is added unchanged to the scale list behind the four fixed names,
// so the first one here gets index 4.
const char* const default_layer_positions =
    "0,0,1024,768/XGA 1\n1024,0,1024,768/XGA 2\n2048,0,1024,768/XGA 3";

// Returns the text unchanged while the host has no translate hook set.
std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

struct t_shared_lists {
  wxArrayString repeat, scale, mode;
};

// Filled once, at the first call, and kept for the rest of the process. Callers hand out the
// address of these lists to widgets, so they must not move or be rebuilt per layer; later changes
// to the configured presets do not show up here.
t_shared_lists& shared_lists() {
  static t_shared_lists lists = [] {
    t_shared_lists l;
    for (const char* name : {"No rep", "X  rep", "Y  rep", "XY rep"}) l.repeat.Add(translated(name));
    for (const char* name : {"fill", "aspect", "1:1", "pixelwise"}) l.scale.Add(translated(name));
    tav_singleton_hold<tav_config> config;
    std::string presets = config->get_string(misc, "layer_default_layerpos", default_layer_positions);
    size_t start = 0;
    // Splits at newlines. For "a\nb" the first pass finds end 1 and takes "a", the second starts
    // at 2, finds no newline, takes "b" and stops. With a trailing newline start equals size(),
    // where substr still yields an empty string, and empty lines are skipped.
    while (start <= presets.size()) {
      const size_t end = presets.find('\n', start);
      const std::string line = presets.substr(start, end == std::string::npos ? end : end - start);
      if (!line.empty()) l.scale.Add(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // The mode names are copied only if a track manager exists at this first call; otherwise the
    // list stays empty, which reset_to_defaults allows for.
    if (tav_trackmanager::instance)
      for (const std::string& name : tav_trackmanager::instance->layer_mode_names) l.mode.Add(name);
    return l;
  }();
  return lists;
}

// The slider's effective value: loval + (hival - loval) * value.
float effective(const tav_wptr<tav_slider_ext>& slider) { return slider ? slider->get_value() : 0.0f; }

// The name serves twice: as the key under which the layer files the child and as its caption,
// which the constructor also copies into the slider texts. Renaming a child therefore changes
// both.
template <typename T>
tav_wptr<T> make_child(tav_layer* layer, const std::string& name, T* widget) {
  tav_wptr<T> pointer(widget);
  widget->set_caption(name);
  layer->add_child(name, widget);
  return pointer;
}

}  // namespace

const wxArrayString& tav_layer::repeat_names() { return shared_lists().repeat; }
const wxArrayString& tav_layer::scale_names() { return shared_lists().scale; }
const wxArrayString& tav_layer::mode_names() { return shared_lists().mode; }

// The order matters: children are created and linked first, because the two resets at the end
// dereference sliders, lists and fields without testing them.
tav_layer::tav_layer() {
  tav_singleton_hold<tav_config> config;
  bbox = t_rectf{0.0f, 0.0f, 4.0f, 3.0f};
  set_caption("layer - to remove, drag to deletion area");
  const tav_wptr<tav_widget> self(this);

  struct slider_spec {
    tav_wptr<tav_slider_ext>* member;
    const char* name;
    int link;
    double lo, hi;
    bool ranged;
  };
  const slider_spec specs[] = {
      {&opacity_slider, "Opacity", link_opacity, 0, 1, false},
      {&scale, "Scale", link_scale, 0, 500, true},
      {&scale_xy, "ScaleXY", link_scale_ratio, 0, 1, true},
      {&translation_x_slider, "TranslationX", link_translation_x, -1, 1, true},
      {&translation_y_slider, "TranslationY", link_translation_y, -1, 1, true},
      {&rotation, "Rotation", link_rotation, 0, 360, true},
  };
  for (const slider_spec& spec : specs) {
    *spec.member = make_child(this, spec.name, new tav_slider_ext);
    (*spec.member)->set_link(self, spec.link);
    // Opacity is not ranged, so its lo and hi in the table go unused and it keeps the range it was
    // created with.
    if (spec.ranged) (*spec.member)->set_range(spec.lo, spec.hi);
  }
  // This order, not that of the table above, fixes the indexes in the sliders vector.
  for (auto* member :
       {&opacity_slider, &translation_x_slider, &translation_y_slider, &scale, &scale_xy, &rotation}) {
    sliders.push_back(member->get());
    (*member)->set_right(16.0f);
    (*member)->set_text((*member)->get_caption());
  }

  auto* reset = new tav_textbutton;
  reset->set_text(translated("Reset"));
  reset->set_right(3.0f);
  mode = make_child(this, "Mode", new tav_choice2);
  mode->set_elements(&mode_names());
  mode->build_rows(4);
  mode->set_right(9.5f);
  mode->set_link(self, link_mode);
  last_mode_index = mode->get_selection();
  repeat_mode = make_child(this, "RepeatMode", new tav_choice2);
  repeat_mode->set_right(6.0f);
  repeat_mode->set_elements(&repeat_names());
  repeat_mode->build_rows(4);
  scale_mode = make_child(this, "ScaleMode", new tav_choice2);
  scale_mode->set_right(5.0f);
  scale_mode->set_elements(&scale_names());
  // One row per entry: the four fixed names plus the presets, so 7 with the three default presets.
  scale_mode->build_rows(static_cast<int>(scale_names().GetCount()));
  chain = make_child(this, "Chain", new tav_choice);
  chain->set_link(self, link_chain);
  reset_button = make_child(this, "Reset", reset);
  reset_button->set_link(self, link_reset);

  // The delete button and the handles are linked but no children: they
  // have no receiver address.
  auto* remove = new tav_deletebutton;
  remove->bbox = t_rectf{0.0f, 0.0f, 0.25f, 0.25f};
  delete_button = tav_wptr<tav_deletebutton>(remove);
  delete_button->set_link(self, link_delete);
  handle1 = tav_wptr<tav_pivot>(new tav_pivot);
  // Handle 1 sits at the right edge and its box reaches left of its x; handle 2 sits at the left
  // edge and its box reaches right. Both boxes thus lie between the two positions.
  handle1->bbox = t_rectf{-0.125f, -0.125f, 0.0f, 0.0f};
  handle1->set_link(self, link_handle1);
  handle2 = tav_wptr<tav_pivot>(new tav_pivot);
  handle2->bbox = t_rectf{0.0f, -0.125f, 0.125f, 0.0f};
  handle2->set_link(self, link_handle2);

  // The index order is relied on elsewhere: reset_media_rect puts the media width into fields[2]
  // and its height into fields[3].
  const char* field_names[4] = {"PX", "PY", "SX", "SY"};
  for (int i = 0; i < 4; ++i) {
    auto* field = new tav_intcontrol;
    field->set_right(5.25f);
    field->set_prefix(field_names[i]);
    field->show_step_buttons = false;
    fields[i] = make_child(this, field_names[i], field);
  }

  reset_to_defaults();
  reset_media_rect();
}

// The source is told first, while clip_ still names it. The last sync also reads clip_ and
// source_preload_, so it must run before they are reset. Its exceptions are caught because one
// leaving a destructor would end the process.
tav_layer::~tav_layer() {
  if (tav_layer_source* shown = source()) shown->set_layer_attached(this, false);
  try {
    sync_source_preload();
  } catch (...) {
    // A preload that went away meanwhile leaves nothing to mirror into.
  }
  if (track_) track_->set_layer_chained(tav_wptr<tav_layer>(this), false);
  source_preload_.reset();
  clip_.reset();
  track_.reset();
  // Once the registry is gone there is nothing to queue the children with.
  if (!tav_widgetregistry::exists()) return;
  // The registry owns the children; they go with the layer.
  for (tav_widget* child : std::initializer_list<tav_widget*>{
           handle2.get_or_null(), handle1.get_or_null(), fields[3].get_or_null(), fields[2].get_or_null(),
           fields[1].get_or_null(), fields[0].get_or_null(), delete_button.get_or_null(), chain.get_or_null(),
           scale_mode.get_or_null(), repeat_mode.get_or_null(), mode.get_or_null(),
           reset_button.get_or_null(), translation_y_slider.get_or_null(), translation_x_slider.get_or_null(),
           rotation.get_or_null(), opacity_slider.get_or_null(), scale_xy.get_or_null(),
           scale.get_or_null()}) {
    // Children that have already gone come back as null from get_or_null and are skipped.
    if (child) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(child));
  }
}

// ---- Effective values ----------------------------------------------------------

float tav_layer::opacity() { return effective(opacity_slider); }
// An effective slider value of 0.2 gives factor 1.0, and 1.0 gives 5.0. The floor keeps the factor
// above zero, so it can be divided by.
float tav_layer::scale_factor() { return std::max(effective(scale) * 5.0f, 1e-7f); }
float tav_layer::scale_ratio() { return std::max(effective(scale_xy), 1e-7f); }
// Maps 0..1 to -180..180 degrees; the middle, 0.5, is no rotation.
float tav_layer::rotation_degrees() { return effective(rotation) * 360.0f - 180.0f; }
// Maps 0..1 to -1..1: 0.5 is centred and 0.75 gives 0.5.
float tav_layer::translation_x() { return effective(translation_x_slider) * 2.0f - 1.0f; }
float tav_layer::translation_y() { return effective(translation_y_slider) * 2.0f - 1.0f; }
int tav_layer::mode_index() { return mode ? mode->get_selection() : 0; }
int tav_layer::scale_mode_index() { return scale_mode ? scale_mode->get_selection() : 0; }
int tav_layer::repeat_mode_index() { return repeat_mode ? repeat_mode->get_selection() : 0; }
bool tav_layer::chained() { return chain && chain->get_value() > 0.5f; }

// The values are slider positions: 0.5 means no rotation or translation, and 0.2 is scale factor
// 1. The chain is switched off only after the sliders are set; doing it earlier would keep the new
// values from the chained layers.
void tav_layer::set_defaults_on_sliders(float d) {
  // Through the layer slider's own setting, so chained layers follow.
  rotation->set_value(0.5f);
  translation_y_slider->set_value(0.5f);
  translation_x_slider->set_value(0.5f);
  opacity_slider->set_value(d);
  scale->set_value(0.2f);
  scale_xy->set_value(0.5f);
  chain->set_value(0.0f);
  for (auto* s : {rotation.get(), translation_y_slider.get(), translation_x_slider.get()})
    s->set_secondary_value(0.5f);
  opacity_slider->set_secondary_value(d);
  scale->set_secondary_value(0.2f);
  scale_xy->set_secondary_value(0.5f);
}

void tav_layer::reset_to_defaults() {
  tav_singleton_hold<tav_config> config;
  const float d = static_cast<float>(config->get_double(misc, "layer_default_fadein_value", 1.0));
  set_defaults_on_sliders(d);
  reset_media_rect();
  const int scale_index = config->get_int(misc, "scalemode", 0);
  // An index outside the list, such as one for a preset that is no longer configured, is ignored
  // and the present selection stays.
  if (scale_index >= 0 && scale_index < scale_mode->element_count()) scale_mode->select(scale_index);
  const int repeat_index = config->get_int(misc, "repeatmode", 0);
  if (repeat_index >= 0 && repeat_index < repeat_mode->element_count()) repeat_mode->select(repeat_index);
  const std::string first = mode_names().IsEmpty() ? std::string() : mode_names()[0].ToStdString();
  const std::string wanted = config->get_string(misc, "layer_blitmode", first);
  int found = 0;
  // The configured mode is matched by name without regard to case; an unknown name leaves index 0.
  for (size_t i = 0; i < mode_names().GetCount(); ++i) {
    if (mode_names()[i].IsSameAs(wxString(wanted), false)) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (mode->element_count() > 0) {
    mode->select(found);
    mode->selection = found;  // select() ignores the index already selected
  }
  update_pivots(true, true);
  push_state(this);
}

// Sets the fields to the whole picture at its own size, or to zero size without one. The ranges
// follow the larger of render and media size: a 1920x1080 picture in a 1024x768 render gives
// -1920..1920 for fields[0] and 0..7680 for fields[2].
void tav_layer::reset_media_rect() {
  t_layer_picture picture;
  tav_layer_source* shown = source();
  const bool has_media = shown && shown->layer_picture(picture);
  const int mw = has_media ? static_cast<int>(picture.width) : 0;
  const int mh = has_media ? static_cast<int>(picture.height) : 0;
  int rw = 0, rh = 0;
  compositing_render_size(rw, rh);
  // Values first, then ranges: the ranges left from before may clamp them.
  fields[0]->set_value(0);
  fields[1]->set_value(0);
  fields[2]->set_value(mw);
  fields[3]->set_value(mh);
  const int w = std::max(rw, mw);
  const int h = std::max(rh, mh);
  fields[0]->set_range(-w, w, 1);
  fields[1]->set_range(-h, h, 1);
  fields[2]->set_range(0, 4 * w, 1);
  fields[3]->set_range(0, 4 * h, 1);
}

// The handles mark the scaled width around the shifted centre. In a box 4 wide, scale 1 and
// translation 0 put handle 1 at 4 and handle 2 at 0; a positive translation moves both left. x is
// not limited, but y is kept half a unit inside the box: with height 3 the computed 3.0 becomes
// 2.5.
void tav_layer::update_pivots(bool horizontal, bool vertical) {
  const float s = scale_factor();
  const float h = s * 0.5f;
  const float tx = translation_x();
  const float ty = translation_y();
  // Set directly: the pivots' own setter would tell the layer again.
  if (horizontal) {
    handle2->x = (0.5f - tx - h) * (bbox.x2 - bbox.x1);
    handle1->x = (0.5f - tx + h) * (bbox.x2 - bbox.x1);
  }
  if (vertical) {
    float y = (0.5f - ty + h) * (bbox.y2 - bbox.y1);
    if (y > bbox.y2 - 0.5f) y = bbox.y2 - 0.5f;
    if (y < bbox.y1 + 0.5f) y = bbox.y1 + 0.5f;
    handle1->y = y;
    handle2->y = y;
  }
  // Runs whichever axis was asked for, so each caller also updates the preload.
  sync_source_preload();
}

// Reads the sliders through the base class to get the plain position instead of the value mapped
// by loval and hival. Copying the mapped value would apply a range twice: with 0.2..0.8, position
// 1 maps to 0.8, which set as a position would give 0.68. Slider ranges and chain membership are
// not copied.
void tav_layer::copy_state_from(tav_layer& other) {
  rotation->set_value(other.rotation->tav_widget::get_value());
  translation_y_slider->set_value(other.translation_y_slider->tav_widget::get_value());
  translation_x_slider->set_value(other.translation_x_slider->tav_widget::get_value());
  opacity_slider->set_value(other.opacity_slider->tav_widget::get_value());
  scale->set_value(other.scale->tav_widget::get_value());
  scale_xy->set_value(other.scale_xy->tav_widget::get_value());
  mode->select(other.mode_index());
  scale_mode->select(other.scale_mode_index());
  repeat_mode->select(other.repeat_mode_index());
  for (int i = 0; i < 4; ++i) fields[i]->set_value(other.fields[i]->get_int_value());
  update_pivots(true, true);
  push_state(this);
}

void tav_layer::fade_in(int ms) {
  if (ms == -33) {
    tav_singleton_hold<tav_config> config;
    ms = config->get_int(misc, "layer_default_fadein", 500);
  }
  // This also covers the configured duration, so a setting of 100 or less turns the default fade
  // off and leaves the opacity alone.
  if (ms < 101) return;
  // Must be read before the slider is set to 0, or the ramp would end at 0.
  const double target = opacity_slider->tav_widget::get_value();
  opacity_slider->set_value(0.0f);
  opacity_slider->modulator().start(static_cast<double>(gl_frame_clock_ms()), 0.0, 0.0, ms, target,
                                    t_valuemodulator::go_to);
}

// Any number other than link_handle1 means handle 2; a handle that is gone reads as 0.
float tav_layer::handle_x(int handle) const {
  const tav_wptr<tav_pivot>& pivot = handle == link_handle1 ? handle1 : handle2;
  return pivot ? pivot->x : 0.0f;
}

// Copies limits and value directly, without the clamping of t_layer_field::set, and leaves the
// names as they are.
void tav_layer::read_fields(t_layer_field out[4]) const {
  for (int i = 0; i < 4; ++i) {
    out[i].lo = fields[i]->minimum;
    out[i].hi = fields[i]->maximum;
    out[i].value = fields[i]->get_int_value();
  }
}

// Writes only values that differ, so untouched fields get no set_value call. The limits in the
// input are not written back.
void tav_layer::write_fields(const t_layer_field in[4]) {
  for (int i = 0; i < 4; ++i)
    if (in[i].value != fields[i]->get_int_value()) fields[i]->set_value(in[i].value);
}

// ---- Undo ----------------------------------------------------------------------

layerstate tav_layer::capture_state() { return layerstate{translation_x(), translation_y(), scale_factor()}; }

void tav_layer::apply_state(const layerstate& state) {
  translation_x_slider->set_value((state.translation_x + 1.0f) * 0.5f);
  translation_y_slider->set_value((state.translation_y + 1.0f) * 0.5f);
  scale->set_value(state.scale / 5.0f);
  update_pivots(true, true);
}

// ---- Links ---------------------------------------------------------------------

tav_layer_source* tav_layer::source() const { return dynamic_cast<tav_layer_source*>(clip_.get_or_null()); }

// A source counts only if it delivers a picture with a texture and a nonzero size; the picture is
// not looked at when layer_picture returns false.
bool tav_layer::shows_picture() {
  t_layer_picture picture;
  tav_layer_source* shown = source();
  return shown && shown->layer_picture(picture) && picture.texture != 0 && picture.width > 0 &&
         picture.height > 0;
}

// The old source is detached before clip_ changes, since source() looks it up through clip_.
// Setting the same clip again detaches and reattaches it; an empty pointer only detaches.
void tav_layer::set_clip(tav_wptr<tav_widget> new_clip) {
  if (tav_layer_source* old = source()) old->set_layer_attached(this, false);
  if (new_clip) {
    if (auto* shown = dynamic_cast<tav_layer_source*>(new_clip.get())) shown->set_layer_attached(this, true);
  }
  clip_ = new_clip;
  // The preload clip (type id 14) embeds a layer that shows itself.
  preload_embedded = clip_ && clip_->type_id() == 14;
  if (preload_embedded) {
    const float w = bbox.width();
    for (const tav_wptr<tav_intcontrol>& field : fields) field->set_right(w);
    repeat_mode->set_right(2.0f * w);
    scale_mode->set_right(2.0f * w);
  }
  mark_track_dirty();
}

// The sliders carry the track as well, so it must be changed through here and not by assigning
// track_ alone.
void tav_layer::set_track(tav_wptr<tav_track> track) {
  track_ = track;
  const tav_wptr<tav_widget> as_widget(track);
  for (tav_slider_ext* slider : sliders) slider->track = as_widget;
}

void tav_layer::set_source_preload(tav_wptr<tav_widget> preload) { source_preload_ = preload; }

// Mirrors this layer into the layer embedded in its preload, if the configuration allows. The test
// against this keeps a layer from copying itself.
void tav_layer::sync_source_preload() {
  auto* preload = dynamic_cast<tav_layer_preload*>(source_preload_.get_or_null());
  if (preload == nullptr) return;
  tav_singleton_hold<tav_config> config;
  tav_layer* embedded = preload->embedded_layer();
  if (embedded && embedded != this && config->get_bool(misc, "layer_affect_preload", true)) {
    // The copy overwrites the opacity too, so the embedded layer's own position is saved first and
    // put back afterwards unless the setting says otherwise.
    const float p = embedded->opacity_slider->tav_widget::get_value();
    embedded->copy_state_from(*this);
    if (config->get_bool(misc, "layer_affect_preload_no_opacity", true))
      embedded->opacity_slider->set_value(p);
  }
  // Independent of the embedded layer: the clip settings are copied even when the preload has
  // none.
  if (config->get_bool(misc, "clip_affect_preload", true) && clip_) preload->copy_clip_settings_from(*clip_);
}

void tav_layer::bring_clip_to_front() {
  if (clip_ && compositing_host().bring_clip_to_front) compositing_host().bring_clip_to_front(*clip_);
}

// Without a track manager the recompile flag is set on the track itself; without a track nothing
// happens.
void tav_layer::mark_track_dirty() {
  if (!track_) return;
  if (tav_trackmanager::instance) {
    tav_trackmanager::instance->mark_track_dirty(track_);
  } else {
    track_->recompile = true;
  }
}
