// The build's version record, fixed when the program is built.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/format.h"

namespace platform::cmdline {
class Command;
}
namespace platform::fs {
class Writer;
}

namespace cli::commands::version {

struct Version {
  std::string TorvaneCLIVersion;  // JSON "TorvaneCliVersion"
  std::string GitCommit;          // "gitCommit"
  std::string GitTag;             // "gitTag"
  std::string BuildDate;          // "buildDate"
  std::string GoOs;               // "goOs"
  std::string GoArch;             // "goArch"

  static constexpr const char* kGoType = "version.Version";
  auto GoFields() const {
    return std::make_tuple(platform::Field("TorvaneCLIVersion", TorvaneCLIVersion),
                           platform::Field("GitCommit", GitCommit), platform::Field("GitTag", GitTag),
                           platform::Field("BuildDate", BuildDate), platform::Field("GoOs", GoOs),
                           platform::Field("GoArch", GoArch));
  }
  // The record as JSON, with the keys above.
  std::string Json() const;
  // Writes "Version: %#v\n"; the write's error.
  platform::Status Print(platform::fs::Writer& out) const;
};

Version GetVersion();

// The version command.
std::unique_ptr<platform::cmdline::Command> NewCommand();

}  // namespace cli::commands::version
