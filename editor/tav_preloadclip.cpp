/*
 * Turns one prepared clip into any number of playing copies and keeps the template itself
 * editable, storable and previewed. Buttons and drops reach command(), and most triggers end in
 * place(), which checks for room, duplicates the clip, has the track manager put the copy on a
 * layer and then applies the embedded layer's settings. Two remembered layer and track pairs allow
 * a later take-off: Trigger uses the held pair, while Once and Flipflop share the latched pair.
 * Media changes go through set_media(), which marks the thumbnail as due; render_preview() clears
 * that mark only when a real picture was drawn.
 */
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_cliplist.h>
#include <editor/tav_editor_questions.h>
#include <editor/tav_preloadclip.h>
#include <editor/tav_strict_int.h>
#include <media/tav_cached_media.h>
#include <media/tav_cached_pic.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <widgets/tav_button.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <tinyxml.h>

#include <wx/defs.h>
#include <wx/utils.h>

#include <stdexcept>

namespace {

constexpr int deletion_area_type = 4;
constexpr int layer_manager_type = 5;
constexpr int place_button_type = 15;

// The text comes back unchanged when the host has installed no translate function.
std::string translated(const std::string& text) {
  const tav_widget_host& host = widget_host();
  return host.translate ? host.translate(text) : text;
}

// A host that supplies key_down decides alone; the real keyboard state is read only without one.
bool shift_held() {
  const tav_widget_host& host = widget_host();
  return host.key_down ? host.key_down(WXK_SHIFT) : wxGetKeyState(WXK_SHIFT);
}

// A function-local static is built on first use and keeps its address until exit, so the pointer
// given to set_elements() stays valid even after the list is cleared.
wxArrayString& track_elements() {
  static wxArrayString elements;
  return elements;
}

wxArrayString& layer_elements() {
  static wxArrayString elements;
  return elements;
}

// Built once, by the first preload clip: a later change of the track
// count does not change the lists.
void build_choice_elements() {
  // The fixed first entry goes into both lists on every build, so one filled list is enough to
  // tell that the work is done.
  if (!track_elements().IsEmpty() || !layer_elements().IsEmpty()) return;
  track_elements().Add(wxString::FromUTF8(translated("Active Track").c_str()));
  // Without a track manager at this moment the list holds "Active Track" alone, and it stays that
  // way until the lists are cleared.
  const unsigned tracks = tav_trackmanager::instance ? tav_trackmanager::instance->track_count() : 0;
  for (unsigned i = 1; i <= tracks; ++i)
    track_elements().Add(wxString::FromUTF8((translated("Track ") + std::to_string(i)).c_str()));
  // Entry 0 must be the automatic choice and entry i must be number i, because placement_index()
  // works on positions and not on the texts.
  layer_elements().Add(wxString::FromUTF8(translated("First Free").c_str()));
  for (int i = 1; i <= tav_trackmanager::layers_per_track; ++i)
    layer_elements().Add(wxString::FromUTF8((translated("Layer ") + std::to_string(i)).c_str()));
}

// The link index is the command number under which the widget reports to its owner, so it must
// match a case in command(). A negative index leaves the widget unlinked.
template <typename T>
tav_wptr<T> linked_member(T* widget, tav_preloadclip* owner, int link_index) {
  tav_wptr<T> pointer(widget);
  if (link_index >= 0) widget->set_link(tav_wptr<tav_widget>(owner), link_index);
  return pointer;
}

// Converts a chooser row into the zero-based index the track manager takes. Row 0, or a chooser
// that is gone, gives -33 for the automatic choice; "Layer 3" is row 3 and gives 2.
int placement_index(const tav_wptr<tav_choice2>& choice) {
  const int selection = choice ? choice->get_selection() : 0;
  return selection == 0 ? -33 : selection - 1;
}

}  // namespace

const wxArrayString& tav_preloadclip::track_choice_elements() { return track_elements(); }
const wxArrayString& tav_preloadclip::layer_choice_elements() { return layer_elements(); }

void tav_preloadclip::reset_choice_elements() {
  track_elements().Clear();
  layer_elements().Clear();
}

tav_preloadclip::tav_preloadclip(int number) {
  clear_button = linked_member(new tav_deletebutton(), this, link_clear);
  close_preview_button = tav_wptr<tav_textbutton>(new tav_textbutton());
  mode_add_button = linked_member(new tav_button(), this, link_add);
  mode_once_button = linked_member(new tav_button(), this, link_once);
  mode_trigger_button = linked_member(new tav_button(), this, link_trigger);
  mode_flipflop_button = linked_member(new tav_playbutton(), this, link_flipflop);
  name_button = linked_member(new tav_editabletextbutton(), this, link_name);
  number_label = tav_wptr<tav_textbutton>(new tav_textbutton());
  layer_choice = tav_wptr<tav_choice2>(new tav_choice2());
  track_choice = tav_wptr<tav_choice2>(new tav_choice2());
  layer_settings = tav_wptr<tav_layer>(new tav_layer());

  number_text_ = std::to_string(number);
  title_text_ = "Preload " + number_text_;
  number_label->set_text(title_text_);

  // The lists must be filled before the choosers receive them and build their rows.
  build_choice_elements();
  track_choice->set_caption("Place this Preload on Track ..");
  track_choice->set_elements(&track_elements());
  track_choice->build_rows(3);
  track_choice->set_right(6.0f);
  layer_choice->set_caption("Place this Preload on Layer ..");
  layer_choice->set_elements(&layer_elements());
  layer_choice->build_rows(3);
  layer_choice->set_right(7.0f);

  preview_open = false;
  preview_pending = true;

  // The receiver names through which OSC, MIDI and scripts press them; the
  // captions are not translated.
  const std::pair<const char*, tav_widget*> modes[] = {
      {"Add", mode_add_button.get()},
      {"Once", mode_once_button.get()},
      {"Trigger", mode_trigger_button.get()},
      {"Flipflop", mode_flipflop_button.get()},
  };
  for (const auto& mode : modes) {
    add_child(mode.first, mode.second);
    // Preload 3 gets "/tav/preload/3/Add" for its first button. The number makes the name differ
    // between preloads, and changing either part breaks outside control that addresses the old
    // name.
    mode.second->set_name("/tav/preload/" + number_text_ + "/" + mode.first);
  }
  mode_flipflop_button->set_fixed_icon(true);
  // The embedded layer shows this clip, so the two refer to each other; the destructor breaks that
  // link first.
  layer_settings->set_clip(tav_wptr<tav_widget>(this));
  update_help_caption();
}

tav_preloadclip::~tav_preloadclip() {
  // The embedded layer lets go of this clip while it still exists.
  if (layer_settings) layer_settings->set_clip(tav_wptr<tav_widget>());
  // Children can only be queued through the registry. Once that is gone, as may happen at
  // shutdown, they are left alone.
  if (!tav_widgetregistry::exists()) return;
  // The children are queued for deletion in the reverse order of their creation. A child that has
  // already gone reads as null here and is skipped.
  for (tav_widget* child : std::initializer_list<tav_widget*>{
           layer_settings.get_or_null(), track_choice.get_or_null(), layer_choice.get_or_null(),
           number_label.get_or_null(), name_button.get_or_null(), mode_flipflop_button.get_or_null(),
           mode_trigger_button.get_or_null(), mode_once_button.get_or_null(), mode_add_button.get_or_null(),
           close_preview_button.get_or_null(), clear_button.get_or_null()})
    if (child) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(child));
}

void tav_preloadclip::update_help_caption() { set_caption("Preload Clip: Click to Open Settings"); }

std::string tav_preloadclip::media_file_name() const {
  tav_cached_media* m = media();
  return m ? m->get_name() : std::string();
}

// Only a text with content is written to the name button; an empty one just clears the stored
// comment.
void tav_preloadclip::set_comment(const std::string& text) {
  comment_ = text;
  if (!comment_.empty() && name_button) name_button->set_text(comment_);
}

// ---- placing ---------------------------------------------------------------------

tav_wptr<tav_track> tav_preloadclip::target_track() const {
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr) return tav_wptr<tav_track>();
  // -33 stands for "Active Track", so that choice is resolved at the time of the call and follows
  // the user from track to track.
  const int t = placement_index(track_choice);
  if (t == -33) return tm->active_track();
  // With four tracks, "Track 5" gives t = 4, which is not below 4, so the result is empty. This
  // can happen because the list keeps its entries when the track count changes.
  return t < static_cast<int>(tm->track_count()) ? tm->track(t) : tav_wptr<tav_track>();
}

// Returns the new layer, or an empty pointer if there is no media, no manager or list, no room, or
// the track manager refuses. The mode says which remembered pair, if any, receives the layer for a
// later take-off. Room is checked before the clip is duplicated, so a full track costs no copy.
tav_wptr<tav_layer> tav_preloadclip::place(int mode) {
  tav_trackmanager* tm = tav_trackmanager::instance;
  tav_cliplist* list = tav_cliplist::instance();
  if (!holds_media() || tm == nullptr || list == nullptr) return tav_wptr<tav_layer>();
  // The track that will take the layer must have room; a chosen track that
  // does not exist is refused by the track manager below.
  const tav_wptr<tav_track> target = target_track();
  if (target && target->used_slots() >= tav_trackmanager::layers_per_track) return tav_wptr<tav_layer>();

  // The layer gets a duplicate, never this clip, so the preload can be triggered again while
  // earlier copies still play.
  tav_wptr<tav_clip> copy = list->duplicate_clip(tav_wptr<tav_clip>(this));
  tav_wptr<tav_layer> layer = place_on_chosen_layer(copy);
  if (mode == remember_held) {
    held_layer = layer;
    held_track = tm->active_track();
  } else if (mode == remember_latched) {
    latched_layer = layer;
    latched_track = tm->active_track();
  }
  if (layer) {
    // The settings can be copied only now, as the track manager has just decided which layer it
    // is. The link back to this preload is set after that copy.
    layer->copy_state_from(*layer_settings);
    layer->set_source_preload(tav_wptr<tav_widget>(this));
    // The lowest layer of a track shows at once.
    if (layer->position_in_stack > 0) layer->fade_in(-33);
  }
  return layer;
}

tav_wptr<tav_layer> tav_preloadclip::place_on_chosen_layer(tav_wptr<tav_clip> clip) {
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr || !clip) return tav_wptr<tav_layer>();
  // Both indexes may be -33, which leaves the choice of the active track or the first free layer
  // to the track manager.
  tav_wptr<tav_layer> layer = tm->place_clip(tav_wptr<tav_widget>(clip), placement_index(track_choice),
                                             placement_index(layer_choice));
  // A refused clip is taken out of the clip list again, since no layer shows it. A caller that
  // gets an empty layer back must not go on using the clip.
  if (!layer)
    if (tav_cliplist* list = tav_cliplist::instance()) list->remove_clip(clip);
  return layer;
}

// Nothing is remembered, so no later release or end of clip takes this layer off through the
// preload.
tav_wptr<tav_layer> tav_preloadclip::trigger() { return place(remember_none); }

// Takes the same path as the Trigger button, which places only while nothing is held. The layer
// returned may therefore come from an earlier trigger.
tav_wptr<tav_layer> tav_preloadclip::trigger_held() {
  command(t_widget_command{static_cast<float>(link_trigger), 0.0f, 0.0f, 0.0f});
  return held_layer;
}

// With a target only the clip on that layer is replaced: the placement choosers, the embedded
// layer settings and the remembered pairs play no part. Without a target this is an ordinary
// placement.
void tav_preloadclip::place_on_layer(tav_wptr<tav_layer> target) {
  if (!holds_media()) return;
  if (!target) {
    place(remember_none);
    return;
  }
  tav_cliplist* list = tav_cliplist::instance();
  if (list == nullptr) return;
  tav_wptr<tav_clip> copy = list->duplicate_clip(tav_wptr<tav_clip>(this));
  target->set_clip(tav_wptr<tav_widget>(copy));
}

// The remembered pointers are not reset here. The tests in command() rely on them reading empty
// once the layer has gone; otherwise Trigger would not place again and Flipflop would not
// alternate.
void tav_preloadclip::release_remembered(int which) {
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr) return;
  if (which == remember_held) tm->take_layer_off_track(held_track, held_layer);
  if (which == remember_latched) tm->take_layer_off_track(latched_track, latched_layer);
}

// ---- commands and mouse ------------------------------------------------------------

void tav_preloadclip::command(t_widget_command c) {
  // Both values travel as floats. The number selects the button or event, and the kind separates
  // press from release; numbers not handled here belong to the base clip.
  const int number = static_cast<int>(c.command);
  const int kind = static_cast<int>(c.kind);
  switch (number) {
    case link_add:
      if (kind == widget_event_release) place(remember_none);
      return;
    case link_once:
      if (kind != widget_event_release) return;
      place(remember_latched);
      if (latched_layer) {
        // The condition below needs the copy that the layer shows. A layer without a clip breaks
        // that assumption and raises an exception.
        auto* shown = dynamic_cast<tav_clip*>(latched_layer->clip().get_or_null());
        if (shown == nullptr) throw std::runtime_error("Null pointer");
        // The condition sits on the copy and is judged by the copy's own progress. With an end at
        // 5000 ms it holds from 5000 on; command_once_ended then comes back to this preload, which
        // takes the latched layer off.
        shown->add_time_condition("(progress_as_ms)>=(end_as_ms)", tav_wptr<tav_widget>(this),
                                  command_once_ended);
      }
      return;
    case link_trigger:
      // A second press while a layer is held is ignored. Placing again would overwrite the held
      // pair, and the first layer could no longer be taken off by the release.
      if (kind == widget_event_press && !held_layer) place(remember_held);
      if (kind == widget_event_release) release_remembered(remember_held);
      return;
    case link_flipflop:
      if (kind != widget_event_release) return;
      // The pair is shared with Once, so a Flipflop release while a Once layer is still showing
      // takes that layer off instead of placing a new one.
      if (latched_track && latched_layer)
        release_remembered(remember_latched);
      else
        place(remember_latched);
      return;
    case link_clear:
      if (kind == widget_event_release) ask_and_clear();
      return;
    // This comes from the time condition and not from a button, so the kind is not tested.
    case command_once_ended: release_remembered(remember_latched); return;
    case link_name:
      if (kind == static_cast<int>(tav_editabletextbutton::text_changed_kind)) on_name_edited();
      return;
    default: tav_clip::command(c);
  }
}

void tav_preloadclip::ask_and_clear() {
  if (editor_ask_yes_no("Clear preload?", "Clear preload?")) reset();
}

// A title equal to the file name is not stored as a comment, so that other media loaded later
// shows its own name. With "loop.mov" loaded, emptying the field brings "loop.mov" back and stores
// nothing, while typing "Intro" stores "Intro". Without media the text is kept as typed.
void tav_preloadclip::on_name_edited() {
  if (!holds_media()) {
    comment_ = name_button->get_text();
    return;
  }
  const std::string file = media_file_name();
  if (name_button->get_text().empty()) name_button->set_text(file);
  comment_ = name_button->get_text() == file ? std::string() : name_button->get_text();
}

void tav_preloadclip::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  // A release over another widget ends a drag. It returns early so that neither the linked owner
  // nor the media also takes it for a click.
  if (event.kind == widget_event_release) {
    tav_wptr<tav_widget> hovered = tav_widgetregistry::hovered_widget();
    if (hovered && hovered.get_or_null() != this) {
      drop_on(*hovered);
      return;
    }
  }
  if (linked)
    linked->command(
        t_widget_command{static_cast<float>(link_index), 0.0f, 0.0f, static_cast<float>(event.kind)});
  if (tav_cached_media* m = media()) {
    float w[4];
    get_window_extents(w);
    const float dx = w[2] - w[0], dy = w[3] - w[1];
    // Zero extents are skipped, as they would divide by zero. Vertically the middle 80 percent of
    // the window is stretched to the range 0 to 1: a tenth of the way gives 0 and nine tenths give
    // 1. The strips outside give values from -0.125 up to 1.125, which are passed on unclamped.
    if (dx > 0.0f && dy > 0.0f)
      m->notify_mouse((event.x - w[0]) / dx, ((event.y - w[1]) / dy - 0.1f) * 1.25f, event.kind);
  }
}

void tav_preloadclip::drop_on(tav_widget& target) {
  switch (target.type_id()) {
    // Only the media is dropped; unlike reset(), this leaves the comment and the placement choice
    // alone.
    case deletion_area_type: set_media(nullptr); return;
    case layer_manager_type:
      command(t_widget_command{static_cast<float>(link_trigger), 0.0f, 0.0f, 0.0f});
      return;
    case preload_clip_type_id:
    case place_button_type: {
      // The target is either a preload clip itself or a button whose owner is one, so the owner is
      // tried second. Dropping a preload on itself does nothing.
      tav_preloadclip* other = dynamic_cast<tav_preloadclip*>(&target);
      if (other == nullptr) other = dynamic_cast<tav_preloadclip*>(target.get_owner().get_or_null());
      if (other == nullptr || other == this) return;
      other->copy_settings_from(*this);
      // With Shift held only the clip settings go over, and the other preload keeps its layer
      // settings and placement.
      if (!shift_held()) {
        other->layer_settings->copy_state_from(*layer_settings);
        other->layer_choice->select(layer_choice->get_selection());
        other->track_choice->select(track_choice->get_selection());
      }
      return;
    }
    default: return;
  }
}

void tav_preloadclip::copy_clip_settings_from(tav_widget& clip) {
  if (auto* other = dynamic_cast<tav_clip*>(&clip)) copy_settings_from(*other);
}

// ---- media -------------------------------------------------------------------------

void tav_preloadclip::set_media(tav_media_handle* handle) {
  // The base class takes the handle first, so media() below already answers for the new one.
  // Clearing the media also marks the thumbnail as due.
  tav_clip::set_media(handle);
  preview_pending = true;
  tav_cached_media* m = media();
  if (m == nullptr) return;
  // A comment set by the user outranks the media's name.
  name_button->set_text(comment_.empty() ? m->get_name() : comment_);
  if (m->get_kind() == media_kind_live) set_play_mode_by_name("loop");
}

void tav_preloadclip::open_media(const std::string& name, bool ask) {
  // When asking, the answer alone decides about the reset, and "no" still loads the new media but
  // keeps the settings. Without asking, only a clip that holds media is reset.
  const bool clear = ask ? editor_ask_yes_no("Reset clip?", "Reset clip?") : holds_media();
  if (clear) reset();
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  std::string path = name;
  // The name "null" or a missing cache leaves the preload without media.
  set_media(cache && name != "null" ? cache->get_media(path) : nullptr);
}

void tav_preloadclip::reset() {
  name_button->clear_text();
  comment_.clear();
  init();
  layer_settings->reset_to_defaults();
  // Row 0 is "Active Track" here and "First Free" below.
  track_choice->select(0);
  layer_choice->select(0);
}

// The requested count is ignored and the base class is asked for one.
void tav_preloadclip::lookahead_positions(std::vector<int>& positions, int) {
  tav_clip::lookahead_positions(positions, 1);
}

void tav_preloadclip::render_preview() {
  tav_cached_media* m = media();
  if (m == nullptr) return;
  // Until the media has its first picture the clip's passes turn the
  // stand-in texture into a picture of their own: the thumbnail is made
  // again at the next drawing.
  auto* picture = dynamic_cast<tav_cached_pic*>(m);
  const bool ready = picture ? picture->texture() != 0 : m->is_ready(static_cast<tav_media_user*>(this));
  tav_clip::render_preview();
  t_layer_picture shown;
  if (ready && layer_picture(shown) && shown.texture != 0 &&
      shown.texture != tav_globalmediacache::placeholder_texture) {
    preview_pending = false;
    // The thumbnail now exists, so the media no longer has to serve this clip. Releasing it
    // earlier would take away what the next attempt needs.
    m->release_clip(static_cast<tav_media_user*>(this));
  } else {
    preview_pending = true;
  }
}

// ---- persistence -------------------------------------------------------------------

void tav_preloadclip::write_description(TiXmlElement* element) {
  // The chooser rows are stored, not the indexes from placement_index(): "Track 2" is saved as 2
  // and "Active Track" as 0. load_xml() selects the same rows again.
  element->SetAttribute("track_placement_index", track_choice->get_selection());
  element->SetAttribute("layer_placement_index", layer_choice->get_selection());
  if (!comment_.empty()) element->SetAttribute("comment", comment_);
  layer_settings->save_xml(element);
}

void tav_preloadclip::load_from_patch_xml(TiXmlElement* clip, TiXmlElement* layer, int track_selection,
                                          int layer_selection, int load_context) {
  // Either element may be null, and that part then stays as it was. The comment is not touched
  // here.
  if (clip) tav_clip::load_xml(clip, load_context);
  if (layer) load_layer_settings(layer, load_context);
  track_choice->select(track_selection);
  layer_choice->select(layer_selection);
}

// Prefers the comment, then the file name. On false the output string is left unchanged.
bool tav_preloadclip::get_title(std::string& out) {
  if (!comment_.empty()) {
    out = comment_;
    return true;
  }
  if (!holds_media()) return false;
  out = media_file_name();
  return true;
}

void tav_preloadclip::load_xml(TiXmlElement* element, int load_context) {
  if (element == nullptr) return;
  int track_index = 0, layer_index = 0;
  // A placement that is missing or no whole number keeps the first entry.
  const bool has_track = read_whole_int(element->Attribute("track_placement_index"), &track_index);
  const bool has_layer = read_whole_int(element->Attribute("layer_placement_index"), &layer_index);
  if (TiXmlElement* clip = element->FirstChildElement("Clip")) tav_clip::load_xml(clip, load_context);
  if (TiXmlElement* layer = element->FirstChildElement("Layer")) load_layer_settings(layer, load_context);
  track_choice->select(has_track ? track_index : 0);
  layer_choice->select(has_layer ? layer_index : 0);
  // Read after the clip: if loading it sets media, set_media() writes a name on the button, and
  // the stored comment has to replace that. A missing attribute clears an old comment.
  const char* text = element->Attribute("comment");
  comment_ = text ? text : "";
  if (!comment_.empty()) name_button->set_text(comment_);
}

void tav_preloadclip::load_layer_settings(TiXmlElement* layer, int load_context) {
  layer_settings->load_xml(layer, load_context);
  // The element's "clipid" may name another clip loaded with the same id
  // offset: the embedded layer only ever shows this preload.
  const tav_wptr<tav_widget> self(this);
  if (!layer_settings->has_clip(self)) layer_settings->set_clip(self);
}
