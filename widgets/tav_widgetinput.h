#pragma once
// Mouse input of the operating surface: the hit test over the rectangles
// recorded while the widgets drew (no walk of the widget tree), and the
// entry point the main canvas calls for every mouse event.
//
// Main thread only.
#include <widgets/tav_widgetpass.h>

#include <deque>

// Registry numbers of the widgets whose recorded rectangle contains the
// window point (y up), nearest first; equal depths keep drawing order.
std::deque<int> widgets_at_point(int x, int y);

bool extents_depth_less(const t_widget_extents_in_inwcoord& a, const t_widget_extents_in_inwcoord& b);

// One mouse event of the canvas: button (wx number minus 1, -1 for motion),
// kind (widget_event_*), position in client pixels with y down. The target
// is the pressed widget while one is held, else the nearest widget hit.
void widget_mouse_input(int button, int kind, int x, int y);
