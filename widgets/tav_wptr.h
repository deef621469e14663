#pragma once
// Tracking pointers: the only way one object refers to a widget.
//
// The widget registry holds the one strong reference to each widget. When it
// lets go, every tracking pointer still referring to the widget is nulled at
// once, so a later access finds nothing instead of a dangling address.
//
// Every widget is its own control block (tav_ptrbase): the strong count and
// the set of holder addresses, guarded by the block's own lock. The set is
// keyed by the address of the tracking-pointer object, which never changes
// while the pointer is registered; containers copy a pointer with its copy
// operation (which registers the new address) and destroy the old element.
//
// Failures are thrown as C strings, as the whole program expects:
// "No strong pointer yet" and "Null pointer".
#include <platform/tav_critical_region.h>

#include <cstdint>
#include <set>
#include <type_traits>

class tav_ptrbase;

// The part of every tracking pointer that the control block writes when the
// strong reference goes: the target, kept as the T* converted to void* so
// that the typed pointer can get it back unchanged.
class tav_wptr_core {
protected:
  tav_wptr_core() = default;
  ~tav_wptr_core() = default;

  void* target_ = nullptr;
  tav_ptrbase* block_ = nullptr;

  friend class tav_ptrbase;
};

class tav_ptrbase {
public:
  tav_ptrbase() = default;
  // A widget is never copied: its identity is its holder set.
  tav_ptrbase(const tav_ptrbase&) = delete;
  tav_ptrbase& operator=(const tav_ptrbase&) = delete;

  int strong_count() const { return strong_count_; }
  size_t holder_count() {
    tav_region_guard guard(lock_);
    return holders_.size();
  }

  // The registry's two steps. Taking it raises the count (0 -> 1); releasing
  // lowers it and, at 0, nulls the target of every registered holder. The
  // holder addresses stay in the set: those holders know they are empty.
  void take_strong_reference() {
    tav_region_guard guard(lock_);
    ++strong_count_;
  }
  void release_strong_reference() {
    tav_region_guard guard(lock_);
    if (--strong_count_ > 0) return;
    for (tav_wptr_core* holder : holders_) holder->target_ = nullptr;
  }

private:
  template <typename T>
  friend class tav_wptr;

  // Throws before inserting when there is no strong reference yet.
  void attach_checked(tav_wptr_core* holder) {
    tav_region_guard guard(lock_);
    if (strong_count_ < 1) throw "No strong pointer yet";
    holders_.insert(holder);
  }
  void attach(tav_wptr_core* holder) {
    tav_region_guard guard(lock_);
    holders_.insert(holder);
  }
  void detach(tav_wptr_core* holder, void** target) {
    tav_region_guard guard(lock_);
    holders_.erase(holder);
    *target = nullptr;
  }

  int strong_count_ = 0;
  std::set<tav_wptr_core*> holders_;
  tav_critical_region lock_;
};

template <typename T>
class tav_wptr : public tav_wptr_core {
public:
  tav_wptr() = default;

  // Registers this holder with the object's block. A null object gives an
  // empty pointer; an object without a strong reference throws.
  explicit tav_wptr(T* object) {
    if (object == nullptr) return;
    tav_ptrbase* block = static_cast<tav_ptrbase*>(object);
    block_ = block;
    block->attach_checked(this);
    target_ = static_cast<void*>(object);
  }

  tav_wptr(const tav_wptr& other) { copy_from(other.get_or_null(), other.block_); }

  // From a pointer to a derived (or base-compatible) type; the same as a
  // copy: no strong-count check.
  template <typename U,
            typename = std::enable_if_t<std::is_convertible<U*, T*>::value && !std::is_same<U, T>::value>>
  tav_wptr(const tav_wptr<U>& other) {
    copy_from(static_cast<T*>(other.get_or_null()), other.block_of());
  }

  tav_wptr& operator=(const tav_wptr& other) {
    if (&other == this) return *this;
    T* object = other.get_or_null();
    tav_ptrbase* block = other.block_;
    reset();
    copy_from(object, block);
    return *this;
  }

  ~tav_wptr() { reset(); }

  void reset() {
    if (target_ == nullptr) return;
    block_->detach(this, &target_);
  }

  T* get() const {
    if (target_ == nullptr) throw "Null pointer";
    return static_cast<T*>(target_);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

  // Never throws.
  T* get_or_null() const { return static_cast<T*>(target_); }
  tav_ptrbase* block_of() const { return block_; }

  explicit operator bool() const { return target_ != nullptr; }

  uintptr_t address() const { return reinterpret_cast<uintptr_t>(get_or_null()); }

private:
  void copy_from(T* object, tav_ptrbase* block) {
    if (object == nullptr) return;
    block_ = block;
    block->attach(this);
    target_ = static_cast<void*>(object);
  }
};

// Tracking pointers order and compare by target address (unsigned); an
// empty pointer sorts before every other.
template <typename T, typename U>
bool operator<(const tav_wptr<T>& a, const tav_wptr<U>& b) {
  return a.address() < b.address();
}
template <typename T, typename U>
bool operator==(const tav_wptr<T>& a, const tav_wptr<U>& b) {
  return a.address() == b.address();
}
template <typename T, typename U>
bool operator!=(const tav_wptr<T>& a, const tav_wptr<U>& b) {
  return !(a == b);
}
