// The vet command: loads a directory of documents and prints one line per
// validation finding.
#pragma once

#include <string>

#include "platform/context.h"
#include "platform/error.h"

namespace platform::cmdline {
class Command;
}

namespace cli::commands::vet {

struct VetOptions {
  std::string Dir;  // the file flag
};

platform::Status RunVet(const platform::Context& ctx, const std::string& dir);

// Builds vet, normalises it and adds it to parent.
void AddCommandsTo(platform::cmdline::Command& parent);

}  // namespace cli::commands::vet
