#pragma once
// The preload bank in the program until the editor holds it: built at
// start with the configured rows and columns, drawn as a top-level widget
// at the left of the canvas, filled from the default preload file of the
// user data folder, and shut down (saving that file when it was the one
// loaded) before the editor's clips go. The "Preload" menu commands act on
// it.
class tav_preloadbank;

extern tav_preloadbank* engine_preloadbank;

void create_preload_bank();
void shutdown_preload_bank();
// Load, save, save as, clear and import of the "Preload" menu; false for other ids.
bool run_preload_menu_command(int id);
