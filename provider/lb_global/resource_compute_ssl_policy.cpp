#include "provider/lb_global/resource_compute_ssl_policy.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_global {

using namespace core;

namespace {

constexpr std::string_view kProfiles[] = {"COMPATIBLE", "MODERN", "RESTRICTED", "CUSTOM", ""};
constexpr std::string_view kTlsVersions[] = {"TLS_1_0", "TLS_1_1", "TLS_1_2", ""};
constexpr Field kSslPolicyFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "profile", .flags = F::Optional, .def = DefaultString("COMPATIBLE"), .validate = OneOf(kProfiles)},
    {.key = "min_tls_version", .flags = F::Optional, .def = DefaultString("TLS_1_0"), .validate = OneOf(kTlsVersions)},
    {.key = "enabled_features", .kind = Kind::kSet, .flags = F::OutputOnly},
    // A set goes out on every update, an empty one as [] (null after the
    // update encoder); a create leaves an empty one out.
    {.key = "custom_features", .kind = Kind::kSet, .flags = F::Optional},
    // Sent by the update encoder alone.
    {.key = "fingerprint", .flags = F::OutputOnly},
    proxyfields::kSelfLink,
};
constexpr std::string_view kSslPolicyImport[] = {
    "projects/(?P<project>[^/]+)/global/sslPolicies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kSslPolicyHooks{
    .update_encoder = resourceComputeSslPolicyUpdateEncoder,
    .custom_diff = sslPolicyCustomizeDiff,
};

std::string Text(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

constexpr ResourceDescriptor kComputeSslPolicy{
    .type = "zentara_compute_ssl_policy",
    .service = "Compute",
    .thing = "SslPolicy",
    .fields = kSslPolicyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/sslPolicies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/sslPolicies/{{name}}",
    .id = "projects/{{project}}/global/sslPolicies/{{name}}",
    .update_method = "PATCH",
    .update = UpdateForm::kWholeObject,
    .timeouts = {.create = 4, .update = 4, .delete_ = 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kSslPolicyImport,
    .hooks = &kSslPolicyHooks,
};

platform::Status sslPolicyCustomizeDiff(platform::vz::ResourceDiff& d, const Config*) {
  if (!d.HasChange("profile") && !d.HasChange("custom_features")) return platform::Ok();
  const std::string profile = Text(d.Get("profile"));
  const nlohmann::json count = d.Get("custom_features.#");
  const bool features = count.is_number_integer() && count.get<std::int64_t>() != 0;
  const std::string name = Text(d.Get("name"));
  if (profile == "CUSTOM" && !features)
    return platform::Fail(platform::Sprintf(
        "Error in SSL Policy %s: the profile is set to %s but no custom_features are set.", name, profile));
  if (profile != "CUSTOM" && features)
    return platform::Fail(platform::Sprintf(
        "Error in SSL Policy %s: the profile is set to %s but using custom_features requires the profile to be CUSTOM.",
        name, profile));
  return platform::Ok();
}

platform::Result<nlohmann::json> resourceComputeSslPolicyUpdateEncoder(platform::vz::ResourceData& d, const Config&,
                                                                       nlohmann::json body) {
  body["fingerprint"] = Text(d.Get("fingerprint"));
  if (auto it = body.find("customFeatures"); it != body.end() && it->is_array() && it->empty()) *it = nullptr;
  return body;
}

}  // namespace provider::lb_global
