// Stub programs for tests: a small shell script, written into a fresh
// directory, that answers by its argument vector and logs every argument
// vector it was called with. Put Dir() first on PATH (or run Path()).
//
//   TV_TRY(auto vanter, StubProgram::Create("vanter", {
//       {.argv = {"auth", "print-access-token"}, .stdout_text = "tok\n"}}));
//   ... run code that calls vanter with PATH=vanter.Dir() ...
//   EXPECT_EQ(vanter.Calls()[0], (std::vector<std::string>{"auth", "print-access-token"}));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace torvane_testing::stubs {

struct StubAnswer {
  std::vector<std::string> argv = {};  // the arguments after the program name
  std::string stdout_text = "";
  std::string stderr_text = "";
  int exit_code = 0;
};

class StubProgram {
 public:
  // Calls that match no answer get `fallback` (by default: a line on
  // standard error and exit status 2).
  static platform::Result<std::unique_ptr<StubProgram>> Create(
      const std::string& name, const std::vector<StubAnswer>& answers,
      StubAnswer fallback = {.stderr_text = "stub: unexpected arguments\n", .exit_code = 2});
  // Like Create, and every call also saves its standard input and, when
  // its arguments hold `file_flag` followed by a path, a copy of that file
  // and the file's permission bits (as octal text, "600").
  static platform::Result<std::unique_ptr<StubProgram>> CreateCapturing(
      const std::string& name, const std::string& file_flag, const std::vector<StubAnswer>& answers,
      StubAnswer fallback = {});
  ~StubProgram();

  const std::string& Dir() const { return dir_; }
  std::string Path() const { return dir_ + "/" + name_; }
  // Every call's arguments, in call order.
  std::vector<std::vector<std::string>> Calls() const;
  // What call i (from 0) of a capturing stub read and saved; empty when
  // nothing was saved.
  std::string Stdin(size_t i) const;
  std::string SavedFile(size_t i) const;
  std::string SavedFileMode(size_t i) const;

 private:
  StubProgram(std::string dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {}
  static platform::Result<std::unique_ptr<StubProgram>> Make(const std::string& name, const std::string& capture_flag,
                                                             const std::vector<StubAnswer>& answers,
                                                             const StubAnswer& fallback);
  std::string Saved(const std::string& what, size_t i) const;
  std::string dir_;
  std::string name_;
};

// A directory that exists and holds no programs, for "not on PATH" cases.
class EmptyDir {
 public:
  EmptyDir();
  ~EmptyDir();
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace torvane_testing::stubs
