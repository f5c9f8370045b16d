#include "provider/lb_global/resource_compute_ssl_certificate.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/unique_name.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"

namespace provider::lb_global {

using namespace core;

namespace {

constexpr Field kSslCertificateFields[] = {
    sslcertfields::kCertificate,
    sslcertfields::kPrivateKey,
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    sslcertfields::kCertificateId,
    sslcertfields::kName,
    sslcertfields::kNamePrefix,
    proxyfields::kSelfLink,
};
constexpr std::string_view kSslCertificateImport[] = {
    "projects/(?P<project>[^/]+)/global/sslCertificates/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeSslCertificate{
    .type = "zentara_compute_ssl_certificate",
    .service = "Compute",
    .thing = "SslCertificate",
    .fields = kSslCertificateFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/sslCertificates",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/sslCertificates/{{name}}",
    .id = "projects/{{project}}/global/sslCertificates/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kSslCertificateImport,
};

platform::Result<nlohmann::json> expandComputeSslCertificateName(const nlohmann::json&, platform::vz::ResourceData& d,
                                                                 const Config& config) {
  platform::Clock& clock = config.client ? config.client->clock() : platform::SystemClock();
  std::string name;
  if (auto [v, ok] = d.GetOk("name"); ok && v.is_string()) {
    name = v.get<std::string>();
  } else if (auto [prefix, hasPrefix] = d.GetOk("name_prefix"); hasPrefix && prefix.is_string()) {
    name = platform::vz::PrefixedUniqueId(prefix.get<std::string>(), clock);
  } else {
    name = platform::vz::PrefixedUniqueId(platform::vz::kUniqueIdPrefix, clock);
  }
  // The URLs, the id and the read that follow take the name from here.
  (void)d.Set("name", name);
  return nlohmann::json(name);
}

platform::vz::Diagnostics validateSslCertificateNamePrefix(const nlohmann::json& v, const std::string& key) {
  platform::vz::Diagnostics out;
  if (v.is_string() && v.get_ref<const std::string&>().size() > sslcertfields::kNamePrefixMax)
    out.errors.push_back(
        platform::Error(platform::Sprintf("%q cannot be longer than 37 characters, name is limited to 63", key)));
  return out;
}

}  // namespace provider::lb_global
