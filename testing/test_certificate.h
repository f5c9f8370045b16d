// A throw-away TLS identity for loopback test servers: a self-signed
// certificate for "localhost", 127.0.0.1 and ::1 that is its own root, so a
// client that trusts `certificate_pem` verifies the server for real.
#pragma once

#include <string>

namespace torvane_testing {

struct TestCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

// Made once per process (key generation is the slow part) and shared.
const TestCertificate& LoopbackCertificate();

}  // namespace torvane_testing
