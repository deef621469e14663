// The track as a control of the operating surface: its value (the Fader),
// the commands of its three controls, mouse, OSC, its "Track" settings
// element and its panel.
#include <app/tav_glstate.h>
#include <app/tav_text.h>
#include <app/tav_xmlhelpers.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdio>

namespace {

const float active_box[4] = {0.3f, 0.0f, 0.0f, 1.0f};
const float idle_box[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float control_colour[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Does nothing when the host has not set the hook, so callers need no test of their own.
void set_render_recompile() {
  // The render output rebuilds its mix program when told.
  if (compositing_host().track_structure_changed) compositing_host().track_structure_changed();
}

}  // namespace

// ---- Value ------------------------------------------------------------------------

float tav_track::fader_value() { return fader ? fader->get_value() : 1.0f; }

// Changes only what the toggle shows: command() is not reached and the track manager is not told.
// set_crossfade_member() has to be called separately where the membership itself should change.
void tav_track::set_crossfade_toggle(bool on) {
  // The link is held off so the change does not come back as a command.
  tav_wptr<tav_widget> link = crossfade->linked;
  const int index = crossfade->link_index;
  crossfade->linked.reset();
  crossfade->link_index = 0;
  crossfade->set_value(on ? 1.0f : 0.0f);
  // Put back only after the value is set. Without the restore, later clicks on the toggle would no
  // longer reach command().
  crossfade->linked = link;
  crossfade->link_index = index;
}

// Keeps the fader widget and the track's own value equal, since rendering reads the first and
// save_xml() the second. It takes no crossfade step; set_value() adds that on top.
void tav_track::set_fader(float v) {
  fader->set_value(v);
  tav_widget::set_value(v);
}

// Must not go through set_value(): with this track's crossfade on, that would call
// apply_crossfade() again, and the two partners could keep driving each other.
void tav_track::follow_partner(float v) { set_fader(v); }

void tav_track::set_wipe_mode(const std::string& name) { select_wipe_by_name(name); }

void tav_track::select_wipe_by_name(const std::string& name) {
  // Selecting needs a filled list. With no entries the name is dropped, yet the render output is
  // still told to rebuild.
  if (wipe_mode && wipe_mode->element_count() > 0) wipe_mode->select_text(name);
  set_render_recompile();
}

void tav_track::set_value(float v) {
  // The fader's own command (kind 4) is ignored below.
  set_fader(v);
  // The toggle counts as on above 0.5. The partner is moved last, from the value the base class
  // has stored rather than from the raw argument.
  if (crossfade->get_value() > 0.5f && tav_trackmanager::instance)
    tav_trackmanager::instance->apply_crossfade(tav_wptr<tav_track>(this), static_cast<float>(value));
}

// ---- Commands and mouse -------------------------------------------------------------

void tav_track::command(t_widget_command c) {
  const int index = static_cast<int>(c.command);
  const int kind = static_cast<int>(c.kind);
  tav_trackmanager* manager = tav_trackmanager::instance;
  const tav_wptr<tav_track> self(this);
  // The index is the link index of the control that sent the command, so the numbers here must
  // match those given to the controls when they are linked.
  switch (index) {
    case 0:
    case 1:
      // Acts on release only, so one click moves the track once. Index 0 passes true as the
      // direction and index 1 passes false.
      if (kind == widget_event_release && manager) manager->move_track(self, index == 0);
      break;
    case link_mode:
      if (kind == widget_event_release) {
        set_render_recompile();
        if (manager) manager->mark_track_dirty(self);
      }
      break;
    case link_crossfade:
      // The toggle's own state is the source here; the manager is handed the state after the
      // click.
      if (kind == widget_event_release && manager)
        manager->set_crossfade_member(self, crossfade->get_value() > 0.5f);
      break;
    case link_fader:
      // The release is taken over too: the track (and its crossfade
      // partner) would otherwise trail the fader by the last step.
      if (kind == widget_event_drag || kind == widget_event_release) {
        // The fader forwards before it moves; a release carries the final
        // value itself.
        set_value(fader->get_value());
      }
      break;
    default: break;
  }
}

void tav_track::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  tav_trackmanager* manager = tav_trackmanager::instance;
  if (event.kind == widget_event_press && manager) {
    manager->activate_track(tav_wptr<tav_track>(this));
  } else if (event.kind == widget_event_release) {
    // A release over another widget is the end of a drag. If that widget is a map facet, it is
    // offered this track as its receiver.
    tav_wptr<tav_widget> under = tav_widgetregistry::hovered_widget();
    if (under && under.get() != this && under->type_id() == map_facet_type_id &&
        compositing_host().assign_receiver)
      compositing_host().assign_receiver(*under, tav_wptr<tav_widget>(this));
  }
}

// ---- OSC ----------------------------------------------------------------------------

bool tav_track::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  auto arg = message.ArgumentsBegin();
  // A message without arguments counts as zero, so a bare address pulls the fader down and, with
  // crossfade on, moves the partner too.
  if (message.ArgumentCount() == 0) {
    set_value(0.0f);
    return true;
  }
  // With a message id, the first argument is the id itself and the payload follows it. A message
  // holding only the id thus ends at the next test and is refused.
  if (!message_id.empty()) ++arg;
  if (arg == message.ArgumentsEnd()) return false;
  if (arg->IsFloat() || arg->IsInt32()) return tav_widget::on_osc_message(message, message_id);
  if (arg->IsString() && std::string(arg->AsStringUnchecked()) == "preview") {
    send_preview(message.AddressPattern(), message_id, 1.0, 1.0);
    return true;
  }
  return false;
}

void tav_track::render_preview() {
  // Composed afresh on request, so the preview shows the current layers even if no frame has been
  // drawn since they changed.
  composite();
  if (output_texture_ != 0) draw_to_preview(output_texture_, 128, 128);
}

// ---- Settings element -----------------------------------------------------------------

void tav_track::save_xml(TiXmlElement* parent) {
  TiXmlElement element("Track");
  TiXmlElement modes("Layermodes");
  wipe_mode->save_xml(&modes);
  // TinyXML inserts a copy, so each element must be complete before it is inserted. The same holds
  // for the whole "Track" element, which goes into the parent last.
  element.InsertEndChild(modes);
  TiXmlElement toggle("Crossfade");
  crossfade->save_xml(&toggle);
  element.InsertEndChild(toggle);
  xml_set_double(&element, "Value", value);
  tav_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

void tav_track::load_xml(TiXmlElement* element, int load_offset) {
  if (element == nullptr) return;
  if (TiXmlElement* modes = element->FirstChildElement("Layermodes"))
    if (TiXmlElement* saved = modes->FirstChildElement()) wipe_mode->load_xml(saved, load_offset);
  if (TiXmlElement* toggle = element->FirstChildElement("Crossfade"))
    if (TiXmlElement* saved = toggle->FirstChildElement()) crossfade->load_xml(saved, load_offset);
  // Membership is settled before the value is set below, because set_value() already consults the
  // toggle to decide whether the partner moves.
  if (tav_trackmanager::instance)
    tav_trackmanager::instance->set_crossfade_member(tav_wptr<tav_track>(this),
                                                     crossfade->get_value() > 0.5f);
  const auto& starting = compositing_host().in_startup;
  double v = 0.0;
  // During startup the stored value is passed over and the fader stays where it is. A missing
  // "Value" attribute has the same effect.
  if (!(starting && starting()) && xml_get_double(element, "Value", &v) != nullptr)
    set_value(static_cast<float>(v));
}

// ---- Panel ----------------------------------------------------------------------------

void tav_track::render() {
  purge_removed_layers(false);
  tav_trackmanager* manager = tav_trackmanager::instance;
  const tav_wptr<tav_track> self(this);
  const bool active = manager && manager->is_active_track(self);
  // Sums every step towards the viewer so that the last line can undo them: 0.03 for an idle
  // track, 0.04 for the active one. A new step must be added here too, and an early return would
  // leave later drawing shifted.
  double lifted = 0.0;
  gl_translate(0.0, 0.0, 0.01);
  lifted += 0.01;
  gl_color(active ? active_box : idle_box);
  tav_widget::render();
  gl_translate(0.0, 0.0, 0.01);
  lifted += 0.01;

  // The picture area leaves room for the fader at the side and, by raising y1, for the two small
  // controls drawn below it.
  t_rectf r = bbox;
  r.inset(2.0f * fader->width());
  r.y1 += 0.11f;
  if (output_texture_ != 0) {
    gl_color(white);
    gl_enable(GL_TEXTURE_2D);
    gl_draw_texture_fitted(output_texture_, 0.0f, 1.0f, 1.0f, r.x1, r.y1, r.x2, r.y2);
    gl_disable(GL_TEXTURE_2D);
  }
  gl_translate(0.0, 0.0, 0.01);
  lifted += 0.01;

  gl_push_matrix();
  gl_translate(r.x1, r.y1, 0.0);
  const float w = 1.1f * crossfade->width();
  const float h = 1.5f * crossfade->height();
  // The scale comes before the offsets, so w and h count in the controls' own units: a step of 1.1
  // toggle widths becomes 1.1 * 0.085 = 0.0935 widths on the track.
  gl_scale(0.085, 0.1, 1.0);
  gl_translate(0.0, -h, 0.0);
  gl_color(control_colour);
  crossfade->render_framed();
  gl_translate(w, 0.0, 0.0);
  gl_color(control_colour);
  wipe_mode->render();
  gl_pop_matrix();

  // Being active implies a manager, which is why it is used below without a test.
  if (active) {
    t_scissor_guard saved;
    scissor_intersect();
    gl_translate(0.0, 0.0, 0.01);
    lifted += 0.01;
    gl_push_matrix();
    gl_translate(bbox.x1 + 0.15, bbox.y2 - 0.15, 0.0);
    gl_color(white);
    char label[48];
    std::snprintf(label, sizeof label, "Track %u active",
                  static_cast<unsigned>(manager->index_of_track(self) + 1));
    if (engine_textrenderer) engine_textrenderer->gltext_draw_string(label, 13);
    gl_pop_matrix();
  }

  gl_push_matrix();
  gl_translate(bbox.x2 - 1.5 * fader->width(), 0.05, 0.0);
  gl_color(control_colour);
  fader->render();
  gl_pop_matrix();
  gl_translate(0.0, 0.0, -lifted);
}
