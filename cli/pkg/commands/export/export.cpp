#include "cli/pkg/commands/export/export.h"

#include "cli/pkg/commands/run.h"

namespace cli::commands::exportcmd {

platform::Status preRun(const platform::Context&, ExportOptions& options) {
  if (options.Cluster.empty()) return platform::Fail("must pass -c or --cluster with a cluster to export from");
  // Filling the project, location and output directory (and moving an
  // existing output directory aside) comes with the export driver.
  return platform::Ok();
}

platform::Status RunExport(const platform::Context&, const std::string&, const std::string&, const std::string&,
                           const std::string&) {
  return platform::Fail(NotYetAvailable("exporting a cluster"));
}

}  // namespace cli::commands::exportcmd
