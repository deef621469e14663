// The bank's drawing: one pending load worked off, then the grid of places
// scaled so that `cols` places fill the width, scrolled by the scrollbar,
// and an open preview drawn alone, enlarged, over a frame.
#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_preloadclip.h>
#include <editor/tav_preloadspacebase.h>
#include <widgets/tav_scrollbar.h>

#include <algorithm>

namespace {

const float scrollbar_grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};

}  // namespace

void tav_preloadbank::render() {
  // Done before drawing, so a clip filled now already appears in this frame.
  apply_next_pending_load();
  draw_grid();
}

void tav_preloadbank::draw_grid() {
  gl_color(ui_background);
  tav_widget::render();
  // The first place supplies the measures for the whole grid, and at least one full row is
  // required.
  if (places.empty() || static_cast<int>(places.size()) < cols || !places.front()) return;
  tav_preloadspacebase& first = *places.front();
  const float w = first.place_width(), h = first.place_height();
  const float gx = first.gap_x(), gy = first.gap_y();
  float extents[4];
  get_window_extents(extents);
  const float pixel_w = extents[2] - extents[0], pixel_h = extents[3] - extents[1];
  if (pixel_w <= 0.0f || pixel_h <= 0.0f) return;
  const float a = pixel_h / pixel_w;
  const float bank_w = bbox.x2 - bbox.x1, bank_h = bbox.y2 - bbox.y1;

  const bool scrolling = cols >= 1 && rows >= cols;
  if (scrolling) {
    scrollbar->set_bbox(0.0f, 0.0f, 0.02f, bank_h - 0.02f);
  } else {
    // Moves the right edge onto the left one, so the hidden scrollbar has no width.
    scrollbar->set_right(scrollbar->bbox.x1);
  }
  const float scrollbar_w = scrolling ? scrollbar->width() : 0.0f;
  // One gap per place plus two more: 4 columns of width 10 with gap 1 give 2 + 44 = 46 units.
  const float content_w = 2.0f * gx + cols * (w + gx);
  const float row_step = first.no_row_advance() ? 0.0f : h + gy;

  tav_preloadspacebase* shown_preview = nullptr;
  gl_push_matrix();
  {
    t_scissor_guard scissor;
    gl_translate(bbox.x1, bbox.y2, 0.0);
    gl_scale((bank_w - 1.1f * scrollbar_w) / content_w, bank_h / content_w / a, 1.0);
    const float v = scrollbar->get_value_in_range();
    // At v = 1 the first row sits just below the top edge. At v = 0, with 10 rows and 4 columns,
    // the shift is 7 - 1 = 6 rows upwards.
    gl_translate(gx, (1.0f - v) * (std::max(rows - cols, 0) + 1) * row_step - row_step, 0.0);
    int drawn = 0;
    for (const tav_wptr<tav_preloadspacebase>& p : places) {
      if (!p) continue;
      // A place with an open preview advances neither the position nor `drawn`, so the next place
      // takes its slot.
      if (p->is_preview_open()) {
        shown_preview = p.get();
        continue;
      }
      gl_scissor(extents[0], extents[1] + 0.05f * pixel_h, pixel_w, 0.95f * pixel_h);
      gl_enable_scissor();
      p->render();
      ++drawn;
      if (cols == 1) {
        gl_translate(0.0, -(p->place_height() + p->gap_y()), 0.0);
      } else {
        gl_translate(w + gx, 0.0, 0.0);
        // After each full row, goes back `cols` steps to the left and one row down.
        if (drawn % cols == 0) gl_translate(-cols * (w + gx), -row_step, 0.0);
      }
    }
  }
  gl_pop_matrix();

  if (shown_preview != nullptr) {
    gl_push_matrix();
    gl_translate(bbox.x1, bbox.y1, 0.5);
    gl_scale(bank_w, bank_h, 1.0);
    gl_color(ui_background_alt);
    frame_button->render();
    gl_pop_matrix();
    tav_preloadclip& clip = shown_preview->clip();
    gl_push_matrix();
    gl_translate(bbox.x1 + 0.5f * bank_w, bbox.y2, 1.0);
    // The window's height-to-width ratio counts only up to 0.8, so a taller window does not
    // enlarge the preview further.
    const float s = std::min(a, 0.8f) / (clip.height() + 3.0f) * bank_w;
    gl_scale(s, s, 1.0);
    gl_translate(-clip.width(), -(clip.height() + 0.75f), 0.0);
    shown_preview->render();
    gl_pop_matrix();
    // Returns before the scrollbar is drawn, so none appears while a preview is open.
    return;
  }
  if (scrolling) {
    gl_push_matrix();
    gl_translate(bbox.x2 - scrollbar_w - 0.01f, bbox.y1 + 0.01f, 0.01);
    scrollbar->set_content_size(cols, rows);
    gl_color(scrollbar_grey);
    scrollbar->render();
    gl_pop_matrix();
  }
}
