#pragma once
// Reference-counted process-wide services. Every use is an acquire/release
// pair; the instance is built by the first acquire and deleted by the release
// of its last holder (without any further notice to it: the configuration
// store, for one, is dropped unsaved).
#include <cstdint>

#include <platform/tav_critical_region.h>

template <typename T>
class Singleton {
public:
  Singleton() = delete;

  static T* acquire() {
    tav_region_guard guard(referencecnt_critsect());
    if (instance == nullptr) instance = new T();  // a throwing constructor counts nothing
    ++referenceCnt;
    return instance;
  }

  static void release() {
    tav_region_guard guard(referencecnt_critsect());
    if (referenceCnt <= 0) return;
    if (referenceCnt == 1) {
      T* doomed = instance;
      instance = nullptr;
      referenceCnt = 0;
      delete doomed;
      return;
    }
    --referenceCnt;
  }

  // Holders right now; for diagnostics and tests.
  static int holders() {
    tav_region_guard guard(referencecnt_critsect());
    return referenceCnt;
  }

  // One lock per instantiated T. A function-local static is built on first
  // use, so it exists before any static object of another source file can
  // acquire T during static initialisation, whatever the link order.
  static tav_critical_region& referencecnt_critsect() {
    static tav_critical_region region;
    return region;
  }

private:
  // Constant-initialised, so valid before any dynamic initialisation runs.
  static inline T* instance = nullptr;
  static inline int16_t referenceCnt = 0;
};

// Holds a service for a scope: acquire in the constructor, release in the
// destructor.
template <typename T>
class tav_singleton_hold {
public:
  tav_singleton_hold() : service_(Singleton<T>::acquire()) {}
  ~tav_singleton_hold() { Singleton<T>::release(); }
  tav_singleton_hold(const tav_singleton_hold&) = delete;
  tav_singleton_hold& operator=(const tav_singleton_hold&) = delete;

  T* get() const { return service_; }
  T* operator->() const { return service_; }

private:
  T* service_;
};
