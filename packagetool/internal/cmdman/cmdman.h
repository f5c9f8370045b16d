// The `man` command.
#pragma once

#include <memory>
#include <string>

#include "platform/cmdline/command.h"

namespace packagetool::cmdman {

std::unique_ptr<platform::cmdline::Command> NewCommand(const std::string& parent);

}  // namespace packagetool::cmdman
