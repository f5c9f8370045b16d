#include "cli/pkg/commands/vet/vet.h"

#include "cli/pkg/commands/run.h"

namespace cli::commands::vet {

platform::Status RunVet(const platform::Context&, const std::string&) {
  return platform::Fail(NotYetAvailable("validating configuration"));
}

}  // namespace cli::commands::vet
