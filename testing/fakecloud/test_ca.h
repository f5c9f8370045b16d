// The loopback test certificate (made at test time, its own root) as PEM
// files in a temporary directory, for servers and clients that take paths.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace torvane_testing::fakecloud {

struct TestCA {
  std::string dir;
  std::string ca_file;    // what clients trust
  std::string cert_file;  // the server certificate
  std::string key_file;   // the server key
  ~TestCA();
};

// One CA for the whole test process, made on first use.
platform::Result<std::shared_ptr<const TestCA>> SharedTestCA();

}  // namespace torvane_testing::fakecloud
