#pragma once
// Pointer lists: CBaseList (single thread), CLockList (an external lock
// around multi-thread operations) and CQueueList (producers Append to an
// intake list, the single consumer Flush()es it into the main list).
//
// Growth: Add() grows 16, then doubles; AddRange() reserves exactly what it
// needs. The lists never own what their items point to.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "zklib/sync/lock.h"

namespace zklib::container {

template <typename T>
class CBaseList {
  static_assert(std::is_pointer_v<T>, "lists hold pointers");

 public:
  CBaseList() = default;
  CBaseList(const CBaseList&) = delete;
  CBaseList& operator=(const CBaseList&) = delete;
  virtual ~CBaseList() { std::free(items_); }

  // Frees the array; capacity and count become 0.
  virtual void Clear() {
    std::free(items_);
    items_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }

  // Reallocates to exactly `capacity` elements unless count >= capacity or
  // the capacity is already that.
  virtual void Reserve(int32_t capacity) {
    if (count_ >= capacity || capacity == capacity_) return;
    void* grown = std::realloc(items_, static_cast<size_t>(capacity) * sizeof(T));
    if (!grown) return;  // callers assume success; the list stays as it was
    items_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  void Add(T item) {
    if (count_ >= capacity_) Reserve(capacity_ <= 0 ? 16 : capacity_ * 2);
    if (count_ >= capacity_) return;
    items_[count_++] = item;
  }

  void AddRange(const T* items, int32_t n) {
    if (n <= 0) return;
    if (capacity_ < count_ + n) Reserve(count_ + n);
    if (capacity_ < count_ + n) return;
    std::memcpy(items_ + count_, items, static_cast<size_t>(n) * sizeof(T));
    count_ += n;
  }

  // Later items move down by one; order is kept.
  void RemoveAt(int32_t index) {
    if (index < 0 || index >= count_) return;
    std::memmove(items_ + index, items_ + index + 1,
                 static_cast<size_t>(count_ - index - 1) * sizeof(T));
    --count_;
  }

  // Direct access for the owner.
  T* Items() { return items_; }
  const T* Items() const { return items_; }
  T operator[](int32_t index) const { return items_[index]; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // Forgets the items but keeps the array for reuse.
  void Truncate() { count_ = 0; }

 private:
  T* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

template <typename T>
class CLockList : public CBaseList<T> {
 public:
  // The list does not own the lock; null runs unlocked.
  void SetLock(sync::lock::CBaseLock* lock) { lock_ = lock; }
  sync::lock::CBaseLock* GetLock() const { return lock_; }

  void LockedAdd(T item) {
    sync::lock::LockGuard guard(lock_);
    this->Add(item);
  }
  void LockedRemoveAt(int32_t index) {
    sync::lock::LockGuard guard(lock_);
    this->RemoveAt(index);
  }

 protected:
  sync::lock::CBaseLock* lock_ = nullptr;
};

template <typename T>
class CQueueList : public CLockList<T> {
 public:
  // Producer side, any thread.
  void Append(T item) {
    sync::lock::LockGuard guard(this->lock_);
    intake_.Add(item);
  }

  // Consumer side, one thread: moves the intake items after the main items,
  // in order. The intake array stays allocated for reuse.
  void Flush() {
    sync::lock::LockGuard guard(this->lock_);
    const int32_t k = intake_.Count();
    if (k <= 0) return;
    if (this->Capacity() < this->Count() + k) this->Reserve(this->Count() + k);
    this->AddRange(intake_.Items(), k);
    intake_.Truncate();
  }

  // Items waiting in the intake (tests and diagnostics).
  int32_t IntakeCount() {
    sync::lock::LockGuard guard(this->lock_);
    return intake_.Count();
  }

 private:
  CBaseList<T> intake_;
};

}  // namespace zklib::container
