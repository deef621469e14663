#include <app/program/tav_menu_model.h>
#include <app/program/tav_preload_startup.h>
#include <app/program/tav_protocol.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <editor/tav_preloadbank.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdio>
#include <cstdlib>
#include <string>

tav_preloadbank* engine_preloadbank = nullptr;

namespace {

void protocol(const std::string& text) {
  if (protocol_enabled()) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void create_preload_bank() {
  int rows = 5, cols = 3;
  {
    tav_singleton_hold<tav_config> config;
    rows = config->get_int("/windows/misc/preload", "rows", 5);
    cols = config->get_int("/windows/misc/preload", "cols", 3);
  }
  engine_preloadbank = new tav_preloadbank();
  engine_preloadbank->build_places(rows, cols);
  // The editor's area at the left, above the lower-left panel and below
  // the row of patches.
  engine_preloadbank->set_bbox(0.2f, 0.4f, 7.6f, 8.4f);
  // A widget tree handed over at start takes the left of the canvas: the
  // bank is then not drawn (and works off nothing) until the editor shows it.
  const char* tree = std::getenv("TAVOSCOPE_WIDGET_TREE");
  const bool drawn = tree == nullptr || *tree == '\0';
  if (drawn) engine_preloadbank->make_top_level();
  const bool loaded = engine_preloadbank->load_default_file();
  protocol(
      "preload bank: " + std::to_string(engine_preloadbank->place_count()) + " places" +
      (drawn ? ", " : " (not drawn), ") +
      (loaded ? std::to_string(engine_preloadbank->pending().size()) + " entries of the default file pending"
              : std::string("no default file")));
}

void shutdown_preload_bank() {
  if (engine_preloadbank == nullptr) return;
  tav_preloadbank* bank = engine_preloadbank;
  engine_preloadbank = nullptr;
  bank->shutdown();
  // The registry deletes the bank with the other top-level widgets.
  protocol("preload bank: shut down");
}

bool run_preload_menu_command(int id) {
  tav_preloadbank* bank = engine_preloadbank;
  switch (id) {
    case id_load_preload:
      if (bank) bank->load_with_dialog(false);
      return true;
    case id_save_preload:
    case id_save_preload_as:
      if (bank == nullptr) return true;
      // A cancelled dialog is no failure; a file that could not be written is.
      bank->last_save_failed = false;
      if (id == id_save_preload)
        bank->save(true);
      else
        bank->save_as();
      if (bank->last_save_failed) report_error(("Could not save preload: " + bank->current_path()).c_str());
      return true;
    case id_clear_preload:
      if (bank) bank->clear_all_places();
      return true;
    case id_import_clips:
      if (bank) bank->open_media_files();
      return true;
    default: return false;
  }
}
