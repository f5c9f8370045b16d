/*
 * Describes the attestor to the resource engine as field tables, URLs and import patterns, and
 * builds by hand the one part of the request that the tables don't shape, the note block. The
 * descriptor at the end points at the field table, whose note entry names the expand function.
 * That function completes the note's name, then has the keys converted one by one, each with its
 * optional PKIX block. An update replaces the whole attestor, so what these functions leave out is
 * absent from the object sent.
 */
#include "provider/security/resource_binary_authorization_attestor.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using nlohmann::json;

namespace {

// ExpandPkixKey copies these fields by name, so a field added here is sent only when it is added
// there too.
constexpr Field kPkixKeyFields[] = {
    {.key = "public_key_pem", .flags = F::Optional, .description = "A PEM-encoded public key (RFC 7468, section 13)."},
    {.key = "signature_algorithm", .flags = F::Optional,
     .description = "The signing algorithm of the key; the service lists the accepted names."},
};
// ExpandPublicKeys names these fields itself and must be kept in step with the table. The id is
// both optional and computed, because the service fills it in when the configuration leaves it
// out.
constexpr Field kPublicKeyFields[] = {
    {.key = "comment", .flags = F::Optional, .description = "A comment on the key."},
    {.key = "id", .flags = F::Optional | F::Computed,
     .description = "The key's id that signatures name. Leave it empty for a PGP key: the service computes the "
                    "upper-case hexadecimal version-4 fingerprint. A PKIX key's id must be an RFC 3986 URI; "
                    "without one the service derives it from the key's DER digest."},
    {.key = "ascii_armored_pgp_public_key", .flags = F::Optional,
     .description = "An ASCII-armored PGP public key (LF or CRLF line ends)."},
    {.key = "pkix_public_key", .kind = Kind::kList, .flags = F::Optional, .nested = kPkixKeyFields, .max_items = 1,
     .description = "A PKIX public key."},
};
// By the pattern, "note1" passes as a text without a slash and "x/projects/p2/notes/note1" as a
// full name behind a prefix, while "p1/note1" fits neither form. The comparison lets a configured
// bare name match the full one in the state. Another note forces a new attestor, but a change of
// keys doesn't.
constexpr Field kNoteFields[] = {
    // A text with "/" that is no full name would be completed into another
    // note's name ("projects/p/notes/p/n"): refused at plan.
    {.key = "note_reference",
     .flags = F::Required | F::ForceNew,
     .validate = core::Regexp("^(?:[^/]+|(?:.*/)?projects/[^/]+/notes/[^/]+)$"),
     .suppress = compareSelfLinkOrResourceName,
     .description = "The container-analysis note of the attestor; a note of another project as "
                    "projects/*/notes/*."},
    {.key = "public_keys", .kind = Kind::kList, .flags = F::Optional, .nested = kPublicKeyFields,
     .description = "The keys that verify attestations, in order; with none no attestation is valid."},
    {.key = "delegation_service_account_email", .flags = F::OutputOnly,
     .description = "The service account the attestor reads the note's attestations with."},
};
constexpr Field kAttestorFields[] = {
    // Sent as the full relative name; stored as the short one.
    {.key = "name", .flags = F::Required | F::ForceNew,
     .expand = TemplateExpand("projects/{{project}}/attestors/{{name}}"), .flatten = {Flatten::Tag::kName},
     .description = "The attestor's short name."},
    {.key = "description", .flags = F::Optional, .description = "A description of the attestor."},
    {.key = "attestation_authority_note", .kind = Kind::kList, .flags = F::Required, .api = "userOwnedGrafeasNote",
     .nested = kNoteFields, .max_items = 1,
     .expand = CustomExpand(expandBinaryAuthorizationAttestorAttestationAuthorityNote),
     .description = "The note of kind ATTESTATION_AUTHORITY the attestor uses and its keys."},
};
// The forms run from the most specific to the least: "projects/p1/attestors/att1", "p1/att1",
// "att1". The last names no project, which then has to come from the provider's configuration.
constexpr std::string_view kAttestorImport[] = {"projects/(?P<project>[^/]+)/attestors/(?P<name>[^/]+)",
                                                "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"};

// Callers pass json() for a missing key, so null has to count as empty here for the member to be
// left out.
bool IsFilled(const json& v) { return !isEmptyValue(v); }

// Gives null for no block and {} for a block that sets nothing; the caller drops both. The filled
// check also guards the lookups by key after it, since a const JSON object must not be indexed
// with a key it lacks.
json ExpandPkixKey(const json& v) {
  if (!v.is_array() || v.empty() || !v[0].is_object()) return nullptr;
  json out = json::object();
  if (IsFilled(v[0].value("public_key_pem", json()))) out["publicKeyPem"] = v[0]["public_key_pem"];
  if (IsFilled(v[0].value("signature_algorithm", json()))) out["signatureAlgorithm"] = v[0]["signature_algorithm"];
  return out;
}

json ExpandPublicKeys(const json& v) {
  json out = json::array();
  if (!v.is_array()) return out;
  // Order is kept, and an item that sets nothing still yields {}: [{}, {"pkix_public_key": []}]
  // becomes [{}, {}]. Items that aren't objects are skipped.
  for (const json& item : v) {
    if (!item.is_object()) continue;
    json key = json::object();
    for (auto [from, to] : {std::pair{"comment", "comment"}, std::pair{"id", "id"},
                            std::pair{"ascii_armored_pgp_public_key", "asciiArmoredPgpPublicKey"}})
      if (IsFilled(item.value(from, json()))) key[to] = item[from];
    if (json pkix = ExpandPkixKey(item.value("pkix_public_key", json())); IsFilled(pkix)) key["pkixPublicKey"] = pkix;
    out.push_back(std::move(key));
  }
  return out;
}

}  // namespace

platform::Result<DescValue> expandBinaryAuthorizationAttestorAttestationAuthorityNote(const DescValue& v,
                                                                                     platform::vz::ResourceData& d,
                                                                                     const Config& config) {
  // Without a block the result is null rather than an empty object.
  if (!v.is_array() || v.empty() || !v[0].is_object()) return json(nullptr);
  const json& note = v[0];
  json out = json::object();
  std::string ref = note.value("note_reference", std::string());
  if (!ref.empty()) {
    static const re2::RE2& full = mustCompile("projects/(.+)/notes/(.+)");
    // The match is partial, so a name with a prefix is sent as it stands. With project p1, "note1"
    // becomes "projects/p1/notes/note1". The project is looked up just for such bare names, so a
    // full name doesn't depend on one being configured.
    if (!re2::RE2::PartialMatch(ref, full)) {
      TV_TRY(std::string project, getProjectFromSchema("project", d, config));
      ref = platform::Sprintf("projects/%s/notes/%s", project, ref);
    }
    out["noteReference"] = ref;
  }
  // A missing and an empty key list both come back as [] and are left out, while a list holding
  // one {} is not empty and is sent.
  if (json keys = ExpandPublicKeys(note.value("public_keys", json())); !keys.empty()) out["publicKeys"] = keys;
  // An update sends back the account the service reported.
  if (std::string account = Text(d, "attestation_authority_note.0.delegation_service_account_email"); !account.empty())
    out["delegationServiceAccountEmail"] = account;
  return out;
}

// The id has the same form as the name sent in the body and as the first import pattern, so an id
// can be imported as it is. Change the three together.
constexpr ResourceDescriptor kBinaryAuthorizationAttestor{
    .type = "zentara_binary_authorization_attestor",
    .service = "BinaryAuthorization",
    .thing = "Attestor",
    .fields = kAttestorFields,
    .create_url = "{{BinaryAuthorizationBasePath}}projects/{{project}}/attestors?attestorId={{name}}",
    .read_url = "{{BinaryAuthorizationBasePath}}projects/{{project}}/attestors/{{name}}",
    .id = "projects/{{project}}/attestors/{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kAttestorImport,
};

}  // namespace provider::security
