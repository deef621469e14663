// The clip's "Clip" element, the copy of one clip's settings into another,
// and the clip's control values for layer snapshots.
#include <app/tav_xmlhelpers.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_effects.h>
#include <editor/tav_docdir.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <tinyxml.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>

namespace {

// The element is written even without a slider. It then has no child, and load_slider leaves its
// slider alone on reading it. InsertEndChild stores a copy, so the element must be complete before
// it goes in.
void save_slider(TiXmlElement* clip, const char* name, const tav_wptr<tav_slider>& slider) {
  TiXmlElement element(name);
  if (slider) slider->save_xml(&element);
  clip->InsertEndChild(element);
}

// The slider's own data is the first child of the named element. If the element, the slider or
// that child is missing, the slider keeps its present value.
void load_slider(TiXmlElement* clip, const char* name, const tav_wptr<tav_slider>& slider, int context) {
  TiXmlElement* element = clip->FirstChildElement(name);
  if (element == nullptr || !slider) return;
  if (TiXmlElement* inner = element->FirstChildElement()) slider->load_xml(inner, context);
}

}  // namespace

void tav_clip::save_xml(TiXmlElement* parent) {
  TiXmlElement element("Clip");
  tav_cached_media* m = media();
  // Without media the attribute is left out, and load_xml then clears the clip's media.
  if (m != nullptr) element.SetAttribute("movie", tav_docdir::make_path_relative(m->source_file.full_path()));
  xml_set_double(&element, "currentFrame", current_frame_);
  xml_set_double(&element, "scale", scale);
  xml_set_double(&element, "transX", pos_x);
  xml_set_double(&element, "transY", pos_y);
  xml_set_double(&element, "clip_audio_fade", audio_fade_);
  element.SetAttribute("asio_index_channel", audio_channel_.load());
  element.SetAttribute("use_cascading_fade", cascading_fade ? 1 : 0);
  if (m != nullptr) {
    TiXmlElement media_element("media");
    m->write_xml(&media_element);
    element.InsertEndChild(media_element);
  }
  save_slider(&element, "slider_begin", keyin_slider);
  save_slider(&element, "slider_end", keyout_slider);
  save_slider(&element, "slider_pos", position_view_slider);
  save_slider(&element, "slider_speed", speed_slider);
  save_slider(&element, "slider_mode", mode_slider);
  TiXmlElement batch("fxbatch");
  tav_clip_effects* registry = clip_effects();
  // Places are written in chain order, empty ones included, so each effect comes back at the same
  // place.
  for (const std::string& name : effects) {
    TiXmlElement fx("fx");
    fx.SetAttribute("name", name);
    if (registry) registry->save_params(name, this, &fx);
    batch.InsertEndChild(fx);
  }
  element.InsertEndChild(batch);
  tav_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

// Missing numbers leave the clip's present values, but a missing movie clears the media. The order
// matters: media before its settings, sliders before the seek, and the snapshot after everything
// else.
void tav_clip::load_xml(TiXmlElement* element, int context) {
  if (element == nullptr) return;
  double number = 0.0;
  if (xml_get_double(element, "scale", &number)) scale = static_cast<float>(number);
  if (xml_get_double(element, "transX", &number)) pos_x = static_cast<float>(number);
  if (xml_get_double(element, "transY", &number)) pos_y = static_cast<float>(number);
  // Without this the targets would still hold the values from before the load.
  target_scale = scale;
  target_x = pos_x;
  target_y = pos_y;

  const char* movie = element->Attribute("movie");
  std::string path = tav_docdir::resolve_relative_path(movie ? movie : "");
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  set_media(cache && !path.empty() ? cache->get_media(path) : nullptr);
  // This asks again after set_media, so the settings go to the newly set media; it can be null
  // when no movie was set.
  if (tav_cached_media* m = media())
    if (TiXmlElement* media_element = element->FirstChildElement("media")) m->read_xml(media_element);

  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget")) tav_widget::load_xml(inner, context);
  load_slider(element, "slider_begin", keyin_slider, context);
  load_slider(element, "slider_end", keyout_slider, context);
  // One saved value feeds both position sliders; save_xml writes it from the view slider.
  load_slider(element, "slider_pos", position_slider, context);
  load_slider(element, "slider_pos", position_view_slider, context);
  load_slider(element, "slider_speed", speed_slider, context);
  load_slider(element, "slider_mode", mode_slider, context);

  // A loaded clip starts at its key in.
  position_slider->set_value(keyin_slider->get_value());
  seek_to_position();
  mode_slider->caption = "Mode:" + play_mode_name();

  // Without this element the present chain stays; an empty one clears it.
  if (TiXmlElement* batch = element->FirstChildElement("fxbatch")) {
    effects.clear();
    for (TiXmlElement* fx = batch->FirstChildElement("fx"); fx; fx = fx->NextSiblingElement()) {
      const char* name = fx->Attribute("name");
      // A nameless entry still takes its place as an empty string, so the later effects do not
      // move up.
      effects.push_back(name ? name : "");
      load_effect_params(effects.back(), fx, context);
    }
  }
  if (xml_get_double(element, "clip_audio_fade", &number)) audio_fade_ = number;
  int integer = 0;
  if (element->QueryIntAttribute("asio_index_channel", &integer) == TIXML_SUCCESS) audio_channel_ = integer;
  if (element->QueryIntAttribute("use_cascading_fade", &integer) == TIXML_SUCCESS)
    cascading_fade = integer != 0;
  sync_audio_controls();
  publish_snapshot();
}

// Saved parameters are matched by position, not by name: the third child element is loaded as n =
// 2. The order in which an effect saves them must therefore be the order in which it numbers them.
void tav_clip::load_effect_params(const std::string& name, TiXmlElement* fx, int context) {
  tav_clip_effects* registry = clip_effects();
  if (registry == nullptr || fx == nullptr) return;
  int n = 0;
  for (TiXmlElement* saved = fx->FirstChildElement(); saved; saved = saved->NextSiblingElement(), ++n)
    registry->load_param(name, this, n, saved, context);
}

// The effect argument is a place in the chain and is checked here, while n goes on as given. The
// registry is asked by the name at that place.
tav_wptr<tav_widget> tav_clip::effect_param_widget(int effect, int n) {
  tav_clip_effects* registry = clip_effects();
  if (registry == nullptr || effect < 0 || effect >= static_cast<int>(effects.size())) return {};
  return registry->param_widget(effects[static_cast<size_t>(effect)], this, n);
}

tav_wptr<tav_widget> tav_clip::effect_color_widget(int effect, int n) {
  tav_clip_effects* registry = clip_effects();
  if (registry == nullptr || effect < 0 || effect >= static_cast<int>(effects.size())) return {};
  return registry->color_widget(effects[static_cast<size_t>(effect)], this, n);
}

bool tav_clip::refers_to_movie(TiXmlElement* clip_element) {
  tav_cached_media* m = media();
  if (m == nullptr || clip_element == nullptr) return false;
  const char* movie = clip_element->Attribute("movie");
  const std::string stored = tav_globalmediacache::normalise_path(movie ? movie : "");
  return stored == tav_globalmediacache::normalise_path(m->source_file.full_path());
}

void tav_clip::copy_settings_from(tav_clip& other) {
  set_media(other.media_handle());
  keyin_slider->set_value(other.keyin_slider->get_value());
  keyout_slider->set_value(other.keyout_slider->get_value());
  const std::string mode = other.play_mode_name();
  // A oneshot at speed zero hands over oneshot_stop_speed in place of its speed slider. The
  // formula maps -5 to 5 onto 0 to 1: a speed of 1 gives 0.6, and 0 gives 0.5.
  if (mode == "oneshot" && other.speed() == 0.0f) {
    speed_slider->set_value(static_cast<float>((other.oneshot_stop_speed + 5.0) / 10.0));
    mode_slider->set_value(static_cast<float>(other.mode_slider->value));
  } else if (mode != "stop") {
    speed_slider->set_value(static_cast<float>(other.speed_slider->value));
    mode_slider->set_value(static_cast<float>(other.mode_slider->value));
  }
  effects = other.effects;
  // The parameters go over as the effect saves and loads them.
  if (tav_clip_effects* registry = clip_effects()) {
    for (const std::string& name : effects) {
      // A temporary element carries the values: saved with the other clip as owner, loaded with
      // this one. Effects without a registry are still copied by name.
      TiXmlElement fx("fx");
      registry->save_params(name, &other, &fx);
      load_effect_params(name, &fx, 0);
    }
  }
  audio_channel_ = other.audio_channel_.load();
  audio_fade_ = other.audio_fade_;
  cascading_fade = other.cascading_fade;
  sync_audio_controls();
  apply_speed_to_media();
  // The source's play position is not taken over; the copy starts at the key in set above.
  position_slider->set_value(keyin_slider->get_value());
  seek_to_position();
}

void tav_clip::store_values(const std::string& prefix, std::map<std::string, float>& values) {
  values[prefix + "keyin"] = keyin_slider->get_value();
  values[prefix + "keyout"] = keyout_slider->get_value();
  values[prefix + "position"] = position_slider->get_value();
  values[prefix + "speed"] = static_cast<float>(speed_slider->value);
  values[prefix + "mode"] = mode_slider->get_value();
  values[prefix + "reset"] = play_button ? play_button->get_value() : 0.0f;
  // Each effect of the chain under its own place number (one shared prefix
  // would let the second effect's values overwrite the first's).
  tav_clip_effects* registry = clip_effects();
  // The clip's own values are stored by now, so without a registry only the effects' values are
  // absent.
  if (registry == nullptr) return;
  // Places count from 1: with prefix "p" the second effect stores under "p/effect/2/".
  for (size_t e = 0; e < effects.size(); ++e)
    registry->store_param_values(effects[e], prefix + "/effect/" + std::to_string(e + 1) + "/", values, this);
}
