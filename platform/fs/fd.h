// File descriptors, pipes and byte sinks.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::fs {

// Owns a file descriptor and closes it when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept {
    Reset(o.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int Get() const { return fd_; }
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void Reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// A pipe whose ends are closed in child processes (close-on-exec).
Result<Pipe> MakePipe();

// Error for a failed system call on a path: "OP PATH: TEXT", e.g.
// "open /x: no such file or directory". Carries a PathError payload.
struct PathError {
  std::string op;
  std::string path;
  int errnum = 0;
};
Error ErrnoError(std::string_view op, std::string_view path, int errnum);
// The text of an errno value in the usual lower-case form.
std::string ErrnoText(int errnum);
// True when err (or a cause) is a PathError for a missing file.
bool IsNotExist(const Error& err);

// Where bytes go. Write takes all of data or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status Write(std::string_view data) = 0;
};

// Writes to a file descriptor it does not own (partial writes are retried).
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status Write(std::string_view data) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Standard output and standard error of the process, whatever descriptors 1
// and 2 are at the moment of each write.
Writer& Stdout();
Writer& Stderr();

// Collects what is written; safe for concurrent writers.
class StringWriter final : public Writer {
 public:
  Status Write(std::string_view data) override;
  std::string Text() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// Reads fd to its end; name is used in the error text ("read NAME: ...").
Result<std::string> ReadAll(int fd, std::string_view name);

// The payload of a write that failed ("write: no space left on device"):
// output that could not be written, which no usage text can help with.
struct WriteFailure {
  int errnum = 0;
};

// Writes the whole of data to fd; a failure carries a WriteFailure.
Status WriteAll(int fd, std::string_view data);

}  // namespace platform::fs
