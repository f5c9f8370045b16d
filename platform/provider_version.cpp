/*
 * Holds one process-wide version string behind a mutex; readers get a copy, which is empty until a
 * version is set.
 */
#include "platform/provider_version.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mu;
// Never freed, so it stays usable while other statics are destroyed at exit. Callers must hold
// g_mu.
std::string& Value() {
  static std::string* v = new std::string;
  return *v;
}
}  // namespace

void SetProviderVersion(std::string version) {
  std::lock_guard l(g_mu);
  Value() = std::move(version);
}

std::string ProviderVersion() {
  std::lock_guard l(g_mu);
  return Value();
}

}  // namespace platform
