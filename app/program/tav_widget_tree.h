#pragma once
// Wiring of the widget toolkit into the running program: the widget host
// (what the widgets ask of the main canvas and the window system) and a
// saved tree of top-level widgets loaded at start-up.
//
// TAVOSCOPE_WIDGET_TREE may name an XML file whose root "InnerWidget"
// element holds top-level widgets in their saved form ("Slider" and
// "Scrollbar" elements, each with its own "InnerWidget" child). They are
// loaded after the widget registry exists, drawn above everything else and
// destroyed with the registry. It serves installations and tests that need
// controls on the canvas before the panels that normally carry them exist.
// A file that cannot be read is reported and the program goes on.
#include <string>

// Installs the widget host of the main canvas (mouse position, cursor, key
// state, translation). The lower-left info text and the kiosk label stay
// unset until their panels exist.
void install_widget_host();

void load_widget_tree_from_environment();
// The number of top-level widgets loaded from the file, 0 on any error
// (each one reported).
int load_widget_tree(const std::string& path);
