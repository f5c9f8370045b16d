// Keyed locks: one lock per text key, made on first use and kept for the
// run. Not re-entrant: taking a key one already holds waits for ever. The
// provider's table (provider/core/mutexkv.h) wraps this one with its log
// lines and holds keys through its scoped guard, MutexKVLock.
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

}  // namespace platform::vz
