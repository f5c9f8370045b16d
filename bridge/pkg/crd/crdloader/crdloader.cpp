/*
 * Looks up a custom resource definition through the Kubernetes client. GetCRD rejects an empty
 * kind and then picks a path: with group and version both known it builds the object's name and
 * fetches it directly, otherwise it lists the definitions page by page and filters them. The list
 * path succeeds on exactly one match; none or several is an error. The CRDGroup, CRDVersion and
 * CRDKind readers serve the filter as well as callers.
 */
#include "bridge/pkg/crd/crdloader/crdloader.h"

#include <cctype>
#include <vector>

#include "bridge/pkg/k8s/client.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/format.h"

namespace bridge::crdloader {
namespace {

using platform::Errorf;
using platform::Fail;

const k8s::GroupVersionKind kCRDKind{"apiextensions.k8s.io", "v1beta1", "CustomResourceDefinition"};

// Renders an omitted group or version as nil, giving for example {nil, v9, Widget}. The kind needs
// no such treatment because GetCRD has already refused an empty one.
std::string formatGVK(std::string_view group, std::string_view version, std::string_view kind) {
  auto or_nil = [](std::string_view s) { return s.empty() ? std::string("nil") : std::string(s); };
  return platform::Sprintf("{%v, %v, %v}", or_nil(group), or_nil(version), std::string(kind));
}

std::string SpecText(const nlohmann::json& crd, const std::vector<std::string>& path) {
  const std::string* v = util::NestedString(crd, path);
  return v ? *v : std::string();
}

// An empty group or version acts as a wildcard; the kind is compared exactly, letter case
// included.
bool isMatch(const nlohmann::json& crd, std::string_view group, std::string_view version, std::string_view kind) {
  if (CRDKind(crd) != kind) return false;
  if (!group.empty() && CRDGroup(crd) != group) return false;
  if (!version.empty() && CRDVersion(crd) != version) return false;
  return true;
}

}  // namespace

std::string CRDGroup(const nlohmann::json& crd) { return SpecText(crd, {"spec", "group"}); }
std::string CRDVersion(const nlohmann::json& crd) { return SpecText(crd, {"spec", "version"}); }
std::string CRDKind(const nlohmann::json& crd) { return SpecText(crd, {"spec", "names", "kind"}); }

platform::Result<nlohmann::json> CrdLoader::GetCRD(std::string_view group, std::string_view version,
                                                   std::string_view kind) const {
  if (kind.empty()) return Fail(platform::Error("invalid argument: 'kind' must contain a value"));
  if (!group.empty() && !version.empty()) return getCRDViaGet(group, version, kind);
  return getCRDViaList(group, version, kind);
}

platform::Result<nlohmann::json> CrdLoader::getCRDViaGet(std::string_view group, std::string_view version,
                                                         std::string_view kind) const {
  std::string lower(kind);
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For example, ComputePolicy becomes computepolicy, then computepolicies, then
  // computepolicies.compute.vrask.torvane.dev.
  std::string name = text::Pluralize(lower) + "." + std::string(group);
  // The namespace is empty because definitions are cluster-scoped.
  auto crd = client_.Get(kCRDKind, "", name);
  if (!crd) return Fail(Errorf("error getting CRD for GVK %v: %v", formatGVK(group, version, kind), crd.error()));
  return std::move(*crd);
}

platform::Result<nlohmann::json> CrdLoader::getCRDViaList(std::string_view group, std::string_view version,
                                                          std::string_view kind) const {
  std::vector<nlohmann::json> matches;
  std::string token;
  // An empty token both asks for the first page and marks the end, so the test has to come after
  // the call.
  do {
    auto page = client_.List(kCRDKind, token);
    if (!page)
      return Fail(Errorf("error listing CRDs for GVK %v: %v", formatGVK(group, version, kind), page.error()));
    for (nlohmann::json& crd : page->Items)
      if (isMatch(crd, group, version, kind)) matches.push_back(std::move(crd));
    token = std::move(page->Continue);
  } while (!token.empty());
  // Judged after the last page, since a second match may come later than the first.
  if (matches.size() > 1)
    return Fail(Errorf("ambiguous result: multiple CRDs match GVK parameter of %v", formatGVK(group, version, kind)));
  if (matches.empty())
    return Fail(Errorf("no CRD matches GVK parameter of %v", formatGVK(group, version, kind)));
  return std::move(matches.front());
}

}  // namespace bridge::crdloader
