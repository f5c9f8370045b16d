#include "cli/pkg/commands/version/version.h"

#include <nlohmann/json.hpp>

#include "platform/cmdline/command.h"
#include "platform/fs/fd.h"
#include "torvane_build_info.h"

namespace cli::commands::version {
namespace {

void runVersion(platform::cmdline::Command&, const platform::cmdline::Args&) {
  GetVersion().Print(platform::fs::Stdout());
}

}  // namespace

Version GetVersion() {
  return Version{"beta", TORVANE_GIT_COMMIT, "0.2.29", TORVANE_BUILD_DATE, TORVANE_GOOS, TORVANE_GOARCH};
}

std::string Version::Json() const {
  nlohmann::ordered_json j = {{"TorvaneCliVersion", TorvaneCLIVersion}, {"gitCommit", GitCommit},
                              {"gitTag", GitTag},
                              {"buildDate", BuildDate},
                              {"goOs", GoOs},
                              {"goArch", GoArch}};
  return j.dump();
}

void Version::Print(platform::fs::Writer& out) const { (void)out.Write(platform::Sprintf("Version: %#v\n", *this)); }

std::unique_ptr<platform::cmdline::Command> NewCommand() {
  auto cmd = std::make_unique<platform::cmdline::Command>();
  cmd->use = "version";
  cmd->short_help = "Print the torvane CLI version";
  cmd->example = "torvanecli version";
  cmd->run = runVersion;
  return cmd;
}

}  // namespace cli::commands::version
