// The uploaded SSL certificate (zentara_compute_ssl_certificate): a PEM
// certificate chain and its private key, sent once at creation and then
// named by link from the HTTPS and SSL proxies. Every configurable field
// replaces the certificate; the name is given, or made unique from a
// prefix. The regional twin (lb_regional) is these rows plus `region`.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"
#include "provider/core/validation.h"
#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeSslCertificate;

// The name of a new certificate: the configured `name`; else a unique name
// made from `name_prefix`; else one made from "varozudaz-" (the prefix and
// 26 characters of time and a process-wide counter). The name is written
// into `name`, so that the URLs, the id and the read take it. Never fails.
platform::Result<nlohmann::json> expandComputeSslCertificateName(const nlohmann::json& v,
                                                                 platform::vz::ResourceData& d,
                                                                 const core::Config& config);

// A prefix leaves room for the 26 characters of a unique name within the 63
// of a compute name: "%q cannot be longer than 37 characters, name is
// limited to 63".
platform::vz::Diagnostics validateSslCertificateNamePrefix(const nlohmann::json& v, const std::string& key);

// The rows both uploaded certificates share, in the order the read sets
// them (a regional table puts its `region` before `self_link`).
namespace sslcertfields {

inline constexpr std::size_t kNamePrefixMax = 37;
inline constexpr std::string_view kNamePrefixConflicts[] = {"name"};

// Masked in every logged body and traffic dump, never shown in a plan.
inline constexpr core::Field kCertificate{.key = "certificate",
                                          .flags = core::F::Required | core::F::ForceNew | core::F::Sensitive};
// Sent once and never read back: the state keeps the configured text. A
// configured key equal to the hex SHA-256 of the stored one is no change.
inline constexpr core::Field kPrivateKey{
    .key = "private_key",
    .flags = core::F::Required | core::F::ForceNew | core::F::Sensitive | core::F::InputOnly,
    .suppress = core::sha256DiffSuppress};
// The service's number for the certificate (decimal text in the answer).
inline constexpr core::Field kCertificateId{
    .key = "certificate_id", .kind = core::Kind::kInt, .flags = core::F::OutputOnly, .api = "id"};
inline constexpr core::Field kName{.key = "name",
                                   .flags = core::F::Optional | core::F::Computed | core::F::ForceNew,
                                   .validate = core::Validator(core::validateVELTName),
                                   .expand = core::CustomExpand(expandComputeSslCertificateName)};
// Read only by the name expander: never sent, never read back.
inline constexpr core::Field kNamePrefix{
    .key = "name_prefix",
    .flags = core::F::Optional | core::F::Computed | core::F::ForceNew | core::F::StateOnly,
    .validate = core::Validator(validateSslCertificateNamePrefix),
    .conflicts = kNamePrefixConflicts};

}  // namespace sslcertfields

}  // namespace provider::lb_global
