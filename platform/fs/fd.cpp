/*
 * Implements descriptor ownership, errno-based errors and the read and write loops. ErrnoText
 * supplies the wording of a failed call, and ErrnoError adds the PathError that IsNotExist later
 * looks for. FdWriter hands its data to WriteAll, while StringWriter appends under a mutex.
 */
#include "platform/fs/fd.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::fs {

// fd must not be the descriptor already held, since that one is closed first.
void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string ErrnoText(int errnum) {
  char buf[256];
  std::string text = ::strerror_r(errnum, buf, sizeof buf);
  // "No such file" becomes "no such file", but text starting with two capitals, such as an
  // acronym, is left alone.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error ErrnoError(std::string_view op, std::string_view path, int errnum) {
  return Error(Sprintf("%s %s: %s", op, path, ErrnoText(errnum)))
      .WithPayload(PathError{std::string(op), std::string(path), errnum});
}

bool IsNotExist(const Error& err) {
  const PathError* p = err.Find<PathError>();
  // ENOTDIR counts too: something earlier in the path is not a directory, so the file cannot
  // exist.
  return p && (p->errnum == ENOENT || p->errnum == ENOTDIR);
}

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(Errorf("pipe: %s", ErrnoText(errno)));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because building the error text may change errno.
      const int err = errno;
      return Fail(Errorf("write: %s", ErrnoText(err)).WithPayload(WriteFailure{err}));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Result<std::string> ReadAll(int fd, std::string_view name) {
  std::string out;
  char buf[32 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("read", name, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Status FdWriter::Write(std::string_view data) { return WriteAll(fd_, data); }

Writer& Stdout() {
  // Never deleted, so it can still be used during static destruction.
  static FdWriter* w = new FdWriter(1);
  return *w;
}
Writer& Stderr() {
  static FdWriter* w = new FdWriter(2);
  return *w;
}

Status StringWriter::Write(std::string_view data) {
  std::lock_guard l(mu_);
  text_.append(data);
  return Ok();
}
std::string StringWriter::Text() const {
  std::lock_guard l(mu_);
  return text_;
}

}  // namespace platform::fs
