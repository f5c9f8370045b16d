// Policy targets as data. A target is one kind of cloud object with an IAM
// policy; its row says which fields identify the object, how the updater
// finds its identifying values and how an import id is parsed, how the
// policy is read and written (a typed client's method or a REST request),
// how the service's policy record differs from the common one, the names of
// its ids, lock key and description, and which resource types it makes. The
// updater, its constructor and its import-id parser are generic code over a
// row; adding a target is adding a row (iam_targets.cpp).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vz/schema.h"
#include "provider/access/iam.h"
#include "provider/core/retry_transport.h"

namespace provider::core {
struct Config;
namespace api {
class TypedClient;
}
}  // namespace provider::core

namespace provider::access {

// A text made from a format and the target's named values: each "%s" or
// "%q" takes the next name's value ("%q" quoted with escapes). The names
// "id" and "description" stand for the target's id and description. With
// no names, every placeholder takes the id.
struct NameFormat {
  std::string_view format = "";
  std::vector<std::string_view> values = {};
};

// One identifying field of the target's schema: a force-new text, required
// or else optional and computed.
struct TargetField {
  std::string_view name = "";
  bool required = false;
  platform::vz::SchemaDiffSuppressFunc suppress = nullptr;
  platform::vz::SchemaValidateFunc validate = nullptr;
  // The other forms of the object's name the field takes: anchored
  // patterns whose groups name the row's fields, tried in order. A text
  // that one matches gives the field its own group and the fields of the
  // other groups theirs; a link (a text holding "://") is read as its path
  // from the first place where a form that begins with a collection
  // ("projects/", "billingAccounts/") matches it.
  std::vector<std::string> forms = {};
};

// Where an identifying value comes from (targets read through typed clients).
enum class From {
  kField,            // the field's text as it is
  kFieldWithPrefix,  // the field's text with `prefix` put in front when it lacks it
  kProject,          // the project: the field, else the provider's (an error when neither)
  kRegion,           // the region: the field, else the provider's region or zone (an error when none)
  kSubscription,     // the field as a full subscription name within the value "project" (a link as its path)
  kParsedName,       // the target's parseName of the field; its error is wrapped
};

struct IdentityValue {
  std::string_view name = "";   // the value's name in formats
  std::string_view field = "";  // the schema field it comes from
  From from = From::kField;
  bool writeBack = false;  // the value is written back into the field
  std::string_view prefix = "";
};

// Where a REST target's scope value comes from; errors leave it empty.
enum class Scope { kProject, kZone, kRegion, kLocation };

struct ScopeField {
  std::string_view field = "";  // also the value's and the pattern group's name
  Scope from = Scope::kProject;
};

struct NamedField {
  std::string_view field = "";
  std::string_view group = "";  // the pattern group and value name
};

// The identity of a REST target: scope fields filled from the provider, inner
// named fields kept as plain values, and the name field, resolved against the
// patterns (tried in order, searched anywhere in the value, the first match
// winning) and written back with the canonical name. A project-only target's
// name field is `project`, which keeps its plain value (nameIsCanonical
// false). A target whose id format names only the name field's group, a
// group no pattern has, uses the name as it is: the patterns only check it.
struct PatternIdentity {
  std::vector<ScopeField> scope = {};
  std::vector<NamedField> inner = {};
  NamedField name = {};
  bool nameIsCanonical = true;
  std::vector<std::string> patterns = {};
};

// How the import-id part that names the target is parsed.
enum class ParserKind {
  kNone,                // import is refused
  kSetField,            // field := the id (with idPrefix put in front when missing, also in the id)
  kPatterns,            // the REST family: the name field and the id := the canonical name
  kParsedName,          // parseName of the id; field and id := the full name
  kProjectFieldValue,   // "projects/P/<resourceType>/N" or N: project, field, id := the relative link
  kRegionalFieldValue,  // ".../regions/R/<resourceType>/N": project, region, field, id := the relative link
  kQuondaInstance,      // "{project}/{instance}" only: project, instance, id
  kImportPatterns,      // the fields of the first matching pattern's groups; the id is kept
};

struct ImportParser {
  ParserKind kind = ParserKind::kNone;
  std::string_view field = "";
  std::string_view idPrefix = "";
  std::string_view resourceType = "";
  std::vector<std::string> patterns = {};
};

// Which typed client a call goes through.
using ClientFunc = const core::api::TypedClient* (*)(const core::Config& config);
template <auto Member>
const core::api::TypedClient* clientOf(const core::Config& config) {
  return (config.*Member).get();
}

enum class CallBody {
  kNone,            // no body
  kEmpty,           // {}
  kOptionsV3,       // {"options": {"requestedPolicyVersion": 3}}
  kPolicy,          // {"policy": ...}
  kPolicyWithMask,  // {"policy": ..., "updateMask": "bindings,etag,auditConfigs"}
  kBarePolicy,      // the policy object itself
};

enum class CallQuery {
  kNone,
  kOptionsV3,      // options.requestedPolicyVersion=3
  kOptionsV3Flat,  // optionsRequestedPolicyVersion=3
};

// One policy call: a typed client's method, or (without a client) one JSON
// request through the request layer.
struct PolicyCall {
  ClientFunc client = nullptr;
  std::string_view method = "";  // typed: the method id; REST: the HTTP method
  NameFormat resource = {};      // typed: the "resource" path parameter
  bool lastSegment = false;      // typed: only the resource's last "/"-separated segment
  CallBody body = CallBody::kNone;
  CallQuery query = CallQuery::kNone;
  // REST: the URL template ("{{ComputeBasePath}}%s/%s"), filled with the
  // canonical name and the verb after its placeholders are expanded.
  std::string_view url = "";
  std::string_view verb = "";
  bool userProject = false;  // REST: the target's project goes as the user project
  core::RetryErrorPredicateFunc retry = nullptr;  // REST: an extra retry rule
};

// How the service's policy record relates to the common one.
struct PolicyDialect {
  bool converted = true;              // false: the common record itself
  std::string_view toService = "";    // message of a failed conversion to the service's record
  std::string_view fromService = "";  // and of one back
  bool auditConfigs = true;           // the service's record holds audit configurations
  bool invalidWrapped = false;        // conversion errors become "Invalid IAM policy for %s: ..."
};

// The resource types a target makes.
enum IamTypes : unsigned {
  kIamMember = 1,
  kIamBinding = 2,
  kIamPolicy = 4,
  kIamAuditConfig = 8,
};

struct IamTarget {
  std::string_view stem = "";    // names the row's pieces: "Folder" (FolderIamUpdater, ...)
  std::string_view prefix = "";  // resource types are prefix + "_iam_member", "_iam_binding", ...
  unsigned types = kIamMember | kIamBinding | kIamPolicy;
  bool batching = false;  // member, binding and audit-configuration changes go through the IAM batcher
  std::string_view schemaName = "";
  std::vector<TargetField> fields = {};
  // The identity: values (typed-client targets) or patterns (REST targets).
  std::vector<IdentityValue> values = {};
  std::optional<PatternIdentity> patterns = std::nullopt;
  std::function<Result<std::string>(const std::string& id, const core::Config& config)> parseName = nullptr;
  ImportParser parser = {};
  // Names.
  NameFormat id = {};
  NameFormat lockKey = {};
  NameFormat description = {};
  // Calls.
  PolicyCall read = {};
  PolicyCall write = {};
  NameFormat readFailure = {};  // default: "Error retrieving IAM policy for %s" with the description
  PolicyDialect dialect = {};
};

// The generic updater of a target: the identifying values by name and the
// configuration.
class TargetIamUpdater final : public ResourceIamUpdater {
 public:
  TargetIamUpdater(const IamTarget& target, std::map<std::string, std::string, std::less<>> values,
                   std::shared_ptr<const core::Config> config, platform::Duration writeTimeout);

  std::string DescribeResource() const override;
  std::string GetMutexKey() const override;
  Result<Policy> GetResourceIamPolicy() const override;
  std::string GetResourceId() const override;
  Status SetResourceIamPolicy(const Policy& policy) const override;
  std::shared_ptr<ResourceIamUpdater> BoundTo(std::shared_ptr<const core::Config> config) const override;

  const std::map<std::string, std::string, std::less<>>& Values() const { return values_; }

 private:
  std::string Format(const NameFormat& f) const;
  Result<nlohmann::json> Call(const PolicyCall& call, const std::optional<nlohmann::json>& body,
                              platform::Duration timeout) const;

  const IamTarget* target_;
  std::map<std::string, std::string, std::less<>> values_;
  std::shared_ptr<const core::Config> config_;
  platform::Duration writeTimeout_;
};

// The schema of the target's identifying fields. The field that names the
// object (the name field, or the field of a parsed name or a subscription)
// compares by the names the constructor makes of its texts (TargetNameOf):
// the prior text with the prior fields, the configured text with the
// configured fields.
platform::vz::SchemaMap TargetSchema(const IamTarget& target);
// The field that names the target's object: a REST target's name field, the
// field of a parsed name or of a subscription; "" for the other rows.
std::string_view TargetNameField(const IamTarget& target);
// What completes a short form of a target's name: the resource's own
// identifying fields that are set (a project, zone, region or location, an
// inner field), else the provider's defaults.
struct TargetNameScope {
  const core::Config* config = nullptr;
  std::map<std::string, std::string, std::less<>> fields = {};
};
// The canonical name (GetResourceId) the constructor makes of `name` in the
// target's name field: the values of the first pattern found in it (or the
// full name its parser makes), the rest from the scope. None when no form
// takes it or a part it leaves out has no value (the constructor then fails
// too). A verbatim target's name is itself.
std::optional<std::string> TargetNameOf(const IamTarget& target, const std::string& name,
                                        const TargetNameScope& scope);
// Whether two texts of that field, each with its scope, name one object:
// their canonical names are equal. Where one of them cannot be completed,
// a value one leaves out matches what the other gives.
bool SameTargetName(const IamTarget& target, const std::string& a, const TargetNameScope& as, const std::string& b,
                    const TargetNameScope& bs);
// Whether a REST target uses its name as it is written (its id format names
// only the name field's group, which no pattern has): each form is then a
// name of its own.
bool VerbatimTarget(const IamTarget& target);
// The texts of the target's fields with each written in another form of
// the object's name (TargetField::forms) read as the values it gives.
std::map<std::string, std::string, std::less<>> TargetFieldsRead(const IamTarget& target,
                                                                 std::map<std::string, std::string, std::less<>> fields);
// The target's updater for the resource (newResourceIamUpdaterFunc).
Result<std::shared_ptr<ResourceIamUpdater>> NewTargetIamUpdater(const IamTarget& target, platform::vz::ResourceData& d,
                                                                const core::Config& config);
// The target's import-id parser (resourceIdParserFunc).
Status ParseTargetImportId(const IamTarget& target, platform::vz::ResourceData& d, const core::Config& config);
// The two as function values (the parser is empty when the row has none).
newResourceIamUpdaterFunc TargetUpdaterFunc(const IamTarget& target);
resourceIdParserFunc TargetParserFunc(const IamTarget& target);

// The policy in the service's form, and back.
Result<nlohmann::json> PolicyToService(const PolicyDialect& dialect, const Policy& policy);
Result<Policy> PolicyFromService(const PolicyDialect& dialect, const nlohmann::json& reply);

// "projects/my-proj" and "my-proj" name one project: equal last segments.
bool compareProjectName(const std::string& k, const std::string& old, const std::string& neu,
                        const platform::vz::ResourceDataAccess* d);

// A stored "projects/P/repos/team/repo" and a configured "team/repo" name one
// repository: the stored value split at "projects/<project>/repos/" gives
// exactly two parts and the second equals the configured value; otherwise the
// values are compared whole.
bool SourceRepoRepositoryDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                      const platform::vz::ResourceDataAccess* d);
// "b/logs" and "logs" name one bucket: equal last segments.
bool StorageBucketDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                               const platform::vz::ResourceDataAccess* d);
// A stored ".../ozra_web/ambrin-a1" and a configured "a1" name one
// application; a configured value holding "ambrin-" must equal the stored one.
bool OzraWebTypeAmbrinDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                   const platform::vz::ResourceDataAccess* d);

}  // namespace provider::access
