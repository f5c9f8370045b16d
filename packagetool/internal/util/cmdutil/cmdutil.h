// Helpers shared by the package commands.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/cmdline/command.h"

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
