#pragma once
// Wiring of the widget toolkit into the running program: the widget host
// (what the widgets ask of the main canvas and the window system) and a
// saved tree of top-level widgets loaded at start-up.
//
// TAVOSCOPE_WIDGET_TREE may name an XML file whose root "InnerWidget"
// element holds top-level widgets: "Slider", "Scrollbar" and "ColorPicker"
// in their saved form (each with its own "InnerWidget" child); "NumberControl" (attributes
// kind, min, max, step, value, prefix, mode); "SplineControl" (its pivots as
// a "SplineCurve" child, attributes type, loop and controls="icons" or
// "list"); and "Panel", which draws the widgets listed inside it within its
// clip, each at the place its "InnerWidget" box gives; "CompressionProgress"
// (fed by the frame-cache compression thread). They are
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
