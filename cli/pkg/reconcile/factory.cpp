/*
 * Builds the bridge client on demand and returns the stored one while the caller's slot is filled.
 * The maker comes from the argument or, when that is null, from a process-wide default behind a
 * mutex. Loader, token, provider and assembly follow in that order, and an error in the first
 * three returns before the slot is written.
 */
#include "cli/pkg/reconcile/factory.h"

#include <mutex>

namespace cli::reconcile {
namespace {

std::mutex& DefaultMu() {
  static std::mutex mu;
  return mu;
}

BridgeAssemblyMaker& DefaultMaker() {
  static BridgeAssemblyMaker maker;
  return maker;
}

}  // namespace

void SetDefaultBridgeAssembly(BridgeAssemblyMaker maker) {
  std::lock_guard l(DefaultMu());
  DefaultMaker() = std::move(maker);
}

platform::Result<std::shared_ptr<bridge::veltclient::Client>> VarozudazVELT(
    std::shared_ptr<bridge::veltclient::Client>& cached, const platform::http::TokenSourcePtr& token_source,
    const BridgeAssemblyMaker& maker) {
  if (cached) return cached;
  BridgeAssemblyMaker make = maker;
  if (!make) {
    // The default is copied under the lock and called after its release, so a slow build does not
    // hold up SetDefaultBridgeAssembly.
    std::lock_guard l(DefaultMu());
    make = DefaultMaker();
  }
  if (!make)
    return platform::Fail(platform::Error("error creating service mapping loader: the resource bridge is not built in"));
  std::unique_ptr<BridgeAssembly> parts = make();
  if (auto st = parts->NewLoader(); !st)
    return platform::Fail(platform::NewError("error creating service mapping loader: %v", st.error()));
  std::string token;
  if (token_source) {
    auto t = token_source->Token();
    if (!t) return platform::Fail(platform::Errorf("error getting oauth token: %w", t.error()));
    token = t->access_token;
  }
  if (auto st = parts->NewProvider(token); !st)
    return platform::Fail(platform::NewError("error creating vz provider: %v", st.error()));
  cached = parts->Assemble();
  return cached;
}

}  // namespace cli::reconcile
