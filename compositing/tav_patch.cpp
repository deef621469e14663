// The patch: members, commands, drawing in the set and drops.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_messagebox.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils_gui.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_patch.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/defs.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// The translation hook is optional; without it the text is shown as written.
std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

const float dark_grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
const float grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float dark_red[4] = {0.6f, 0.0f, 0.0f, 1.0f};
const float light_grey[4] = {0.75f, 0.75f, 0.75f, 1.0f};

// An optional sign and at least one digit: "7", "-3" and "+12" pass, while "", "-" and "3a" do
// not.
bool is_whole_number(const std::string& text) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Ties a new button to the patch. The link number comes back as the command index in command(),
// which is how the patch tells its buttons apart.
template <typename T>
tav_wptr<T> linked_button(tav_patch* patch, T* widget, int link) {
  widget->set_link(tav_wptr<tav_widget>(patch), link);
  return tav_wptr<T>(widget);
}

}  // namespace

// Builds the element and every control up front, because the setters and drawing code below use
// the controls without testing them. The preview texture is left to preview_texture(), so no GL
// context is needed for it here.
tav_patch::tav_patch() : element_(std::make_unique<TiXmlElement>(element_name)) {
  set_caption("Patch - drag to track or layermanager");
  play_button = linked_button(this, new tav_playbutton, link_play);
  play_button->set_fixed_icon(true);
  pause_button = linked_button(this, new tav_pausebutton, link_pause);
  stop_button = linked_button(this, new tav_playbutton, link_stop);
  stop_button->set_running(true);
  minimise_button = linked_button(this, new tav_minimizebutton, link_minimise);
  delete_button = linked_button(this, new tav_deletebutton, link_delete);
  title_button = linked_button(this, new tav_editabletextbutton, link_title);
  // The names must be in wipe_names before the list gets its address and builds its rows. Without
  // a track manager the list stays empty and fade_mode_name() returns an empty string.
  if (tav_trackmanager::instance)
    for (const std::string& name : tav_trackmanager::instance->wipe_mode_names) wipe_names.Add(name);
  auto* list = new tav_choice2;
  fade_mode = tav_wptr<tav_choice2>(list);
  list->set_elements(&wipe_names);
  list->build_rows(4);
  auto* field = new tav_intcontrol;
  fade_in = tav_wptr<tav_intcontrol>(field);
  field->show_step_buttons = false;
  field->set_prefix(translated("FadeIn "));
  field->set_right(6.0f);
  field->set_range(0, 30000, 250);
  // Takes the width just given to the field, so the wipe list and the fade-in field are equally
  // wide.
  list->set_right(field->bbox.x2);
  auto* label = new tav_textbutton;
  keep_running_label = tav_wptr<tav_textbutton>(label);
  label->set_text(translated("Keep running clips"));
  label->set_bbox(0.0f, 0.0f, 11.0f, 1.0f);
  auto* box = new tav_choice;
  keep_running_box = tav_wptr<tav_choice>(box);
  box->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
  // The qualified call skips any override in tav_choice and writes the plain widget value.
  // keep_running() and set_keep_running() use the same base value, so all three must stay alike.
  box->tav_widget::set_value(0.0f);
  tav_singleton_hold<tav_config> config;
  set_fade_in_ms(config->get_int("/windows/misc/", "track_default_fadein", 2000));
}

// The patch owns its controls and hands them to the registry for deletion instead of deleting them
// itself. The clips and layers are only referenced and live on.
tav_patch::~tav_patch() {
  layers_.clear();
  clips_.clear();
  if (preview_ != 0) tav_globalmediacache::release_texture(preview_);
  // The texture is released before this return because it does not depend on the registry. Once
  // the registry is gone there is no queue to put the controls in.
  if (!tav_widgetregistry::exists()) return;
  for (tav_widget* w : std::initializer_list<tav_widget*>{
           keep_running_box.get_or_null(), keep_running_label.get_or_null(), fade_in.get_or_null(),
           fade_mode.get_or_null(), title_button.get_or_null(), delete_button.get_or_null(),
           minimise_button.get_or_null(), stop_button.get_or_null(), pause_button.get_or_null(),
           play_button.get_or_null()})
    if (w) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(w));
}

GLuint tav_patch::preview_texture() {
  // Zero means not made yet, as GL never gives that name to a generated texture. Whoever calls
  // first needs a current GL context.
  if (preview_ == 0) {
    preview_ = tav_globalmediacache::get_texture(preview_size, preview_size, texture_kept,
                                                 texture_uncompressed, GL_RGBA);
    // A new patch shows black until a snapshot draws into it.
    std::vector<unsigned char> black(preview_size * preview_size * 4, 0);
    glBindTexture(GL_TEXTURE_2D, preview_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, preview_size, preview_size, GL_RGBA, GL_UNSIGNED_BYTE,
                    black.data());
  }
  return preview_;
}

// ---- Settings -------------------------------------------------------------------

std::string tav_patch::title() const { return title_button->get_text(); }
void tav_patch::set_title(const std::string& text) { title_button->set_text(text); }
// The selection is checked against the list, so no selection or an empty list gives an empty name
// rather than an access out of range.
std::string tav_patch::fade_mode_name() const {
  const int i = fade_mode->get_selection();
  return i >= 0 && i < static_cast<int>(wipe_names.GetCount()) ? wipe_names[i].ToStdString() : std::string();
}
int tav_patch::fade_in_ms() const { return fade_in->get_int_value(); }
// Clamping here covers every source of the time: the configuration, a loaded file and another
// patch all come through this setter.
void tav_patch::set_fade_in_ms(int ms) { fade_in->set_value(fade_in->clamp(ms)); }
bool tav_patch::keep_running() const { return keep_running_box->tav_widget::get_value() > 0.5f; }
void tav_patch::set_keep_running(bool on) { keep_running_box->tav_widget::set_value(on ? 1.0f : 0.0f); }
bool tav_patch::paused() const { return pause_button->paused; }
tav_media_origin tav_patch::media_origin() const {
  return origin_ ? tav_media_origin::remote : tav_media_origin::local;
}
void tav_patch::set_media_origin(tav_media_origin origin) {
  origin_ = origin == tav_media_origin::remote ? 1 : 0;
}

// A title that is empty or a whole number counts as automatic. With index 5, "" and "3" become
// "5", while "Intro" stays; a number typed by hand is also replaced.
void tav_patch::set_index_in_set(int index) {
  index_in_set_ = index;
  const std::string t = title();
  if (t.empty() || is_whole_number(t)) {
    // The longest int, -2147483648, needs 11 characters and the terminator, so 16 bytes are
    // enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    set_title(text);
  }
}

// Copies what the operator can set, not the stored tracks, the preview, the media origin or the
// running clips and layers. A null patch throws a C string, so a handler must catch const char* or
// everything.
void tav_patch::copy_settings_from(tav_wptr<tav_patch> other) {
  if (!other) throw "Null pointer";
  set_title(other->title());
  // The wipe is copied by row number, not by name, which relies on both patches listing the wipes
  // in the same order.
  fade_mode->select(other->fade_mode->get_selection());
  set_fade_in_ms(other->fade_in_ms());
  set_keep_running(other->keep_running());
}

void tav_patch::append_xml(const TiXmlElement& element) { element_->InsertEndChild(element); }

// Drops the entries whose widget has gone. erase() returns the next entry, so the loop steps
// forward by itself only when it keeps one. The sets are pruned before they are added to, counted
// or walked, which keeps dead entries from piling up.
void tav_patch::prune() {
  for (auto it = clips_.begin(); it != clips_.end();) it = *it ? std::next(it) : clips_.erase(it);
  for (auto it = layers_.begin(); it != layers_.end();) it = *it ? std::next(it) : layers_.erase(it);
}

// A null clip is ignored, and adding the same clip twice keeps one entry because the container is
// a set.
void tav_patch::add_clip(tav_wptr<tav_widget> clip) {
  prune();
  if (clip) clips_.insert(clip);
}

void tav_patch::add_layer(tav_wptr<tav_layer> layer) {
  prune();
  if (layer) layers_.insert(layer);
}

// Walks each "Clip" directly under each "Track" of the stored element and asks the cache for its
// movie, so decoding can be prepared before the patch is played. Clips without a movie name, and
// media the cache does not return, are passed over.
void tav_patch::preload_decoders() {
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  if (cache == nullptr) return;
  for (TiXmlElement* t = element_->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) {
    for (TiXmlElement* c = t->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
      const char* movie = c->Attribute("movie");
      std::string name = movie ? movie : "";
      if (name.empty()) continue;
      // The patch's origin goes along with the name, so the limits on names from outside hold for
      // preloading too.
      if (tav_media_handle* media = cache->get_media(name, false, media_origin()))
        if (tav_cached_media* m = media->get()) m->preload();
    }
  }
}

// ---- Commands ---------------------------------------------------------------------

void tav_patch::toggle_pause(bool was_paused) {
  // Pruning comes first because the loop below dereferences each clip without testing it.
  prune();
  const auto& suspend = compositing_host().suspend_clip;
  if (!suspend) return;
  // Resuming gives the clips in "stop" their play mode back; pausing
  // makes every clip remember its mode and stop.
  for (const tav_wptr<tav_widget>& clip : clips_) suspend(*clip, !was_paused);
}

// Ends what the patch has running and forgets it: the clips go through the hook, then the layers
// leave the active track. The stored element is untouched, so the patch can be played again.
void tav_patch::stop() {
  stop_button->set_running(true);
  pause_button->set_paused(false);
  prune();
  // The loop runs over a copy and the member is emptied first, so a hook that reaches back into
  // this patch cannot upset the iteration. Each entry is tested again because removing one clip
  // may take another with it.
  const std::set<tav_wptr<tav_widget>> clips = clips_;
  clips_.clear();
  for (const tav_wptr<tav_widget>& clip : clips) {
    if (!clip) continue;
    if (compositing_host().remove_clip) {
      compositing_host().remove_clip(clip);
    }
  }
  const std::set<tav_wptr<tav_layer>> layers = layers_;
  layers_.clear();
  for (const tav_wptr<tav_layer>& layer : layers)
    if (layer && tav_trackmanager::instance) tav_trackmanager::instance->take_layer_off_active_track(layer);
}

// Loads the patch onto the given track, or onto the active one when the target is null. The play
// button and drops on the layer manager or the editor pass null; a drop on a track passes that
// track.
void tav_patch::play_onto(tav_wptr<tav_widget> target) {
  // A paused patch is resumed first, so its held clips get their play mode back and the button
  // agrees with them before the load.
  if (paused()) {
    toggle_pause(true);
    pause_button->set_paused(false);
  }
  tav_trackmanager* manager = tav_trackmanager::instance;
  if (manager == nullptr) return;
  tav_wptr<tav_track> track =
      target ? tav_wptr<tav_track>(dynamic_cast<tav_track*>(target.get())) : manager->active_track();
  manager->load_patch(tav_wptr<tav_patch>(this), track);
  tav_widgetregistry::set_pressed(tav_wptr<tav_widget>());
}

// Starts a move only from a fully closed or fully open entry; a click halfway changes nothing. The
// exact comparisons work because draw_in_set() clamps to exactly 0 or 1 at the ends.
void tav_patch::toggle_expansion() {
  if (expansion == 0.0f) {
    expansion_direction = 1.0f;
  } else if (expansion == 1.0f) {
    expansion_direction = -1.0f;
  }
}

void tav_patch::command(t_widget_command c) {
  const int index = static_cast<int>(c.command);
  const int kind = static_cast<int>(c.kind);
  // The title passes on every kind of event, not only the release, so the entry can be dragged by
  // its title. Only the kind is filled in, as handle_event() finds the target through the hovered
  // widget.
  if (index == link_title) {
    t_widget_mouse_event event;
    event.kind = kind;
    handle_event(event);
    return;
  }
  // The other buttons act on release alone; a press or drag on them does nothing here.
  if (kind != widget_event_release) return;
  switch (index) {
    case link_play: play_onto(tav_wptr<tav_widget>()); break;
    // The button turns its own state after telling the patch.
    case link_pause: toggle_pause(pause_button->paused); break;
    case link_stop: stop(); break;
    case link_delete:
      if (tav_message_box("Delete patch?", "Delete patch", wxYES_NO) == wxID_YES &&
          compositing_host().remove_patch)
        compositing_host().remove_patch(*this);
      break;
    case link_minimise: toggle_expansion(); break;
    default: break;
  }
}

// ---- Mouse ------------------------------------------------------------------------

bool tav_patch::is_own_control(const tav_widget* widget) const {
  // Controls that are already gone come back as null and are skipped, so a null argument never
  // matches.
  for (const tav_widget* w : std::initializer_list<const tav_widget*>{
           play_button.get_or_null(), pause_button.get_or_null(), stop_button.get_or_null(),
           minimise_button.get_or_null(), delete_button.get_or_null(), title_button.get_or_null(),
           fade_in.get_or_null(), fade_mode.get_or_null(), keep_running_label.get_or_null(),
           keep_running_box.get_or_null()})
    if (w != nullptr && w == widget) return true;
  return false;
}

void tav_patch::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  tav_wptr<tav_widget> under = tav_widgetregistry::hovered_widget();
  // The entry's own controls count as the entry: a click on the title
  // reaches here as a click on the patch.
  const bool elsewhere = under && under.get() != this && !is_own_control(under.get());
  const compositing_hooks& host = compositing_host();
  // Dragging over another patch already selects it, before the button is let go.
  if (event.kind == widget_event_drag && elsewhere && under->type_id() == patch_type_id) {
    if (host.select_patch) host.select_patch(*dynamic_cast<tav_patch*>(under.get()));
  } else if (event.kind == widget_event_release) {
    // A release on the patch, on one of its controls or over no widget at all opens or closes the
    // entry. A release on any other widget is a drop, and that widget's type id decides what
    // happens.
    if (!elsewhere) {
      toggle_expansion();
    } else {
      switch (under->type_id()) {
        case drop_deletion_area:
          if (host.remove_patch) host.remove_patch(*this);
          break;
        case drop_layermanager:
        case drop_editor: play_onto(tav_wptr<tav_widget>()); break;
        case patch_type_id:
          if (host.move_patch) host.move_patch(*this, *dynamic_cast<tav_patch*>(under.get()));
          break;
        case drop_track: play_onto(under); break;
        case drop_map_key:
          if (host.assign_receiver) host.assign_receiver(*under, tav_wptr<tav_widget>(this));
          break;
        case drop_playlist_cell:
        case drop_patch_button:
          if (host.patch_dropped) host.patch_dropped(*under, *this);
          break;
        default: break;
      }
    }
  }
  active_ = false;
}

// ---- Drawing ------------------------------------------------------------------------

void tav_patch::draw_preview() {
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  gl_enable(GL_TEXTURE_2D);
  gl_draw_texture_colored(bbox.x1, bbox.y1, bbox.x2, bbox.y2, 1.0, 1.0, preview_texture(), true, 1.0f, 1.0f,
                          1.0f, 1.0f);
  // Texturing goes off before the outline, which would otherwise be tinted by the preview.
  gl_disable(GL_TEXTURE_2D);
  gl_color(light_grey);
  draw_outline();
}

// Draws the preview at the mouse while the patch is dragged, in a fresh matrix so that the
// position does not depend on where the set was drawing.
void tav_patch::draw_mouse_marker() {
  gl_push_matrix();
  gl_load_identity();
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  int x = 0, y = 0;
  if (widget_host().mouse_position_gl) {
    widget_host().mouse_position_gl(&x, &y);
  } else {
    get_mouse_position_gl(&x, &y);
  }
  const double w = std::max(gl_canvas_width(), 1);
  // Seventeen units span the canvas width. Both axes divide by the width, which keeps the units
  // square: on a canvas 1700 wide, x = 850 gives 8.5.
  gl_translate(x * 17.0 / w, y * 17.0 / w, 0.0);
  gl_scale(1.0, 0.75, 1.0);
  draw_preview();
  gl_pop_matrix();
}

// Draws the entry and moves its opening animation one step, so the speed follows the number of
// draws. At 0.12 a step the ninth draw goes past 1 and is clamped, and the tenth shows the full
// size.
void tav_patch::draw_in_set(bool highlighted) {
  gl_push_matrix();
  // An open entry reaches 2.5 units to the left and is 4 high, over its neighbours, so it is
  // lifted in front of them.
  if (expansion == 1.0f) gl_translate(0.0, 0.0, 0.1);
  // The rectangle uses the value from before the step, while the tests further down use the new
  // one.
  const float t = expansion;
  expansion += expansion_step * expansion_direction;
  if (expansion < 0.0f || expansion > 1.0f) {
    expansion_direction = 0.0f;
    expansion = expansion < 0.0f ? 0.0f : 1.0f;
  }
  // Blends the closed and open rectangles: at t = 0.5, x1 is -1.25 and y2 is 2.5.
  current.x1 = collapsed.x1 * (1 - t) + expanded.x1 * t;
  current.y1 = collapsed.y1 * (1 - t) + expanded.y1 * t;
  current.x2 = collapsed.x2 * (1 - t) + expanded.x2 * t;
  current.y2 = collapsed.y2 * (1 - t) + expanded.y2 * t;
  bbox = current;
  gl_color(dark_grey);
  tav_widget::render();
  gl_translate(0.0, 0.0, 0.01);
  draw_preview();

  const float m = 0.02f * bbox.height();
  // Sizes follow the entry's height. Closed, at height 1, a button is 0.24 wide; open, at height
  // 4, it is 0.48, which leaves room for five.
  const float b = (expansion != 0.0f ? 6.0f : 12.0f) * m;
  std::vector<tav_button*> row;
  // The row is drawn from right to left, so its first button ends up rightmost. Delete and
  // minimise appear only once the entry has begun to open.
  if (expansion != 0.0f) row = {delete_button.get(), minimise_button.get()};
  for (tav_button* button :
       {static_cast<tav_button*>(pause_button.get()), static_cast<tav_button*>(stop_button.get()),
        static_cast<tav_button*>(play_button.get())})
    row.push_back(button);
  gl_translate(0.0, 0.0, 0.01);
  gl_push_matrix();
  gl_translate(bbox.x2 - b - m, bbox.y2 - b - m, 0.0);
  for (tav_button* button : row) {
    button->bbox = t_rectf{0.0f, 0.0f, b, b};
    gl_color(grey);
    button->render();
    gl_translate(-(button->width() + m), 0.0, 0.0);
  }
  gl_pop_matrix();

  const float title_h = bbox.height() * (expansion == 1.0f ? 0.125f : 0.3f);
  gl_push_matrix();
  gl_translate(bbox.x1 + m, m, 0.0);
  gl_push_matrix();
  // Stretches the title button over the entry's width less a margin on each side. The lower bound
  // keeps a button without width from dividing by zero.
  gl_scale((bbox.width() - 2 * m) / std::max(title_button->width(), 1e-3f), title_h, 1.0);
  gl_color(highlighted ? dark_red : grey);
  title_button->render_framed();
  gl_pop_matrix();
  if (expansion == 1.0f) draw_settings(title_h);
  gl_pop_matrix();
  gl_pop_matrix();
}

void tav_patch::draw_settings(float title_height) {
  // One unit of height is one title height; the title button is 1 high.
  const float g = 0.2f;
  // The label (11), the gap (0.2) and the box (1) make 12.2 units, or about 3.25 after scaling,
  // which fits the open entry's 3.5 less its margins.
  gl_scale(0.2667, title_height, 1.0);
  gl_push_matrix();
  gl_translate(0.0, 1.0 + g, 0.0);
  gl_color(grey);
  keep_running_label->render_framed();
  gl_translate(keep_running_label->bbox.x2 + g, 0.0, 0.0);
  gl_color(grey);
  keep_running_box->render();
  gl_pop_matrix();
  gl_push_matrix();
  gl_translate(0.0, 2.0 * (1.0 + g), 0.0);
  gl_color(grey);
  fade_in->render_framed();
  gl_translate(fade_in->width() + g, 0.0, 0.0);
  // The wipe can be chosen only while "Keep running clips" is off. This is renewed at each draw,
  // so it follows the box without a callback.
  fade_mode->set_enabled(!keep_running());
  gl_color(grey);
  fade_mode->render();
  gl_pop_matrix();
}
