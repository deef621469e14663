/*
 * Draws a scrollable list of tasks and lets a click suspend or resume each one. The state exists
 * twice: rows, changed under rows_lock by the feeding calls, and the buttons that drawing uses. A
 * generation counter joins the two: replacing or clearing the rows raises it, and refresh_buttons
 * rebuilds the buttons when it differs from the one they were built for. Progress reports leave
 * the counter alone, so they only change label texts. Clicks return through command, which flips
 * the row's flag and calls the installed handler.
 */
#include <app/tav_glstate.h>
#include <platform/tav_c_locale.h>
#include <widgets/tav_compressionprogress.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_textbutton.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

const float background[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float red[4] = {0.6f, 0.0f, 0.0f, 1.0f};
const float grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};
constexpr float row_height = 1.2f;
constexpr float visible_rows = 23.333332f;

}  // namespace

tav_compressionprogress::tav_compressionprogress() {
  scrollbar_ = tav_wptr<tav_scrollbar>(new tav_scrollbar);
  tav_scrollbar* bar = scrollbar_.get();
  bar->set_box(t_rectf{0, 0, 1, 20});
  bar->touched_rect = t_rectf{0, 0, 1, 20};
  bar->normal_rect = t_rectf{0, 0, 1, 20};
  // Value 1 is the top of the list, because draw_rows scrolls by 1 - p.
  bar->tav_widget::set_value(1.0f);
}

tav_compressionprogress::~tav_compressionprogress() {
  clear_rows();
  destroy_buttons();
  // Gone already when the registry destroyed it first (shutdown).
  delete scrollbar_.get_or_null();
}

void tav_compressionprogress::sync_tasks(std::vector<t_task> tasks) {
  // Sorting by key makes the row order independent of the order in which the tasks were handed
  // over.
  std::sort(tasks.begin(), tasks.end(), [](const t_task& a, const t_task& b) { return a.media < b.media; });
  std::lock_guard<std::mutex> guard(rows_lock);
  rows.clear();
  for (const t_task& task : tasks) {
    t_row row;
    row.media = task.media;
    row.path = task.path;
    rows.push_back(row);
  }
  // No widget is touched here, since this may run off the main thread; the new number makes the
  // next refresh_buttons rebuild them.
  ++generation;
}

void tav_compressionprogress::set_progress(const void* media, int total, int done) {
  std::lock_guard<std::mutex> guard(rows_lock);
  for (t_row& row : rows)
    if (row.media == media) {
      row.total = total;
      row.done = done;
      row.reported = true;
      return;
    }
}

void tav_compressionprogress::clear_rows() {
  std::lock_guard<std::mutex> guard(rows_lock);
  rows.clear();
  ++generation;
}

std::vector<tav_compressionprogress::t_row> tav_compressionprogress::rows_copy() const {
  std::lock_guard<std::mutex> guard(rows_lock);
  return rows;
}

std::string tav_compressionprogress::progress_text(const t_row& row) {
  // Without this test a fresh row, 0 of 0, would read "Done". After a report, 3 of 10 gives "
  // 3/10".
  if (!row.reported) return std::string();
  if (row.done == row.total) return "Done";
  return tav_c_locale::format(" %d/%d", row.done, row.total);
}

void tav_compressionprogress::destroy_buttons() {
  for (t_buttons& b : buttons) {
    delete b.suspend.get_or_null();
    delete b.path.get_or_null();
    delete b.progress.get_or_null();
  }
  buttons.clear();
  button_media.clear();
}

void tav_compressionprogress::refresh_buttons() {
  std::vector<t_row> now;
  unsigned long now_generation = 0;
  {
    // Rows and generation are copied under one lock so that they belong together; the widgets are
    // then built without holding up the feeder.
    std::lock_guard<std::mutex> guard(rows_lock);
    now = rows;
    now_generation = generation;
  }
  // built_generation starts at ~0ul and generation at 0, so the first call rebuilds too.
  if (now_generation != built_generation) {
    destroy_buttons();
    tav_wptr<tav_widget> self(static_cast<tav_widget*>(this));
    for (size_t i = 0; i < now.size(); ++i) {
      t_buttons b;
      b.suspend = tav_wptr<tav_textbutton>(new tav_textbutton);
      b.suspend->set_bbox(0, 0, 4, 1);
      b.suspend->set_text(std::string(_("Suspend").utf8_str()));
      // The link number carries the row: row 2 sends 102, and command subtracts first_link to get
      // 2 back.
      b.suspend->set_link(self, first_link + static_cast<int>(i));
      b.path = tav_wptr<tav_textbutton>(new tav_textbutton);
      b.path->set_bbox(0, 0, 12, 1);
      b.path->set_text(now[i].path);
      b.progress = tav_wptr<tav_textbutton>(new tav_textbutton);
      b.progress->set_bbox(0, 0, 6, 1);
      buttons.push_back(b);
      button_media.push_back(now[i].media);
    }
    built_generation = now_generation;
  }
  for (size_t i = 0; i < now.size() && i < buttons.size(); ++i)
    if (tav_textbutton* p = buttons[i].progress.get_or_null()) p->set_text(progress_text(now[i]));
}

tav_textbutton* tav_compressionprogress::suspend_button(int row) const {
  return row >= 0 && row < static_cast<int>(buttons.size())
             ? buttons[static_cast<size_t>(row)].suspend.get_or_null()
             : nullptr;
}

tav_textbutton* tav_compressionprogress::progress_label(int row) const {
  return row >= 0 && row < static_cast<int>(buttons.size())
             ? buttons[static_cast<size_t>(row)].progress.get_or_null()
             : nullptr;
}

void tav_compressionprogress::command(t_widget_command c) {
  if (static_cast<int>(c.kind) != 1) return;
  const int index = static_cast<int>(c.command) - first_link;
  if (index < 0 || index >= static_cast<int>(buttons.size())) return;
  // The key is taken from the list built with the buttons. The rows may have been replaced since,
  // so the index alone could hit another media's row.
  const void* media = button_media[static_cast<size_t>(index)];
  bool suspended = false;
  {
    std::lock_guard<std::mutex> guard(rows_lock);
    for (t_row& row : rows)
      if (row.media == media) suspended = row.suspended = !row.suspended;
  }
  if (tav_textbutton* b = suspend_button(index)) b->set_text(suspended ? "(Suspended)" : "Running");
  // Called after the lock is released, so the handler may call back into this list without a
  // deadlock on the non-recursive mutex.
  if (on_suspend) on_suspend(media);
}

void tav_compressionprogress::draw_rows() {
  tav_scrollbar* bar = scrollbar();
  const float p = bar != nullptr ? bar->tav_widget::get_value() : 1.0f;
  const float n = static_cast<float>(buttons.size());
  gl_push_matrix();
  gl_translate(1, 28, 0);
  // Only the rows beyond the visible ones scroll: 30 rows at p = 0 shift by (30 - 23.33) * 1.2,
  // about 8 units. A shorter list stays put.
  gl_translate(0, (1 - p) * std::max(0.0f, n - visible_rows) * row_height, 0);
  for (t_buttons& b : buttons) {
    gl_push_matrix();
    gl_color(red);
    b.suspend->render_framed();
    gl_translate(0.05 + b.suspend->bbox.x2, 0, 0);
    gl_color(grey);
    b.path->render_framed();
    gl_translate(0.05 + b.path->bbox.x2, 0, 0);
    gl_color(grey);
    b.progress->render_framed();
    gl_pop_matrix();
    gl_translate(0, -row_height, 0);
  }
  gl_pop_matrix();
}

void tav_compressionprogress::render() {
  refresh_buttons();
  gl_color(background);
  tav_widget::render();
  gl_translate(0, 0, 0.01);
  draw_rows();
  gl_push_matrix();
  gl_translate(28, 5, 0);
  gl_color(grey);
  if (tav_scrollbar* bar = scrollbar()) bar->render();
  gl_pop_matrix();
  // Takes back the lift made before the rows, which no matrix push encloses.
  gl_translate(0, 0, -0.01);
}
