/*
 * Accepts loopback connections one at a time on a background thread, reads each up to the blank
 * line that ends its headers, then ends or holds it as the mode says. Start binds and listens
 * before the thread exists, so a client may connect as soon as it returns. The destructor raises
 * stop_, which both polling loops check, and joins the thread before closing the socket it polls.
 */
#include "testing/fakecloud/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace torvane_testing::fakecloud {

platform::Result<std::unique_ptr<FaultServer>> FaultServer::Start(Mode mode) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return platform::Fail("fault server: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then writes its number back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return platform::Fail("fault server: unable to listen on 127.0.0.1");
  }
  return std::unique_ptr<FaultServer>(new FaultServer(mode, fd, ntohs(addr.sin_port)));
}

FaultServer::FaultServer(Mode mode, int fd, int port) : mode_(mode), listen_fd_(fd), port_(port) {
  thread_ = std::thread([this] { Run(); });
}

FaultServer::~FaultServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
}

std::string FaultServer::URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FaultServer::Run() {
  std::vector<int> held;
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ++connections_;
    // Read what the client sends first (up to the end of its headers).
    std::string got;
    char buf[4096];
    // Searching all of got finds a terminator split between two reads.
    while (got.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 20) <= 0) continue;
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    switch (mode_) {
      case Mode::kCloseAfterRequest:
        close(c);
        break;
      case Mode::kReset: {
        // Linger on with a zero timeout makes close send a reset instead of an orderly end.
        linger l{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(c);
        break;
      }
      case Mode::kStall:
        held.push_back(c);
        break;
    }
  }
  for (int c : held) close(c);
}

}  // namespace torvane_testing::fakecloud
