// A sink that fails some of its writes, as a full disk or a pipe that is
// not read at the moment answer them: the first `failures` writes fail
// ("write: no space left on device") and every later one is taken. A
// program that keeps only the status of its last write sees success when
// the first write failed and the next one went through.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/fs/fd.h"

namespace torvane_testing {

class FailingWriter final : public platform::fs::Writer {
 public:
  explicit FailingWriter(int failures = 1) : failures_(failures) {}
  platform::Status Write(std::string_view data) override {
    ++writes_;
    if (failures_ > 0) {
      --failures_;
      return platform::Fail(
          platform::Error("write: no space left on device").WithPayload(platform::fs::WriteFailure{ENOSPC}));
    }
    text_.append(data);
    return platform::Ok();
  }
  // What the writes after the failures took.
  const std::string& Text() const { return text_; }
  int Writes() const { return writes_; }

 private:
  int failures_;
  int writes_ = 0;
  std::string text_;
};

}  // namespace torvane_testing
