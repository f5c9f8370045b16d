// A certificate authority made at test time: a CA certificate and a server
// certificate for 127.0.0.1 and localhost signed by it, as PEM files in a
// temporary directory that is removed when the last user lets go.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace torvane_testing::fakecloud {

struct TestCA {
  std::string dir;
  std::string ca_file;    // the CA certificate (what clients trust)
  std::string cert_file;  // the server certificate
  std::string key_file;   // the server key
  ~TestCA();
};

// One CA for the whole test process, made on first use.
platform::Result<std::shared_ptr<const TestCA>> SharedTestCA();

}  // namespace torvane_testing::fakecloud
