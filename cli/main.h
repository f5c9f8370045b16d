#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace platform::cmdline {
class Command;
}

namespace cli {

namespace commands::apply {
struct ApplyOptions;
}
namespace commands::exportcmd {
struct ExportOptions;
}

// The steps of the commands that reach the cloud (apply and export) and what
// they share. The cloud part of the program links them
// (BuiltInCloudSteps, cli/cloud_steps.h); the launcher, the program that
// users run, links none of them, so that the commands that need none start as
// fast as a small program does, and starts the cloud part for those commands.
struct CloudSteps {
  // Called once the run's context is set, before the command line is run:
  // strict mode, the built-in resource bridge, the RPC library's logger.
  void (*prepare)(const platform::Context& ctx);
  platform::Status (*apply)(const platform::Context& ctx, const commands::apply::ApplyOptions& options);
  platform::Status (*export_pre_run)(const platform::Context& ctx, commands::exportcmd::ExportOptions& options);
  platform::Status (*export_run)(const platform::Context& ctx, const std::string& project, const std::string& cluster,
                                 const std::string& location, const std::string& output_directory);
};

// Runs the program and returns its exit status. With no steps this is the
// launcher: a command line for apply or export is handed to the cloud
// part before anything is read or written (RunCloudPart, cli/launcher.h),
// but for an apply that is a dry run, which the launcher runs itself. A run
// that runs out of memory ends with "Unexpected error: out of memory" and
// status 1, as a failed run does.
int Main(int argc, char** argv, const CloudSteps* steps);

// The command tree under the program name: the verbosity flag, apply, vet,
// export, version and the package tool's commands. With no steps apply and
// export are there for help and completion only.
std::unique_ptr<platform::cmdline::Command> NewRootCommand(const platform::Context& ctx, const std::string& name,
                                                           bool running_as_plugin, const CloudSteps* steps);

// Whether a command belongs to the commands that reach the cloud.
bool IsCloudCommand(const platform::cmdline::Command& cmd);

// Answers a shell-completion request when the first argument names the
// program (torvanecli or torvane-cli); returns whether it did.
bool completion(platform::cmdline::Command& root, const std::vector<std::string>& args);

// The whole program, every step built in (cli/cloud_steps.cpp).
int Main(int argc, char** argv);
std::unique_ptr<platform::cmdline::Command> NewRootCommand(const platform::Context& ctx, const std::string& name,
                                                           bool running_as_plugin);

}  // namespace cli
