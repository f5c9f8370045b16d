// The dry run of apply: the loaded documents printed as YAML, nothing
// changed. It needs none of the cloud part, so the launcher runs it itself.
#pragma once

#include "cli/pkg/commands/apply/apply.h"
#include "platform/context.h"
#include "platform/error.h"

namespace platform::fs {
class Writer;
}

namespace cli::drellocal {

// Loads options.Dir and prints every document in load order to `out` (the
// process's standard output when null), or fails as loading fails, with
// "error loading from %s: %w", before printing anything. A write that fails
// stops the printing and is the run's error ("write: no space left on
// device").
platform::Status DryRun(const platform::Context& ctx, const commands::apply::ApplyOptions& options,
                        platform::fs::Writer* out = nullptr);

}  // namespace cli::drellocal
