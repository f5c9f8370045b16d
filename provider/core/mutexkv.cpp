#include "provider/core/mutexkv.h"

#include "provider/core/logging.h"

namespace provider::core {

MutexKV mutexKV;

std::unique_ptr<MutexKV> NewMutexKV() { return std::make_unique<MutexKV>(); }

std::mutex& MutexKV::get(const std::string& key) {
  std::lock_guard l(lock_);
  return store_.try_emplace(key).first->second;
}

void MutexKV::Lock(const std::string& key) {
  logPrintf("[DEBUG] Locking %q", key);
  get(key).lock();
  logPrintf("[DEBUG] Locked %q", key);
}

void MutexKV::Unlock(const std::string& key) {
  logPrintf("[DEBUG] Unlocking %q", key);
  get(key).unlock();
  logPrintf("[DEBUG] Unlocked %q", key);
}

}  // namespace provider::core
