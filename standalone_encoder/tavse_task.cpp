/*
 * Keeps the encoder's task list and the display names behind a task's numeric fields. The list's
 * methods here hold one recursive lock for their whole body, so a caller that already holds it
 * through lock() can still call them. A task enters through add(), is claimed by take_next(),
 * which records its row and id, and gets its later states from set_state(), which finds it by id.
 * Neither set_state() nor replace() touches the recorded row and id; clear_running() has to be
 * called for that.
 */
#include <standalone_encoder/tavse_task.h>
#include <wx/intl.h>

namespace tavse_names {
namespace {
// The callers keep the result in a function-local static, so a language chosen after their first
// call no longer changes the names.
std::vector<std::string> translated(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  for (const char* text : texts) out.push_back(wxGetTranslation(text).utf8_string());
  return out;
}
}  // namespace

const std::vector<std::string>& qualities() {
  static const std::vector<std::string> names =
      translated({"Fast", "Quality", "High Quality", "Ultra Quality", "Lossless"});
  return names;
}

const std::vector<std::string>& states() {
  static const std::vector<std::string> names =
      translated({"Waiting", "Running", "Trans To Wait", "Disabled", "Ready", "Error"});
  return names;
}

const std::vector<std::string>& frame_rates() {
  static const std::vector<std::string> names = translated({"25", "30", "50", "60", "75", "100"});
  return names;
}

int frame_rate(int fps_index) {
  // Must match frame_rates() entry by entry: index 3 shows "60" and gives 60. A movie's -1 is out
  // of range and gives 30.
  static const int rates[] = {25, 30, 50, 60, 75, 100};
  return fps_index >= 0 && fps_index < 6 ? rates[fps_index] : 30;
}
}  // namespace tavse_names

uint64_t tavse_tasklist::add(const std::string& file_name) {
  std::lock_guard<lock_type> guard(lock_);
  compressiontask task;
  task.id = next_id_++;
  task.file_name = file_name;
  tasks_.push_back(task);
  return task.id;
}

std::vector<compressiontask> tavse_tasklist::copy() const {
  std::lock_guard<lock_type> guard(lock_);
  return tasks_;
}

void tavse_tasklist::replace(const std::vector<compressiontask>& tasks) {
  std::lock_guard<lock_type> guard(lock_);
  tasks_ = tasks;
}

bool tavse_tasklist::set_state(uint64_t id, int state, int64_t remaining) {
  std::lock_guard<lock_type> guard(lock_);
  for (compressiontask& task : tasks_) {
    if (task.id != id) continue;
    task.state = state;
    // The default of -1 keeps the old time, while 0 is stored.
    if (remaining >= 0) task.remaining = remaining;
    return true;
  }
  return false;
}

bool tavse_tasklist::take_next(compressiontask& task) {
  std::lock_guard<lock_type> guard(lock_);
  for (size_t row = 0; row < tasks_.size(); ++row) {
    if (tasks_[row].state != state_waiting) continue;
    tasks_[row].state = state_running;
    // The row is a snapshot that replace() can make stale; the id still identifies the task.
    running_row_ = static_cast<int>(row);
    running_id_ = tasks_[row].id;
    task = tasks_[row];
    return true;
  }
  return false;
}

int tavse_tasklist::running_row() const {
  std::lock_guard<lock_type> guard(lock_);
  return running_row_;
}

uint64_t tavse_tasklist::running_id() const {
  std::lock_guard<lock_type> guard(lock_);
  return running_id_;
}

void tavse_tasklist::clear_running() {
  std::lock_guard<lock_type> guard(lock_);
  running_row_ = -1;
  running_id_ = 0;
}

void tavse_tasklist::set_last_error(const std::string& text) {
  std::lock_guard<lock_type> guard(lock_);
  last_error_ = text;
}

std::string tavse_tasklist::last_error() const {
  std::lock_guard<lock_type> guard(lock_);
  return last_error_;
}

void tavse_tasklist::set_cache_path(const std::string& path) {
  std::lock_guard<lock_type> guard(lock_);
  cache_path_ = path;
}

std::string tavse_tasklist::cache_path() const {
  std::lock_guard<lock_type> guard(lock_);
  return cache_path_;
}
