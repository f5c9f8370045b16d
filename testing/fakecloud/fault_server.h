// A plain-TCP server on 127.0.0.1 that misbehaves at the connection level,
// for the transport's failure paths: it closes each connection after reading
// the request (the client sees the answer end before it began), resets it,
// or holds it open without answering until the server stops.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/error.h"

namespace torvane_testing::fakecloud {

class FaultServer {
 public:
  enum class Mode { kCloseAfterRequest, kReset, kStall };
  static platform::Result<std::unique_ptr<FaultServer>> Start(Mode mode);
  ~FaultServer();
  // "http://127.0.0.1:PORT/"
  std::string URL() const;
  int Port() const { return port_; }
  int Connections() const { return connections_.load(); }

 private:
  FaultServer(Mode mode, int fd, int port);
  void Run();
  Mode mode_;
  int listen_fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace torvane_testing::fakecloud
