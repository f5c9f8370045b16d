/* Runs one provider driver command on the driver's fork server
 * (`provider_driver serve SOCKET`, at $TORVANE_DRIVER_SOCKET) as if it were
 * the driver itself: the same arguments, environment, working directory
 * and standard streams, and the run's exit status as its own (a run that a
 * signal ended ends the client by the same signal). Killing the client
 * kills the run. A small C program, so that starting it costs next to
 * nothing: the sweeps run the driver some fifteen thousand times, and the
 * driver's own start (its loader, its static tables, libcurl) is most of a
 * short command's time. */
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int fail(const char* what) {
  fprintf(stderr, "provider_driver_client: %s: %s\n", what, strerror(errno));
  return 127;
}

static int add(char** buf, size_t* len, size_t* cap, const char* text) {
  size_t n = strlen(text) + 1;
  if (*len + n > *cap) {
    size_t grown = (*cap + n) * 2;
    char* p = realloc(*buf, grown);
    if (!p) return 0;
    *buf = p;
    *cap = grown;
  }
  memcpy(*buf + *len, text, n);
  *len += n;
  return 1;
}

static int write_full(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 0;
    p += put;
    n -= (size_t)put;
  }
  return 1;
}

int main(int argc, char** argv) {
  const char* path = getenv("TORVANE_DRIVER_SOCKET");
  if (!path || !*path) {
    fprintf(stderr, "provider_driver_client: TORVANE_DRIVER_SOCKET names no socket\n");
    return 127;
  }
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof addr.sun_path) {
    fprintf(stderr, "provider_driver_client: socket path too long: %s\n", path);
    return 127;
  }
  strcpy(addr.sun_path, path);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || connect(s, (struct sockaddr*)&addr, sizeof addr) != 0) return fail(path);

  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return fail("getcwd");
  char count[32];
  snprintf(count, sizeof count, "%d", argc);
  char* body = NULL;
  size_t len = 0, cap = 0;
  int ok = add(&body, &len, &cap, cwd) && add(&body, &len, &cap, count);
  for (int i = 0; ok && i < argc; ++i) ok = add(&body, &len, &cap, argv[i]);
  for (char** e = environ; ok && *e; ++e) ok = add(&body, &len, &cap, *e);
  if (!ok || len > (64u << 20)) {
    fprintf(stderr, "provider_driver_client: the request does not fit\n");
    return 127;
  }

  char byte = 0;
  struct iovec iov = {&byte, 1};
  int fds[3] = {0, 1, 2};
  union {
    struct cmsghdr align;
    char bytes[CMSG_SPACE(sizeof fds)];
  } control;
  struct msghdr msg;
  memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.bytes;
  msg.msg_controllen = sizeof control.bytes;
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  memcpy(CMSG_DATA(c), fds, sizeof fds);
  uint32_t size = (uint32_t)len;
  if (sendmsg(s, &msg, 0) != 1 || !write_full(s, (const char*)&size, sizeof size) || !write_full(s, body, len))
    return fail("send");
  free(body);

  int32_t status = 0;
  size_t got = 0;
  while (got < sizeof status) {
    ssize_t n = read(s, (char*)&status + got, sizeof status - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fprintf(stderr, "provider_driver_client: the server ended the run without its status\n");
      return 127;
    }
    got += (size_t)n;
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
