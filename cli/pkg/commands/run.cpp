#include "cli/pkg/commands/run.h"

#include <cstdlib>

#include "platform/cmdline/command.h"
#include "platform/fs/fd.h"

namespace cli::commands {

void ExitOnError(platform::cmdline::Command& cmd, const platform::Status& status) {
  if (status) return;
  (void)cmd.ErrOrStderr().Write(platform::Sprintf("Unexpected error: %v\n", status.error()));
  std::exit(1);
}

platform::Error NotYetAvailable(std::string_view what) {
  return platform::Errorf("%s is not yet available in this build", what);
}

}  // namespace cli::commands
