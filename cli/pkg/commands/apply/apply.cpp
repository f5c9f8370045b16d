#include "cli/pkg/commands/apply/apply.h"

#include "cli/drellocal/apply.h"

namespace cli::commands::apply {

platform::Status Run(const platform::Context& ctx, const ApplyOptions& options) {
  return drellocal::run(ctx, options);
}

}  // namespace cli::commands::apply
