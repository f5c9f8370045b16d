// The apply driver: reconciles the documents of a directory.
#pragma once

#include <string>

#include "platform/context.h"
#include "platform/error.h"

namespace cli::commands::apply {

struct ApplyOptions {
  std::string Dir;      // the file flag
  bool DryRun = false;  // the dry-run flag (plug-in mode only)
};

platform::Status Run(const platform::Context& ctx, const ApplyOptions& options);

}  // namespace cli::commands::apply
