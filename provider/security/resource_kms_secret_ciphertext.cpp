/*
 * Describes a resource whose create calls a key's encrypt method and whose read fetches the key
 * itself. The inputs are base64-encoded on the way out, and the returned ciphertext becomes part
 * of the id. Since the read's answer holds no ciphertext, the stored one has to be kept.
 */
#include "provider/security/resource_kms_secret_ciphertext.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/base64.h"

namespace provider::security {

using namespace core;
using platform::Result;

namespace {

// A text is sent as the standard base64 of its bytes; nothing stays nothing.
Result<DescValue> expandKMSSecretCiphertextPlaintext(const DescValue& v, platform::vz::ResourceData&, const Config&) {
  // A null tells the caller there is no value, so an unset optional input is left out of the body.
  if (!v.is_string()) return DescValue(nullptr);
  return DescValue(platform::Base64Encode(v.get<std::string>()));
}

Result<DescValue> expandKMSSecretCiphertextAdditionalAuthenticatedData(const DescValue& v,
                                                                      platform::vz::ResourceData& d,
                                                                      const Config& c) {
  return expandKMSSecretCiphertextPlaintext(v, d, c);
}

// Each input forces a new resource, since a ciphertext belongs to exactly one key, text and set of
// bound data. `ciphertext` carries KeepIfAbsent because a refresh answers with the key, and
// without the flag it would wipe the stored text.
constexpr Field kKMSSecretCiphertextFields[] = {
    {.key = "crypto_key", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The full name of the crypto key that encrypts, "
                    "projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}."},
    {.key = "plaintext", .flags = F::Required | F::ForceNew | F::Sensitive | F::InputOnly,
     .expand = CustomExpand(expandKMSSecretCiphertextPlaintext), .description = "The text to encrypt."},
    {.key = "additional_authenticated_data", .flags = F::Optional | F::ForceNew | F::Sensitive | F::InputOnly,
     .expand = CustomExpand(expandKMSSecretCiphertextAdditionalAuthenticatedData),
     .description = "Additional authenticated data bound to the ciphertext; the same must be given to decrypt it."},
    {.key = "ciphertext", .flags = F::OutputOnly | F::KeepIfAbsent,
     .description = "The encrypted text, base64, as the service gave it."},
};

}  // namespace

// `crypto_key` is already a full resource name, so the URLs put it straight after the base path
// and the billed project is taken from there. The id needs the ciphertext and can be formed only
// after the create has answered. With all inputs forcing a new resource, no update is defined.
constexpr ResourceDescriptor kKMSSecretCiphertext{
    .type = "zentara_kms_secret_ciphertext",
    .service = "KMS",
    .thing = "SecretCiphertext",
    .fields = kKMSSecretCiphertextFields,
    .project = false,
    .billing_project_from_url = true,
    .create_url = "{{KMSBasePath}}{{crypto_key}}:encrypt",
    .read_url = "{{KMSBasePath}}{{crypto_key}}",
    .id = "{{crypto_key}}/{{ciphertext}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .import_form = ImportForm::kNone,
    .server_name = {.member = "ciphertext", .field = "ciphertext", .id_from_template = true},
    .undeletable = true,
    .empty_read_is_gone = true,
    .create_reads_parent = true,
};

}  // namespace provider::security
