// The provider-wide keyed lock table. Locking a key waits only for holders of
// that same key. Keys are never removed; a key's lock is not re-entrant.
//
//   { MutexKVLock l(mutexKV, key); ... }     // unlocks on every path
#pragma once

#include <memory>
#include <string>

#include "platform/vz/mutex_kv.h"

namespace provider::core {

// The framework's table, with the provider's debug lines around each lock.
// Under WithheldRequests (a plan's run of a create, which writes nothing)
// nothing is locked or unlocked.
class MutexKV {
 public:
  void Lock(const std::string& key);
  void Unlock(const std::string& key);

 private:
  platform::vz::MutexKV table_;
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
