#include "cli/pkg/commands/apply/apply.h"

#include "cli/pkg/commands/run.h"

namespace cli::commands::apply {

platform::Status Run(const platform::Context&, const ApplyOptions&) {
  return platform::Fail(NotYetAvailable("applying configuration"));
}

}  // namespace cli::commands::apply
