// Constructors of the package commands whose operations are not in this build
// yet. Each command already has its usage line, help and flags (so help and
// completion are right); running it fails with a "not yet available" error.
// A command's real unit replaces its constructor here and in the table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cmdline/command.h"

namespace packagetool::commands {

std::unique_ptr<platform::cmdline::Command> NewGetCommand(const std::string& parent);
std::unique_ptr<platform::cmdline::Command> NewUpdateCommand(const std::string& parent);
std::unique_ptr<platform::cmdline::Command> NewDescCommand(const std::string& parent);
std::unique_ptr<platform::cmdline::Command> NewDiffCommand(const std::string& parent);
std::unique_ptr<platform::cmdline::Command> NewInitCommand(const std::string& parent);
std::unique_ptr<platform::cmdline::Command> NewManCommand(const std::string& parent);
std::unique_ptr<platform::cmdline::Command> NewSyncCommand(const std::string& parent);

// The update strategies offered to users, in order.
const std::vector<std::string>& Strategies();

}  // namespace packagetool::commands
