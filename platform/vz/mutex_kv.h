// Keyed locks: one lock per text key, made on first use and kept for the
// run. Not re-entrant: taking a key one already holds waits for ever.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::vz {

class MutexKV {
 public:
  void Lock(const std::string& key) { Get(key).lock(); }
  void Unlock(const std::string& key) { Get(key).unlock(); }

 private:
  std::mutex& Get(const std::string& key) {
    std::lock_guard l(mu_);
    auto& m = locks_[key];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
  }
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

// Holds a key of a MutexKV for its scope.
class KeyLock {
 public:
  KeyLock(MutexKV& kv, std::string key) : kv_(kv), key_(std::move(key)) { kv_.Lock(key_); }
  ~KeyLock() { kv_.Unlock(key_); }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;

 private:
  MutexKV& kv_;
  std::string key_;
};

}  // namespace platform::vz
