/*
 * Keeps one preload place showing the right picture: the framed button while the clip is empty,
 * the clip's compact view with a grey outline once it holds media, and the full preview while
 * preview_open is set. The constructor links the button, the clip and the clip's close button back
 * to the place, so their release events meet in command(). That call only sets the flag and tells
 * the clip; render() reads the flag at the next drawing.
 */
#include <app/tav_glstate.h>
#include <editor/tav_preloadclip.h>
#include <editor/tav_preloadspacebase.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

namespace {

const float outline_grey[4] = {0.55f, 0.55f, 0.55f, 1.0f};
const float face_grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};

}  // namespace

tav_preloadspacebase::tav_preloadspacebase(int number) : number_(number) {
  const tav_wptr<tav_widget> self(this);
  place_button = tav_wptr<tav_preloadbutton>(new tav_preloadbutton());
  place_button->set_caption("Preload place - drop file here");
  place_button->set_text(place_button->get_caption());
  place_button->alignment = 1;
  place_button->set_link(self, link_button);
  preload_clip = tav_wptr<tav_preloadclip>(new tav_preloadclip(number));
  place_button->set_path_target(tav_wptr<tav_widget>(preload_clip));
  place_button->set_owner(tav_wptr<tav_widget>(preload_clip));
  place_button->shading = 5.0f;
  preload_clip->set_link(self, link_clip);
  tav_textbutton& close = *preload_clip->close_preview_button;
  close.set_text(widget_host().translate ? widget_host().translate("Close Preview") : "Close Preview");
  close.alignment = 2;
  close.set_link(self, link_close_preview);
  close.set_right(2.0f);
  close.set_bottom(0.25f);
  preview_open = false;
}

tav_preloadspacebase::~tav_preloadspacebase() {
  // With the registry gone there is no deletion queue to hand the children to, so they are left
  // alone.
  if (!tav_widgetregistry::exists()) return;
  for (tav_widget* child :
       std::initializer_list<tav_widget*>{preload_clip.get_or_null(), place_button.get_or_null()})
    if (child) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(child));
}

float tav_preloadspacebase::place_width() { return place_button ? place_button->width() : 0.0f; }

float tav_preloadspacebase::place_height() { return place_button ? place_button->height() : 0.0f; }

void tav_preloadspacebase::open_preview() {
  preview_open = true;
  preload_clip->open_preview();
}

void tav_preloadspacebase::close_preview() {
  preview_open = false;
  preload_clip->close_preview();
}

void tav_preloadspacebase::command(t_widget_command c) {
  if (static_cast<int>(c.kind) != widget_event_release) return;
  switch (static_cast<int>(c.command)) {
    case link_button:
    case link_clip: open_preview(); return;
    case link_close_preview: close_preview(); return;
    default: return;
  }
}

void tav_preloadspacebase::render() {
  // Tested first, so an open preview is drawn even when the clip holds no media.
  if (preview_open) {
    gl_push_matrix();
    gl_translate(0.0, 0.0, 1.0);
    preload_clip->draw_full_preview();
    gl_pop_matrix();
    return;
  }
  if (preload_clip->holds_media()) {
    preload_clip->draw_compact_view();
    // Depth testing stays off until the return, so the compact view just drawn at this depth
    // cannot hide the outline.
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    gl_color(outline_grey);
    place_button->draw_outline();
    return;
  }
  gl_color(face_grey);
  place_button->render_framed();
}
