#include <app/program/tav_compression_feed.h>
#include <app/program/tav_protocol.h>
#include <app/program/tav_widget_tree.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_sysutils.h>
#include <app/tav_sysutils_gui.h>
#include <platform/tav_c_locale.h>
#include <tinyxml.h>
#include <widgets/tav_colorpicker.h>
#include <widgets/tav_compressionprogress.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_splinecontrol.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/cursor.h>
#include <wx/intl.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

wxWindow* main_canvas() {
  const t_canvas_source& source = canvas_source();
  return source.window ? source.window() : nullptr;
}

void canvas_set_cursor(widget_cursor cursor) {
  wxWindow* canvas = main_canvas();
  if (canvas == nullptr) return;
  wxStockCursor stock = wxCURSOR_ARROW;
  switch (cursor) {
    case widget_cursor::size_nwse: stock = wxCURSOR_SIZENWSE; break;
    case widget_cursor::size_nesw: stock = wxCURSOR_SIZENESW; break;
    case widget_cursor::size_ns: stock = wxCURSOR_SIZENS; break;
    case widget_cursor::size_we: stock = wxCURSOR_SIZEWE; break;
    case widget_cursor::standard: break;
  }
  canvas->SetCursor(wxCursor(stock));
}

bool key_held(int wx_key_code) { return wxGetKeyState(static_cast<wxKeyCode>(wx_key_code)); }

std::string translate_caption(const std::string& text) {
  return std::string(wxGetTranslation(wxString::FromUTF8(text)).utf8_str());
}

int int_attribute(const TiXmlElement* e, const char* name, int fallback) {
  int v = fallback;
  return e->QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : fallback;
}

// A panel that draws the widgets of its element inside its clip, each moved
// to the place its box gave (the controls draw themselves at the origin of
// the matrix, as their owners place them).
class tree_panel : public tav_panel {
public:
  void add_content(tav_widget* widget) {
    const t_rectf box = widget->bbox;
    places.push_back({box.x1, box.y1});
    widget->set_bbox(0, 0, box.x2 - box.x1, box.y2 - box.y1);
    content.emplace_back(widget);
  }
  void render() override {
    gl_push_matrix();
    gl_translate(0, 0, 0.01);  // in front of the cleared depth
    tav_panel::render();
    begin_clip();
    for (size_t i = 0; i < content.size(); ++i) {
      tav_widget* widget = content[i].get_or_null();
      if (widget == nullptr) continue;
      gl_push_matrix();
      gl_translate(bbox.x1 + places[i].first, bbox.y1 + places[i].second, 0.05);
      const float content_colour[4] = {0.1f, 0.1f, 0.12f, 1.0f};
      gl_color(content_colour);
      if (auto* number = dynamic_cast<tav_intcontrol*>(widget)) {
        gl_color(ui_face);
        number->render_framed();
      } else {
        widget->render();
      }
      gl_pop_matrix();
    }
    end_clip();
    gl_pop_matrix();
  }

private:
  std::vector<tav_wptr<tav_widget>> content;
  std::vector<std::pair<float, float>> places;
};

tav_widget* load_element(TiXmlElement* e, const std::string& path);

// "NumberControl": kind (0 plain, 1 pool, 2 time), min, max, step, value,
// prefix, mode (display mode).
tav_widget* load_number_control(TiXmlElement* e) {
  auto* number = new tav_intcontrol(int_attribute(e, "kind", tav_intcontrol::entry_plain));
  if (TiXmlElement* inner = e->FirstChildElement("InnerWidget")) number->tav_widget::load_xml(inner, 0);
  number->display_mode = int_attribute(e, "mode", 0);
  number->set_range(int_attribute(e, "min", 0), int_attribute(e, "max", 100), int_attribute(e, "step", 1));
  if (const char* prefix = e->Attribute("prefix")) number->set_prefix(prefix);
  number->set_value(int_attribute(e, "value", 0));
  return number;
}

// "SplineControl": the curve's box in "InnerWidget", its pivots as
// "SplineCurve", type (0 Catmull-Rom, 1 linear, 2 flat), loop, and the
// type controls: controls="icons" or controls="list".
tav_widget* load_spline_control(TiXmlElement* e) {
  auto* curve = new tav_splinecontrol;
  if (TiXmlElement* inner = e->FirstChildElement("InnerWidget")) curve->tav_widget::load_xml(inner, 0);
  curve->load_xml(e, 0);
  curve->set_loop_mode(int_attribute(e, "loop", 0));
  curve->set_curve_type(int_attribute(e, "type", 0));
  const char* controls = e->Attribute("controls");
  curve->show_controls = controls != nullptr;
  curve->icon_controls = controls != nullptr && std::strcmp(controls, "icons") == 0;
  curve->controls_y = curve->height() - 0.1f;
  return curve;
}

// "CompressionProgress": the list of running frame-cache compressions, fed
// by the compression thread through the program's listener until the
// editor takes that role.
tav_widget* load_compression_progress(TiXmlElement* e) {
  auto* list = new tav_compressionprogress;
  if (TiXmlElement* inner = e->FirstChildElement("InnerWidget")) list->tav_widget::load_xml(inner, 0);
  static std::unique_ptr<tav_compression_feed> feed;
  feed = std::make_unique<tav_compression_feed>(list);
  set_compression_listener(feed.get());
  return list;
}

// "Panel": its box in "InnerWidget" and its content widgets after it.
tav_widget* load_panel(TiXmlElement* e, const std::string& path) {
  auto* panel = new tree_panel;
  if (TiXmlElement* inner = e->FirstChildElement("InnerWidget")) {
    panel->tav_widget::load_xml(inner, 0);
    panel->anchor_resizer();
  }
  for (TiXmlElement* child = e->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    if (std::strcmp(child->Value(), "InnerWidget") == 0) continue;
    if (tav_widget* widget = load_element(child, path)) panel->add_content(widget);
  }
  return panel;
}

// The widget a saved element stands for; null (reported) for an element of
// another kind.
tav_widget* load_element(TiXmlElement* e, const std::string& path) {
  const char* name = e->Value();
  if (std::strcmp(name, "Panel") == 0) return load_panel(e, path);
  if (std::strcmp(name, "NumberControl") == 0) return load_number_control(e);
  if (std::strcmp(name, "SplineControl") == 0) return load_spline_control(e);
  if (std::strcmp(name, "CompressionProgress") == 0) return load_compression_progress(e);
  tav_widget* widget = nullptr;
  if (std::strcmp(name, "Slider") == 0) widget = new tav_slider;
  if (std::strcmp(name, "Scrollbar") == 0) widget = new tav_scrollbar;
  if (std::strcmp(name, "ColorPicker") == 0) widget = new tav_colorpicker;
  if (widget == nullptr) {
    report_error(("The widget tree " + path + " holds an unknown widget \"" + name + "\"").c_str());
    return nullptr;
  }
  widget->load_xml(e, 0);
  // Nobody here lays out a larger box for the operator's work: the slider
  // keeps its box while touched (the default one lies elsewhere).
  if (auto* slider = dynamic_cast<tav_slider*>(widget)) slider->touched_rect = slider->box();
  return widget;
}

}  // namespace

void install_widget_host() {
  tav_widget_host host;
  host.mouse_position_gl = get_mouse_position_gl;  // the canvas source's window
  host.set_cursor = canvas_set_cursor;
  host.key_down = key_held;
  host.translate = translate_caption;
  set_widget_host(host);
}

void load_widget_tree_from_environment() {
  const char* path = std::getenv("TAVOSCOPE_WIDGET_TREE");
  if (path == nullptr || *path == '\0') return;
  const int loaded = load_widget_tree(path);
  if (loaded == 0) return;
  log_message("widget tree: %i top-level widgets loaded", loaded);
  if (protocol_enabled()) std::fprintf(stderr, "widget tree: %i top-level widgets loaded\n", loaded);
}

int load_widget_tree(const std::string& path) {
  TiXmlDocument document;
  if (!document.LoadFile(path.c_str())) {
    report_error(("Could not load the widget tree " + path + ": " + document.ErrorDesc()).c_str());
    return 0;
  }
  TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "InnerWidget") != 0) {
    report_error(("The widget tree " + path + " has no \"InnerWidget\" root").c_str());
    return 0;
  }
  int loaded = 0;
  for (TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    tav_widget* widget = load_element(e, path);
    if (widget == nullptr) continue;
    widget->make_top_level();
    ++loaded;
  }
  return loaded;
}
