// Shared by the run steps of apply, vet and export.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace platform::cmdline {
class Command;
}

namespace cli::commands {

// On an error, writes "Unexpected error: %v\n" to the command's error stream
// and ends the process with status 1.
void ExitOnError(platform::cmdline::Command& cmd, const platform::Status& status);

// The error of a step that a later version of the program provides.
platform::Error NotYetAvailable(std::string_view what);

}  // namespace cli::commands
