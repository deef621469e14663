#include <app/program/tav_widget_tree.h>

#include <app/program/tav_protocol.h>
#include <app/tav_errors.h>
#include <app/tav_sysutils.h>
#include <app/tav_sysutils_gui.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetregistry.h>

#include <tinyxml.h>
#include <wx/cursor.h>
#include <wx/intl.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The widget a saved element stands for; null for an element of another kind.
tav_widget* make_widget(const char* element_name) {
  if (std::strcmp(element_name, "Slider") == 0) return new tav_slider;
  if (std::strcmp(element_name, "Scrollbar") == 0) return new tav_scrollbar;
  return nullptr;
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
    tav_widget* widget = make_widget(e->Value());
    if (widget == nullptr) {
      report_error(("The widget tree " + path + " holds an unknown widget \"" + e->Value() + "\"")
                       .c_str());
      continue;
    }
    widget->load_xml(e, 0);
    // Nobody here lays out a larger box for the operator's work: the slider
    // keeps its box while touched (the default one lies elsewhere).
    if (auto* slider = dynamic_cast<tav_slider*>(widget)) slider->touched_rect = slider->box();
    widget->make_top_level();
    ++loaded;
  }
  return loaded;
}
