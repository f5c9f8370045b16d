// The package tool's command table and the wrapper that every command of the
// program passes through: error handling, help texts named after the
// program, and the shell-completion tree of a command tree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cmdline/command.h"
#include "platform/complete/complete.h"
#include "platform/error.h"

namespace packagetool::commands {

using platform::cmdline::Command;
using platform::cmdline::Flag;

// Makes a command; takes the parent's name (the program's name).
using Constructor = std::function<std::unique_ptr<Command>(const std::string& parent)>;

// The command table, by name: desc, diff, get, init, man, sync, update and
// install-completion.
const std::vector<std::pair<std::string, Constructor>>& allCommands();

// The commands of the given names, in that order, each normalised. Names that
// are not in the table are skipped.
std::vector<std::unique_ptr<Command>> GetCommands(const std::string& parent, const std::vector<std::string>& names);

// Gives cmd the package tool's handling: no usage text after a failure when
// the usage switch is on; errors of its pre-run and run steps (those that
// return one) pass HandlePreRunError and HandleError.
void NormalizeCommand(Command& cmd);

// Replaces word by replacement in the usage line, short and long help and
// examples.
void FixDocs(std::string_view word, std::string_view replacement, Command& cmd);

// With the stack switch on, write the stack captured with err to standard
// error. Both return their status unchanged.
platform::Status HandlePreRunError(Command& cmd, platform::Status status);
platform::Status HandleError(Command& cmd, platform::Status status);

// Called for every flag while Complete builds the flag predictors.
using VisitFlags = std::function<void(const Command&, const Flag&, platform::complete::Node&)>;

// The completion tree of cmd: one sub-node per sub-command keyed by the first
// word of its usage line, "help" with every top-level command unless
// skip_help, file names for arguments when the usage line holds "DIR", and a
// predictor for every flag of the command's own.
platform::complete::Node Complete(const Command& cmd, bool skip_help, const VisitFlags& visit = nullptr);

// The install-completion command.
std::unique_ptr<Command> NewInstallCompletionCommand(const std::string& parent);

// Makes a package-tool error value: it carries the call stack of the point
// where it was made.
platform::Error PackageError(platform::Error err);

}  // namespace packagetool::commands
