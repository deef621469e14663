#pragma once
// The lower-left panel in the program: made top-level in its place of the
// drawing order, boxed into the band along the bottom of the canvas, and
// taken off the top-level list before it is deleted. The program answers
// its two questions: the measured frame rate (the widget pass's frame
// times) and whether the editor shows its Live Editor tab.
void create_lower_panel();
void delete_lower_panel();

// Whether the editor shows its Live Editor tab. Until the editor sets its
// question there is no such tab: false, and the panel's slider row stays
// hidden. nullptr takes the question back.
void set_live_editor_tab_query(bool (*query)());
bool live_editor_tab_shown();
