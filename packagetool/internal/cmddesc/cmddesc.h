// The `desc` command.
#pragma once

#include <memory>
#include <string>

#include "platform/cmdline/command.h"

namespace packagetool::cmddesc {

std::unique_ptr<platform::cmdline::Command> NewCommand(const std::string& parent);

}  // namespace packagetool::cmddesc
