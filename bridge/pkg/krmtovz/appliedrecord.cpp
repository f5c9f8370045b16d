/*
 * Records what was last applied to a document's cloud object and compares later documents with it.
 * NewAppliedRecord produces the JSON for the status, AppliedRecordOf parses it back, and
 * AppliedValues and ChangedIDFields use the parsed record to show what differs now.
 * ForEachWriteOnly and AppliedIn must form paths such as "disk.0.key" in the same way, or recorded
 * values are no longer found. Digests are salted, so they are tested with DigestMatches and not by
 * equality.
 */
#include "bridge/pkg/krmtovz/appliedrecord.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "bridge/pkg/krmtovz/fetchlivestate.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/templating.h"
#include "platform/format.h"

namespace bridge::krmtovz {
namespace {

using platform::Errorf;
using platform::Fail;
using platform::vz::Schema;
using platform::vz::SchemaMap;

constexpr std::string_view kDigestPrefix = "sha256:";
// Written as 32 hexadecimal digits. DigestMatches relies on that length, so changing it makes
// digests already stored in a status stop matching.
constexpr std::size_t kSaltBytes = 16;

std::string Hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: the byte 0xa3 becomes "a3".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xf];
  }
  return out;
}

// The digest of the salt's hexadecimal text and the value's JSON text.
std::string DigestOf(std::string_view salt_hex, const Value& secret) {
  // Hashing the salt as text lets DigestMatches pass on the piece it cuts from a stored digest
  // without decoding it. dump() keeps the quotes of a text, so "1" and the number 1 differ, and it
  // writes map keys in sorted order, so member order does not matter.
  const std::string input = std::string(salt_hex) + ":" + secret.dump();
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int n = 0;
  if (EVP_Digest(input.data(), input.size(), md.data(), &n, EVP_sha256(), nullptr) != 1) return "";
  return Hex(md.data(), n);
}

// Calls `visit(path, value, schema)` for every write-only field `config`
// sets, at every depth of nested blocks.
template <class Visit>
void ForEachWriteOnly(const SchemaMap& schemas, const Value& config, const std::string& prefix, Visit&& visit) {
  if (!config.is_object()) return;
  for (const auto& [name, schema] : schemas) {
    auto c = config.find(name);
    if (c == config.end() || c->is_null()) continue;
    const std::string path = prefix + name;
    // Tested before the block case, so a list of blocks that is itself write-only is visited once
    // as a whole and not entered.
    if (IsWriteOnly(schema)) {
      visit(path, *c, schema);
    } else if (IsBlockList(schema) && c->is_array()) {
      for (std::size_t i = 0; i < c->size(); ++i)
        ForEachWriteOnly(*schema.block, (*c)[i], path + "." + std::to_string(i) + ".", visit);
    }
  }
}

// A write-only field the provider fills in where the configuration leaves
// it out (a job's zone): what it filled in is what the object holds.
bool FilledByTheProvider(const Schema& schema) { return IsWriteOnly(schema) && schema.computed && !schema.sensitive; }

// Walks the schema beside the configuration and looks each write-only field up in the flat
// `values` by its path; fields that a read does give back are left out.
Value AppliedIn(const SchemaMap& schemas, const Value& config, const std::string& prefix, const Value& values) {
  Value out = Value::object();
  if (!config.is_object()) return out;
  for (const auto& [name, schema] : schemas) {
    auto c = config.find(name);
    const std::string path = prefix + name;
    if (c == config.end() || c->is_null()) {
      if (auto v = values.find(path); FilledByTheProvider(schema) && v != values.end() && !v->is_null())
        out[name] = *v;
      continue;
    }
    if (IsWriteOnly(schema)) {
      auto v = values.find(path);
      if (v == values.end() || v->is_null()) continue;
      // A plain value is returned as recorded, even where the configuration differs: with "c1"
      // recorded and "c2" configured the result is "c1", so the change shows. A digest cannot be
      // turned back into its secret, so there the configured value is returned, and only if it
      // matches.
      if (!schema.sensitive) {
        out[name] = *v;
      } else if (v->is_string() && DigestMatches(v->get_ref<const std::string&>(), *c)) {
        out[name] = *c;
      }
    } else if (IsBlockList(schema) && c->is_array()) {
      // An item is added for each configured block, even an empty one, to keep the indexes
      // aligned. With three disks of which only the first key matches, the result is one filled
      // map and two empty ones.
      Value items = Value::array();
      for (std::size_t i = 0; i < c->size(); ++i)
        items.push_back(AppliedIn(*schema.block, (*c)[i], path + "." + std::to_string(i) + ".", values));
      out[name] = std::move(items);
    }
  }
  return out;
}

}  // namespace

std::string SecretDigest(const Value& secret) {
  std::array<unsigned char, kSaltBytes> salt{};
  // A fresh salt on each call means that the same secret gives a different digest every time.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return "";
  const std::string salt_hex = Hex(salt.data(), salt.size());
  return std::string(kDigestPrefix) + salt_hex + ":" + DigestOf(salt_hex, secret);
}

bool DigestMatches(std::string_view digest, const Value& secret) {
  if (!digest.starts_with(kDigestPrefix)) return false;
  digest.remove_prefix(kDigestPrefix.size());
  const std::size_t colon = digest.find(':');
  // The colon must follow exactly 32 salt digits; a digest without a colon fails here too, as find
  // then gives npos.
  if (colon != 2 * kSaltBytes) return false;
  const std::string want = DigestOf(digest.substr(0, colon), secret);
  const std::string_view got = digest.substr(colon + 1);
  // The sizes are compared first because CRYPTO_memcmp reads want.size() bytes from both sides;
  // its running time does not depend on where they differ. An empty `want` means that hashing
  // failed and must not match an empty remainder.
  return !want.empty() && got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

platform::Result<std::optional<AppliedRecord>> AppliedRecordOf(const Resource& r) {
  // A missing status or record is a success holding an empty optional, so callers have to test
  // both the result and the optional.
  if (!r.Status.is_object()) return std::optional<AppliedRecord>();
  auto it = r.Status.find(AppliedRecordKey);
  if (it == r.Status.end() || it->is_null()) return std::optional<AppliedRecord>();
  auto bad = [](const char* why) {
    return Fail(Errorf("error reading status.%v: %v", std::string(AppliedRecordKey), why));
  };
  if (!it->is_object()) return bad("not a map");
  AppliedRecord record;
  auto id = it->find("id");
  // The type test has to come before get_ref, which throws on a value that is not a text.
  if (id == it->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return bad("no id");
  record.ID = id->get<std::string>();
  // idFields and values may be missing or null; the record then keeps its empty maps.
  if (auto fields = it->find("idFields"); fields != it->end() && !fields->is_null()) {
    if (!fields->is_object()) return bad("idFields is not a map");
    for (auto f = fields->begin(); f != fields->end(); ++f) {
      if (!f->is_string()) return bad("a value of idFields is not a text");
      record.IDFields[f.key()] = f->get<std::string>();
    }
  }
  if (auto values = it->find("values"); values != it->end() && !values->is_null()) {
    if (!values->is_object()) return bad("values is not a map");
    record.Values = *values;
  }
  return std::optional<AppliedRecord>(std::move(record));
}

platform::Result<Value> NewAppliedRecord(const Resource& r, const Value& config, const Value& held,
                                         const std::optional<AppliedRecord>& previous, k8s::Client& client) {
  if (!r.VZResource) return Fail(platform::NewError("INTERNAL_ERROR: no resource type for kind %v", r.Kind));
  TV_TRY(std::string id, r.GetImportID(client));
  TV_TRY(auto fields, templateFieldValues(r.ImportIDTemplate(), r, client));
  Value values = Value::object();
  // Paths are stored as flat keys, dots included, and not as nested maps; AppliedIn looks them up
  // in that form.
  ForEachWriteOnly(r.VZResource->schema, config, "", [&](const std::string& path, const Value& v, const Schema& s) {
    if (!s.sensitive) {
      values[path] = v;
      return;
    }
    // A secret applied again keeps its digest, so the status stays as it was.
    if (previous)
      if (auto old = previous->Values.find(path); old != previous->Values.end() && old->is_string() &&
                                                  DigestMatches(old->get_ref<const std::string&>(), v)) {
        values[path] = *old;
        return;
      }
    // Reached for a new or changed secret, or when there is no earlier digest to keep.
    values[path] = SecretDigest(v);
  });
  if (config.is_object() && held.is_object())
    for (const auto& [name, schema] : r.VZResource->schema) {
      auto c = config.find(name);
      auto h = held.find(name);
      // Takes the held value just where the configuration has none, so what was recorded above is
      // not overwritten. With no zone configured and "z1" held, "z1" is recorded; an empty text
      // counts as not filled in.
      if (!FilledByTheProvider(schema) || (c != config.end() && !c->is_null()) || h == held.end() || h->is_null() ||
          (h->is_string() && h->get_ref<const std::string&>().empty()))
        continue;
      values[name] = *h;
    }
  Value record = {{"id", id}, {"values", values}};
  record["idFields"] = fields;
  return record;
}

platform::Result<std::vector<std::string>> ChangedIDFields(const Resource& r, const AppliedRecord& record,
                                                           k8s::Client& client) {
  if (!r.VZResource) return Fail(platform::NewError("INTERNAL_ERROR: no resource type for kind %v", r.Kind));
  TV_TRY(auto now, templateFieldValues(r.ImportIDTemplate(), r, client));
  std::vector<std::string> changed;
  for (const auto& [field, value] : now) {
    // The name is the document's own: a name field of another value names
    // another document, or one whose template makes it of other fields,
    // which the plan names then.
    if (field == r.ResourceConfig.metadataMapping.name) continue;
    auto was = record.IDFields.find(field);
    // A field the old record lacks gives nothing to compare with, so it does not count as changed.
    if (was == record.IDFields.end() || was->second == value) continue;
    auto s = r.VZResource->schema.find(field);
    // If instance was "i" and is now "j", it is reported when the schema marks it force_new or
    // does not know it; a field that can be updated in place is not.
    if (s == r.VZResource->schema.end() || s->second.force_new) changed.push_back(field);
  }
  return changed;
}

Value AppliedValues(const AppliedRecord& record, const Value& config, const SchemaMap& schema) {
  // The empty prefix matches the one NewAppliedRecord starts from, so top-level paths are bare
  // field names.
  return AppliedIn(schema, config, "", record.Values);
}

}  // namespace bridge::krmtovz
