// The render output's controls, values, commands and set element.
#include <app/tav_glstate.h>
#include <app/tav_text.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_render.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_globalmediacache.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>
#include <widgets/tav_zoompanctrl.h>

#include <algorithm>

// Builds the render output's widgets, turns slider positions into transform values, answers the
// widgets' link commands and OSC messages, and saves and restores the settings as XML. The sliders
// themselves store the transforms: the value functions read them at the moment of the call and
// rescale them. The final effect is held both as a name and as the selection of the effect list,
// so code that changes one has to keep the other in step. The constructor publishes the instance
// pointer as its last step, and the destructor withdraws it.
tav_render* tav_render::instance = nullptr;

namespace {

// Through the locale catalogue.
std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

// The caption doubles as the key under which the child is added. A null address leaves the
// widget's name as it was, as for "Preview FinalFX".
template <typename T>
tav_wptr<T> make_child(tav_render* render, const char* caption, const char* address, T* widget) {
  tav_wptr<T> pointer(widget);
  widget->set_caption(caption);
  render->add_child(caption, widget);
  if (address) widget->set_name(address);
  return pointer;
}

// An empty pointer reads as 0, which is not neutral for every value: translation_x() would then
// give 0 * 2 - 1 = -1.
float effective(const tav_wptr<tav_slider_ext>& slider) { return slider ? slider->get_value() : 0.0f; }

// The slider elements of "RenderOutput", in their order.
struct t_slider_element {
  const char* name;
  // A pointer to member lets one static table serve save_xml and load_xml, each applying it to its
  // own object.
  tav_wptr<tav_slider_ext> tav_render::*member;
};
// The names are the saved format: after a rename, load_xml no longer finds that element in
// existing files and leaves the slider as it is. The order matters for writing only, since loading
// looks up by name.
const t_slider_element slider_elements[] = {
    {"slider_opacity", &tav_render::opacity_slider},
    {"slider_scale", &tav_render::scale},
    {"slider_scaleratio", &tav_render::scale_xy},
    {"slider_rotation", &tav_render::rotation},
    {"slider_translationX", &tav_render::translation_x_slider},
    {"slider_translationY", &tav_render::translation_y_slider},
};

}  // namespace

tav_render::tav_render() {
  framebuffer_ = std::make_unique<FramebufferObject>();
  gl_get_color(measured_colour_.data());
  set_caption(translated("render: output preview window"));
  bbox = t_rectf{0.0f, 0.0f, 6.0f, 4.5f};
  // The links below carry this pointer with a number, and command() switches on that number.
  const tav_wptr<tav_widget> self(this);

  effect_choice = make_child(this, "effect", "/tav/render/effect", new tav_choice2);
  struct slider_spec {
    tav_wptr<tav_slider_ext>* member;
    const char* caption;
    const char* address;
    double lo, hi;
    int link;
  };
  // The ranges are not the units of the value functions. Taken as a fraction of its range, Scale
  // at 0.2 is 100 out of 500, while scale_factor() makes it 0.2 * 5 = 1.
  const slider_spec specs[] = {
      {&opacity_slider, "Opacity", "/tav/render/opacity", 0, 1, link_opacity},
      {&scale, "Scale", "/tav/render/scale", 0, 500, link_scale},
      {&scale_xy, "ScaleXY", "/tav/render/scalexy", 0, 1, link_scale_ratio},
      {&translation_x_slider, "TranslationX", "/tav/render/translationx", -1, 1, link_translation_x},
      {&translation_y_slider, "TranslationY", "/tav/render/translationy", -1, 1, link_translation_y},
      {&rotation, "Rotation", "/tav/render/rotation", 0, 360, link_rotation},
  };
  for (const slider_spec& spec : specs) {
    *spec.member = make_child(this, spec.caption, spec.address, new tav_slider_ext);
    (*spec.member)->set_range(spec.lo, spec.hi);
    (*spec.member)->set_link(self, spec.link);
    (*spec.member)->set_right(16.0f);
    (*spec.member)->set_text(spec.caption);
  }
  // This is the order from top to bottom in the transforms panel, which differs from the order of
  // creation. The entries are raw pointers and do not keep the sliders alive.
  for (auto* member :
       {&scale_xy, &scale, &opacity_slider, &translation_x_slider, &translation_y_slider, &rotation})
    slider_list.push_back(member->get());

  auto* reset = new tav_textbutton;
  reset->set_text(translated("Reset"));
  reset_button = make_child(this, "Reset", "/tav/render/reset", reset);
  reset_button->set_right(6.0f);
  reset_button->set_link(self, link_reset);

  // The mode toggle is linked but no child: it has no receiver address.
  auto* mode = new tav_toggleabletextbutton;
  mode->set_text(translated("Normal"));
  mode->set_caption("Normal");
  mode_toggle = tav_wptr<tav_toggleabletextbutton>(mode);
  mode_toggle->set_link(self, link_mode);
  // Dereferences all six slider fields without a test, so it has to come after the loop that fills
  // them.
  reset_transforms();

  // The widgets from here to the preview label are not added as children; the panel's drawing
  // functions reach them through these fields.
  final_effects_section = tav_wptr<tav_openpanelchoice>(new tav_openpanelchoice);
  final_effects_section->set_caption("Final Effects");
  final_transforms_section = tav_wptr<tav_openpanelchoice>(new tav_openpanelchoice);
  final_transforms_section->set_caption("Final Transforms");
  for (tav_wptr<tav_textbutton>* field : {&wall_clock, &section_label, &engine_clock})
    *field = tav_wptr<tav_textbutton>(new tav_textbutton);
  wall_clock->set_caption("Time");
  engine_clock->set_caption("Engine Time");
  for (tav_wptr<tav_panel>* panel : {&effects_panel, &transforms_panel}) {
    *panel = tav_wptr<tav_panel>(new tav_panel);
    (*panel)->lock_width = true;
    (*panel)->lock_height = true;
  }
  zoom_pan = tav_wptr<tav_zoompanctrl>(new tav_zoompanctrl);
  preview_final_fx_label = tav_wptr<tav_textbutton>(new tav_textbutton);
  preview_final_fx_label->set_text(translated("Preview FinalFX"));
  preview_final_fx_label->set_right(5.0f);

  effect_choice->set_right(20.0f);
  preview_final_fx = make_child(this, "Preview FinalFX", nullptr, new tav_choice);
  // Above 0.5 the preview shows the output after the final effect, otherwise the picture before
  // it.
  preview_final_fx->set_value(1.0f);
  // Filled before the link is set, so this first selection cannot come back as a link_effect
  // command.
  refresh_effect_names();
  effect_choice->set_link(self, link_effect);

  // Read during construction, which is why the track manager has to exist first; without one both
  // members start out empty.
  if (tav_trackmanager::instance) {
    wipe_library_ = tav_trackmanager::instance->wipe_library;
    wipe_names_ = tav_trackmanager::instance->wipe_mode_names;
  }
  instance = this;
}

tav_render::~tav_render() {
  // The channel sliders are held by plain owning pointers; resizing to 0 is what deletes them.
  resize_channel_sliders(0);
  // If another render has taken over the pointer since, it stays untouched.
  if (instance == this) instance = nullptr;
  if (tav_effectregistry::instance) tav_effectregistry::instance->forget_owner(this);
  for (GLuint texture : history_) tav_globalmediacache::release_texture(texture);
  history_.clear();
  tav_globalmediacache::release_texture(luminance_texture_);
  tav_globalmediacache::release_texture(virtual_texture_);
}

// Replaces the offered names and selects the current effect again; the stored effect name does not
// change. Without a registry the list holds just the no-effect entry, so set_final_effect still
// accepts that one.
void tav_render::refresh_effect_names() {
  effect_names.Clear();
  if (tav_effectregistry::instance) {
    for (const std::string& name : tav_effectregistry::instance->selectable_names()) effect_names.Add(name);
  } else {
    effect_names.Add(no_effect);
  }
  effect_choice->set_elements(&effect_names);
  effect_choice->build_rows(12);
  effect_choice->select_text(final_effect_name_);
}

// ---- Values ------------------------------------------------------------------

float tav_render::opacity() { return effective(opacity_slider); }
float tav_render::scale_factor() { return effective(scale) * 5.0f; }
float tav_render::rotation_degrees() { return effective(rotation) * 360.0f; }
float tav_render::translation_x() { return effective(translation_x_slider) * 2.0f - 1.0f; }
float tav_render::translation_y() { return effective(translation_y_slider) * 2.0f - 1.0f; }
float tav_render::scale_ratio() {
  // At the slider's low end the horizontal factor 1/k would be infinite.
  return std::max(effective(scale_xy) * 2.0f, 0.001f);
}

void tav_render::reset_transforms() {
  // Together these are the identity: rotation 0, translations 0.5 * 2 - 1 = 0, opacity 1, scale
  // 0.2 * 5 = 1 and ratio 0.5 * 2 = 1. A changed factor in a value function needs a matching
  // default here.
  const std::pair<tav_wptr<tav_slider_ext>*, float> defaults[] = {{&rotation, 0.0f},
                                                                  {&translation_y_slider, 0.5f},
                                                                  {&translation_x_slider, 0.5f},
                                                                  {&opacity_slider, 1.0f},
                                                                  {&scale, 0.2f},
                                                                  {&scale_xy, 0.5f}};
  for (const auto& entry : defaults) (*entry.first)->set_value(entry.second);
  for (const auto& entry : defaults) (*entry.first)->set_secondary_value(entry.second);
}

void tav_render::set_value(float v) {
  tav_widget::set_value(v);
  // opacity() reads the slider and not the widget's own value, so both are written.
  opacity_slider->set_value(v);
}

bool tav_render::set_final_effect(const std::string& name) {
  // The comparison is case-sensitive and runs against the list of the last refresh. An unknown
  // name changes nothing, and load_xml relies on the false result to skip the parameters.
  if (effect_names.Index(wxString(name), true) == wxNOT_FOUND) return false;
  final_effect_name_ = name;
  effect_choice->select_text(name);
  return true;
}

tav_wptr<tav_widget> tav_render::final_effect_param_widget(int index) {
  // The effects panel counts the index up until it gets an empty pointer, so this return gives it
  // an empty parameter list.
  if (!tav_effectregistry::instance || final_effect_name_ == no_effect) return tav_wptr<tav_widget>();
  return tav_effectregistry::instance->param_widget(final_effect_name_, tav_wptr<tav_widget>(this), index);
}

void tav_render::command(t_widget_command c) {
  if (c.kind != 1.0f) return;
  switch (static_cast<int>(c.command)) {
    case link_reset: reset_transforms(); break;
    case link_effect: {
      const std::string name = effect_choice->get_selected_text();
      // With nothing selected the current effect stays.
      if (!name.empty()) final_effect_name_ = name;
      break;
    }
    case link_mode:
      // The toggle's label tells which texture the preview shows.
      mode_toggle->set_text(translated(mode_toggle->get_value() > 0.5f ? "Keystone" : "Normal"));
      break;
    default: break;
  }
}

// ---- OSC -----------------------------------------------------------------------

bool tav_render::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  auto arg = message.ArgumentsBegin();
  // With a message id the first argument is that id, so the word is looked for in the second: for
  // id "a" the arguments are "a", "preview".
  if (!message_id.empty() && arg != message.ArgumentsEnd()) ++arg;
  // The type test has to come first, because the unchecked accessor does not verify that the
  // argument is a string.
  if (arg != message.ArgumentsEnd() && arg->IsString() &&
      std::string(arg->AsStringUnchecked()) == "preview") {
    send_preview(message.AddressPattern(), message_id, 1.0, 1.0);
    return true;
  }
  return tav_widget::on_osc_message(message, message_id);
}

void tav_render::render_preview() {
  const GLuint current = history_texture(0);
  if (current != 0) draw_to_preview(current, 128, 128);
}

// ---- Set element ------------------------------------------------------------------

void tav_render::save_xml(TiXmlElement* parent) {
  TiXmlElement element("RenderOutput");
  for (const t_slider_element& entry : slider_elements) {
    // TinyXML's InsertEndChild stores a copy, so every element here is filled before it goes into
    // its parent; later changes to the local object would be lost.
    TiXmlElement child(entry.name);
    (this->*entry.member)->save_xml(&child);
    element.InsertEndChild(child);
  }
  TiXmlElement fx("FinalFX");
  fx.SetAttribute("name", effect_choice->get_selected_text());
  if (tav_effectregistry::instance && final_effect_name_ != no_effect)
    tav_effectregistry::instance->save_params(final_effect_name_, tav_wptr<tav_widget>(this), &fx);
  element.InsertEndChild(fx);
  tav_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

void tav_render::load_xml(TiXmlElement* element, int load_context) {
  if (!element) return;
  for (const t_slider_element& entry : slider_elements) {
    TiXmlElement* child = element->FirstChildElement(entry.name);
    // A missing or empty element leaves its slider at the present value.
    if (child && child->FirstChildElement())
      (this->*entry.member)->load_xml(child->FirstChildElement(), load_context);
  }
  TiXmlElement* fx = element->FirstChildElement("FinalFX");
  const char* name = fx ? fx->Attribute("name") : nullptr;
  // A name that is not offered (not installed, a plug-in) keeps the current effect.
  if (!name || !set_final_effect(name)) return;
  if (!tav_effectregistry::instance) return;
  // Parameters are matched by their position among the child elements, not by name, so their order
  // in the file counts. The effect was selected above because its name tells the registry whose
  // parameters these are.
  int index = 0;
  for (TiXmlElement* param = fx->FirstChildElement(); param; param = param->NextSiblingElement(), ++index)
    tav_effectregistry::instance->load_param(final_effect_name_, tav_wptr<tav_widget>(this), index, param,
                                             load_context);
}
