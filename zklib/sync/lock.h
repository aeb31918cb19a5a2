#pragma once
// Lock interface and the recursive lock behind it.

#include <mutex>

namespace zklib::sync::lock {

class CBaseLock {
 public:
  virtual void Lock() = 0;
  // True when the lock was taken without waiting.
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
  virtual ~CBaseLock() = default;
};

// Recursive: the holder may take it again; every Lock() needs its Unlock().
class CCSLock final : public CBaseLock {
 public:
  CCSLock() = default;
  CCSLock(const CCSLock&) = delete;
  CCSLock& operator=(const CCSLock&) = delete;

  void Lock() override { mutex_.lock(); }
  bool TryLock() override { return mutex_.try_lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Scoped holder for any CBaseLock; a null lock is not taken.
class LockGuard {
 public:
  explicit LockGuard(CBaseLock* lock) : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  explicit LockGuard(CBaseLock& lock) : LockGuard(&lock) {}
  ~LockGuard() {
    if (lock_) lock_->Unlock();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CBaseLock* lock_;
};

}  // namespace zklib::sync::lock
