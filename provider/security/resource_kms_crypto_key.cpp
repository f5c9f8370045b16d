#include "provider/security/resource_kms_crypto_key.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/kms_calls.h"
#include "provider/core/kms_utils.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {

constexpr std::string_view kKMSCryptoKeyPurposes[] = {"ENCRYPT_DECRYPT", "ASYMMETRIC_SIGN", "ASYMMETRIC_DECRYPT", ""};
constexpr std::string_view kKMSCryptoKeyProtectionLevels[] = {"SOFTWARE", "HSM", ""};

// An empty period means no rotation; any other must be a valid one.
platform::vz::Diagnostics validateKMSCryptoKeyRotationPeriodOrEmpty(const DescValue& value, const std::string& key) {
  if (value.is_string() && value.get<std::string>().empty()) return {};
  return validateKmsCryptoKeyRotationPeriod(value, key);
}

constexpr Field kKMSCryptoKeyVersionTemplateFields[] = {
    {.key = "algorithm", .flags = F::Required,
     .description = "The algorithm of the versions the service makes; the service checks it."},
    {.key = "protection_level", .flags = F::Optional | F::ForceNew, .def = DefaultString("SOFTWARE"),
     .validate = OneOf(kKMSCryptoKeyProtectionLevels),
     .description = "Where the versions' key material is kept: SOFTWARE or HSM."},
};

// The full name, the short form with the project and the service's link
// name one key ring, whichever of them the state holds and the
// configuration gives: a change between them would replace the key by one
// of the same name.
bool KMSCryptoKeyRingsOneRing(const std::string& k, const std::string& old, const std::string& neu,
                              const platform::vz::ResourceDataAccess* d) {
  return kmsCryptoKeyRingsEquivalent(k, old, neu, d) || kmsCryptoKeyRingsEquivalent(k, neu, old, d) ||
         kmsKeyRingsSame(old, neu);
}

constexpr Field kKMSCryptoKeyFields[] = {
    {.key = "key_ring", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = KMSCryptoKeyRingsOneRing,
     .description = "The full name of the key ring, projects/{project}/locations/{location}/keyRings/{name}."},
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The key's short name, unique within its key ring."},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "Labels of the key."},
    {.key = "purpose", .flags = F::Optional | F::ForceNew, .def = DefaultString("ENCRYPT_DECRYPT"),
     .validate = OneOf(kKMSCryptoKeyPurposes),
     .description = "What the key is for: ENCRYPT_DECRYPT, ASYMMETRIC_SIGN or ASYMMETRIC_DECRYPT."},
    {.key = "rotation_period", .flags = F::Optional, .validate = Validator(validateKMSCryptoKeyRotationPeriodOrEmpty),
     .description = "How often the service makes a new primary version: seconds with up to nine fractional "
                    "digits followed by \"s\", at least one day. Empty: no automatic rotation."},
    {.key = "version_template", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kKMSCryptoKeyVersionTemplateFields, .max_items = 1,
     .description = "The settings of the versions the service makes."},
    {.key = "self_link", .flags = F::OutputOnly, .api = "name",
     .description = "The key's full name, {key_ring}/cryptoKeys/{name}."},
};

constexpr MaskRow kKMSCryptoKeyMasks[] = {
    {"labels", "labels"},
    {"rotation_period", "rotationPeriod,nextRotationTime"},
    {"version_template", "versionTemplate.algorithm"},
};

platform::Clock& KMSCryptoKeyClock(const Config& c) { return c.client ? c.client->clock() : platform::SystemClock(); }

// A configured period sends the time of the first rotation with it.
Result<DescValue> KMSCryptoKeyWithNextRotation(platform::vz::ResourceData& d, const Config& c, DescValue body) {
  const DescValue period = d.Get("rotation_period");
  if (!period.is_string() || period.get<std::string>().empty()) return body;
  auto next = kmsCryptoKeyNextRotation(KMSCryptoKeyClock(c).Now(), period.get<std::string>());
  if (!next) return platform::Fail(platform::Errorf("Error setting CryptoKey rotation period: %s", next.error().Message()));
  if (!body.is_object()) body = DescValue::object();
  body["nextRotationTime"] = *next;
  return body;
}

Result<DescValue> resourceKMSCryptoKeyEncoder(platform::vz::ResourceData& d, const Config& c, DescValue body) {
  return KMSCryptoKeyWithNextRotation(d, c, std::move(body));
}

Result<DescValue> resourceKMSCryptoKeyUpdateEncoder(platform::vz::ResourceData& d, const Config& c, DescValue body) {
  if (!d.HasChange("rotation_period")) return body;
  return KMSCryptoKeyWithNextRotation(d, c, std::move(body));
}

// The import text stays the id; the key ring is stored in full.
Status resourceKMSCryptoKeyImport(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(kmsCryptoKeyId id, parseKmsCryptoKeyId(d.Id(), c));
  (void)d.Set("key_ring", id.KeyRingId.keyRingId());
  (void)d.Set("name", id.Name);
  return platform::Ok();
}

// The key itself stays: its versions are destroyed and its rotation
// switched off before it leaves the state.
Status resourceKMSCryptoKeyDelete(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(kmsCryptoKeyId id, parseKmsCryptoKeyId(d.Id(), c));
  logPrintf("\n[WARNING] KMS CryptoKey resources cannot be deleted from VELT. The CryptoKey %s will be removed from "
            "Varozudaz state,\nand all its CryptoKeyVersions will be destroyed, but it will still be present on the "
            "server.",
            id.cryptoKeyId());
  KmsRequests kms;
  kms.send = [&c](std::string_view method, const std::string& url, const std::string& userProject,
                  const std::optional<nlohmann::json>& body) {
    return sendRequestWithTimeout(c, std::string(method), userProject, url, body, DefaultRequestTimeout);
  };
  TV_TRY_STATUS(clearCryptoKeyVersions(id, c, kms));
  const DescValue period = d.Get("rotation_period");
  if (period.is_string() && !period.get<std::string>().empty()) {
    if (Status st = disableCryptoKeyRotation(id, c, kms); !st)
      return platform::Fail(platform::Errorf(
          "While cryptoKeyVersions were cleared, Varozudaz was unable to disable automatic rotation of key due to an "
          "error: %w.Please retry or manually disable automatic rotation to prevent creation of a new version of this "
          "key.",
          st.error()));
  }
  d.SetId("");
  return platform::Ok();
}

// The full key-ring name a value names (the value itself when it parses as
// none).
std::string KMSCryptoKeyRingName(const DescValue& v, const Config& c) {
  const std::string text = v.is_string() ? v.get<std::string>() : std::string();
  if (auto id = parseKmsKeyRingId(text, c)) return id->keyRingId();
  if (auto id = kmsKeyRingWithProject(text)) return id->keyRingId();
  return text;
}

// The key's URLs take the key ring as written, and only its full name
// reaches it: a create of a key ring written otherwise would be refused
// after a replacement had destroyed the old key's versions.
Status KMSCryptoKeyRingInUrls(const platform::vz::ResourceDiff& d, const Config& c) {
  // A replacement makes the key as configured, not as the state holds it.
  DescValue ring = d.Get("key_ring");
  if (const DescValue* config = d.Config(); config && config->contains("key_ring")) ring = (*config)["key_ring"];
  if (!ring.is_string()) return platform::Ok();
  const std::string full = KMSCryptoKeyRingName(ring, c);
  if (full == ring.get_ref<const std::string&>() || !kmsKeyRingWithProject(full)) return platform::Ok();
  return platform::Fail(Sprintf("The key_ring %q of CryptoKey %q is not the key ring's full name, which the key's "
                                "URLs take as it is: write it as %q.",
                                ring.get_ref<const std::string&>(), valueText(d.Get("name")), full));
}

// A replacement that keeps the key's full name would destroy every version
// and then fail, since the old key stays on the server under that name:
// such a plan is refused, whichever force-new field it changes. A key ring
// written without its project (the provider's) names the stored one, yet its
// change cannot be dropped from the plan: it is refused with the form to
// write instead.
Status resourceKMSCryptoKeyCustomDiff(platform::vz::ResourceDiff& d, const Config* config) {
  const Config none;
  const Config& c = config ? *config : none;
  if (!d.NewValueKnown("key_ring") || !d.NewValueKnown("name")) return platform::Ok();
  if (d.Id().empty()) return KMSCryptoKeyRingInUrls(d, c);
  auto [oldRing, newRing] = d.GetChange("key_ring");
  auto [oldName, newName] = d.GetChange("name");
  const std::string ring = KMSCryptoKeyRingName(oldRing, c);
  if (oldName != newName || ring != KMSCryptoKeyRingName(newRing, c)) {
    if (d.RequiresNewKeys().empty()) return platform::Ok();
    return KMSCryptoKeyRingInUrls(d, c);
  }
  for (const std::string& key : d.GetChangedKeysPrefix("")) {
    if (!platform::vz::KeyForcesNew(d.Fields(), key)) continue;
    if (key == "key_ring")
      return platform::Fail(Sprintf("The key_ring %q of CryptoKey %q names its key ring without the project: write "
                                    "it as %q, or the key would be replaced by one of the same name, which destroys "
                                    "all of its versions.",
                                    valueText(newRing), d.Id(), ring));
    return platform::Fail(Sprintf(
        "Changing %s of CryptoKey %q needs a new key of the same name, which cannot be made: the old key cannot be "
        "deleted, and replacing it would first destroy all of its versions. Give the key another name to replace it.",
        key, d.Id()));
  }
  return platform::Ok();
}

constexpr Hooks kKMSCryptoKeyHooks{
    .encoder = resourceKMSCryptoKeyEncoder,
    .update_encoder = resourceKMSCryptoKeyUpdateEncoder,
    .pre_delete = resourceKMSCryptoKeyDelete,
    .import = resourceKMSCryptoKeyImport,
    .custom_diff = resourceKMSCryptoKeyCustomDiff,
    .migrate_state = resourceKMSCryptoKeyUpgradeV0,
};

constexpr std::string_view kKMSCryptoKeyDataRequired[] = {"name", "key_ring"};

// The lookup takes the key ring in any of its three forms; the id and the
// read use its full name, which is the only form the service knows.
Status dataSourceZentaraKmsCryptoKeyLocate(platform::vz::ResourceData& d, const Config& config) {
  TV_TRY(kmsKeyRingId ring, parseKmsKeyRingId(Text(d, "key_ring"), config));
  TV_TRY_STATUS(d.Set("key_ring", ring.keyRingId()));
  d.SetId(Sprintf("%s/cryptoKeys/%s", ring.keyRingId(), Text(d, "name")));
  return platform::Ok();
}

}  // namespace

Result<platform::vz::InstanceState> resourceKMSCryptoKeyUpgradeV0(int version, platform::vz::InstanceState state,
                                                                  const Config* config) {
  if (version != 0) return state;
  logPrintf("[DEBUG] Attributes before migration: %#v", state.attributes);
  const Config none;
  auto it = state.attributes.find("key_ring");
  TV_TRY(kmsKeyRingId ring,
         parseKmsKeyRingId(it == state.attributes.end() ? std::string() : it->second, config ? *config : none));
  state.attributes["key_ring"] = ring.keyRingId();
  logPrintf("[DEBUG] Attributes after migration: %#v", state.attributes);
  return state;
}

constexpr ResourceDescriptor kKMSCryptoKey{
    .type = "zentara_kms_crypto_key",
    .service = "KMS",
    .thing = "CryptoKey",
    .fields = kKMSCryptoKeyFields,
    .project = false,
    .billing_project_from_url = true,
    .create_url = "{{KMSBasePath}}{{key_ring}}/cryptoKeys?cryptoKeyId={{name}}",
    .read_url = "{{KMSBasePath}}{{key_ring}}/cryptoKeys/{{name}}",
    .id = "{{key_ring}}/cryptoKeys/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .mask_table = kKMSCryptoKeyMasks,
    .import_form = ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kKMSCryptoKeyHooks,
    .schema_version = 1,
};

ResourcePtr dataSourceZentaraKmsCryptoKey() {
  return BuildGeneratedDataSource(kKMSCryptoKey, {.required = kKMSCryptoKeyDataRequired,
                                                  .before_read = dataSourceZentaraKmsCryptoKeyLocate});
}

}  // namespace provider::security
