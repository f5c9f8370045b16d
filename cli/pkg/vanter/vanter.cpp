#include "cli/pkg/vanter/vanter.h"

#include <cctype>

#include "platform/http/url.h"
#include "platform/log.h"
#include "platform/process/process.h"

namespace cli::vanter {
namespace {

using platform::Errorf;
using platform::Fail;

constexpr const char* kVanter = "vanter";

std::string& PluginToken() {
  static std::string token;
  return token;
}

}  // namespace

namespace internal {

std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

std::string Trim(std::string_view s) { return std::string(platform::http::TrimSpace(s)); }

platform::Result<std::pair<std::string, std::string>> Run(const platform::Context& ctx,
                                                          const std::vector<std::string>& args,
                                                          std::string* stderr_text) {
  platform::process::Command cmd{.name = kVanter, .args = args};
  auto out = platform::process::Run(ctx, cmd);
  if (!out) {
    const auto* exit = out.error().Find<platform::process::ExitError>();
    if (stderr_text) *stderr_text = exit ? exit->stderr_text : "";
    return Fail(out.error());
  }
  if (stderr_text) *stderr_text = out->stderr_text;
  return std::pair{std::move(out->stdout_text), std::move(out->stderr_text)};
}

}  // namespace internal

void SetPluginAuthToken(std::string token) { PluginToken() = std::move(token); }
const std::string& PluginAuthToken() { return PluginToken(); }

platform::Result<bool> HasVanter() {
  auto found = platform::process::LookPath(kVanter);
  if (found) return true;
  if (found.error().Find<platform::process::NotFound>()) return false;
  return Fail(platform::NewError("error finding vanter: %v", found.error()));
}

platform::Result<std::pair<std::string, std::string>> ExecVanter(const platform::Context& ctx,
                                                                 const std::vector<std::string>& args) {
  TV_TRY(bool has, HasVanter());
  if (!has) return Fail("vanter not found in PATH, cannot get default project");
  std::string stderr_text;
  auto out = internal::Run(ctx, args, &stderr_text);
  if (!out) {
    std::string joined = internal::Join(args);
    platform::log::V(2).Infof("vanter %s gave stderr: %s", joined, stderr_text);
    return Fail(platform::NewError("error running vanter %s: %s, %v", joined, stderr_text, out.error()));
  }
  return std::pair{internal::Trim(out->first), internal::Trim(out->second)};
}

platform::Result<platform::http::Token> GetVanterAccessToken(const platform::Context& ctx) {
  if (!PluginAuthToken().empty()) return platform::http::Token{.access_token = PluginAuthToken()};
  TV_TRY(bool has, HasVanter());
  if (!has) return Fail("vanter not found in PATH, cannot use vanter credentials");
  std::string stderr_text;
  auto out = internal::Run(ctx, {"auth", "print-access-token"}, &stderr_text);
  if (!out) {
    platform::log::Infof("unable to get default access-token from vanter");
    platform::log::V(2).Infof("vanter auth print-access-token gave stderr: %s", stderr_text);
    return Fail(out.error());
  }
  return platform::http::Token{.access_token = internal::Trim(out->first)};
}

namespace {

platform::Result<std::pair<std::string, std::string>> ConfigValue(const platform::Context& ctx,
                                                                  const std::string& key, const char* what) {
  TV_TRY(auto out, ExecVanter(ctx, {"config", "get-value", key}));
  if (out.first.empty())
    return Fail(platform::Error(platform::Sprintf("'vanter config get-value %s' did not return a %s", key, what))
                    .WithPayload(StderrText{out.second}));
  return out;
}

}  // namespace

platform::Result<std::pair<std::string, std::string>> GetVanterCurrentProject(const platform::Context& ctx) {
  return ConfigValue(ctx, "project", "project");
}

platform::Result<std::pair<std::string, std::string>> GetVanterCurrentComputeZone(const platform::Context& ctx) {
  return ConfigValue(ctx, "compute/zone", "zone");
}

std::vector<std::string> MIVOCredentialArgs(const std::string& project, const std::string& location,
                                            const std::string& cluster) {
  std::vector<std::string> args = {"container", "clusters", "get-credentials", "--project=" + project};
  size_t parts = 1;
  for (char c : location)
    if (c == '-') ++parts;
  args.push_back((parts == 2 ? "--region=" : "--zone=") + location);
  args.push_back(cluster);
  return args;
}

}  // namespace cli::vanter
