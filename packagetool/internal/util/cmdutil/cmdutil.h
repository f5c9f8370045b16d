// Helpers shared by the package commands.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace platform::fs {
class Writer;
}

namespace packagetool::cmdutil {

// An output stream that writes through to a platform writer (a command's
// output or error stream).
class WriterStream : public std::ostream {
 public:
  explicit WriterStream(platform::fs::Writer& w);
  ~WriterStream() override;

 private:
  std::unique_ptr<std::streambuf> buf_;
};

// The process's standard output as a stream (through the platform writer,
// so that it interleaves correctly with the command framework's output).
std::ostream& StdoutStream();

// The value of an environment variable, or def when it is unset or empty.
std::string EnvOr(const std::string& name, const std::string& def);

}  // namespace packagetool::cmdutil
