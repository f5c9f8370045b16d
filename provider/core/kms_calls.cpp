#include "provider/core/kms_calls.h"

#include <set>
#include <vector>

#include "platform/http/url.h"
#include "provider/core/config.h"
#include "provider/core/kms_utils.h"

namespace provider::core {

using nlohmann::json;
using platform::Status;

namespace {

std::string URL(const KmsRequests& kms, const std::string& path) {
  std::string base = kms.basePath;
  if (!base.empty() && !base.ends_with('/')) base += '/';
  return base + path;
}

Status Missing() { return platform::Fail("the KMS client is not configured"); }

}  // namespace

Status clearCryptoKeyVersions(const std::string& cryptoKeyLink, const std::string& keyProject,
                              const KmsRequests& kms) {
  if (!kms.send) return Missing();
  const std::string userProject = kms.userProjectOverride ? keyProject : std::string();
  // Every page is listed before the first destroy, so that the destroys
  // cannot move the versions between pages.
  const std::string listUrl = URL(kms, cryptoKeyLink + "/cryptoKeyVersions");
  std::vector<std::string> names;
  std::set<std::string> tokens;
  std::string pageUrl = listUrl;
  for (;;) {
    TV_TRY(json page, kms.send("GET", pageUrl, userProject, std::nullopt));
    if (!page.is_object()) break;
    if (auto versions = page.find("cryptoKeyVersions"); versions != page.end() && versions->is_array())
      for (const json& v : *versions) {
        auto name = v.is_object() ? v.find("name") : v.end();
        names.push_back(v.is_object() && name != v.end() && name->is_string() ? name->get<std::string>() : "");
      }
    auto next = page.find("nextPageToken");
    if (next == page.end() || !next->is_string() || next->get<std::string>().empty()) break;
    // A token seen before would list the same pages again.
    if (!tokens.insert(next->get<std::string>()).second) break;
    pageUrl = listUrl + "?" + platform::http::EncodeQuery({{"pageToken", next->get<std::string>()}});
  }
  for (const std::string& name : names) {
    TV_TRY(json ignored, kms.send("POST", URL(kms, name + ":destroy"), userProject, json::object()));
    (void)ignored;
  }
  return platform::Ok();
}

Status disableCryptoKeyRotation(const std::string& cryptoKeyLink, const std::string& keyProject,
                                const KmsRequests& kms) {
  if (!kms.send) return Missing();
  const std::string userProject = kms.userProjectOverride ? keyProject : std::string();
  std::string url =
      URL(kms, cryptoKeyLink) + "?" + platform::http::EncodeQuery({{"updateMask", "rotationPeriod,nextRotationTime"}});
  json body = {{"rotationPeriod", nullptr}, {"nextRotationTime", nullptr}};
  TV_TRY(json ignored, kms.send("PATCH", url, userProject, body));
  (void)ignored;
  return platform::Ok();
}

namespace {

KmsRequests FromConfig(const Config& config, KmsRequests kms) {
  kms.basePath = config.KMSBasePath;
  kms.userProjectOverride = config.UserProjectOverride;
  return kms;
}

}  // namespace

Status clearCryptoKeyVersions(const kmsCryptoKeyId& id, const Config& config, KmsRequests kms) {
  return clearCryptoKeyVersions(id.cryptoKeyId(), id.KeyRingId.Project, FromConfig(config, std::move(kms)));
}

Status disableCryptoKeyRotation(const kmsCryptoKeyId& id, const Config& config, KmsRequests kms) {
  return disableCryptoKeyRotation(id.cryptoKeyId(), id.KeyRingId.Project, FromConfig(config, std::move(kms)));
}

}  // namespace provider::core
