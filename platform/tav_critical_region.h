#pragma once
// A recursive lock: the program's critical regions may be entered again by
// the thread that holds them (a widget callback that reaches back into the
// container that called it).
#include <mutex>

class tav_critical_region {
public:
  tav_critical_region() = default;
  tav_critical_region(const tav_critical_region&) = delete;
  tav_critical_region& operator=(const tav_critical_region&) = delete;

  void enter() { mutex_.lock(); }
  bool try_enter() { return mutex_.try_lock(); }
  void exit() { mutex_.unlock(); }

  // For std::lock_guard / std::unique_lock.
  void lock() { enter(); }
  bool try_lock() { return try_enter(); }
  void unlock() { exit(); }

private:
  std::recursive_mutex mutex_;
};

// Holds a critical region for the lifetime of the guard.
class tav_region_guard {
public:
  explicit tav_region_guard(tav_critical_region& region) : region_(region) { region_.enter(); }
  ~tav_region_guard() { region_.exit(); }
  tav_region_guard(const tav_region_guard&) = delete;
  tav_region_guard& operator=(const tav_region_guard&) = delete;

private:
  tav_critical_region& region_;
};
