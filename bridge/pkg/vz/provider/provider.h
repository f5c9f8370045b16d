// The cloud resource provider as the bridge runs it: one provider record
// built and configured in this process, with an access token or with the
// settings' environment and schema defaults.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/error.h"

namespace platform::vz {
class Provider;
}

namespace bridge::provider {

// What the bridge configures the provider with (not the provider's own
// configuration record).
struct Config {
  std::string AccessToken = {};
};

// The configured cloud resource provider, whose waits, pauses and retries
// run on `clock` (the program passes the system clock, tests a fake one).
// Failures: "error configuring provider: %v". The token never appears in an
// error.
platform::Result<std::shared_ptr<platform::vz::Provider>> New(const Config& config,
                                                              platform::Clock& clock = platform::SystemClock());

// How many times New has been called in this process (a diagnostic:
// commands that never reach the resource bridge build no provider).
std::size_t NewCalls();

// The same configure step on a given provider record (null: "unable to cast
// ..."); New passes the cloud resource provider.
platform::Result<std::shared_ptr<platform::vz::Provider>> Configure(std::shared_ptr<platform::vz::Provider> record,
                                                                    const Config& config);

}  // namespace bridge::provider
