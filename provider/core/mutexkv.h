// The provider-wide keyed lock table. Locking a key waits only for holders of
// that same key; the table's own mutex is held just while a key's mutex is
// found or made, never while one is awaited. Keys are never removed. A key's
// lock is not re-entrant.
//
//   mutexKV.Lock(key); ... mutexKV.Unlock(key);
//   { MutexKVLock l(mutexKV, key); ... }     // unlocks on every path
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace provider::core {

class MutexKV {
 public:
  void Lock(const std::string& key);
  void Unlock(const std::string& key);

 private:
  std::mutex& get(const std::string& key);

  std::mutex lock_;
  std::map<std::string, std::mutex> store_;
};

// A new, empty table.
std::unique_ptr<MutexKV> NewMutexKV();

// The table that resource operations share.
extern MutexKV mutexKV;

// Holds one key of a table for the life of the object.
class MutexKVLock {
 public:
  MutexKVLock(MutexKV& kv, std::string key) : kv_(kv), key_(std::move(key)) { kv_.Lock(key_); }
  ~MutexKVLock() { kv_.Unlock(key_); }
  MutexKVLock(const MutexKVLock&) = delete;
  MutexKVLock& operator=(const MutexKVLock&) = delete;

 private:
  MutexKV& kv_;
  std::string key_;
};

}  // namespace provider::core
