#include "provider/access/iam.h"

#include <algorithm>
#include <stdexcept>

#include "platform/json.h"
#include "platform/vz/resource_data.h"
#include "provider/core/create_check.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/text.h"

namespace provider::access {

using nlohmann::json;
using platform::Duration;
using platform::Fail;
using platform::Sprintf;
using provider::core::logPrintf;

namespace {

bool forced(const std::vector<std::string>& force, std::string_view goName) {
  return std::find(force.begin(), force.end(), goName) != force.end();
}

void putText(json& j, const char* key, const std::string& v, bool force) {
  if (!v.empty() || force) j[key] = v;
}

void putList(json& j, const char* key, const std::vector<std::string>& v, bool force) {
  if (!v.empty() || force) j[key] = v;
}

// Reads a member when present and not null; a member of the wrong type
// throws, which PolicyFromJSON turns into an error.
template <class T>
void take(const json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

}  // namespace

void to_json(json& j, const Expr& v) {
  j = json::object();
  putText(j, "description", v.Description, forced(v.ForceSendFields, "Description"));
  putText(j, "expression", v.Expression, forced(v.ForceSendFields, "Expression"));
  putText(j, "location", v.Location, forced(v.ForceSendFields, "Location"));
  putText(j, "title", v.Title, forced(v.ForceSendFields, "Title"));
}
void from_json(const json& j, Expr& v) {
  if (!j.is_object()) throw std::invalid_argument("condition: expected an object");
  take(j, "description", v.Description);
  take(j, "expression", v.Expression);
  take(j, "location", v.Location);
  take(j, "title", v.Title);
}

void to_json(json& j, const Binding& v) {
  j = json::object();
  if (v.Condition) j["condition"] = *v.Condition;
  putList(j, "members", v.Members, false);
  putText(j, "role", v.Role, false);
}
void from_json(const json& j, Binding& v) {
  if (!j.is_object()) throw std::invalid_argument("binding: expected an object");
  if (auto it = j.find("condition"); it != j.end() && !it->is_null()) v.Condition = it->get<Expr>();
  take(j, "members", v.Members);
  take(j, "role", v.Role);
}

void to_json(json& j, const AuditLogConfig& v) {
  j = json::object();
  putList(j, "exemptedMembers", v.ExemptedMembers, forced(v.ForceSendFields, "ExemptedMembers"));
  putText(j, "logType", v.LogType, false);
}
void from_json(const json& j, AuditLogConfig& v) {
  if (!j.is_object()) throw std::invalid_argument("audit log config: expected an object");
  take(j, "exemptedMembers", v.ExemptedMembers);
  take(j, "logType", v.LogType);
}

void to_json(json& j, const AuditConfig& v) {
  j = json::object();
  if (!v.AuditLogConfigs.empty()) j["auditLogConfigs"] = v.AuditLogConfigs;
  putText(j, "service", v.Service, false);
}
void from_json(const json& j, AuditConfig& v) {
  if (!j.is_object()) throw std::invalid_argument("audit config: expected an object");
  take(j, "auditLogConfigs", v.AuditLogConfigs);
  take(j, "service", v.Service);
}

void to_json(json& j, const Policy& v) {
  j = json::object();
  if (!v.AuditConfigs.empty()) j["auditConfigs"] = v.AuditConfigs;
  if (!v.Bindings.empty()) j["bindings"] = v.Bindings;
  putText(j, "etag", v.Etag, false);
  if (v.Version != 0) j["version"] = v.Version;
}
void from_json(const json& j, Policy& v) {
  if (!j.is_object()) throw std::invalid_argument("policy: expected an object");
  take(j, "auditConfigs", v.AuditConfigs);
  take(j, "bindings", v.Bindings);
  take(j, "etag", v.Etag);
  if (auto it = j.find("version"); it != j.end() && !it->is_null()) {
    // Some services send 64-bit integers as decimal texts.
    if (it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      size_t used = 0;
      v.Version = std::stoll(s, &used);
      if (used != s.size()) throw std::invalid_argument("version: not an integer");
    } else {
      it->get_to(v.Version);
    }
  }
}

Result<Policy> PolicyFromJSON(const json& j) {
  Policy p;
  if (j.is_null()) return p;
  try {
    from_json(j, p);
  } catch (const std::exception& e) {
    return Fail(platform::Error(e.what()));
  }
  return p;
}

Result<Policy> PolicyFromText(const std::string& text) {
  // Configured or stored text: nested no deeper than any JSON we read.
  if (platform::JSONDepth(text) > platform::kMaxJSONDepth)
    return Fail(platform::NewError("JSON text nested more than %d levels deep", platform::kMaxJSONDepth));
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return Fail(platform::Error(e.what()));
  }
  return PolicyFromJSON(j);
}

std::string conditionKey::String() const { return Sprintf("%s/%s/%s", Title, Description, Expression); }

conditionKey conditionKeyFromCondition(const std::optional<Expr>& condition) {
  if (!condition) return {};
  return conditionKey{condition->Description, condition->Expression, condition->Title};
}

std::string normalizeIamMemberCasing(const std::string& member) {
  if (member.starts_with("deleted:")) {
    // deleted:<kind>:<identity>
    size_t first = member.find(':');
    size_t second = member.find(':', first + 1);
    if (second == std::string::npos) return member;
    return member.substr(0, second + 1) + core::toLowerUnicode(member.substr(second + 1));
  }
  size_t colon = member.find(':');
  if (colon == std::string::npos) return member;
  return member.substr(0, colon + 1) + core::toLowerUnicode(member.substr(colon + 1));
}

iamBindingMap createIamBindingsMap(const std::vector<Binding>& bindings) {
  iamBindingMap m;
  for (const Binding& b : bindings) {
    iamBindingKey key{b.Role, conditionKeyFromCondition(b.Condition)};
    std::set<std::string> members;
    if (auto it = m.find(key); it != m.end()) members = std::move(it->second);
    for (const std::string& member : b.Members) members.insert(normalizeIamMemberCasing(member));
    if (members.empty())
      m.erase(key);
    else
      m[key] = std::move(members);
  }
  return m;
}

std::vector<Binding> listFromIamBindingMap(const iamBindingMap& m) {
  std::vector<Binding> out;
  for (const auto& [key, members] : m) {
    if (members.empty()) continue;
    Binding b;
    b.Role = key.Role;
    b.Members.assign(members.begin(), members.end());
    if (!key.Condition.Empty())
      b.Condition = Expr{.Description = key.Condition.Description,
                         .Expression = key.Condition.Expression,
                         .Location = "",
                         .Title = key.Condition.Title,
                         .ForceSendFields = {}};
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<Binding> mergeBindings(const std::vector<Binding>& bindings) {
  return listFromIamBindingMap(createIamBindingsMap(bindings));
}

std::vector<Binding> filterBindingsWithRoleAndCondition(const std::vector<Binding>& bindings, const std::string& role,
                                                        const std::optional<Expr>& condition) {
  iamBindingMap m = createIamBindingsMap(bindings);
  m.erase(iamBindingKey{role, conditionKeyFromCondition(condition)});
  return listFromIamBindingMap(m);
}

std::vector<Binding> subtractFromBindings(const std::vector<Binding>& bindings, const std::vector<Binding>& toRemove) {
  iamBindingMap current = createIamBindingsMap(bindings);
  for (const auto& [key, members] : createIamBindingsMap(toRemove)) {
    auto it = current.find(key);
    if (it == current.end()) continue;
    for (const std::string& member : members) it->second.erase(member);
    if (it->second.empty()) current.erase(it);
  }
  return listFromIamBindingMap(current);
}

iamAuditConfigMap createIamAuditConfigsMap(const std::vector<AuditConfig>& auditConfigs) {
  iamAuditConfigMap m;
  for (const AuditConfig& ac : auditConfigs) {
    auto& byType = m[ac.Service];
    for (const AuditLogConfig& lc : ac.AuditLogConfigs) {
      auto& members = byType[lc.LogType];
      members.insert(lc.ExemptedMembers.begin(), lc.ExemptedMembers.end());
    }
  }
  return m;
}

std::vector<AuditConfig> listFromIamAuditConfigMap(const iamAuditConfigMap& m) {
  std::vector<AuditConfig> out;
  for (const auto& [service, byType] : m) {
    if (byType.empty()) continue;
    AuditConfig ac;
    ac.Service = service;
    for (const auto& [logType, members] : byType) {
      AuditLogConfig lc;
      lc.LogType = logType;
      lc.ExemptedMembers.assign(members.begin(), members.end());
      lc.ForceSendFields = {"ExemptedMembers"};
      ac.AuditLogConfigs.push_back(std::move(lc));
    }
    out.push_back(std::move(ac));
  }
  return out;
}

std::vector<AuditConfig> removeAllAuditConfigsWithService(const std::vector<AuditConfig>& auditConfigs,
                                                          const std::string& service) {
  iamAuditConfigMap m = createIamAuditConfigsMap(auditConfigs);
  m.erase(service);
  return listFromIamAuditConfigMap(m);
}

bool compareBindings(const std::vector<Binding>& a, const std::vector<Binding>& b) {
  return createIamBindingsMap(a) == createIamBindingsMap(b);
}

bool compareAuditConfigs(const std::vector<AuditConfig>& a, const std::vector<AuditConfig>& b) {
  return createIamAuditConfigsMap(a) == createIamAuditConfigsMap(b);
}

bool compareIamPolicies(const Policy& a, const Policy& b) {
  if (a.Etag != b.Etag) {
    logPrintf("[DEBUG] policies etag differ: %q vs %q", a.Etag, b.Etag);
    return false;
  }
  if (a.Version != b.Version) {
    logPrintf("[DEBUG] policies version differ: %d vs %d", a.Version, b.Version);
    return false;
  }
  if (!compareBindings(a.Bindings, b.Bindings)) {
    logPrintf("[DEBUG] policies bindings differ: %#v vs %#v", a.Bindings, b.Bindings);
    return false;
  }
  if (!compareAuditConfigs(a.AuditConfigs, b.AuditConfigs)) {
    logPrintf("[DEBUG] policies audit configs differ: %#v vs %#v", a.AuditConfigs, b.AuditConfigs);
    return false;
  }
  return true;
}

bool jsonPolicyDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                            const platform::vz::ResourceDataAccess*) {
  Result<Policy> oldPolicy = PolicyFromText(old);
  if (!oldPolicy) {
    logPrintf("[ERROR] Could not unmarshal old policy %s: %v", old, oldPolicy.error());
    return false;
  }
  Result<Policy> newPolicy = PolicyFromText(neu);
  if (!newPolicy) {
    logPrintf("[ERROR] Could not unmarshal new policy %s: %v", neu, newPolicy.error());
    return false;
  }
  // A document's version never reaches the service (the write sends its
  // own), and the state holds none: compared as written, a configured
  // version is no change that a write would make.
  oldPolicy->Version = newPolicy->Version = kWrittenPolicyVersion;
  return compareIamPolicies(*newPolicy, *oldPolicy);
}

platform::Clock& ConfigClock(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

Result<Policy> iamPolicyReadWithRetry(const ResourceIamUpdater& updater, platform::Clock& clock) {
  core::MutexKVLock lock(core::mutexKV, updater.GetMutexKey());
  logPrintf("[DEBUG] Retrieving policy for %s\n", updater.DescribeResource());
  Policy policy;
  Status st = core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY(policy, updater.GetResourceIamPolicy());
        return platform::Ok();
      },
      kIamReadRetryLimit, {}, clock);
  if (!st) return Fail(st.error());
  logPrintf("[DEBUG] Retrieved policy for %s: %+v\n", updater.DescribeResource(), policy);
  return policy;
}

namespace {

constexpr Duration kMaxBackoff = std::chrono::seconds(30);

// The wait after a successful write: three reads in a row that succeed and to
// whose policy the modification still applies.
Status waitForPropagation(const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify, const Policy& written,
                          platform::Clock& clock) {
  int good = 0;
  Duration wait = std::chrono::seconds(1);
  while (good < 3) {
    if (wait > kMaxBackoff)
      return Fail(Sprintf("Error applying IAM policy to %s: Waited too long for propagation.\n",
                          updater.DescribeResource()));
    clock.Sleep(wait);
    logPrintf("[DEBUG]: Retrieving policy for %s\n", updater.DescribeResource());
    Result<Policy> read = updater.GetResourceIamPolicy();
    if (!read) {
      if (!core::isZentaraApiErrorWithCode(read.error(), 429)) return Fail(read.error());
      // Rate limited: no policy to count, and a longer wait (doubled once for
      // the error and once for the missing policy).
      wait *= 4;
      logPrintf("[DEBUG]: Retrieved policy for %s: %+v\n", updater.DescribeResource(), written);
      continue;
    }
    logPrintf("[DEBUG]: Retrieved policy for %s: %+v\n", updater.DescribeResource(), written);
    Policy copy = std::move(*read);
    TV_TRY_STATUS(modify(copy));
    ++good;
  }
  logPrintf("[DEBUG]: Set policy for %s", updater.DescribeResource());
  return platform::Ok();
}

}  // namespace

Status iamPolicyReadModifyWrite(const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify,
                                platform::Clock& clock) {
  core::MutexKVLock lock(core::mutexKV, updater.GetMutexKey());
  const std::string desc = updater.DescribeResource();
  Duration backoff = std::chrono::seconds(1);
  for (;;) {
    // The read, repeated while it is rate limited, for at most as long as a
    // read with retry would try.
    const platform::TimePoint readStarted = clock.Now();
    Result<Policy> read = Fail("no read");
    for (;;) {
      logPrintf("[DEBUG]: Retrieving policy for %s\n", desc);
      read = updater.GetResourceIamPolicy();
      if (read || !core::isZentaraApiErrorWithCode(read.error(), 429)) break;
      if (clock.Now() - readStarted + backoff > kIamReadRetryLimit) {
        logPrintf("[DEBUG] 429 while attempting to read policy for %s, giving up after %v", desc,
                  kIamReadRetryLimit);
        return Fail(read.error());
      }
      logPrintf("[DEBUG] 429 while attempting to read policy for %s, waiting %v before attempting again", desc,
                backoff);
      clock.Sleep(backoff);
    }
    if (!read) return Fail(read.error());
    Policy policy = std::move(*read);
    logPrintf("[DEBUG]: Retrieved policy for %s: %+v\n", desc, policy);
    TV_TRY_STATUS(modify(policy));

    logPrintf("[DEBUG]: Setting policy for %s to %+v\n", desc, policy);
    Status written = updater.SetResourceIamPolicy(policy);
    if (written) return waitForPropagation(updater, modify, policy, clock);
    // A conflict, or an etag precondition the write no longer meets (412,
    // the storage service's answer): the policy changed since the read, and
    // only a fresh read makes a write that can succeed.
    if (core::isConflictError(written.error()) || core::isZentaraApiErrorWithCode(written.error(), 412)) {
      logPrintf("[DEBUG]: Concurrent policy changes, restarting read-modify-write after %s\n", backoff);
      clock.Sleep(backoff);
      backoff *= 2;
      if (backoff > kMaxBackoff)
        return Fail(platform::Errorf("Error applying IAM policy to %s: Too many conflicts.  Latest error: %w", desc,
                                     written.error()));
      continue;
    }
    return Fail(platform::Errorf("Error applying IAM policy for %s: %w", desc, written.error()));
  }
}

platform::vz::CrudFunc IamCreateCheck(newResourceIamUpdaterFunc newUpdater, writtenIamPolicyFunc written) {
  return core::CreateCheck([newUpdater = std::move(newUpdater), written = std::move(written)](
                               platform::vz::ResourceData& d, const core::Config& config) -> Status {
    TV_TRY(auto updater, newUpdater(d, config));
    TV_TRY(Policy policy, written(d));
    // The target's policy, read as a member's create reads it first (by POST
    // too); a whole policy's create writes it unread, and is refused alike
    // on a target that is not there. Only that refuses here: any other
    // failure of the read is the create's to meet (it waits out a rate
    // limit).
    {
      core::PostsThatRead reads;
      Result<Policy> held = updater->GetResourceIamPolicy();
      if (!held && core::isZentaraApiErrorWithCode(held.error(), 404)) return Fail(held.error());
    }
    return updater->SetResourceIamPolicy(policy);
  });
}

Result<const core::Config*> IamConfigOf(const platform::vz::Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  return config;
}

std::optional<Expr> expandIamCondition(const platform::vz::Value& conditions) {
  if (!conditions.is_array() || conditions.empty() || !conditions[0].is_object()) return std::nullopt;
  const json& c = conditions[0];
  auto text = [&](const char* key) {
    auto it = c.find(key);
    return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return Expr{.Description = text("description"),
              .Expression = text("expression"),
              .Location = "",
              .Title = text("title"),
              .ForceSendFields = {"Description", "Expression", "Title"}};
}

platform::vz::Value flattenIamCondition(const conditionKey& key) {
  if (key.Empty()) return json::array();
  return json::array({{{"expression", key.Expression}, {"title", key.Title}, {"description", key.Description}}});
}

std::vector<std::string> splitImportIdWords(const std::string& id) {
  std::vector<std::string> words;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < id.size()) {
    while (i < id.size() && blank(id[i])) ++i;
    size_t start = i;
    while (i < id.size() && !blank(id[i])) ++i;
    if (i > start) words.push_back(id.substr(start, i - start));
  }
  return words;
}

std::string joinWords(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace provider::access
