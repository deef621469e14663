#include <gtest/gtest.h>
#include <standalone_encoder/tavse_compressthread.h>
#include <standalone_encoder/tavse_events.h>
#include <standalone_encoder/tavse_task.h>

#include <chrono>
#include <functional>
#include <thread>

#include "encoder_test_support.h"

namespace {

struct hooked_events : tavse_events {
  std::function<void()> on_list_changed;
  int lists = 0;
  int errors = 0;
  int empties = 0;
  void list_changed() override {
    ++lists;
    if (on_list_changed) on_list_changed();
  }
  void status_text(const std::string&) override {}
  void remaining_time(const std::string&) override {}
  void error() override { ++errors; }
  void queue_empty() override { ++empties; }
};

class EncodingThread : public ::testing::Test {
protected:
  EncodingThread() : config(dir.file("config")) { tasks.set_cache_path(dir.file("cache/")); }
  tav_test::temp_dir dir;
  encoder_test::config_scope config;
  tavse_tasklist tasks;
  hooked_events events;
};

// Only waiting tasks start; the others are passed over. A failure stores
// its text and is reported; a task the user added, removed or moved while
// one ran keeps its place, and the finished task's state lands on it by id.
TEST_F(EncodingThread, RunsWaitingTasksAndMergesStatesById) {
  const std::string movie = dir.file("a.mkv");
  ASSERT_TRUE(encoder_test::make_movie(movie, 16, 16, 3));
  const uint64_t disabled = tasks.add(movie);
  const uint64_t missing = tasks.add(dir.file("missing.mkv"));
  const uint64_t good = tasks.add(movie);
  tasks.set_state(disabled, state_disabled);
  tavse_compressthread thread(tasks, events);

  EXPECT_FALSE(thread.run_once()) << "running flag off";
  EXPECT_EQ(events.empties, 0);
  tasks.running = true;

  uint64_t added = 0;
  events.on_list_changed = [&] {
    if (added != 0) return;
    std::lock_guard<tavse_tasklist::lock_type> guard(tasks.lock());
    EXPECT_EQ(tasks.tasks()[1].state, state_running);
    // The user drops a file and removes the disabled row meanwhile.
    added = tasks.add(dir.file("dropped.mkv"));
    tasks.tasks().erase(tasks.tasks().begin());
  };
  EXPECT_TRUE(thread.run_once());
  EXPECT_EQ(events.errors, 1);
  EXPECT_EQ(tasks.last_error(), "FFMPeg open error: File open error");
  auto list = tasks.copy();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, missing);
  EXPECT_EQ(list[0].state, state_error);
  EXPECT_EQ(list[1].id, good);
  EXPECT_EQ(list[1].state, state_waiting);
  EXPECT_EQ(list[2].id, added);
  EXPECT_EQ(list[2].state, state_waiting);

  events.on_list_changed = nullptr;
  EXPECT_TRUE(thread.run_once());
  EXPECT_EQ(tasks.copy()[1].state, state_ready);
  EXPECT_EQ(tasks.copy()[1].remaining, 0);
  EXPECT_TRUE(thread.run_once());
  EXPECT_EQ(tasks.copy()[2].state, state_error);
  EXPECT_EQ(events.errors, 2);

  for (const int state : {state_trans_to_wait, state_disabled, state_ready, state_error}) {
    tasks.set_state(good, state);
    EXPECT_FALSE(thread.run_once()) << state;
  }
  EXPECT_EQ(events.empties, 4);
  EXPECT_TRUE(tasks.running) << "the window, not the thread, turns the flag off";
}

// Pausing while a task runs ends it as an error with the cancel text; the
// thread body keeps going and ends when asked.
TEST_F(EncodingThread, PauseCancelsTheRunningTask) {
  const std::string movie = dir.file("long.mkv");
  ASSERT_TRUE(encoder_test::make_movie(movie, 256, 256, 400));
  const uint64_t id = tasks.add(movie);
  tavse_compressthread thread(tasks, events);
  thread.idle_step = std::chrono::milliseconds(5);
  events.on_list_changed = [&] {
    if (tasks.copy()[0].state == state_running) tasks.running = false;
  };
  tasks.running = true;
  thread.start();
  for (int i = 0; i < 2000 && tasks.copy()[0].state != state_error; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  thread.stop();
  EXPECT_EQ(tasks.copy()[0].id, id);
  EXPECT_EQ(tasks.copy()[0].state, state_error);
  EXPECT_EQ(tasks.last_error(), "User canceled first decoding loop");
  EXPECT_TRUE(tav_test::folder_entries(dir.file("cache/longmkv")).empty());
}

}  // namespace
