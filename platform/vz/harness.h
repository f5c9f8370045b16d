// An in-process driver of one resource through a provider, the way the
// bridge drives it: configure the provider, then plan, apply, import,
// refresh and destroy one resource of one type from configuration values.
// Tests of resource types use it against fake backends:
//
//   Harness h(MyProvider(), "zentara_compute_network");
//   ASSERT_TRUE(h.Configure({{"project", "p"}}));
//   ASSERT_TRUE(h.Apply({{"name", "net-1"}}));          // creates
//   EXPECT_EQ(h.Attr("self_link"), "...");
//   EXPECT_TRUE(h.Plan({{"name", "net-1"}})->Empty());  // nothing to do
//   ASSERT_TRUE(h.Destroy());
#pragma once

#include <optional>
#include <string>

#include "platform/vz/provider.h"

namespace platform::vz {

class Harness {
 public:
  Harness(Provider provider, std::string type);

  // Configures the provider from settings (environment and schema defaults
  // fill the rest).
  Status Configure(const Value& settings = Value::object());

  // The plan from the current state to `config` (validation errors too).
  Result<InstanceDiff> Plan(const Value& config) const;
  // Plans and applies `config`; an empty plan applies nothing. Returns the
  // plan that was applied. After a failure the state is what the framework
  // keeps for a failed apply.
  Result<InstanceDiff> Apply(const Value& config);
  // Destroys the object of the current state (a destroy-only plan).
  Status Destroy();
  // Imports the object with `id` and refreshes it, as the bridge does; the
  // refreshed state becomes the current state.
  Status Import(std::string id);
  // Refreshes the current state (the object may turn out gone).
  Status Refresh();

  const std::optional<InstanceState>& State() const { return state_; }
  void SetState(std::optional<InstanceState> s) { state_ = std::move(s); }
  bool Exists() const { return state_ && !state_->Empty(); }
  // A flat attribute of the current state ("" when absent).
  std::string Attr(std::string_view key) const;
  // A typed read of the current state ("disk.0.size", "tags").
  Value Get(std::string_view key) const;

  Provider& provider() { return provider_; }
  const Resource& resource() const;
  InstanceInfo Info() const;

 private:
  Provider provider_;
  std::string type_;
  std::optional<InstanceState> state_;
};

}  // namespace platform::vz
