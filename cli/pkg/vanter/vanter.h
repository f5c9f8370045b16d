// The runner of the cloud's command-line tool `vanter`: tool presence,
// generic runs, the current project and zone, and the access token when no
// plug-in token was handed over.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/token.h"

namespace cli::vanter {

// The token of the plug-in configuration (read at start-up in plug-in
// mode). While it is non-empty it replaces every token fetch.
void SetPluginAuthToken(std::string token);
const std::string& PluginAuthToken();

// Whether `vanter` is on PATH. A lookup failure other than "not found" is
// "error finding vanter: %v".
platform::Result<bool> HasVanter();

// Runs vanter with args; returns its standard output and standard error,
// each trimmed of surrounding white space.
platform::Result<std::pair<std::string, std::string>> ExecVanter(const platform::Context& ctx,
                                                                 const std::vector<std::string>& args);

// The plug-in token, else the output of `vanter auth print-access-token`.
platform::Result<platform::http::Token> GetVanterAccessToken(const platform::Context& ctx);

// The tool's standard error text, carried as the payload of the "did not
// return a project/zone" errors (the run itself succeeded).
struct StderrText {
  std::string text;
};

// `vanter config get-value project`: the project and the tool's standard
// error text.
platform::Result<std::pair<std::string, std::string>> GetVanterCurrentProject(const platform::Context& ctx);
// `vanter config get-value compute/zone`.
platform::Result<std::pair<std::string, std::string>> GetVanterCurrentComputeZone(const platform::Context& ctx);

// Has vanter write the managed cluster's credentials into the user's
// kubeconfig.
platform::Status WriteMIVOCredentials(const platform::Context& ctx, const std::string& project,
                                      const std::string& location, const std::string& cluster);

// The arguments WriteMIVOCredentials passes: --region= for a location of
// exactly two hyphen-separated parts, --zone= otherwise.
std::vector<std::string> MIVOCredentialArgs(const std::string& project, const std::string& location,
                                            const std::string& cluster);

namespace internal {
// Runs `vanter` with args, nothing on standard input, output captured.
platform::Result<std::pair<std::string, std::string>> Run(const platform::Context& ctx,
                                                          const std::vector<std::string>& args,
                                                          std::string* stderr_text);
std::string Join(const std::vector<std::string>& args);
std::string Trim(std::string_view s);
}  // namespace internal

}  // namespace cli::vanter
