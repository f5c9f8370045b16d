#include "provider/core/mutexkv.h"

#include "provider/core/http_client.h"
#include "provider/core/logging.h"

namespace provider::core {

MutexKV mutexKV;

std::unique_ptr<MutexKV> NewMutexKV() { return std::make_unique<MutexKV>(); }

// A plan's run of a create (`WithheldRequests`) writes nothing, so it
// takes no lock and waits for no writer.
void MutexKV::Lock(const std::string& key) {
  if (RequestsWithheld()) return;
  logPrintf("[DEBUG] Locking %q", key);
  table_.Lock(key);
  logPrintf("[DEBUG] Locked %q", key);
}

void MutexKV::Unlock(const std::string& key) {
  if (RequestsWithheld()) return;
  logPrintf("[DEBUG] Unlocking %q", key);
  table_.Unlock(key);
  logPrintf("[DEBUG] Unlocked %q", key);
}

}  // namespace provider::core
