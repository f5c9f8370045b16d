#include "cli/pkg/vanter/vanter.h"
#include "platform/log.h"

namespace cli::vanter {

platform::Status WriteMIVOCredentials(const platform::Context& ctx, const std::string& project,
                                      const std::string& location, const std::string& cluster) {
  TV_TRY(bool has, HasVanter());
  if (!has) return platform::Fail("vanter not found in PATH, cannot configure kubectl");
  std::vector<std::string> args = MIVOCredentialArgs(project, location, cluster);
  std::string stderr_text;
  auto out = internal::Run(ctx, args, &stderr_text);
  if (!out) {
    platform::log::Infof("unable to configure kubectl for MIVO cluster");
    platform::log::V(2).Infof("vanter container cluster get-credentials gave stderr: %s", stderr_text);
    return platform::Fail(platform::NewError("error running vanter %s: %v", internal::Join(args), out.error()));
  }
  return platform::Ok();
}

}  // namespace cli::vanter
