// A bridge client for tests: records every call and answers from a script
// (by default Apply and Get hand the document back unchanged).
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/pkg/velttokrm/veltclient/client.h"

namespace torvane_testing::fakebridge {

// Logs each Apply, Delete and Get under a mutex before it runs the matching hook, so a call whose
// hook fails is still in the log. The hook runs after the lock is released and may therefore call
// Calls itself. Hooks and the supported set are read without the lock, so fill them before other
// threads use the client.
class FakeClient final : public bridge::veltclient::Client {
 public:
  using Unstructured = bridge::veltclient::Unstructured;
  struct Call {
    std::string op;  // "Apply", "Delete", "Get"
    Unstructured document;
  };
  std::function<platform::Result<Unstructured>(const Unstructured&)> on_apply;
  std::function<platform::Result<Unstructured>(const Unstructured&)> on_get;
  std::function<platform::Status(const Unstructured&)> on_delete;
  // While empty, IsSupported answers false for every kind. The transparent std::less<> lets find
  // take a string_view without building a string.
  std::set<std::string, std::less<>> supported;

  platform::Result<Unstructured> Apply(const Unstructured& d) override {
    Record("Apply", d);
    return on_apply ? on_apply(d) : platform::Result<Unstructured>(d);
  }
  platform::Status Delete(const Unstructured& d) override {
    Record("Delete", d);
    return on_delete ? on_delete(d) : platform::Ok();
  }
  platform::Result<Unstructured> Get(const Unstructured& d) override {
    Record("Get", d);
    return on_get ? on_get(d) : platform::Result<Unstructured>(d);
  }
  bool IsSupported(std::string_view kind) const override { return supported.find(kind) != supported.end(); }

  std::vector<Call> Calls() const {
    std::lock_guard l(mu_);
    return calls_;
  }

 private:
  void Record(const char* op, const Unstructured& d) {
    std::lock_guard l(mu_);
    calls_.push_back({op, d});
  }
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace torvane_testing::fakebridge
