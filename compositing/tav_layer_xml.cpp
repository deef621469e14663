// The layer's "Layer" element (written after its clip's "Clip" element, which
// it names by widget id) and the flat snapshot of its values.
#include <app/tav_errors.h>
#include <app/tav_sysutils.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layer.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdio>

namespace {

// Pairs an element name with the slider member it belongs to, so that saving and loading walk one
// table and can't drift apart.
struct t_slider_child {
  const char* element;
  tav_wptr<tav_slider_ext> tav_layer::*member;
};

// The names are part of the file format: renaming one makes load_xml() skip that slider in
// existing documents. The order may change, since loading looks elements up by name.
const t_slider_child slider_children[] = {
    {"slider_opacity", &tav_layer::opacity_slider},
    {"slider_scale", &tav_layer::scale},
    {"slider_scaleratio", &tav_layer::scale_xy},
    {"slider_rotation", &tav_layer::rotation},
    {"slider_translationX", &tav_layer::translation_x_slider},
    {"slider_translationY", &tav_layer::translation_y_slider},
};

// In the order of the layer's fields: position x and y, then width and height.
const char* const field_attributes[4] = {"media_posx", "media_posy", "media_sizex", "media_sizey"};

// Returns the fallback both when the attribute is absent and when its text isn't a number.
int int_attribute(const TiXmlElement* element, const char* name, int missing) {
  int v = missing;
  return element->QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : missing;
}

}  // namespace

// Writes the clip first and then the "Layer" element that refers to it, so that on loading the
// clip can already be found by its id. A layer without a clip writes nothing.
void tav_layer::save_xml(TiXmlElement* parent) {
  if (!clip_) return;
  clip_->save_xml(parent);
  // Tested again because the clip's own save code has run in between, and the id is read from it
  // next.
  if (!clip_) throw "Null pointer";
  TiXmlElement layer("Layer");
  char id_text[32];
  // Pads the id to six digits, so 42 is written as 000042.
  std::snprintf(id_text, sizeof id_text, "%.6d", clip_->get_id());
  layer.SetAttribute("clipid", id_text);
  layer.SetAttribute("positioninstack", position_in_stack);
  layer.SetAttribute("transformsetmember", chained() ? 1 : 0);
  layer.SetAttribute("enumerate_scalemode", scale_mode_index());
  layer.SetAttribute("enumerate_repeatmode", repeat_mode_index());
  for (int i = 0; i < 4; ++i) layer.SetAttribute(field_attributes[i], fields[i]->get_int_value());
  for (const t_slider_child& child : slider_children) {
    // Each slider is wrapped in an element of its own name, because what the slider writes inside
    // doesn't say which of the six it is. Loading takes the first child of the wrapper.
    TiXmlElement holder(child.element);
    (this->*child.member)->save_xml(&holder);
    layer.InsertEndChild(holder);
  }
  TiXmlElement list("listbox_mode");
  mode->save_xml(&list);
  layer.InsertEndChild(list);
  tav_widget::save_xml(&layer);
  parent->InsertEndChild(layer);
}

// Restores the layer in an order that matters: the clip before the fields, whose default may
// depend on it, the sliders before the version correction that multiplies them, and the pivots and
// the undo state at the end, from the final values.
void tav_layer::load_xml(TiXmlElement* element, int context) {
  if (element == nullptr) return;
  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget")) tav_widget::load_xml(inner, context);
  const int clip_id = int_attribute(element, "clipid", 0);
  tav_wptr<tav_widget> found = tav_widgetregistry::find_by_saved_id(clip_id, context);
  // Through the setter, so the clip shown before learns it lost this layer.
  if (found && dynamic_cast<tav_layer_source*>(found.get_or_null()) != nullptr) set_clip(found);
  position_in_stack = int_attribute(element, "positioninstack", -33);
  chain->set_value(static_cast<float>(int_attribute(element, "transformsetmember", 0)));
  const int scale_index = int_attribute(element, "enumerate_scalemode", 0);
  // A document may hold an index that the present list doesn't reach, for instance when it has
  // fewer presets. The current selection then stays.
  if (scale_index >= 0 && scale_index < scale_mode->element_count()) scale_mode->select(scale_index);
  const int repeat_index = int_attribute(element, "enumerate_repeatmode", 0);
  if (repeat_index >= 0 && repeat_index < repeat_mode->element_count()) repeat_mode->select(repeat_index);
  for (int i = 0; i < 4; ++i) fields[i]->set_value(int_attribute(element, field_attributes[i], 0));
  // Missing size attributes are read as 0, so a document without them gets the default rectangle.
  // One zero alone doesn't trigger this.
  if (fields[2]->get_int_value() == 0 && fields[3]->get_int_value() == 0) reset_media_rect();
  for (const t_slider_child& child : slider_children) {
    TiXmlElement* holder = element->FirstChildElement(child.element);
    // A slider without a saved element keeps the value it has.
    TiXmlElement* saved = holder ? holder->FirstChildElement() : nullptr;
    if (saved) (this->*child.member)->load_xml(saved, context);
  }
  const auto& version = compositing_host().loading_document_version;
  if (version && version() < first_unpadded_version) {
    log_message(
        "V001 Version Warning, Preload file saved with version <2600 and opened with version >2600, ensure "
        "output size is correct");
    int w = 0, h = 0;
    compositing_render_size(w, h);
    if (w > 0 && h > 0) {
      // For documents older than first_unpadded_version, the translations are multiplied by the
      // padded size over the real one. With a render width of 1920 the factor is 2048 / 1920 =
      // 1.067, so 0.1 becomes about 0.107; a height of 1080 gives 2048 / 1080 = 1.896. This must
      // follow the slider loop, which would overwrite the result.
      const float rx = static_cast<float>(next_pow2(static_cast<unsigned>(w))) / static_cast<float>(w);
      const float ry = static_cast<float>(next_pow2(static_cast<unsigned>(h))) / static_cast<float>(h);
      translation_x_slider->set_value_in_range(translation_x() * rx, true);
      translation_y_slider->set_value_in_range(translation_y() * ry, true);
    }
  }
  TiXmlElement* list = element->FirstChildElement("listbox_mode");
  if (TiXmlElement* saved = list ? list->FirstChildElement() : nullptr) mode->load_xml(saved, context);
  update_pivots(true, true);
  sync_source_preload();
  // Records the loaded values, after all corrections, as a state that undo can return to.
  push_state(this);
}

// Adds the layer's values to a flat map under the given prefix: with "a/" the opacity is stored as
// "a/opacity", and the host puts the clip's values under "a/clip/". Existing keys are overwritten,
// and without a clip the map isn't changed.
void tav_layer::store_values(const std::string& prefix, std::map<std::string, float>& values) {
  if (!clip_) return;
  values[prefix + "opacity"] = opacity_slider->get_value();
  values[prefix + "scale"] = scale->get_value();
  values[prefix + "scalexy"] = scale_xy->get_value();
  values[prefix + "translationx"] = translation_x_slider->get_value();
  values[prefix + "translationy"] = translation_y_slider->get_value();
  values[prefix + "rotation"] = rotation->get_value();
  values[prefix + "reset"] = reset_button->tav_widget::get_value();
  if (compositing_host().store_clip_values)
    compositing_host().store_clip_values(*clip_, prefix + "clip/", values);
}
