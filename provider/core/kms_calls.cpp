/*
 * Empties a crypto key of its versions and switches off its rotation by sending KMS requests
 * through the caller's send function. The overloads for a parsed id build the key's link, copy two
 * settings out of the Config and run the link versions, so both routes send the same requests.
 * Clearing has two phases: it collects the version names over the list pages, then posts one
 * destroy per name. An error in either phase ends the call, and destroys that already succeeded
 * are not undone.
 */
#include "provider/core/kms_calls.h"

#include <vector>

#include "platform/http/url.h"
#include "platform/rest/pages.h"
#include "provider/core/config.h"
#include "provider/core/kms_utils.h"
#include "provider/core/request.h"

namespace provider::core {

using nlohmann::json;
using platform::Result;
using platform::Status;

namespace {

// The slash is added only when a non-empty base lacks one, so a base ending in "v1" and one ending
// in "v1/" give the same URL.
std::string URL(const KmsRequests& kms, const std::string& path) {
  std::string base = kms.basePath;
  if (!base.empty() && !base.ends_with('/')) base += '/';
  return base + path;
}

// Calling an empty std::function throws std::bad_function_call, so both operations test send first
// and return this Status instead.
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
  TV_TRY_STATUS(platform::rest::FollowPages(
      "the versions of " + cryptoKeyLink, [&](const std::string& token) -> Result<std::string> {
        const std::string pageUrl =
            token.empty() ? listUrl : listUrl + "?" + platform::http::EncodeQuery({{"pageToken", token}});
        TV_TRY(json page, kms.send("GET", pageUrl, userProject, std::nullopt));
        if (!page.is_object()) return std::string();
        if (auto versions = page.find("cryptoKeyVersions"); versions != page.end() && versions->is_array())
          for (const json& v : *versions) {
            auto name = v.is_object() ? v.find("name") : v.end();
            names.push_back(v.is_object() && name != v.end() && name->is_string() ? name->get<std::string>() : "");
          }
        return nextPageToken(page);
      }));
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
  // The mask names the fields to change and the body carries them as explicit nulls, so the two
  // lists must stay in step.
  json body = {{"rotationPeriod", nullptr}, {"nextRotationTime", nullptr}};
  TV_TRY(json ignored, kms.send("PATCH", url, userProject, body));
  (void)ignored;
  return platform::Ok();
}

namespace {

// Only send survives from the caller's kms; a basePath or switch set there is overwritten by the
// Config's.
KmsRequests FromConfig(const Config& config, KmsRequests kms) {
  kms.basePath = config.KMSBasePath;
  kms.userProjectOverride = config.UserProjectOverride;
  return kms;
}

}  // namespace

Status clearCryptoKeyVersions(const kmsCryptoKeyId& id, const Config& config, KmsRequests kms) {
  // The user project is the one in the key's id, which may differ from the Config's default
  // project.
  return clearCryptoKeyVersions(id.cryptoKeyId(), id.KeyRingId.Project, FromConfig(config, std::move(kms)));
}

Status disableCryptoKeyRotation(const kmsCryptoKeyId& id, const Config& config, KmsRequests kms) {
  return disableCryptoKeyRotation(id.cryptoKeyId(), id.KeyRingId.Project, FromConfig(config, std::move(kms)));
}

}  // namespace provider::core
