#include "provider/storage/resource_storage_hmac_key.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::storage {
namespace {

using core::F;
using core::Field;
using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

constexpr std::string_view kStorageHmacKeyUrl = "{{StorageBasePath}}projects/{{project}}/hmacKeys/{{access_id}}";
constexpr std::string_view kStorageHmacKeyMissing =
    "The response to CREATE was missing an expected field. Your create did not work.";

bool IsText(const json* v) { return v && v->is_string(); }

// The member at `name` of an object, or nothing.
const json* MemberOf(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// The secret is taken only as text: anything else leaves it empty, and the
// create's answer check refuses it.
json flattenStorageHmacKeySecret(const json& v, ResourceData&, const core::Config&) {
  return v.is_string() ? v : json(nullptr);
}

// A key the service reports deleted counts as gone.
Result<std::optional<json>> resourceStorageHmacKeyDecoder(ResourceData&, const core::Config&, json response) {
  const json* state = MemberOf(response, "state");
  if (IsText(state) && state->get_ref<const std::string&>() == "DELETED") return std::optional<json>();
  return std::optional<json>(std::move(response));
}

// The service account goes into the query as one escaped value, so that
// "+" and "&" in it reach the service unchanged.
Result<std::string> resourceStorageHmacKeyCreateUrl(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string url, core::replaceVars(d, &config, "{{StorageBasePath}}projects/{{project}}/hmacKeys"));
  const json email = d.Get("service_account_email");
  return core::addQueryParams(url, {{"serviceAccountEmail", email.is_string() ? email.get<std::string>() : ""}});
}

// The answer holds the secret and the key's metadata. The identity rows
// took both; an answer lacking either fails the create, with the final id
// kept when the access id came (the key exists and can be read or deleted).
Status resourceStorageHmacKeyCreateAnswer(ResourceData&, const core::Config&, const json& answer) {
  const json* metadata = MemberOf(answer, "metadata");
  if (!IsText(MemberOf(answer, "secret")) || !metadata || !metadata->is_object() ||
      !IsText(MemberOf(*metadata, "accessId")))
    return platform::Fail(std::string(kStorageHmacKeyMissing));
  return platform::Ok();
}

// Before the delete: an active key is deactivated first (a PUT of the
// fetched record); a key the fetch no longer finds is gone.
Status resourceStorageHmacKeyPreDelete(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  TV_TRY(std::string url, core::replaceVars(d, &config, std::string(kStorageHmacKeyUrl)));
  auto fetched = core::sendRequestWithTimeout(config, "GET", project, url, std::nullopt, core::DefaultRequestTimeout);
  if (!fetched) return core::handleNotFoundError(fetched.error(), d, platform::Sprintf("StorageHmacKey %q", d.Id()));
  json key = fetched->is_null() ? json::object() : std::move(*fetched);
  const json* state = MemberOf(key, "state");
  if (!IsText(state) || state->get_ref<const std::string&>() != "ACTIVE") return platform::Ok();
  key["state"] = "INACTIVE";
  core::logPrintf("[DEBUG] Deactivating HmacKey %q: %#v", d.Id(), key);
  auto res = core::sendRequestWithTimeout(config, "PUT", project, url, key, d.Timeout("update"));
  if (!res) return platform::Fail(platform::Errorf("Error deactivating HmacKey %q: %w", d.Id(), res.error()));
  return platform::Ok();
}

constexpr std::string_view kStorageHmacKeyStates[] = {"ACTIVE", "INACTIVE", ""};
// A configured "" is the default: left out of a request, the state would be
// the service's ACTIVE, or stay INACTIVE, against which "" plans a write of
// nothing on every run.
std::string hmacKeyState(const core::DescValue& v) {
  const std::string s = v.is_string() ? v.get<std::string>() : "";
  return s.empty() ? "ACTIVE" : s;
}
constexpr Field kStorageHmacKeyFields[] = {
    {.key = "service_account_email", .flags = F::Required | F::ForceNew,
     .description = "The email address of the key's associated service account."},
    {.key = "state", .flags = F::Optional, .def = core::DefaultString("ACTIVE"),
     .validate = core::OneOf(kStorageHmacKeyStates), .state = hmacKeyState, .description = "The state of the key."},
    {.key = "access_id", .flags = F::Identity, .answer = "metadata.accessId",
     .description = "The access ID of the HMAC Key."},
    // Only the create's answer holds it; reads keep it.
    {.key = "secret", .flags = F::Identity | F::Sensitive | F::KeepIfAbsent,
     .flatten = core::CustomFlatten(flattenStorageHmacKeySecret),
     .description = "HMAC secret key material."},
    {.key = "time_created", .flags = F::OutputOnly, .description = "The creation time of the HMAC key in RFC 3339 format."},
    {.key = "updated", .flags = F::OutputOnly, .description = "The last modification time of the HMAC key metadata in RFC 3339 format."},
};
constexpr std::string_view kStorageHmacKeyStateGroup[] = {"state"};
// The state is written with the key's current entity tag.
constexpr core::UpdateGroup kStorageHmacKeyGroups[] = {
    {.fields = kStorageHmacKeyStateGroup, .method = "PUT", .fingerprint = true, .fingerprint_member = "etag"},
};
constexpr std::string_view kStorageHmacKeyImport[] = {
    "projects/(?P<project>[^/]+)/hmacKeys/(?P<access_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<access_id>[^/]+)",
    "(?P<access_id>[^/]+)",
};
constexpr core::Hooks kStorageHmacKeyHooks{
    .decoder = resourceStorageHmacKeyDecoder,
    .create_answer = resourceStorageHmacKeyCreateAnswer,
    .pre_delete = resourceStorageHmacKeyPreDelete,
    .create_url = resourceStorageHmacKeyCreateUrl,
};

}  // namespace

constexpr core::ResourceDescriptor kStorageHmacKey{
    .type = "zentara_storage_hmac_key",
    .service = "Storage",
    .thing = "HmacKey",
    .fields = kStorageHmacKeyFields,
    .create_url = "{{StorageBasePath}}projects/{{project}}/hmacKeys",
    .read_url = kStorageHmacKeyUrl,
    .id = "projects/{{project}}/hmacKeys/{{access_id}}",
    .update = core::UpdateForm::kGroups,
    .groups = kStorageHmacKeyGroups,
    .import_patterns = kStorageHmacKeyImport,
    .hooks = &kStorageHmacKeyHooks,
};

}  // namespace provider::storage
