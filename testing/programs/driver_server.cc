#include "testing/programs/driver_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testing/under_asan.h"

namespace torvane_testing::driver_server {
namespace {

// A request, as provider_driver_client sends it: one byte that carries its
// standard input, output and error, then the length of the rest (4 bytes,
// host order) and the rest: NUL-terminated texts, the working directory,
// the number of arguments, the arguments, then the environment's entries.
struct Request {
  int fds[3] = {-1, -1, -1};
  std::string cwd;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

bool ReadFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool ReadRequest(int conn, Request& r) {
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (::recvmsg(conn, &msg, MSG_CMSG_CLOEXEC) != 1) return false;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(3 * sizeof(int)))
    return false;
  std::memcpy(r.fds, CMSG_DATA(c), sizeof r.fds);
  uint32_t size = 0;
  if (!ReadFull(conn, &size, sizeof size) || size > (64u << 20)) return false;
  std::string body(size, '\0');
  if (!ReadFull(conn, body.data(), size)) return false;
  std::vector<std::string> texts;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('\0', at);
    if (end == std::string::npos) return false;
    texts.emplace_back(body, at, end - at);
    at = end + 1;
  }
  if (texts.size() < 2) return false;
  r.cwd = texts[0];
  char* rest = nullptr;
  unsigned long argc = std::strtoul(texts[1].c_str(), &rest, 10);
  if (*rest || argc < 1 || argc > texts.size() - 2) return false;
  r.args.assign(texts.begin() + 2, texts.begin() + 2 + static_cast<long>(argc));
  r.env.assign(texts.begin() + 2 + static_cast<long>(argc), texts.end());
  return true;
}

// The run itself, in the process forked for it: the client's streams,
// directory and environment, then the command; never returns.
[[noreturn]] void Run(Request& r, Command command) {
  for (int i = 0; i < 3; ++i) {
    if (::dup2(r.fds[i], i) < 0) _exit(127);
  }
  if (::chdir(r.cwd.c_str()) != 0) {
    std::fprintf(stderr, "provider_driver serve: cannot enter %s: %s\n", r.cwd.c_str(), std::strerror(errno));
    _exit(127);
  }
  ::clearenv();
  for (std::string& e : r.env) ::putenv(e.data());  // r outlives the run
  std::vector<char*> argv;
  for (std::string& a : r.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = command(static_cast<int>(r.args.size()), argv.data());
#if TORVANE_UNDER_ASAN
  // The leak check runs at exit.
  std::exit(status);
#else
  // The command's files are closed and its streams are flushed here; the
  // destructors of the tables the server built are left to the kernel (a
  // command spent a tenth of its time in them).
  std::fflush(nullptr);
  _exit(status);
#endif
}

}  // namespace

int Serve(const std::string& path, void (*warm)(), Command command) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "provider_driver serve: socket path too long: %s\n", path.c_str());
    return 2;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so that a copy that loses a connection to another copy
  // goes back to its runs.
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(path.c_str());
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 64) != 0) {
    std::fprintf(stderr, "provider_driver serve: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  warm();
  // A fork of this large a process costs the forking process a millisecond
  // or more, so one process cannot fork as fast as the sweeps' parallel
  // clients ask: as many copies as there are cores take connections from
  // the one socket.
  const long workers = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  for (long w = 1; w < workers; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      break;
    }
  }
  // The runs under way: each one's process (as a pidfd, to poll) and the
  // connection its status goes back on. A client sends nothing after its
  // request, so a connection that turns readable is a client gone (its
  // time limit killed it): its run is killed too.
  struct Running {
    pid_t pid;
    int pidfd;
    int conn;
  };
  std::vector<Running> running;
  std::vector<pollfd> waits;
  for (;;) {
    waits.assign(1, {listener, POLLIN, 0});
    for (const Running& r : running) {
      waits.push_back({r.pidfd, POLLIN, 0});
      waits.push_back({r.conn, POLLIN, 0});
    }
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "provider_driver serve: poll: %s\n", std::strerror(errno));
      return 1;
    }
    for (size_t i = running.size(); i-- > 0;) {
      Running& r = running[i];
      const bool ended = waits[1 + 2 * i].revents != 0, gone = waits[2 + 2 * i].revents != 0;
      if (!ended && !gone) continue;
      if (!ended) ::kill(r.pid, SIGKILL);
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      int32_t answer = status;
      if (!gone) (void)!::write(r.conn, &answer, sizeof answer);
      ::close(r.pidfd);
      ::close(r.conn);
      running.erase(running.begin() + static_cast<long>(i));
    }
    if (!(waits[0].revents & POLLIN)) continue;
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    Request request;
    if (!ReadRequest(conn, request)) {
      for (int fd : request.fds) if (fd >= 0) ::close(fd);
      ::close(conn);
      continue;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(listener);
      ::close(conn);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      Run(request, command);
    }
    for (int fd : request.fds) ::close(fd);
    int pidfd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (pidfd < 0) {
      // No run, or none to watch: the client is told it failed.
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      ::close(conn);
      continue;
    }
    running.push_back({pid, pidfd, conn});
  }
}

}  // namespace torvane_testing::driver_server
