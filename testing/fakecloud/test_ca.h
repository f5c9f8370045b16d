// The loopback test certificate (made at test time, its own root) as PEM
// files in a temporary directory, for servers and clients that take paths.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/error.h"

namespace torvane_testing::fakecloud {

struct TestCA {
  std::string dir;
  std::string ca_file;    // what clients trust
  std::string cert_file;  // the server certificate
  std::string key_file;   // the server key
  pid_t owner = 0;        // the process that made the directory
  // Removes the directory, but only in the process that made it: a forked
  // child (a death test) that ends through exit() runs this destructor too,
  // and must leave the files to the tests that follow in its parent.
  ~TestCA();
};

// One CA for the whole test process, made on first use.
platform::Result<std::shared_ptr<const TestCA>> SharedTestCA();

}  // namespace torvane_testing::fakecloud
