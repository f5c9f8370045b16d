#include "provider/core/kms_calls.h"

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
  TV_TRY(json page, kms.send("GET", URL(kms, cryptoKeyLink + "/cryptoKeyVersions"), userProject, std::nullopt));
  if (!page.is_object()) return platform::Ok();
  auto versions = page.find("cryptoKeyVersions");
  if (versions == page.end() || !versions->is_array()) return platform::Ok();
  for (const json& v : *versions) {
    std::string name = v.is_object() && v.contains("name") && v["name"].is_string() ? v["name"].get<std::string>() : "";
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
