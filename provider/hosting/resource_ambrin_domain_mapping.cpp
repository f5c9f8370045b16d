#include "provider/hosting/resource_ambrin_domain_mapping.h"

#include "platform/vz/resource_data.h"
#include "provider/hosting/ambrin_operation_wait.h"

namespace provider::hosting {

bool sslSettingsDiffSuppress(const std::string& key, const std::string& old_value, const std::string& new_value,
                             const platform::vz::ResourceDataAccess* d) {
  if (!d) return false;
  const auto certificate = d->Get("ssl_settings.0.certificate_id");
  const auto management = d->Get("ssl_settings.0.ssl_management_type");
  const bool noCertificate = certificate.is_null() || (certificate.is_string() && certificate.get<std::string>().empty());
  if (!noCertificate || !management.is_string() || management.get<std::string>() != "MANUAL") return false;
  // A state that never held the list has no count at all.
  if (key == "ssl_settings.#") return (old_value == "0" || old_value.empty()) && new_value == "1";
  // The members of the block the count hides: a state without the block
  // holds none of them.
  return key.starts_with("ssl_settings.0.") && old_value.empty();
}

namespace {

using core::F;
using platform::Result;

// The settings as sent: each member only when not empty, so a pending
// certificate the state holds goes back to the service.
Result<core::DescValue> expandAmbrinDomainMappingSslSettings(const core::DescValue& v, platform::vz::ResourceData&,
                                                             const core::Config&) {
  if (!v.is_array() || v.empty() || !v[0].is_object()) return core::DescValue();
  core::DescValue out = core::DescValue::object();
  const std::pair<const char*, const char*> members[] = {{"certificate_id", "certificateId"},
                                                         {"ssl_management_type", "sslManagementType"},
                                                         {"pending_managed_certificate_id", "pendingManagedCertificateId"}};
  for (const auto& [key, member] : members) {
    auto it = v[0].find(key);
    if (it != v[0].end() && it->is_string() && !it->get_ref<const std::string&>().empty()) out[member] = *it;
  }
  return out;
}
using core::Field;
using core::Kind;

constexpr std::string_view kAmbrinDomainMappingStrategies[] = {"STRICT", "OVERRIDE", ""};
constexpr std::string_view kAmbrinDomainMappingManagement[] = {"AUTOMATIC", "MANUAL"};
constexpr std::string_view kAmbrinDomainMappingRecordTypes[] = {"A", "AAAA", "CNAME", ""};

// A pending certificate held in the state is sent back with the next write.
constexpr Field kAmbrinDomainMappingSslFields[] = {
    {.key = "certificate_id",
     .flags = F::Optional | F::Computed,
     .description = "The authorized certificate that serves the domain; empty means no SSL."},
    {.key = "ssl_management_type",
     .flags = F::Required,
     .validate = core::OneOf(kAmbrinDomainMappingManagement),
     .description = "AUTOMATIC: the service provisions a certificate; MANUAL: certificate_id names one."},
    {.key = "pending_managed_certificate_id",
     .flags = F::Computed,
     .description = "A managed certificate still being provisioned."},
};

constexpr Field kAmbrinDomainMappingRecordFields[] = {
    {.key = "name", .flags = F::Computed, .description = "The record owner's relative name."},
    {.key = "rrdata", .flags = F::Computed, .description = "The record's data."},
    {.key = "type",
     .flags = F::Computed,
     .validate = core::OneOf(kAmbrinDomainMappingRecordTypes),
     .description = "The record type."},
};

// In the order of the read; the domain goes in the create only.
constexpr Field kAmbrinDomainMappingFields[] = {
    {.key = "name",
     .flags = F::OutputOnly | F::FromOperation,
     .description = "The mapping's full name, as the service gives it."},
    {.key = "ssl_settings",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kAmbrinDomainMappingSslFields,
     .max_items = 1,
     .suppress = sslSettingsDiffSuppress,
     .expand = core::CustomExpand(expandAmbrinDomainMappingSslSettings),
     .mask = "ssl_settings.certificate_id,ssl_settings.ssl_management_type",
     .description = "How the domain is served over SSL; without it, it is not."},
    {.key = "resource_records",
     .kind = Kind::kList,
     .flags = F::OutputOnly,
     .nested = kAmbrinDomainMappingRecordFields,
     .description = "The DNS records the domain must publish."},
    {.key = "domain_name",
     .flags = F::Required | F::ForceNew,
     .api = "id",
     .description = "The domain the application serves."},
    {.key = "override_strategy",
     .flags = F::Optional | F::StateOnly,
     .def = core::DefaultString("STRICT"),
     .validate = core::OneOf(kAmbrinDomainMappingStrategies),
     .description = "Whether an existing mapping of the domain may be taken over."},
};

constexpr std::string_view kAmbrinDomainMappingImport[] = {
    "apps/(?P<project>[^/]+)/domainMappings/(?P<domain_name>[^/]+)",
    "(?P<project>[^/]+)/(?P<domain_name>[^/]+)",
    "(?P<domain_name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kAmbrinDomainMapping{
    .type = "zentara_ambrin_domain_mapping",
    .service = "Ambrin",
    .thing = "DomainMapping",
    .fields = kAmbrinDomainMappingFields,
    .create_url = "{{AmbrinBasePath}}apps/{{project}}/domainMappings",
    .read_url = "{{AmbrinBasePath}}apps/{{project}}/domainMappings/{{domain_name}}",
    .id = "apps/{{project}}/domainMappings/{{domain_name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    // The strategy is never read: an imported mapping holds none, and the
    // plan after the import takes the configured one, the empty text too.
    .import_leaves_state_only_unset = true,
    .wait = {core::WaitKind::kCustom, nullptr, AmbrinWait},
    .create_wait = {core::WaitKind::kCustom, nullptr, AmbrinWaitWithResponse},
    .lock = "apps/{{project}}",
    .import_patterns = kAmbrinDomainMappingImport,
};

}  // namespace provider::hosting
