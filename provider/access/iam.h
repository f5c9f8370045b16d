// The access-policy layer's shared machinery: the common policy record every
// updater exchanges, the updater interface, the set algebra on bindings and
// audit configurations, the comparison of policy documents, and the locked
// read-modify-write cycle with its conflict back-off and propagation wait.
//
//   TV_TRY(auto u, newUpdater(d, config));
//   TV_TRY_STATUS(iamPolicyReadModifyWrite(*u, [&](Policy& p) -> Status {
//     p.Bindings = mergeBindings(append(p.Bindings, binding));
//     return platform::Ok();
//   }, clock));
//
// Every read and write of one object's policy made here holds the
// provider-wide lock named by the updater's GetMutexKey, sleeps included.
// Modifications run with the lock held and never take it again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/vz/resource.h"
#include "platform/vz/types.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::core {
struct Config;
class MutexKV;
}  // namespace provider::core

namespace provider::access {

using platform::Result;
using platform::Status;

// The common policy record (the resource manager's form). Every member is
// left out of its JSON form when empty, except the members named in
// ForceSendFields ("description", "expression", "title" of a condition;
// "exemptedMembers" of a log configuration).
struct Expr {
  std::string Description, Expression, Location, Title;
  std::vector<std::string> ForceSendFields;
  static constexpr const char* kGoType = "cloudresourcemanager.Expr";
  auto GoFields() const {
    return std::make_tuple(platform::Field("Description", Description), platform::Field("Expression", Expression),
                           platform::Field("Location", Location), platform::Field("Title", Title),
                           platform::Field("ForceSendFields", ForceSendFields));
  }
};

struct Binding {
  std::optional<Expr> Condition;
  std::vector<std::string> Members;
  std::string Role;
  static constexpr const char* kGoType = "cloudresourcemanager.Binding";
  auto GoFields() const {
    return std::make_tuple(platform::Field("Condition", Condition), platform::Field("Members", Members),
                           platform::Field("Role", Role));
  }
};

struct AuditLogConfig {
  std::vector<std::string> ExemptedMembers;
  std::string LogType;
  std::vector<std::string> ForceSendFields;
  static constexpr const char* kGoType = "cloudresourcemanager.AuditLogConfig";
  auto GoFields() const {
    return std::make_tuple(platform::Field("ExemptedMembers", ExemptedMembers), platform::Field("LogType", LogType),
                           platform::Field("ForceSendFields", ForceSendFields));
  }
};

struct AuditConfig {
  std::vector<AuditLogConfig> AuditLogConfigs;
  std::string Service;
  static constexpr const char* kGoType = "cloudresourcemanager.AuditConfig";
  auto GoFields() const {
    return std::make_tuple(platform::Field("AuditLogConfigs", AuditLogConfigs), platform::Field("Service", Service));
  }
};

struct Policy {
  std::vector<AuditConfig> AuditConfigs;
  std::vector<Binding> Bindings;
  std::string Etag;
  int64_t Version = 0;
  static constexpr const char* kGoType = "cloudresourcemanager.Policy";
  auto GoFields() const {
    return std::make_tuple(platform::Field("AuditConfigs", AuditConfigs), platform::Field("Bindings", Bindings),
                           platform::Field("Etag", Etag), platform::Field("Version", Version));
  }
};

void to_json(nlohmann::json& j, const Expr& v);
void from_json(const nlohmann::json& j, Expr& v);
void to_json(nlohmann::json& j, const Binding& v);
void from_json(const nlohmann::json& j, Binding& v);
void to_json(nlohmann::json& j, const AuditLogConfig& v);
void from_json(const nlohmann::json& j, AuditLogConfig& v);
void to_json(nlohmann::json& j, const AuditConfig& v);
void from_json(const nlohmann::json& j, AuditConfig& v);
void to_json(nlohmann::json& j, const Policy& v);
void from_json(const nlohmann::json& j, Policy& v);

// Decodes a JSON value (an object) into a Policy; a value of the wrong shape
// is an error.
Result<Policy> PolicyFromJSON(const nlohmann::json& j);
// The same from JSON text.
Result<Policy> PolicyFromText(const std::string& text);

// How the policy of one kind of object is fetched and stored. An updater is
// built at the start of one resource operation for the object that the
// resource's identifying fields name.
class ResourceIamUpdater {
 public:
  virtual ~ResourceIamUpdater() = default;
  // A human-readable name of the object for messages and log lines.
  virtual std::string DescribeResource() const = 0;
  // The key under which all changes to this object's policy are serialised;
  // also the stem of the batch key.
  virtual std::string GetMutexKey() const = 0;
  // The current policy; an error keeps the API error findable in its chain.
  virtual Result<Policy> GetResourceIamPolicy() const = 0;
  // The object's canonical id, the prefix of every IAM resource id.
  virtual std::string GetResourceId() const = 0;
  // Replaces the whole policy of the object.
  virtual Status SetResourceIamPolicy(const Policy& policy) const = 0;
  // A copy that keeps this configuration alive, for work that may outlive
  // the resource operation (a batched change sent from the batcher's thread).
  virtual std::shared_ptr<ResourceIamUpdater> BoundTo(std::shared_ptr<const core::Config> config) const = 0;
};

using newResourceIamUpdaterFunc =
    std::function<Result<std::shared_ptr<ResourceIamUpdater>>(platform::vz::ResourceData& d, const core::Config& config)>;
// The policy a create writes as far as its configuration tells it (the
// bindings or audit configurations it adds), for the create's checks.
using writtenIamPolicyFunc = std::function<Result<Policy>(const platform::vz::ResourceData& d)>;
// The `check_create` of an access-policy type: the target made from the
// planned values as the create makes it (its fields parsed, its names
// checked), the read of the target's policy (a target that is not there is
// refused there), and the write of the policy `written` gives, as far as its
// request (what the target's service cannot hold, the request's URL). A
// replacement that would be refused is so refused before the old grant is
// removed.
platform::vz::CrudFunc IamCreateCheck(newResourceIamUpdaterFunc newUpdater, writtenIamPolicyFunc written);
// Parses the target part of an import id (the resource's id), sets the
// target's identifying fields and leaves the target's id as the resource id.
using resourceIdParserFunc = std::function<Status(platform::vz::ResourceData& d, const core::Config& config)>;
// Changes a policy in place. Applied again to every policy re-read while the
// change propagates, so applying it twice must equal applying it once.
using iamPolicyModifyFunc = std::function<Status(Policy& policy)>;

// A binding's condition as a key: description, expression and title.
struct conditionKey {
  std::string Description, Expression, Title;
  bool Empty() const { return Description.empty() && Expression.empty() && Title.empty(); }
  // "title/description/expression"
  std::string String() const;
  auto operator<=>(const conditionKey&) const = default;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Description", Description), platform::Field("Expression", Expression),
                           platform::Field("Title", Title));
  }
};
conditionKey conditionKeyFromCondition(const std::optional<Expr>& condition);

struct iamBindingKey {
  std::string Role;
  conditionKey Condition;
  auto operator<=>(const iamBindingKey&) const = default;
};

using iamBindingMap = std::map<iamBindingKey, std::set<std::string>>;
// service -> log type -> exempted members
using iamAuditConfigMap = std::map<std::string, std::map<std::string, std::set<std::string>>>;

// A member with its identity lower-cased ("user:Ann@x" -> "user:ann@x";
// "deleted:user:Ann@x?uid=1" -> "deleted:user:ann@x?uid=1").
std::string normalizeIamMemberCasing(const std::string& member);

iamBindingMap createIamBindingsMap(const std::vector<Binding>& bindings);
std::vector<Binding> listFromIamBindingMap(const iamBindingMap& m);
std::vector<Binding> mergeBindings(const std::vector<Binding>& bindings);
std::vector<Binding> filterBindingsWithRoleAndCondition(const std::vector<Binding>& bindings, const std::string& role,
                                                        const std::optional<Expr>& condition);
std::vector<Binding> subtractFromBindings(const std::vector<Binding>& bindings, const std::vector<Binding>& toRemove);

iamAuditConfigMap createIamAuditConfigsMap(const std::vector<AuditConfig>& auditConfigs);
std::vector<AuditConfig> listFromIamAuditConfigMap(const iamAuditConfigMap& m);
std::vector<AuditConfig> removeAllAuditConfigsWithService(const std::vector<AuditConfig>& auditConfigs,
                                                          const std::string& service);

bool compareBindings(const std::vector<Binding>& a, const std::vector<Binding>& b);
bool compareAuditConfigs(const std::vector<AuditConfig>& a, const std::vector<AuditConfig>& b);
bool compareIamPolicies(const Policy& a, const Policy& b);
// The policy format version a whole policy is written with, whatever its
// document says.
inline constexpr int64_t kWrittenPolicyVersion = 3;
// The diff suppressor of JSON policy documents: equal when both parse and
// compare equal (binding and member order and member case do not count), each
// as it is written: with the version every write gives it.
bool jsonPolicyDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                            const platform::vz::ResourceDataAccess* d);

// How long a policy read keeps retrying rate limits and transient errors.
inline constexpr platform::Duration kIamReadRetryLimit = std::chrono::minutes(10);

// The clock of a configuration (its HTTP client's), the system clock without one.
platform::Clock& ConfigClock(const core::Config& config);

// Reads the policy under the object's lock, retrying what the default retry
// rules accept for up to ten minutes.
Result<Policy> iamPolicyReadWithRetry(const ResourceIamUpdater& updater, platform::Clock& clock);
// Reads, modifies and writes the policy under the object's lock; restarts on
// write conflicts and unmet etag preconditions (409, 412: 1, 2, 4, 8, 16 s)
// and waits until three reads after the
// write succeed. A read refused with 429 is repeated at the conflict back-off
// for at most ten minutes.
Status iamPolicyReadModifyWrite(const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify,
                                platform::Clock& clock);

// Helpers of the generated resource types.

// The provider's configuration from an operation's meta argument.
Result<const core::Config*> IamConfigOf(const platform::vz::Meta& meta);
// The condition of a "condition" block list (none when the list is empty);
// its three texts are always sent.
std::optional<Expr> expandIamCondition(const platform::vz::Value& conditions);
// The "condition" block list of a binding's condition (empty for none).
platform::vz::Value flattenIamCondition(const conditionKey& key);
// The words of an import id, split at runs of white space.
std::vector<std::string> splitImportIdWords(const std::string& id);
// The words joined by single blanks.
std::string joinWords(const std::vector<std::string>& words, size_t from);

}  // namespace provider::access
