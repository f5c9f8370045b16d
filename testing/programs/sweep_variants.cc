#include "testing/programs/sweep_variants.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "platform/base64.h"
#include "platform/vz/diff.h"
#include "platform/vz/validate.h"

namespace sweep {

namespace {

using nlohmann::json;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;
namespace core = provider::core;

std::vector<std::string_view> Segments(std::string_view flat) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= flat.size()) {
    size_t dot = flat.find('.', at);
    if (dot == std::string_view::npos) dot = flat.size();
    out.push_back(flat.substr(at, dot - at));
    at = dot + 1;
  }
  return out;
}

// The descriptor's row of a flat key ("rule.0.port": the row of "port" in
// the block of "rule"), when the type has rows.
const core::Field* RowOf(const core::ResourceDescriptor* desc, std::string_view flat) {
  if (!desc) return nullptr;
  std::span<const core::Field> rows = desc->fields;
  const core::Field* found = nullptr;
  for (std::string_view seg : Segments(flat)) {
    if (!seg.empty() && std::isdigit(static_cast<unsigned char>(seg[0]))) continue;
    found = nullptr;
    for (const core::Field& f : rows)
      if (f.key == seg) found = &f;
    if (!found) return nullptr;
    rows = found->nested;
  }
  return found;
}

// The decimal text counted up by one ("09" -> "10", "99" -> "100").
std::string CountUp(std::string digits) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
  if (i < 0) return "1" + digits;
  ++digits[static_cast<size_t>(i)];
  return digits;
}

// The text with its last number counted up ("net-1", "10.0.0.0/24", "80"),
// or nothing when it holds no digit.
std::optional<std::string> LastNumberUp(const std::string& v) {
  size_t end = v.find_last_of("0123456789");
  if (end == std::string::npos) return std::nullopt;
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(v[begin - 1]))) --begin;
  return v.substr(0, begin) + CountUp(v.substr(begin, end - begin + 1)) + v.substr(end + 1);
}

// Other texts for a configured one, the likeliest to be accepted first: the
// enumeration's other values; for a path or link, another last segment (the
// object it names, not its parent); the last number counted up; a letter
// added to a mailbox's name or to the end.
std::vector<json> TextCandidates(const std::string& v, const core::Field* row) {
  std::vector<json> out;
  if (row && row->validate.tag == core::Validation::Tag::kOneOf)
    for (std::string_view o : row->validate.values)
      if (!o.empty() && o != v) out.emplace_back(std::string(o));
  if (size_t slash = v.find_last_of('/'); slash != std::string::npos && slash + 1 < v.size()) {
    const std::string head = v.substr(0, slash + 1), last = v.substr(slash + 1);
    if (auto up = LastNumberUp(last)) out.emplace_back(head + *up);
    out.emplace_back(head + last + "b");
  }
  if (auto up = LastNumberUp(v)) out.emplace_back(*up);
  if (size_t at = v.find('@'); at != std::string::npos && at > 0) out.emplace_back(v.substr(0, at) + "b" + v.substr(at));
  out.emplace_back(v + "b");
  return out;
}

std::vector<json> Candidates(const Schema& s, const json& v, const core::Field* row) {
  switch (s.type) {
    case ValueType::kBool:
      return {json(!(v.is_boolean() && v.get<bool>()))};
    case ValueType::kInt: {
      const long long n = v.is_number() ? v.get<long long>() : 0;
      return {json(n + 1), json(n - 1), json(n * 2), json(1)};
    }
    case ValueType::kFloat: {
      const double n = v.is_number() ? v.get<double>() : 0;
      return {json(n + 1), json(n / 2), json(0.5)};
    }
    case ValueType::kString:
      return TextCandidates(v.is_string() ? v.get<std::string>() : v.dump(), row);
    default:
      return {};
  }
}

// The values an enumeration's refusal names ("expected k to be one of [A B],
// got C"), for types without rows.
std::vector<json> NamedValues(const std::string& refusal, const json& v) {
  std::vector<json> out;
  std::string list;
  if (!RE2::PartialMatch(refusal, R"(to be one of \[([^\]]*)\])", &list)) return out;
  size_t at = 0;
  while (at < list.size()) {
    size_t space = list.find(' ', at);
    if (space == std::string::npos) space = list.size();
    std::string one = list.substr(at, space - at);
    if (!one.empty() && json(one) != v) out.emplace_back(one);
    at = space + 1;
  }
  return out;
}

// The value at a flat key of a configuration ("rule.0.port"); with
// `create`, a member that the object holding it lacks is made (null).
json* At(json& config, std::string_view flat, bool create = false) {
  json* at = &config;
  const std::vector<std::string_view> segments = Segments(flat);
  for (size_t n = 0; n < segments.size(); ++n) {
    const std::string_view seg = segments[n];
    if (at->is_object() && create && n + 1 == segments.size()) return &(*at)[std::string(seg)];
    if (at->is_array()) {
      size_t i = 0;
      for (char c : seg) i = i * 10 + static_cast<size_t>(c - '0');
      if (i >= at->size()) return nullptr;
      at = &(*at)[i];
    } else if (at->is_object()) {
      auto it = at->find(std::string(seg));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else {
      return nullptr;
    }
  }
  return at;
}


// The first candidate at `flat` that the schema accepts. `refused` keeps
// the last refusal.
std::optional<FieldChange> Accepted(const SchemaMap& schema, const json& config, const std::string& flat,
                               const std::vector<json>& candidates, std::string& refused) {
  for (const json& c : candidates) {
    json next = config;
    json* at = At(next, flat);
    if (!at || *at == c) continue;
    *at = c;
    platform::Status st = platform::vz::CheckConfig(schema, next);
    if (st) return FieldChange{std::move(next), flat};
    refused = st.error().Message();
  }
  return std::nullopt;
}

// A change of one primitive at `flat` (schema `s`).
std::optional<FieldChange> ChangePrimitive(const SchemaMap& schema, const core::ResourceDescriptor* desc, const Schema& s,
                                      const json& config, const std::string& flat, std::string& refused) {
  json copy = config;
  const json* v = At(copy, flat);
  if (!v) return std::nullopt;
  auto got = Accepted(schema, config, flat, Candidates(s, *v, RowOf(desc, flat)), refused);
  if (!got && s.type == ValueType::kString) got = Accepted(schema, config, flat, NamedValues(refused, *v), refused);
  return got;
}

// A change of the configured field `key` alone: a primitive, an element of
// a list or set, a member of the first block, a value of a map.
std::optional<FieldChange> ChangeField(const SchemaMap& schema, const core::ResourceDescriptor* desc,
                                  const SchemaMap& fields, const json& config, const std::string& prefix,
                                  std::string& refused) {
  json copy = config;
  const json* v = At(copy, prefix);
  const std::string key(Segments(prefix).back());
  const Schema& s = fields.at(key);
  if (!v) return std::nullopt;
  if (Primitive(s)) return ChangePrimitive(schema, desc, s, config, prefix, refused);
  if ((s.type == ValueType::kList || s.type == ValueType::kSet) && v->is_array() && !v->empty()) {
    if (s.block) {
      // Each member of the first block in turn, until one takes a change.
      if (!(*v)[0].is_object()) return std::nullopt;
      for (const auto& [member, ms] : *s.block) {
        if (!Settable(ms) || !(*v)[0].contains(member)) continue;
        if (auto got = ChangeField(schema, desc, *s.block, config, prefix + ".0." + member, refused)) return got;
      }
      return std::nullopt;
    }
    if (s.elem && Primitive(*s.elem)) return ChangePrimitive(schema, desc, *s.elem, config, prefix + ".0", refused);
    return std::nullopt;
  }
  if (s.type == ValueType::kMap && v->is_object() && !v->empty()) {
    const Schema text = platform::vz::String();
    const Schema& elem = s.elem ? *s.elem : text;
    if (Primitive(elem)) return ChangePrimitive(schema, desc, elem, config, prefix + "." + v->begin().key(), refused);
  }
  return std::nullopt;
}

// The last segment of a path or link ("projects/p/global/networks/net" ->
// "net"), the text itself when it has no "/".
std::string LastSegment(const std::string& v) {
  const size_t slash = v.find_last_of('/');
  return slash == std::string::npos ? v : v.substr(slash + 1);
}

// `text` with every "/"-separated segment equal to `from` made `to`.
std::string ReplaceSegments(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t at = 0;
  while (true) {
    size_t slash = text.find('/', at);
    const std::string seg = text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    out += seg == from ? to : seg;
    if (slash == std::string::npos) break;
    out += '/';
    at = slash + 1;
  }
  return out;
}

void ReplaceSegmentsIn(json& v, const std::string& from, const std::string& to) {
  if (v.is_string()) {
    v = ReplaceSegments(v.get<std::string>(), from, to);
  } else if (v.is_object() || v.is_array()) {
    for (json& member : v) ReplaceSegmentsIn(member, from, to);
  }
}

// A change that names another object than the one the case's seed holds
// (another router, instance or bucket) finds it seeded too: each seeded
// object whose path names the old one is copied under the new name.
void SeedRenamedIn(json& seed, const json& before, const json& after) {
  if (!before.is_string() || !after.is_string()) return;
  const std::string from = LastSegment(before.get<std::string>()), to = LastSegment(after.get<std::string>());
  if (from.empty() || to.empty() || from == to) return;
  const json original = seed;
  for (const auto& [path, object] : original.items()) {
    const std::string renamed = ReplaceSegments(path, from, to);
    if (renamed == path || seed.contains(renamed)) continue;
    json copy = object;
    ReplaceSegmentsIn(copy, from, to);
    seed[renamed] = std::move(copy);
  }
}

std::string Why(const json& reason) { return reason.is_string() ? reason.get<std::string>() : reason.dump(); }

struct Secret {
  std::string key, flat;
};

// Whether a field's name reads as a credential's ("root_password",
// "client_secret", "private_key"): such a field holds a secret whatever its
// schema says. Names of secrets and kinds of keys ("secret_id", "secret",
// the secret a version belongs to, "private_key_type") hold none, nor do
// what a service derives from one and shows ("shared_secret_hash",
// "private_key_fingerprint", "private_key_encrypted" under the caller's
// own key).
bool NamedAsSecret(std::string_view key) {
  if (key == "secret" || key.ends_with("_id") || key.ends_with("_type") || key.ends_with("_name")) return false;
  if (key.ends_with("_hash") || key.ends_with("_fingerprint") || key.ends_with("_encrypted")) return false;
  for (std::string_view word : {"password", "secret", "private_key", "passphrase", "token", "credential"})
    if (key.find(word) != std::string_view::npos) return true;
  return false;
}

bool HoldsSecret(const std::string& key, const Schema& s) {
  return Settable(s) && (s.sensitive || (s.type == ValueType::kString && NamedAsSecret(key)));
}

// The members of the configured first block at `prefix` that hold secrets,
// at any depth.
void SecretsInBlock(const SchemaMap& block, const json& item, const std::string& top, const std::string& prefix,
                    std::vector<Secret>& out) {
  if (!item.is_object()) return;
  for (const auto& [member, ms] : block) {
    if (HoldsSecret(member, ms)) out.push_back({top, prefix + "." + member});
    auto it = item.find(member);
    if (ms.block && it != item.end() && it->is_array() && !it->empty())
      SecretsInBlock(*ms.block, (*it)[0], top, prefix + "." + member + ".0", out);
  }
}

// The fields a configuration can set that hold secrets: sensitive ones and
// texts named as credentials, top-level or members of a configured first
// block, at any depth.
std::vector<Secret> SensitiveFields(const SchemaMap& schema, const json& config) {
  std::vector<Secret> out;
  for (const auto& [key, s] : schema) {
    if (HoldsSecret(key, s)) out.push_back({key, key});
    auto it = config.find(key);
    if (s.block && it != config.end() && it->is_array() && !it->empty())
      SecretsInBlock(*s.block, (*it)[0], key, key + ".0", out);
  }
  return out;
}

}  // namespace

json* ValueAt(json& config, std::string_view flat, bool create) { return At(config, flat, create); }

std::optional<FieldChange> ChangeFieldAt(const SchemaMap& schema, const core::ResourceDescriptor* desc,
                                         const SchemaMap& fields, const json& config, const std::string& flat,
                                         std::string& refused) {
  return ChangeField(schema, desc, fields, config, flat, refused);
}

void SeedRenamed(json& seed, const json& before, const json& after) { SeedRenamedIn(seed, before, after); }

platform::Status WriteVariants(const SchemaMap& schema, const core::ResourceDescriptor* desc, const json& base,
                               const json& steer, json& seed, const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream list(dir + "/variants.txt", std::ios::trunc);
  auto write = [&](const std::string& leaf, const json& config) {
    std::ofstream out(dir + "/" + leaf, std::ios::trunc);
    out << config.dump(2) << "\n";
    return static_cast<bool>(out.flush());
  };
  const json vary = steer.value("vary", json::object());
  const json unvaried = steer.value("unvaried", json::object());
  const json pending = steer.value("pending_steps", json::object());
  for (const auto& [step, why] : pending.items()) {
    // The import forms', the paths, the live forms and the lists' steps read
    // their own marks (the case's files).
    if (step == "forms" || step == "paths" || step == "liveforms" || step == "orders" ||
        step == "refusals") continue;
    if (step != "vary" && step != "secret")
      return platform::Fail("\"pending_steps\" names " + step +
                            ", which is neither \"vary\", \"secret\", \"forms\", \"paths\", \"liveforms\", \"orders\" nor \"refusals\"");
    list << "pending " << step << " " << Why(why) << "\n";
  }

  json current = base;
  int n = 0;
  for (const auto& [key, value] : base.items()) {
    auto s = schema.find(key);
    if (s == schema.end() || !Settable(s->second)) continue;
    if (unvaried.contains(key)) {
      list << "skip change " << key << " " << Why(unvaried[key]) << "\n";
      continue;
    }
    std::optional<FieldChange> change;
    std::string refused;
    if (vary.contains(key)) {
      json next = current;
      next[key] = vary[key];
      if (platform::Status st = platform::vz::CheckConfig(schema, next); !st)
        return platform::Fail("the case's value for " + key + " is refused: " + st.error().Message());
      change = FieldChange{std::move(next), key};
    } else {
      change = ChangeField(schema, desc, schema, current, key, refused);
    }
    if (!change) {
      list << "none change " << key << " no other value is accepted" << (refused.empty() ? "" : ": ")
           << refused.substr(0, refused.find('\n')) << "\n";
      continue;
    }
    {
      json before = current, after = change->config;
      const json* was = At(before, change->flat);
      const json* now = At(after, change->flat);
      if (was && now && seed.is_object()) SeedRenamedIn(seed, *was, *now);
    }
    const std::string leaf = "change." + std::to_string(++n) + ".json";
    if (!write(leaf, change->config)) return platform::Fail("cannot write " + dir + "/" + leaf);
    list << "change " << key << " " << change->flat << " "
         << (platform::vz::KeyForcesNew(schema, change->flat) ? "replace" : "update") << " " << dir << "/" << leaf
         << "\n";
    current = std::move(change->config);
  }

  n = 0;
  for (const Secret& secret : SensitiveFields(schema, current)) {
    ++n;
    if (unvaried.contains(secret.key)) {
      list << "skip secret " << secret.key << " " << Why(unvaried[secret.key]) << "\n";
      continue;
    }
    const std::string marker = "SweepMarker" + std::to_string(n) + "x9Qz";
    const std::string encoded = platform::Base64Encode(marker);
    json next = current;
    json* at = At(next, secret.flat, true);
    if (!at) {
      list << "none secret " << secret.key << " " << secret.flat << " is in no configured block\n";
      continue;
    }
    std::string refused;
    bool taken = false;
    for (const std::string& value : {marker, encoded}) {
      *at = value;
      platform::Status st = platform::vz::CheckConfig(schema, next);
      if (st) {
        taken = true;
        break;
      }
      refused = st.error().Message();
    }
    if (!taken) {
      list << "none secret " << secret.key << " the marker is refused: " << refused.substr(0, refused.find('\n'))
           << "\n";
      continue;
    }
    const std::string leaf = "secret." + std::to_string(n) + ".json";
    if (!write(leaf, next)) return platform::Fail("cannot write " + dir + "/" + leaf);
    list << "secret " << secret.key << " " << secret.flat << " " << marker << " " << encoded << " " << dir << "/"
         << leaf << "\n";
    current = std::move(next);
  }
  // Secrets the cloud makes (a key's secret): no configuration sets them,
  // and the plans of a create and of a replacement must mark them all the
  // same, their count key where they are collections.
  for (const auto& [key, s] : schema) {
    if (Settable(s) || !s.computed) continue;
    if (!s.sensitive && !(s.type == ValueType::kString && NamedAsSecret(key))) continue;
    std::string flat = key;
    if (s.type == ValueType::kMap) flat += ".%";
    if (s.type == ValueType::kList || s.type == ValueType::kSet) flat += ".#";
    if (unvaried.contains(key)) {
      list << "skip secret " << key << " " << Why(unvaried[key]) << "\n";
      continue;
    }
    list << "computed " << key << " " << flat << "\n";
  }
  if (!list.flush()) return platform::Fail("cannot write " + dir + "/variants.txt");
  return platform::Ok();
}

}  // namespace sweep
