/*
 * Reads a DNS zone's DNSSEC keys, or the zone itself, into data source state.
 * dataSourceDNSKeysRead resolves the project and zone, fetches one answer and passes its key list
 * twice through flattenSigningKeys, once per key type. That function builds the blocks with
 * flattenDigests and, for key-signing keys, asks generateDSRecord for the record text. The block
 * fields must match the schema from dnsKeyResource. dataSourceDnsManagedZoneRead is a separate
 * single lookup that shares the client check in DnsConfig.
 */
#include "provider/datasources/data_source_dns_keys.h"

#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/datasources/datasource_common.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::datasources {

using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The lookups are exact and case-sensitive, and a name missing here makes generateDSRecord fail,
// so such a key is listed without a record.
const std::map<std::string, int, std::less<>> dnssecAlgoNums = {
    {"rsasha1", 5}, {"rsasha256", 8}, {"rsasha512", 10}, {"ecdsap256sha256", 13}, {"ecdsap384sha384", 14},
};
const std::map<std::string, int, std::less<>> dnssecDigestType = {{"sha1", 1}, {"sha256", 2}, {"sha384", 4}};

namespace {

// A missing, null or non-integer member reads as 0, so a caller can't tell it from a real 0. The
// type test comes before get, which would otherwise throw on a string.
long long DnsKeyInt(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

// Both reads go through here before they dereference clientDns, so a provider without that client
// gives an error instead of a null dereference.
Result<const core::Config*> DnsConfig(const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientDns) return platform::Fail("the provider's DNS client is not configured");
  return config;
}

}  // namespace

platform::vz::SchemaMap dnsKeyResource() {
  using namespace platform::vz;
  return SchemaMap{
      {"algorithm", String().Computed()},
      {"creation_time", String().Computed()},
      {"description", String().Computed()},
      {"digests", ListOf(SchemaMap{{"digest", String().Optional()}, {"type", String().Optional()}}).Computed()},
      {"id", String().Computed()},
      {"is_active", Bool().Computed()},
      {"key_length", Int().Computed()},
      {"key_tag", Int().Computed()},
      {"public_key", String().Computed()},
  };
}

std::shared_ptr<platform::vz::Resource> dataSourceDNSKeys() {
  using namespace platform::vz;
  // Only the key-signing block gets ds_record. The change stays local because dnsKeyResource
  // returns a new map, so the zone-signing block below is unaffected.
  SchemaMap kskBlock = dnsKeyResource();
  kskBlock.insert_or_assign("ds_record", String().Computed());
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"managed_zone", String().Required().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"project", String().Optional().Computed().ForceNew()},
      {"key_signing_keys", ListOf(std::move(kskBlock)).Computed()},
      {"zone_signing_keys", ListOf(dnsKeyResource()).Computed()},
  };
  r->read = dataSourceDNSKeysRead;
  return r;
}

Result<std::string> generateDSRecord(const json& key) {
  // The algorithm is checked before the digest, so a key with both unknown reports the algorithm.
  const std::string algorithm = memberText(key, "algorithm");
  auto algo = dnssecAlgoNums.find(algorithm);
  if (algo == dnssecAlgoNums.end())
    return platform::Fail(platform::Sprintf("DNSSEC Algorithm number for %s not found", algorithm));
  // The first digest listed; a null entry is no digest (as in `digests`).
  const json* found = nullptr;
  if (auto digests = key.find("digests"); digests != key.end() && digests->is_array())
    for (const json& dg : *digests)
      if (dg.is_object()) {
        found = &dg;
        break;
      }
  if (!found) return platform::Fail("the key has no digest");
  const json& first = *found;
  const std::string type = memberText(first, "type");
  auto digestType = dnssecDigestType.find(type);
  if (digestType == dnssecDigestType.end())
    return platform::Fail(platform::Sprintf("DNSSEC Digest type for %s not found", type));
  // With keyTag 42, rsasha256 and a first digest of type sha256 and text ABC, this gives "42 8 2
  // ABC".
  return platform::Sprintf("%d %d %d %s", DnsKeyInt(key, "keyTag"), algo->second, digestType->second,
                           memberText(first, "digest"));
}

json flattenDigests(const json& digests) {
  json out = json::array();
  if (!digests.is_array()) return out;
  for (const json& dg : digests) {
    // Null entries are dropped rather than turned into empty blocks, which keeps the emptiness
    // test in flattenSigningKeys meaningful: a list holding just null counts as no digests.
    if (!dg.is_object()) continue;
    out.push_back({{"digest", memberText(dg, "digest")}, {"type", memberText(dg, "type")}});
  }
  return out;
}

json flattenSigningKeys(const json& keys, const std::string& keyType) {
  json out = json::array();
  if (!keys.is_array()) return out;
  for (const json& key : keys) {
    // The type must match exactly, so a key of some third type ends up in neither list.
    if (!key.is_object() || memberText(key, "type") != keyType) continue;
    auto active = key.find("isActive");
    json block = {
        {"algorithm", memberText(key, "algorithm")},
        {"creation_time", memberText(key, "creationTime")},
        {"description", memberText(key, "description")},
        {"digests", flattenDigests(key.value("digests", json::array()))},
        {"id", memberText(key, "id")},
        {"is_active", active != key.end() && active->is_boolean() && active->get<bool>()},
        {"key_length", DnsKeyInt(key, "keyLength")},
        {"key_tag", DnsKeyInt(key, "keyTag")},
        {"public_key", memberText(key, "publicKey")},
    };
    // A record is made only from the first digest the service lists; a key
    // whose record cannot be made keeps its block without one.
    if (keyType == "keySigning" && !block["digests"].empty())
      if (Result<std::string> ds = generateDSRecord(key)) block["ds_record"] = *ds;
    out.push_back(std::move(block));
  }
  return out;
}

Status dataSourceDNSKeysRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, DnsConfig(meta));
  // managed_zone may be a bare name or a link; a project found in a link is the one used for the
  // ID, the call and the state.
  TV_TRY(core::ProjectFieldValue fv,
         core::parseProjectFieldValue("managedZones", core::Text(d, "managed_zone"), "project", d, *config, false));
  (void)d.Set("project", fv.Project);
  // Set before the call, so a zone that isn't found still leaves an ID and project in state.
  d.SetId(platform::Sprintf("projects/%s/managedZones/%s", fv.Project, fv.Name));

  core::logPrintf("[DEBUG] Fetching DNS keys from managed zone %s", fv.Name);
  // Only the first page is read.
  auto answer = config->clientDns->Call(config->context, "dnsKeys.list",
                                        {.path = {{"project", fv.Project}, {"managedZone", fv.Name}}});
  if (!answer) {
    // A 404 ends the read without error and before the two Set calls, so both key lists stay unset
    // rather than empty.
    if (core::isZentaraApiErrorWithCode(answer.error(), 404)) return platform::Ok();
    return platform::Fail(platform::Errorf("error retrieving DNS keys: %w", answer.error()));
  }
  core::logPrintf("[DEBUG] Fetched DNS keys from managed zone %s", fv.Name);
  // An answer that isn't an object, or has no dnsKeys, gives an empty array, so both lists are
  // then set to empty.
  const json keys = answer->is_object() ? answer->value("dnsKeys", json::array()) : json::array();
  (void)d.Set("key_signing_keys", flattenSigningKeys(keys, "keySigning"));
  (void)d.Set("zone_signing_keys", flattenSigningKeys(keys, "zoneSigning"));
  return platform::Ok();
}

Status dataSourceDnsManagedZoneRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, DnsConfig(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name");
  d.SetId(platform::Sprintf("projects/%s/managedZones/%s", project, name));
  // A failure here, 404 included, is returned as the API gave it; unlike the key lookup, a missing
  // zone is an error.
  TV_TRY(json zone, config->clientDns->Call(config->context, "managedZones.get",
                                            {.path = {{"project", project}, {"managedZone", name}}}));
  json servers = json::array();
  if (auto it = zone.find("nameServers"); it != zone.end() && it->is_array())
    for (const json& s : *it)
      if (s.is_string()) servers.push_back(s);
  (void)d.Set("name_servers", servers);
  (void)d.Set("name", memberText(zone, "name"));
  (void)d.Set("dns_name", memberText(zone, "dnsName"));
  (void)d.Set("description", memberText(zone, "description"));
  (void)d.Set("visibility", memberText(zone, "visibility"));
  (void)d.Set("project", project);
  return platform::Ok();
}

}  // namespace provider::datasources
