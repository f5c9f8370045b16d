#include "cli/pkg/commands/version/version.h"

#include <nlohmann/json.hpp>

#include "cli/pkg/commands/run.h"
#include "platform/cmdline/command.h"
#include "platform/constants.h"
#include "platform/fs/fd.h"
#include "torvane_build_info.h"

namespace cli::commands::version {
namespace {

// Output that cannot be written fails the run, as apply's errors do.
void runVersion(platform::cmdline::Command& cmd, const platform::cmdline::Args&) {
  ExitOnError(cmd, GetVersion().Print(cmd.OutOrStdout()));
}

}  // namespace

Version GetVersion() {
  return Version{std::string(platform::constants::ProgramVersion), TORVANE_GIT_COMMIT, std::string(platform::constants::ProgramTag),
                 TORVANE_BUILD_DATE, TORVANE_GOOS, TORVANE_GOARCH};
}

std::string Version::Json() const {
  nlohmann::ordered_json j = {{"TorvaneCliVersion", TorvaneCLIVersion}, {"gitCommit", GitCommit},
                              {"gitTag", GitTag},
                              {"buildDate", BuildDate},
                              {"goOs", GoOs},
                              {"goArch", GoArch}};
  return j.dump();
}

platform::Status Version::Print(platform::fs::Writer& out) const {
  return out.Write(platform::Sprintf("Version: %#v\n", *this));
}

std::unique_ptr<platform::cmdline::Command> NewCommand() {
  auto cmd = std::make_unique<platform::cmdline::Command>();
  cmd->use = "version";
  cmd->short_help = "Print the torvane CLI version";
  cmd->example = "torvanecli version";
  cmd->run = runVersion;
  return cmd;
}

}  // namespace cli::commands::version
