// The TLS server under the loopback fakes: the shared test CA's identity,
// 127.0.0.1 on a fresh port, served on a thread of its own.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "testing/fakecloud/test_ca.h"

namespace torvane_testing::fakecloud {

// The state every loopback fake keeps: the server, its thread and port, and
// the lock and stop signal that its handlers share.
struct Loopback {
  std::shared_ptr<const TestCA> ca;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable stopping_cv;
  bool stopping = false;
};

// `who` names the fake in errors ("fake cloud: unable to set up TLS").
platform::Result<std::unique_ptr<httplib::SSLServer>> NewLoopbackServer(const TestCA& ca, const char* who);
// After the routes are added: one request per connection (an idle client
// connection never holds up Stop), bound to 127.0.0.1, running on thread
// when this returns. Gives the port. With `keep_alive`, a connection serves
// requests until it is idle for a second.
platform::Result<int> ServeInBackground(httplib::SSLServer& server, std::thread& thread, const char* who,
                                        bool keep_alive = false);
// Sets `stopping` under mu and wakes the handlers that wait on cv for it,
// then stops the server, waits for its thread and drops it. Does nothing
// once the server is gone.
void StopLoopbackServer(std::unique_ptr<httplib::SSLServer>& server, std::thread& thread, std::mutex& mu,
                        bool& stopping, std::condition_variable& cv);

}  // namespace torvane_testing::fakecloud
