// The vet command: loads a directory of documents and prints one line per
// validation finding.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace platform::cmdline {
class Command;
}
namespace platform::fs {
class Writer;
}
namespace cli::generic {
class Object;
}

namespace cli::commands::vet {

struct VetOptions {
  std::string Dir;  // the file flag
};

// One finding of a document. Of a document whose kind has no controller,
// only what its key and the metadata checks read is kept.
struct LintError {
  std::shared_ptr<generic::Object> Object;
  std::string Warning;
};

// Loads the directory as apply does and validates every document, in load
// order; a directory that cannot be loaded is "error loading from %s: %v".
platform::Result<std::vector<LintError>> Lint(const platform::Context& ctx, const std::string& dir);

// Prints each finding as "KIND NAMESPACE/NAME: FINDING" to the context's
// standard output. Findings are not an error.
platform::Status RunVet(const platform::Context& ctx, const std::string& dir);
platform::Status RunVet(const platform::Context& ctx, const std::string& dir, platform::fs::Writer& out);

// vet's run step (RunVet, with strict mode read first: cli/main.cpp).
using VetStep = platform::Status (*)(const platform::Context& ctx, const std::string& dir);

// Builds vet, normalises it and adds it to parent. With no step the command
// is there for help and completion only.
void AddCommandsTo(platform::cmdline::Command& parent, VetStep run);

}  // namespace cli::commands::vet
