// `man`: a package's documentation (its README or the file its package
// file names) rendered as a manual page and shown by the manual viewer.
#pragma once

#include <ostream>
#include <string>

#include "platform/error.h"

namespace packagetool::cmdman {

struct Command {
  std::string Path = ".";      // the package directory
  std::string ManExecCommand;  // the viewer; empty: "man"
  std::ostream* StdOut = nullptr;

  platform::Status Run() const;
};

// Renders Markdown as a manual page (roff with the man macros).
std::string RenderManPage(const std::string& title, const std::string& markdown);

}  // namespace packagetool::cmdman
