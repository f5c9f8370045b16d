// The export command: writes the configuration of a managed cluster and its
// node pools as resource documents.
#pragma once

#include <string>

#include "platform/context.h"
#include "platform/error.h"

namespace platform::cmdline {
class Command;
}

namespace cli::commands::exportcmd {

struct ExportOptions {
  std::string Project;
  std::string Cluster;
  std::string Location;
  std::string OutputDirectory;
};

// Checks the options and fills the empty ones in place.
platform::Status preRun(const platform::Context& ctx, ExportOptions& options);
platform::Status RunExport(const platform::Context& ctx, const std::string& project, const std::string& cluster,
                           const std::string& location, const std::string& output_directory);

// Builds export, normalises it and adds it to parent.
void AddCommandsTo(platform::cmdline::Command& parent);

}  // namespace cli::commands::exportcmd
