#pragma once
// The show's documents in the program: the engine places each document
// that exists into its show place, so that the packed show file and the
// show file reach it, and makes the packed show document that the main
// window's "Load", "Save" and "Save as.." work on. Main thread only.
class tav_filesaveable;

// After the set is made; also points the start-up's show-file hook at the
// main window.
void install_show_documents();
// Before the set goes: the places are emptied and the packed show document
// is destroyed (it writes its last file into the configuration).
void remove_show_documents();
// The packed show document; null outside the engine's life.
tav_filesaveable* program_show_document();
