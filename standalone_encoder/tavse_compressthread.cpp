/*
 * Runs conversions one after another on a background thread that polls the task list. Each pass
 * sleeps for the idle step, takes one waiting task if the running flag is set, encodes it and
 * stores the outcome by id. The encoder's cancel test reads both the stop flag and the running
 * flag, so changing either ends a conversion under way.
 */
#include <sched.h>
#include <standalone_encoder/tavse_compressthread.h>
#include <standalone_encoder/tavse_events.h>
#include <standalone_encoder/tavse_task.h>

tavse_compressthread::tavse_compressthread(tavse_tasklist& tasks, tavse_events& events)
    : tasks_(tasks), events_(events) {}

tavse_compressthread::~tavse_compressthread() { stop(); }

void tavse_compressthread::start() {
  if (thread_.joinable()) return;
  // Cleared so that the object can be started again after stop().
  stop_requested_ = false;
  thread_ = std::thread([this] { entry(); });
}

void tavse_compressthread::stop() {
  // Set before the join: the loop and the encoder's cancel test both wait for it.
  stop_requested_ = true;
  if (thread_.joinable()) thread_.join();
}

void tavse_compressthread::entry() {
  // The lowest priority: conversion must never slow the desktop down.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  while (!stop_requested_) {
    std::this_thread::sleep_for(idle_step);
    if (!stop_requested_) run_once();
  }
}

bool tavse_compressthread::run_once() {
  if (!tasks_.running) return false;
  compressiontask task;
  if (!tasks_.take_next(task)) {
    events_.queue_empty();
    return false;
  }
  events_.list_changed();

  t_encoder_context context;
  context.cache_path = tasks_.cache_path();
  context.cancelled = [this] { return stop_requested_.load() || !tasks_.running.load(); };
  context.events = &events_;
  context.threads = threads;
  tavse_encoder encoder(context);
  const std::string result = encoder.encode_task(task);
  if (result != tavse_text::no_error) {
    tasks_.set_last_error(result);
    events_.error();
  }
  tasks_.set_state(task.id, task.state, task.state == state_ready ? 0 : -1);
  tasks_.clear_running();
  events_.list_changed();
  return true;
}
