/*
 * Builds the lower-left panel, connects it to its two data sources and takes it down in reverse.
 * The Live Editor question passes through a function pointer that may be unset.
 */
#include <app/program/tav_engine.h>
#include <app/program/tav_lower_panel_startup.h>
#include <app/program/tav_protocol.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <media/tav_linksunten.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool (*)()> live_editor_query{nullptr};
}  // namespace

void set_live_editor_tab_query(bool (*query)()) { live_editor_query = query; }

bool live_editor_tab_shown() {
  // Loaded once, so the null check and the call use the same pointer even if it is taken back in
  // between.
  bool (*query)() = live_editor_query;
  return query != nullptr && query();
}

void create_lower_panel() {
  engine_lowerpanel = new tav_linksunten();
  tav_linksunten::measured_fps = measured_frame_rate;
  tav_linksunten::live_tab_shown = live_editor_tab_shown;
  // The band of 30 pixels along the bottom, until the canvas layout places it.
  const int width = gl_canvas_width();
  // Converts 30 pixels to canvas units, 17 across the width: 1700 pixels give 0.3, also the value
  // used while the width is unknown.
  const float band = width > 0 ? 30.0f * 17.0f / static_cast<float>(width) : 0.3f;
  engine_lowerpanel->set_bbox(0.0f, 0.0f, 8.5f, band);
  engine_lowerpanel->make_top_level();
  char line[96];
  std::snprintf(line, sizeof line, "lower-left panel: top-level with %d bands",
                engine_lowerpanel->band_count());
  log_message("%s", line);
  if (protocol_enabled()) std::fprintf(stderr, "%s\n", line);
}

void delete_lower_panel() {
  if (engine_lowerpanel == nullptr) return;
  if (tav_widgetregistry::exists())
    tav_widgetregistry::remove_top_level(tav_wptr<tav_widget>(static_cast<tav_widget*>(engine_lowerpanel)));
  tav_linksunten* doomed = engine_lowerpanel;
  // Cleared before the delete, so nothing finds a half-destroyed panel through the global.
  engine_lowerpanel = nullptr;
  delete doomed;
  tav_linksunten::measured_fps = nullptr;
  tav_linksunten::live_tab_shown = nullptr;
}
