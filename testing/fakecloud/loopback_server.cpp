/*
 * Builds a TLS server, runs it on a caller-owned thread and shuts it down. Routes go in between
 * NewLoopbackServer and ServeInBackground, and the server object must stay in place while the
 * thread runs, because the thread holds a reference to it.
 */
#include "testing/fakecloud/loopback_server.h"

#include <string>

namespace torvane_testing::fakecloud {

platform::Result<std::unique_ptr<httplib::SSLServer>> NewLoopbackServer(const TestCA& ca, const char* who) {
  auto server = std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str());
  if (!server->is_valid()) return platform::Fail(std::string(who) + ": unable to set up TLS");
  return server;
}

platform::Result<int> ServeInBackground(httplib::SSLServer& server, std::thread& thread, const char* who,
                                        bool keep_alive) {
  server.set_keep_alive_max_count(keep_alive ? 1000000 : 1);
  if (keep_alive) {
    server.set_keep_alive_timeout(1);
    // An answer left in the socket would wait for the client's delayed
    // acknowledgement: nothing closes the connection after it.
    server.set_tcp_nodelay(true);
  }
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return platform::Fail(std::string(who) + ": unable to listen on 127.0.0.1");
  // The port is already bound here; waiting for is_running means a later stop finds a server that
  // is running.
  thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  return port;
}

void StopLoopbackServer(std::unique_ptr<httplib::SSLServer>& server, std::thread& thread, std::mutex& mu,
                        bool& stopping, std::condition_variable& cv) {
  if (!server) return;
  {
    // Without the lock, a handler could test the flag, miss the notify and sleep on.
    std::lock_guard l(mu);
    stopping = true;
  }
  cv.notify_all();
  server->stop();
  if (thread.joinable()) thread.join();
  server.reset();
}

}  // namespace torvane_testing::fakecloud
