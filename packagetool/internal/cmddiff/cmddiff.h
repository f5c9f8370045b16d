// The `diff` command.
#pragma once

#include <memory>
#include <string>

#include "platform/cmdline/command.h"

namespace packagetool::cmddiff {

std::unique_ptr<platform::cmdline::Command> NewCommand(const std::string& parent);

}  // namespace packagetool::cmddiff
