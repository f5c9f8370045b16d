// Runs `kubectl apply` with a temporary kubeconfig built from a REST
// configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/kube/kube.h"

namespace cli::kubectl {

// Applies the manifest (YAML documents) with `kubectl apply -f -`, in the
// namespace when one is given. kubectl's output is shown as it runs (on the
// context's output streams) and, when it fails, logged with the manifest.
// The temporary kubeconfig is owner-only and removed on every way out.
platform::Status Apply(const platform::Context& ctx, const platform::kube::RESTConfig& config,
                       const std::string& ns, const std::string& manifest);

// The arguments of a run: apply --kubeconfig PATH [-n NS] -f -.
std::vector<std::string> ApplyArgs(const std::string& kubeconfig, const std::string& ns);

// The temporary kubeconfig's text: cluster, user and context "target".
std::string TargetKubeconfig(const platform::kube::RESTConfig& config);

// The manifest for the log: each value under `data` and `stringData` of a
// Secret document is replaced by "<redacted>". Other documents keep their
// text; a document that does not parse is replaced by a placeholder line.
std::string RedactSecrets(std::string_view manifest);

}  // namespace cli::kubectl
