#pragma once
// The set in the program: made after the render output, boxed down the
// right edge of the canvas, given the application's hooks and the start-up
// set; at shutdown the last set is written and the set deleted.
void create_set();
void autosave_set();
void delete_set();

// The "&Set" menu: "Load Set" replaces, "Import Set" appends, "Clear Set",
// "Save Set" and "Save Set as..". False for any other command id.
bool run_set_command(int id);
