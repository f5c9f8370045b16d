// Helpers shared by the package commands.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/cmdline/command.h"
#include "platform/error.h"

namespace platform::fs {
class Writer;
}

namespace packagetool::cmdutil {

// An output stream that writes through to a platform writer (a command's
// output or error stream). The first write that fails is kept: the stream
// goes bad and writes nothing more.
class WriterStream : public std::ostream {
 public:
  explicit WriterStream(platform::fs::Writer& w);
  ~WriterStream() override;
  // The first failed write's error, or none.
  const platform::Status& status() const;

 private:
  class WriterBuf;
  std::unique_ptr<WriterBuf> buf_;
};

// Whether what a command wrote to out went out: flushes it, then the first
// write error of a WriterStream ("write: no space left on device"), "write
// error" for another stream that went bad.
platform::Status Written(std::ostream& out);

// The process's standard output as a stream (through the platform writer,
// so that it interleaves correctly with the command framework's output).
std::ostream& StdoutStream();

// The texts of a package command.
struct Docs {
  std::string use;
  std::string short_help;
  std::string long_help;
  std::string example;
};

// A package command with its texts (the tool's word "zorp" in them replaced
// by the parent's name), argument rule and the mistyped names that suggest it.
std::unique_ptr<platform::cmdline::Command> NewCommand(const std::string& parent, Docs docs,
                                                       platform::cmdline::ArgRule args,
                                                       std::vector<std::string> suggestFor = {});

// The value of an environment variable, or def when it is unset or empty.
std::string EnvOr(const std::string& name, const std::string& def);

}  // namespace packagetool::cmdutil
