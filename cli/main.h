#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"

namespace platform::cmdline {
class Command;
}

namespace cli {

// Runs the program and returns its exit status.
int Main(int argc, char** argv);

// The command tree under the program name: the verbosity flag, apply, vet,
// export, version and the package tool's commands.
std::unique_ptr<platform::cmdline::Command> NewRootCommand(const platform::Context& ctx, const std::string& name,
                                                           bool running_as_plugin);

// Answers a shell-completion request when the first argument names the
// program (torvanecli or torvane-cli); returns whether it did.
bool completion(platform::cmdline::Command& root, const std::vector<std::string>& args);

}  // namespace cli
