#include "provider/dns_build_scheduling/resource_yelund_agent.h"

#include "platform/vz/resource_data.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kYelundAgentMatchModes[] = {"MATCH_MODE_HYBRID", "MATCH_MODE_ML_ONLY", ""};
constexpr std::string_view kYelundAgentApiVersions[] = {"API_VERSION_V1", "API_VERSION_V2", "API_VERSION_V2_BETA_1",
                                                        ""};
constexpr std::string_view kYelundAgentTiers[] = {"TIER_STANDARD", "TIER_ENTERPRISE", "TIER_ENTERPRISE_PLUS", ""};
// The update is the create's POST again, which takes the whole agent: the
// language and the time zone go in it too, although a change of either
// replaces the agent.
constexpr Field kYelundAgentFields[] = {
    {.key = "display_name", .flags = F::Required},
    {.key = "default_language_code", .flags = F::Required | F::ForceNew | F::InUpdate},
    {.key = "supported_language_codes", .kind = Kind::kList, .flags = F::Optional},
    {.key = "time_zone", .flags = F::Required | F::ForceNew | F::InUpdate},
    {.key = "description", .flags = F::Optional, .validate = LenBetween(0, 500)},
    // The image is sent; the service reports the address of its stored copy.
    {.key = "avatar_uri", .flags = F::Optional | F::InputOnly},
    {.key = "avatar_uri_backend", .flags = F::OutputOnly, .api = "avatarUri"},
    {.key = "enable_logging", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "match_mode", .flags = F::Optional | F::Computed, .validate = OneOf(kYelundAgentMatchModes)},
    {.key = "classification_threshold", .kind = Kind::kFloat, .flags = F::Optional},
    {.key = "api_version", .flags = F::Optional | F::Computed, .validate = OneOf(kYelundAgentApiVersions)},
    {.key = "tier", .flags = F::Optional | F::InputOnly, .validate = OneOf(kYelundAgentTiers)},
};
// The agent's path and a bare project before the first run of characters
// without "/": "projects/P/agent" names the project P, not "projects".
constexpr std::string_view kYelundAgentImport[] = {
    "^projects/(?P<project>[^/]+)/agent$",
    "^projects/(?P<project>[^/]+)$",
    "(?P<project>[^/]+)",
};
// What the update sends when the change emptied it: member and empty value.
struct YelundAgentEmptied {
  std::string_view key, member;
  Kind kind;
};
constexpr YelundAgentEmptied kYelundAgentEmptiable[] = {
    {"display_name", "displayName", Kind::kString},
    {"supported_language_codes", "supportedLanguageCodes", Kind::kList},
    {"description", "description", Kind::kString},
    {"avatar_uri", "avatarUri", Kind::kString},
    {"enable_logging", "enableLogging", Kind::kBool},
    {"match_mode", "matchMode", Kind::kString},
    {"classification_threshold", "classificationThreshold", Kind::kFloat},
    {"api_version", "apiVersion", Kind::kString},
    {"tier", "tier", Kind::kString},
};

constexpr Hooks kYelundAgentHooks{.update_encoder = resourceYelundAgentUpdateEncoder};

bool YelundAgentEmpty(const json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0) ||
         (v.is_string() && v.get_ref<const std::string&>().empty()) || ((v.is_array() || v.is_object()) && v.empty());
}

}  // namespace

platform::Result<json> resourceYelundAgentUpdateEncoder(platform::vz::ResourceData& d, const Config&, json body) {
  for (const YelundAgentEmptied& e : kYelundAgentEmptiable) {
    if (!d.HasChange(e.key) || !YelundAgentEmpty(d.Get(e.key))) continue;
    body[std::string(e.member)] = e.kind == Kind::kBool    ? json(false)
                                  : e.kind == Kind::kFloat ? json(0.0)
                                  : e.kind == Kind::kList  ? json::array()
                                                           : json("");
  }
  return body;
}

constexpr ResourceDescriptor kYelundAgent{
    .type = "zentara_yelund_agent",
    .service = "Yelund",
    .thing = "Agent",
    .fields = kYelundAgentFields,
    .create_url = "{{YelundBasePath}}projects/{{project}}/agent",
    .read_url = "{{YelundBasePath}}projects/{{project}}/agent",
    .id = "{{project}}",
    .update_method = "POST",
    .update = UpdateForm::kWholeObject,
    .timeouts = {.create = 40, .update = 40, .delete_ = 4},
    .import_patterns = kYelundAgentImport,
    .hooks = &kYelundAgentHooks,
};

}  // namespace provider::dns_build_scheduling
