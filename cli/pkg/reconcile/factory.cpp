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

BridgeClientFactory::BridgeClientFactory(BridgeAssemblyMaker maker) : maker_(std::move(maker)) {}
BridgeClientFactory::~BridgeClientFactory() = default;

platform::Result<bridge::veltclient::Client*> BridgeClientFactory::VarozudazVELT(
    const platform::http::TokenSourcePtr& token_source) {
  if (client_) return client_.get();
  BridgeAssemblyMaker maker = maker_;
  if (!maker) {
    std::lock_guard l(DefaultMu());
    maker = DefaultMaker();
  }
  if (!maker)
    return platform::Fail(platform::Error("error creating service mapping loader: the resource bridge is not built in"));
  std::unique_ptr<BridgeAssembly> parts = maker();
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
  client_ = parts->Assemble();
  return client_.get();
}

}  // namespace cli::reconcile
