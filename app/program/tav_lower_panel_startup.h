#pragma once
// The lower-left panel in the program: made top-level in its place of the
// drawing order, boxed into the band along the bottom of the canvas, and
// taken off the top-level list before it is deleted.
void create_lower_panel();
void delete_lower_panel();
