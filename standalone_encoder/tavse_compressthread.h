#pragma once
// The encoding thread: while the running flag is set it takes the first
// waiting task, converts it and merges its final state back into the list
// by the task's id, so tasks added or edited meanwhile survive.
#include <standalone_encoder/tavse_encoder.h>

#include <atomic>
#include <chrono>
#include <thread>

class tavse_events;
class tavse_tasklist;

class tavse_compressthread {
public:
  tavse_compressthread(tavse_tasklist& tasks, tavse_events& events);
  ~tavse_compressthread();  // stops and joins
  tavse_compressthread(const tavse_compressthread&) = delete;
  tavse_compressthread& operator=(const tavse_compressthread&) = delete;

  // Starts the thread body at the lowest priority.
  void start();
  // Asks the body to end (a running task is cancelled) and waits for it.
  void stop();
  // One pass of the body without the sleep: true when a task was run.
  bool run_once();

  // Idle step of the body; tests shorten it.
  std::chrono::milliseconds idle_step{200};
  int threads = 0;  // compression threads; 0 for one per processor

private:
  void entry();

  tavse_tasklist& tasks_;
  tavse_events& events_;
  std::thread thread_;
  std::atomic<bool> stop_requested_{false};
};
