// The `sync` command.
#pragma once

#include <memory>
#include <string>

#include "platform/cmdline/command.h"

namespace packagetool::cmdsync {

std::unique_ptr<platform::cmdline::Command> NewCommand(const std::string& parent);

}  // namespace packagetool::cmdsync
