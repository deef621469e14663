// The "InnerWidget" element every widget contributes to its documents: the
// saved id (so that routes find their ends again when the document loads),
// the box where it differs from the default, and the widget's routes.
#include <widgets/tav_widget.h>

#include <app/tav_xmlhelpers.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_saturate.h>
#include <widgets/tav_route.h>
#include <widgets/tav_widgetregistry.h>

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct t_bbox_attribute {
  const char* name;
  float t_rectf::*field;
  float default_value;
};

// In the order they are written.
const t_bbox_attribute bbox_attributes[] = {
    {"bboxx1", &t_rectf::x1, 0.0f},
    {"bboxx2", &t_rectf::x2, 1.0f},
    {"bboxy1", &t_rectf::y1, 0.0f},
    {"bboxy2", &t_rectf::y2, 1.0f},
};

// A NaN counts as different from the default, so it is written.
bool differs(float v, float default_value) { return !(v == default_value); }

// As the integer attribute read of the XML library: the leading number of
// the text, 0 when it is missing or does not start with one; a number
// beyond the int range saturates.
int attribute_int(const TiXmlElement* element, const char* name) {
  int value = 0;
  return tav_c_locale::read_int(element->Attribute(name), &value) ? value : 0;
}

bool saved_id_fits(double v) { return tav_fits_integer<int>(v); }

// A route's end is written as the widget's name or as its six-digit number;
// "000000" (the first widget of a run) is a number too, not a name.
bool is_saved_number(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

void tav_widget::save_xml(TiXmlElement* parent) {
  TiXmlElement element("InnerWidget");
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "%.6d", id);
  element.SetAttribute("id", id_text);
  for (const auto& a : bbox_attributes)
    if (differs(bbox.*a.field, a.default_value)) xml_set_double(&element, a.name, bbox.*a.field);
  for (size_t i = 0; i < routes_out.size(); ++i) {
    tav_wptr<tav_route> route = routes_out[i];
    route->save_xml(&element);  // "Null pointer" for an emptied entry
  }
  // A route from a named source is written by both ends, so that the target's
  // document alone can restore it; routes from unnamed sources only by theirs.
  for (size_t i = 0; i < routes_in.size(); ++i) {
    tav_wptr<tav_route> route = routes_in[i];
    tav_wptr<tav_widget> source = route->source();
    if (source && source->has_name()) route->save_xml(&element);
  }
  parent->InsertEndChild(element);
}

void tav_widget::load_xml(TiXmlElement* element, int context) {
  load_context = context;
  for (const auto& a : bbox_attributes) {
    double v = 0.0;
    if (xml_get_double(element, a.name, &v) != nullptr) bbox.*a.field = static_cast<float>(v);
  }
  double saved_id = 0.0;
  // Saved ids are written as ints; a damaged one ("nan", "1e300") has no
  // int to truncate to and no route can name it, so nothing is recorded.
  if (xml_get_double(element, "id", &saved_id) != nullptr && saved_id_fits(saved_id))
    tav_widgetregistry::record_saved_id(tav_wptr<tav_widget>(this), static_cast<int>(saved_id), load_context);

  tav_wptr<tav_widget> self(this);
  for (TiXmlElement* r = element->FirstChildElement("Route"); r != nullptr;
       r = r->NextSiblingElement("Route")) {
    tav_wptr<tav_route> route;
    if (is_saved_number(r->Attribute("from_id"))) {
      route = tav_wptr<tav_route>(new tav_route(self, attribute_int(r, "to_id"), load_context));
      add_route(route, false);
    } else {
      const char* from_text = r->Attribute("from_id");
      tav_wptr<tav_widget> source = tav_widgetregistry::find_by_name(from_text ? from_text : "");
      if (!source) continue;
      route = tav_wptr<tav_route>(new tav_route(source, self));
      add_route(route, true);
      source->add_route(route, false);
    }
    const char* function = r->Attribute("Function");
    route->set_expression(function ? function : "");
    make_top_level(tav_wptr<tav_widget>(route));
  }
}
