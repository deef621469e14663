/*
 * Shows the task list as a grid of controls, writes the user's edits back to it and steers the
 * encoding thread through it. The two threads share the task list: the window sets its running
 * flag, and the encoding thread answers with events queued to the window's own thread. A list
 * change first saves the edits in the grid, then destroys and rebuilds the rows from the tasks.
 * Rows and tasks are tied by id, not by position. Methods that hold the list's lock call others
 * that take it again, so that lock has to be recursive.
 */
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <platform/tav_paths.h>
#include <standalone_encoder/tavse_compressthread.h>
#include <standalone_encoder/tavse_encoder.h>
#include <standalone_encoder/tavse_frame.h>
#include <standalone_encoder/tavse_framesource.h>
#include <standalone_encoder/tavse_picturesource.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <thread>

namespace {

wxDEFINE_EVENT(tavse_EVT_LIST_CHANGED, wxThreadEvent);
wxDEFINE_EVENT(tavse_EVT_STATUS_TEXT, wxThreadEvent);
wxDEFINE_EVENT(tavse_EVT_REMAINING_TIME, wxThreadEvent);
wxDEFINE_EVENT(tavse_EVT_ERROR, wxThreadEvent);
wxDEFINE_EVENT(tavse_EVT_QUEUE_EMPTY, wxThreadEvent);

wxString tr(const char* text) { return wxGetTranslation(text); }
wxString to_wx(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

wxArrayString to_wx_array(const std::vector<std::string>& texts) {
  wxArrayString out;
  for (const std::string& text : texts) out.Add(to_wx(text));
  return out;
}

// Pixels per second each quality gets through, for the time estimate.
int64_t estimate_rate(int quality) {
  // Indexed by the quality value, so the order must follow the quality constants; a value outside
  // 0 to 4 uses the first rate.
  static const int64_t rates[] = {92067840, 23016960, 5114880, 3836160, 92067840};
  return quality >= 0 && quality <= 4 ? rates[quality] : rates[0];
}

std::unique_ptr<wxFileConfig> open_settings(const std::string& name) {
  return std::make_unique<wxFileConfig>(to_wx(name));
}

}  // namespace

// Posts every notification of the encoding thread to the window's thread.
class tavse_frame::t_events : public tavse_events {
public:
  explicit t_events(tavse_frame* frame) : frame_(frame) {}
  void list_changed() override { post(tavse_EVT_LIST_CHANGED, id_list_changed, ""); }
  void status_text(const std::string& text) override { post(tavse_EVT_STATUS_TEXT, -1, text); }
  void remaining_time(const std::string& text) override { post(tavse_EVT_REMAINING_TIME, -1, text); }
  void error() override { post(tavse_EVT_ERROR, id_list_changed, ""); }
  void queue_empty() override { post(tavse_EVT_QUEUE_EMPTY, id_list_changed, ""); }

private:
  // Called on the encoding thread. wxQueueEvent takes ownership of the event and returns at once;
  // the handler runs later in the window's event loop, so handlers that read the task list see it
  // as it is then, not as it was when the event was posted.
  void post(wxEventType type, int id, const std::string& text) {
    auto* event = new wxThreadEvent(type, id);
    event->SetString(to_wx(text));
    wxQueueEvent(frame_, event);
  }
  tavse_frame* frame_;
};

tavse_frame::tavse_frame(const std::string& settings_name)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame"),
      settings_name_(settings_name) {
  panel_ =
      new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(560, 280), wxBORDER_SIMPLE, "panel");
  panel_->SetScrollRate(10, 10);
  // Creates show_errors_, which the settings read further down tick or clear, so the menu has to
  // be built before them.
  build_menu();
  CreateStatusBar(3, wxSTB_SIZEGRIP, wxID_ANY, "status_line");
  auto* run_button = new wxButton(this, id_run, tr("Run"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "button");
  auto* pause_button = new wxButton(this, id_pause, tr("Pause"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button");

  SetTitle(tr("Tavoscope Standalone Video Encoder"));
  SetSize(wxSize(834, 463));
  SetBackgroundColour(*wxWHITE);
  const int widths[] = {-1, 200, 200};
  GetStatusBar()->SetStatusWidths(3, widths);
  SetStatusText(tr("Tavoscope Standalone Video Encoder"), 0);
  SetStatusText(tr("Idle"), 1);
  SetStatusText(tr("CPU Count"), 2);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(panel_, 1, wxALL | wxEXPAND, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(run_button, 0, 0, 0);
  buttons->Add(pause_button, 0, 0, 0);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizer(column);
  Layout();
  Centre();

  // The cache folder: the encoder's own setting, else the frame-cache folder
  // the main program would use (its configuration's "abspath", or the
  // default folder in the user's data).
  auto settings = open_settings(settings_name_);
  std::string cache = settings->Read("cachepath", wxString()).utf8_string();
  if (cache.empty()) {
    tav_singleton_hold<tav_config> config;
    cache = config->get_string("/filecache/", "abspath", tav_paths::user_data_dir() + "/cache/");
  }
  // The path is kept with a trailing slash, here and in on_set_cache_path.
  if (!cache.empty() && cache.back() != '/') cache += '/';
  tasks_.set_cache_path(cache);
  show_errors_->Check(settings->ReadBool("showerr", false));

  Bind(tavse_EVT_LIST_CHANGED, &tavse_frame::on_list_changed, this);
  Bind(tavse_EVT_STATUS_TEXT, &tavse_frame::on_status_text, this);
  Bind(tavse_EVT_REMAINING_TIME, &tavse_frame::on_remaining_time, this);
  Bind(tavse_EVT_ERROR, &tavse_frame::on_error, this);
  Bind(tavse_EVT_QUEUE_EMPTY, &tavse_frame::on_queue_empty, this);
  Bind(wxEVT_MENU, &tavse_frame::on_open, this, id_open_video);
  Bind(wxEVT_MENU, &tavse_frame::on_set_cache_path, this, id_set_cache_path);
  Bind(wxEVT_MENU, &tavse_frame::on_show_errors, this, id_show_errors);
  Bind(wxEVT_MENU, &tavse_frame::on_quit, this, id_quit);
  Bind(wxEVT_BUTTON, &tavse_frame::on_run, this, id_run);
  Bind(wxEVT_BUTTON, &tavse_frame::on_pause, this, id_pause);
  // Command events travel up from a control to its parents, so these two bindings on the panel
  // also serve the rows that fill_task_grid creates later. Nothing has to be bound again after a
  // rebuild.
  panel_->Bind(wxEVT_CHOICE, &tavse_frame::on_control, this);
  panel_->Bind(wxEVT_CHECKBOX, &tavse_frame::on_control, this);

  fill_task_grid();
  // The thread keeps references to the task list and to the events object, so both must exist
  // before it and outlive it. It starts after the handlers are bound and the grid is filled, as it
  // may post events from its first pass on.
  events_ = std::make_unique<t_events>(this);
  thread_ = std::make_unique<tavse_compressthread>(tasks_, *events_);
  thread_->start();
  SetStatusText(wxString::Format(tr("CPU Cores: %u"), std::max(1u, std::thread::hardware_concurrency())), 2);
}

tavse_frame::~tavse_frame() {
  auto settings = open_settings(settings_name_);
  settings->Write("cachepath", to_wx(tasks_.cache_path()));
  settings->Write("showerr", show_errors());
  settings->Flush();
  // Clearing the flag makes the encoder's cancel test true, and stop() then joins the thread. This
  // must happen before the members are destroyed, because the thread still uses the task list and
  // posts to this window until it has ended.
  tasks_.running = false;
  thread_->stop();
}

void tavse_frame::build_menu() {
  auto* file = new wxMenu;
  file->Append(id_open_video, tr("Open Video\tCTRL+O"));
  file->Append(id_set_cache_path, tr("Set Cache Path"));
  show_errors_ = file->AppendCheckItem(id_show_errors, tr("Show Errors"));
  file->Append(id_quit, tr("Quit"));
  auto* bar = new wxMenuBar;
  bar->Append(file, tr("File"));
  SetMenuBar(bar);
}

bool tavse_frame::show_errors() const { return show_errors_->IsChecked(); }
void tavse_frame::set_show_errors(bool show) { show_errors_->Check(show); }

std::string tavse_frame::status_field(int field) const {
  return GetStatusBar()->GetStatusText(field).utf8_string();
}

void tavse_frame::message(const std::string& text) {
  t_dialog_request request;
  request.kind = tav_dialog_kind::message_box;
  request.title = tr("Message").utf8_string();
  request.message = text;
  request.style = wxOK | wxCENTRE;
  request.parent = this;
  dialog_seam().ask(request);
}

// ---- tasks ----

void tavse_frame::add_tasks(const std::vector<std::string>& paths, bool probe) {
  {
    // Held over the whole loop, as probe_video changes a task inside the list through a reference.
    // The inner block releases it before refresh_list takes it for itself.
    std::lock_guard<tavse_tasklist::lock_type> guard(tasks_.lock());
    for (const std::string& path : paths) {
      const uint64_t id = tasks_.add(path);
      // Files from the open dialog are probed; dropped ones are not and keep the quality that
      // add() gave them.
      if (!probe) continue;
      for (compressiontask& task : tasks_.tasks())
        if (task.id == id) probe_video(task);
    }
  }
  refresh_list();
}

// Opens the file just to learn its size and switches to lossless when a side is no multiple of
// four, since the encoder refuses such sizes in the other qualities. 1920x1080 keeps its quality;
// 1366x768 becomes lossless, as 1366 leaves a remainder of 2. A file that cannot be opened leaves
// the task as it was.
void tavse_frame::probe_video(compressiontask& task) {
  int width = 0;
  int height = 0;
  if (tavse_is_picture_file(task.file_name)) {
    std::vector<uint8_t> pixels;
    if (!tavse_load_picture(task.file_name, width, height, pixels)) return;
  } else {
    auto movie = tavse_make_movie_source(task.file_name);
    if (movie->open() != source_ok) return;
    width = movie->width();
    height = movie->height();
    movie->close();
  }
  if (width % 4 != 0 || height % 4 != 0) task.quality = quality_lossless;
}

// Returns the estimated conversion time in milliseconds. What the file reports is kept by file
// name, so repeated rebuilds of the grid don't open it again. A failed open returns 0 and is not
// remembered, so the next call tries once more.
int64_t tavse_frame::get_video_info(const compressiontask& task) {
  auto found = video_info_.find(task.file_name);
  if (found == video_info_.end()) {
    auto movie = tavse_make_movie_source(task.file_name);
    if (movie->open() != source_ok) return 0;
    tavse_videoinfo info;
    info.width = movie->width();
    info.height = movie->height();
    const double rate = movie->frame_rate();
    // Derived from the duration without decoding: 10000 ms at 25 frames per second give 250 frames
    // of 40 ms. The encoder counts the real frames itself, so this number serves the estimate
    // alone.
    info.frame_count = static_cast<int>(static_cast<double>(movie->duration_ms()) / 1000.0 * rate);
    info.frame_duration_ms = rate > 0.0 ? static_cast<int>(1000.0 / rate) : 0;
    movie->close();
    found = video_info_.emplace(task.file_name, info).first;
  }
  const tavse_videoinfo& info = found->second;
  // The first factor is widened so that the whole product is computed in 64 bits; 1920 x 1080 x
  // 1036 already exceeds a 32-bit int.
  const int64_t pixels = int64_t{info.width} * info.height * info.frame_count;
  // The division comes first, so the result is in whole seconds. 100 frames of 1920x1080 are
  // 207360000 pixels; at quality 2 that divided by 5114880 gives 40, hence 40000 ms. Work of less
  // than a second gives 0.
  return pixels / estimate_rate(task.quality) * 1000;
}

// The edits must be read before the rebuild, which destroys the controls holding them. One lock
// spans both steps so that the list cannot change in between.
void tavse_frame::refresh_list() {
  std::lock_guard<tavse_tasklist::lock_type> guard(tasks_.lock());
  read_task_grid(false);
  fill_task_grid();
}

// Rows are matched to tasks by id, so a list the thread changed meanwhile
// takes the edits of the rows it still has. A state is read back only from
// a Status choice the user changed, so a stale grid never undoes a state
// the thread has set since it was built.
void tavse_frame::read_task_grid(bool with_states) {
  std::lock_guard<tavse_tasklist::lock_type> guard(tasks_.lock());
  if (rows_.empty()) return;
  auto& tasks = tasks_.tasks();
  for (const t_row& row : rows_) {
    compressiontask* task = nullptr;
    for (compressiontask& candidate : tasks)
      if (candidate.id == row.id) task = &candidate;
    if (task == nullptr) {
      message(tr("GUI and compressor out of sync, please restart").utf8_string());
      return;
    }
    task->overwrite = row.overwrite->GetValue();
    // A movie's choice has no entries and is stored as -1; for a picture the value is the index of
    // the chosen rate.
    task->fps = row.fps->GetCount() == 0 ? -1 : row.fps->GetSelection();
    task->quality = row.quality->GetSelection();
    // Comes after the quality has been read, because the estimate depends on it.
    task->estimated = get_video_info(*task);
    row.estimated->SetLabel(to_wx(tavse_format_time(task->estimated)));
    if (with_states && row.status->GetSelection() != row.built_state)
      task->state = row.status->GetSelection();
  }
}

void tavse_frame::fill_task_grid() {
  std::lock_guard<tavse_tasklist::lock_type> guard(tasks_.lock());
  int scroll_x = 0;
  int scroll_y = 0;
  // The rebuild would lose the user's scroll position, so it is saved here and restored as the
  // last step, once FitInside has set the new scrollable size.
  panel_->GetViewStart(&scroll_x, &scroll_y);
  Freeze();
  // Deletes the controls that rows_ points to, so the rows are cleared right after it, before
  // anything can read them.
  panel_->DestroyChildren();
  rows_.clear();
  // Seven columns: the titles below and the cells added in fill_time_cells must keep the same
  // number and order, or the cells after a mismatch slide into the wrong columns.
  auto* grid = new wxFlexGridSizer(7, 0, 10);
  const struct {
    const char* title;
    int width;
  } titles[] = {{"Filename", 200},  {"Overwrite", 70},  {"Fps", -1},   {"Quality", 70},
                {"Estimated", 100}, {"Remaining", 100}, {"Status", 70}};
  for (const auto& title : titles)
    grid->Add(new wxStaticText(panel_, wxID_ANY, tr(title.title), wxDefaultPosition,
                               wxSize(title.width, title.width == 200 ? 13 : -1)),
              0, 0, 0);
  // Deletes the previous sizer and must come before the rows are added, because fill_time_cells
  // fetches the grid from the panel.
  panel_->SetSizer(grid);
  for (const compressiontask& task : tasks_.tasks()) fill_time_cells(panel_, task);
  Thaw();
  panel_->FitInside();
  Layout();
  panel_->Scroll(scroll_x, scroll_y);
}

// Appends one row to the panel's grid and records its controls in rows_. The task is a copy, so
// the times computed for a waiting task are shown here but not stored in the list.
void tavse_frame::fill_time_cells(wxWindow* panel, compressiontask task) {
  auto* grid = static_cast<wxFlexGridSizer*>(panel->GetSizer());
  if (task.state == state_waiting) task.estimated = task.remaining = get_video_info(task);
  t_row row;
  row.id = task.id;
  row.built_state = task.state;
  row.name = new wxTextCtrl(panel, wxID_ANY, to_wx(task.file_name), wxDefaultPosition, wxSize(200, -1));
  row.overwrite = new wxCheckBox(panel, wxID_ANY, wxEmptyString);
  row.overwrite->SetValue(task.overwrite);
  const bool picture = tavse_is_picture_file(task.file_name);
  row.fps = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxSize(60, -1),
                         picture ? to_wx_array(tavse_names::frame_rates()) : wxArrayString());
  // A picture whose stored rate is outside 0 to 5 shows entry 1, and the next read_task_grid
  // stores that entry in the task. A movie's choice stays empty and disabled.
  if (picture)
    row.fps->SetSelection(task.fps >= 0 && task.fps < 6 ? task.fps : 1);
  else
    row.fps->Disable();
  row.quality =
      new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, to_wx_array(tavse_names::qualities()));
  // Quality and state values serve directly as indexes into their name lists, here and when read
  // back, so those lists must keep the order of the values.
  row.quality->SetSelection(task.quality);
  row.estimated = new wxStaticText(panel, wxID_ANY, to_wx(tavse_format_time(task.estimated)));
  // Rows in other states start with "No time"; for the running task on_remaining_time then
  // replaces the label with each report. A rebuild in between resets it until the next report.
  const bool timed = task.state == state_waiting || task.state == state_ready;
  row.remaining =
      new wxStaticText(panel, wxID_ANY, timed ? to_wx(tavse_format_time(task.remaining)) : tr("No time"));
  row.status =
      new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, to_wx_array(tavse_names::states()));
  row.status->SetSelection(task.state);
  grid->Add(row.name, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  grid->Add(row.overwrite, 0, wxALIGN_CENTER | wxALL, 2);
  grid->Add(row.fps, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  grid->Add(row.quality, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  grid->Add(row.estimated, 0, wxALIGN_CENTER | wxALL, 5);
  grid->Add(row.remaining, 0, wxALIGN_CENTER | wxALL, 5);
  grid->Add(row.status, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  rows_.push_back(row);
}

// ---- actions ----

void tavse_frame::on_open(wxCommandEvent&) {
  t_dialog_request request;
  request.kind = tav_dialog_kind::file_open;
  request.title = tr("Any Video File").utf8_string();
  request.message = request.title;
  request.wildcard = "*";  // "*.*" would hide files without an extension on GTK
  request.style = wxFD_OPEN | wxFD_MULTIPLE;
  request.parent = this;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result != wxID_OK) return;
  std::vector<std::string> paths = answer.paths;
  // The answer may carry a single file in its text instead of its path list.
  if (paths.empty() && !answer.text.empty()) paths.push_back(answer.text);
  add_tasks(paths, true);
}

void tavse_frame::on_set_cache_path(wxCommandEvent&) {
  tav_singleton_hold<tav_config> config;
  t_dialog_request request;
  request.kind = tav_dialog_kind::directory;
  request.title = tr("Set default absolute cache path").utf8_string();
  request.message = request.title;
  request.default_dir = config->get_string("/filecache/", "abspath", tasks_.cache_path());
  request.parent = this;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result != wxID_OK || answer.text.empty()) return;
  std::string path = answer.text;
  if (path.back() != '/') path += '/';
  // The encoding thread reads the path when it begins a task, so a conversion under way keeps its
  // old folder. The destructor saves this path in the encoder's own settings, which the next start
  // prefers to "abspath".
  tasks_.set_cache_path(path);
  config->set_string("/filecache/", "abspath", path);
}

void tavse_frame::on_show_errors(wxCommandEvent& event) { event.Skip(); }
void tavse_frame::on_quit(wxCommandEvent&) { Close(true); }

// Just sets the flag; the encoding thread sees it on its next pass, after its idle step at the
// latest when it has no work.
void tavse_frame::run() {
  SetStatusText(tr("Running"), 1);
  tasks_.running = true;
}

// Cancels the conversion under way rather than suspending it: the encoder returns a cancel text
// and the task ends in the error state. Blocks already committed stay on disk, and a later run
// skips them unless the task is set to overwrite.
void tavse_frame::pause() {
  SetStatusText(tr("Paused"), 1);
  tasks_.running = false;
}

void tavse_frame::on_run(wxCommandEvent&) { run(); }
void tavse_frame::on_pause(wxCommandEvent&) { pause(); }

// Runs after an edit by the user, so changed Status choices count here, unlike in refresh_list.
// Setting a task back to waiting this way queues it again.
void tavse_frame::on_control(wxCommandEvent& event) {
  event.Skip();
  read_task_grid(true);
}

// ---- notifications of the encoding thread ----

void tavse_frame::on_list_changed(wxThreadEvent& event) {
  event.Skip();
  refresh_list();
  log_state_changes();
}

// A line on standard error per state a task reaches, for scripts and logs.
void tavse_frame::log_state_changes() {
  for (const compressiontask& task : tasks_.copy()) {
    // emplace leaves an existing entry alone, so -1 applies just to an id seen for the first time
    // and makes its current state count as new. Changes that follow each other before the event is
    // handled yield one line, for the latest state.
    int& logged = logged_states_.emplace(task.id, -1).first->second;
    if (logged == task.state) continue;
    logged = task.state;
    std::fprintf(stderr, "tav_standaloneencoder: %s: %s\n",
                 tavse_names::states()[static_cast<size_t>(task.state)].c_str(), task.file_name.c_str());
  }
}

void tavse_frame::on_status_text(wxThreadEvent& event) { SetStatusText(event.GetString(), 1); }

// Changes the label in place, without a rebuild that would disturb the user's editing. When no row
// has the running id, the report is dropped.
void tavse_frame::on_remaining_time(wxThreadEvent& event) {
  const uint64_t id = tasks_.running_id();
  for (const t_row& row : rows_)
    if (row.id == id) row.remaining->SetLabel(event.GetString());
}

// The text goes to standard error in either case; the menu's check item decides only about the
// dialog.
void tavse_frame::on_error(wxThreadEvent&) {
  const std::string text = tasks_.last_error();
  std::fprintf(stderr, "tav_standaloneencoder: error: %s\n", text.c_str());
  if (show_errors()) message(text);
}

// Without clearing the flag the encoding thread would report the empty queue again after each idle
// step. Tasks added later therefore wait until Run is pressed.
void tavse_frame::on_queue_empty(wxThreadEvent&) { pause(); }

bool tavse_droptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  std::vector<std::string> paths;
  for (const wxString& file : files) paths.push_back(file.utf8_string());
  frame_->add_tasks(paths, false);
  return true;
}
