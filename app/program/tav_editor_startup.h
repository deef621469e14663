#pragma once
// The editor in the running program: its creation with everything it asks
// of the main window (menu commands, the kiosk dialog, the lower-left
// panel's height), its place among the top-level widgets and in the canvas
// layout, and its teardown.
struct t_top_level_layout;

// After the set, before the lower-left panel.
void create_editor();
// After the lower-left panel: the editor joins the top-level list, and the
// canvas layout takes over the boxes of the top-level widgets.
void place_editor();
// Before the render output and the track manager: its clips go at once.
void delete_editor();

// The boxes of the top-level widgets that exist, for the canvas layout.
void read_top_level_layout(t_top_level_layout& layout);
void write_top_level_layout(const t_top_level_layout& layout);
