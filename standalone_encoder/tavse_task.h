#pragma once
// One task of the encoder's list and the list itself, shared between the
// window and the encoding thread. The window edits tasks; the thread copies
// the list, runs one task and merges its final state back by the task's id,
// so rows added, removed or reordered in between survive.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum tavse_quality : int {
  quality_fast = 0,
  quality_quality = 1,
  quality_high = 2,
  quality_ultra = 3,
  quality_lossless = 4,
};

enum tavse_state : int {
  state_waiting = 0,
  state_running = 1,
  state_trans_to_wait = 2,
  state_disabled = 3,
  state_ready = 4,
  state_error = 5,
};

struct compressiontask {
  uint64_t id = 0;  // stable identity, given by the list
  std::string file_name;
  int quality = quality_fast;
  int state = state_waiting;
  int fps = 1;  // index into the frame rates; -1 for movies
  bool overwrite = false;
  int64_t estimated = 0;  // ms
  int64_t remaining = 0;  // ms
};

namespace tavse_names {
// The display names, each passed through the translation lookup once.
const std::vector<std::string>& qualities();
const std::vector<std::string>& states();
const std::vector<std::string>& frame_rates();
// Frames per second of a frame-rate index (30 for an index out of range).
int frame_rate(int fps_index);
}  // namespace tavse_names

class tavse_tasklist {
public:
  using lock_type = std::recursive_mutex;

  // Appends a task with the defaults of a new task; returns its id.
  uint64_t add(const std::string& file_name);
  std::vector<compressiontask> copy() const;
  // Replaces the whole list (the window after reading its grid back).
  void replace(const std::vector<compressiontask>& tasks);
  // Sets the state of the task with that id; false when it is gone.
  bool set_state(uint64_t id, int state, int64_t remaining = -1);
  // The first waiting task, marked running, and its row; false when none.
  bool take_next(compressiontask& task);

  lock_type& lock() const { return lock_; }
  // Under lock(): the live list.
  std::vector<compressiontask>& tasks() { return tasks_; }

  int running_row() const;
  // Id of the task the thread runs (0 when none).
  uint64_t running_id() const;
  void clear_running();
  void set_last_error(const std::string& text);
  std::string last_error() const;
  void set_cache_path(const std::string& path);
  std::string cache_path() const;

  // Written by the window, read by the thread without the lock.
  std::atomic<bool> running{false};

private:
  mutable lock_type lock_;
  std::vector<compressiontask> tasks_;
  uint64_t next_id_ = 1;
  int running_row_ = -1;
  uint64_t running_id_ = 0;
  std::string last_error_;
  std::string cache_path_;
};
