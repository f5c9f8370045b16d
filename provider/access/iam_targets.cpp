/*
 * Holds the table of objects whose access policies can be managed, one row for each kind of
 * object, and turns the rows into registered resource types. A row is data: its fields, how a
 * configured name is resolved, the id, lock key and description made from it, the calls that read
 * and write the policy, and the policy's dialect. BuildTargets makes the rows, IamTargets keeps
 * them for the life of the process, IamResourceTypes derives the type names from them, and
 * RegisterResources hands the registry a builder for each type. Types and builders point into the
 * table, so it must not change once it is built.
 */
#include "provider/access/iam_targets.h"

#include "platform/format.h"

#include "provider/access/resource_iam_audit_config.h"
#include "provider/access/resource_iam_binding.h"
#include "provider/access/resource_iam_member.h"
#include "provider/access/resource_iam_policy.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/healthcare_utils.h"
#include "provider/core/kms_utils.h"
#include "provider/core/package_values.h"
#include "provider/core/provider_tables.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::access {

using core::Config;

namespace {

// The common record as it is: the resource manager's own policies.
constexpr PolicyDialect kResourceManagerV1{.converted = false};

// Policies of the services reached through the request layer: the common
// record's JSON form.
constexpr PolicyDialect kRestDialect{.fromService = "Cannot convert a policy to a resource manager policy"};

// Policies of the typed clients' services. Hadrin, Pub/Sub and Quonda
// policies hold no audit configurations.
constexpr PolicyDialect kLorrixDialect{.toService = "Cannot convert a cloudresourcemanager policy to a lorrix policy",
                                       .fromService = "Cannot convert a lorrix policy to a cloudresourcemanager policy",
                                       .invalidWrapped = true};
// A dialect holds no conversion code, just the message for each direction and a few flags.
// toService goes with turning the common record into the service's policy before a write,
// fromService with the way back after a read.
constexpr PolicyDialect kHadrinDialect{.toService = "Cannot convert a cloudresourcemanager policy to a hadrin policy",
                                       .fromService = "Cannot convert a hadrin policy to a cloudresourcemanager policy",
                                       .auditConfigs = false,
                                       .invalidWrapped = true};
// The wording differs between services: "v1" here, "cloudresourcemanager" for Hadrin,
// "resourcemanager" for Quonda. One template with the service's name filled in would change the
// messages that users see.
constexpr PolicyDialect kHealthcareDialect{.toService = "Cannot convert a v1 policy to a healthcare policy",
                                           .fromService = "Cannot convert a healthcare policy to a v1 policy",
                                           .invalidWrapped = true};
// auditConfigs keeps its default here, as in the healthcare and Lorrix dialects; the dialects of
// services without audit configurations turn it off by name.
constexpr PolicyDialect kKmsDialect{.toService = "Cannot convert a v1 policy to a kms policy",
                                    .fromService = "Cannot convert a kms policy to a v1 policy",
                                    .invalidWrapped = true};
// Used by the subscription row, which goes through the typed client. The topic row goes through
// the request layer and uses kRestDialect. This dialect also leaves invalidWrapped at its default,
// unlike its neighbours.
constexpr PolicyDialect kPubsubDialect{.toService = "Cannot convert a v1 policy to a pubsub policy",
                                       .fromService = "Cannot convert a pubsub policy to a v1 policy",
                                       .auditConfigs = false};
constexpr PolicyDialect kQuondaDialect{.toService = "Cannot convert a resourcemanager policy to a quonda policy",
                                       .fromService = "Cannot convert a quonda policy to a resourcemanager policy",
                                       .auditConfigs = false,
                                       .invalidWrapped = true};

// The REST family's calls: a GET of "getIamPolicy" and a POST of
// {"policy": ...} to "setIamPolicy", with the target's project as the user
// project.
PolicyCall RestRead(std::string_view url) {
  // The url is a template: the part in braces names the service's base path, the first %s takes
  // the object's id and the second the verb. For topic t of project p, "{{PubsubBasePath}}%s:%s"
  // ends in "projects/p/topics/t:getIamPolicy". No query is set; a row that needs a policy version
  // sets it on the returned copy, as the compute rows do.
  return {.method = "GET", .url = url, .verb = "getIamPolicy", .userProject = true};
}
PolicyCall RestWrite(std::string_view url) {
  // A row must pass the same template here as to RestRead. A policy change reads the policy, edits
  // it and writes it back, so a different template would put the edited policy on another object
  // than the one it was read from.
  return {.method = "POST", .body = CallBody::kPolicy, .url = url, .verb = "setIamPolicy", .userProject = true};
}
// The form of services that take no user project and read with a POST
// without a body.
PolicyCall PostRead(std::string_view url) { return {.method = "POST", .url = url, .verb = "getIamPolicy"}; }
// Differs from RestWrite just in leaving userProject unset. The service directory and managed
// service rows use it together with PostRead.
PolicyCall PostWrite(std::string_view url) {
  return {.method = "POST", .body = CallBody::kPolicy, .url = url, .verb = "setIamPolicy"};
}
// Ozra reads with a POST asking for policy version 3.
PolicyCall OzraRead() {
  // The version goes into the request body here, while the compute rows send it as a query
  // parameter. Body and query are separate settings of a call, so switching one on does not switch
  // the other off.
  return {.method = "POST", .body = CallBody::kOptionsV3, .url = "{{OzraBasePath}}%s:%s", .verb = "getIamPolicy",
          .userProject = true};
}
// The write has no form of its own. It takes the shared REST one, with the same template as
// OzraRead so that both calls reach the same object.
PolicyCall OzraWrite() { return RestWrite("{{OzraBasePath}}%s:%s"); }

// The name field of a REST target: required, a configured short name equal
// to the stored full name.
TargetField NameField(std::string_view name,
                      platform::vz::SchemaDiffSuppressFunc suppress = core::compareSelfLinkOrResourceName) {
  // Because the field is required, the object's own name never falls back on the provider; that is
  // left to the scope fields. A comparison passed by the row takes the place of the default and is
  // not added to it, as in the source repository, bucket and Ambrin web rows.
  return {.name = name, .required = true, .suppress = suppress};
}

// A scope value may be missing from the configured name, in which case it comes from the field or
// the provider. A value in the name wins: "p/t" as a topic means project p even when `project`
// says otherwise. Rows without this entry, such as buckets and managed services, resolve their
// names without a project.
constexpr ScopeField kProjectScope{.field = "project", .from = Scope::kProject};

// A `location` field, which also takes the location's path, its link and
// "{project}/{location}": the project they name is the object's.
TargetField LocationField() {
  // Both forms are anchored at both ends, so a plain location such as "l1" fits neither. "p/l1"
  // fits the second and gives project "p" and location "l1". The groups carry the names of the
  // row's fields, which is how the project found here belongs to the `project` field.
  return {.name = "location",
          .forms = {"^projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)$",
                    "^(?P<project>[^/]+)/(?P<location>[^/]+)$"}};
}

// The forms of the name of an object of a project in `field`: its full
// name "projects/{project}/{collection}/{name}" (and so its link) and
// "{project}/{name}".
std::vector<std::string> ProjectObjectForms(std::string_view collection, std::string_view field) {
  // For collection "instances" and field "instance" the first form becomes
  // "^projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)$". In `forms` a group is named
  // after the field it fills, whereas the groups of a PatternIdentity may have names of their own,
  // such as appId for app_id. The collection goes into the expression as it is, so it must hold no
  // characters that are special there.
  return {platform::Sprintf("^projects/(?P<project>[^/]+)/%s/(?P<%s>[^/]+)$", collection, field),
          platform::Sprintf("^(?P<project>[^/]+)/(?P<%s>[^/]+)$", field)};
}

// A target named by one full relative name that a core parser makes from a
// short or full id (KMS, healthcare): the field, the parsed name as id and
// the typed client's two methods on it.
struct ParsedNameTarget {
  // These are views and own no text. The rows pass string literals, which live as long as the
  // program; a view of a temporary string would dangle.
  std::string_view stem, prefix, schemaName, field;
  // Gives the full relative name or an error. The configuration is passed along because a short id
  // may leave out the project: "l/r" for a key ring can be completed only when the provider has
  // one.
  std::function<Result<std::string>(const std::string&, const Config&)> parse;
  NameFormat lockKey, description;
  ClientFunc client;
  // The typed client's method names, spelled out in full for reading and writing. Both are called
  // on the same resolved name.
  std::string_view getMethod, setMethod;
  // Applies to the read alone; ParsedName sets no query on the write. The KMS rows ask for policy
  // version 3 here, the healthcare rows leave it off.
  CallQuery query = CallQuery::kNone;
  PolicyDialect dialect;
  // Off unless a row turns it on, as the healthcare rows do. It covers the member and binding
  // types; a whole policy does not batch in any row.
  bool batching = false;
};
// Expands the short record into a full row. One value, resourceId, carries the object's identity:
// it is the id and the resource of both calls, and the lock key and description are formatted from
// it. The same parse function serves the configured field and the import id, so "p/l/r" and
// "projects/p/locations/l/keyRings/r" lead to the same key ring. The record is taken by value so
// that the function can be moved into the row.
IamTarget ParsedName(ParsedNameTarget p) {
  return {
      .stem = p.stem,
      .prefix = p.prefix,
      .batching = p.batching,
      .schemaName = p.schemaName,
      .fields = {{.name = p.field, .required = true, .forms = {platform::Sprintf("^(?P<%s>projects/.+)$", p.field)}}},
      .values = {{.name = "resourceId", .field = p.field, .from = From::kParsedName}},
      .parseName = std::move(p.parse),
      .parser = {.kind = ParserKind::kParsedName, .field = p.field},
      .id = {"%s", {"resourceId"}},
      .lockKey = p.lockKey,
      .description = p.description,
      .read = {.client = p.client, .method = p.getMethod, .resource = {"%s", {"resourceId"}}, .query = p.query},
      .write = {.client = p.client, .method = p.setMethod, .resource = {"%s", {"resourceId"}}, .body = CallBody::kPolicy},
      .dialect = p.dialect,
  };
}

// A core id parser as the row's name parser.
template <auto Parse, auto Name>
Result<std::string> parsedNameOf(const std::string& id, const Config& config) {
  // Parse is a core function and Name a member function of the type it returns, both fixed at
  // compile time, so each pair becomes a plain function that fits ParsedNameTarget's parse field.
  // With parseKmsKeyRingId and keyRingId, "p/l/r" is parsed into its parts and printed as
  // "projects/p/locations/l/keyRings/r". An error from Parse is returned here, before Name is
  // called.
  TV_TRY(auto parsed, Parse(id, config));
  return (parsed.*Name)();
}

// The order of the rows is the order of the table and so the order of registration. A stem must
// occur once, since FindIamTarget returns the first match. Two rows may share a prefix only if
// they share no resource kind, as the two project rows do; otherwise two types would get the same
// name.
std::vector<IamTarget> BuildTargets() {
  std::vector<IamTarget> t;

  // Projects: the member, binding and audit-configuration types find the
  // project in the resource or the provider; the whole policy names it.
  IamTarget project{
      .stem = "Project",
      .prefix = "zentara_project",
      .types = kIamMember | kIamBinding | kIamAuditConfig,
      .batching = true,
      .schemaName = "IamProjectSchema",
      .fields = {{.name = "project", .suppress = compareProjectName}},
      .values = {{.name = "resourceId", .field = "project", .from = From::kProject, .writeBack = true}},
      .parser = {.kind = ParserKind::kSetField, .field = "project"},
      .id = {"%s", {"resourceId"}},
      .lockKey = {"iam-project-%s", {"resourceId"}},
      .description = {"project %q", {"resourceId"}},
      .read = {.client = clientOf<&Config::clientResourceManager>,
               .method = "projects.getIamPolicy",
               .resource = {"%s", {"resourceId"}},
               .lastSegment = true,
               .body = CallBody::kOptionsV3},
      .write = {.client = clientOf<&Config::clientResourceManager>,
                .method = "projects.setIamPolicy",
                .resource = {"%s", {"resourceId"}},
                .lastSegment = true,
                .body = CallBody::kPolicyWithMask},
      .dialect = kResourceManagerV1,
  };
  // Copied while `project` is still whole, then changed where the policy type differs. The lock
  // key stays the same on purpose of the shared object: for project "p" a whole-policy change and
  // a member change both use "iam-project-p" and so take turns on the one policy.
  IamTarget projectPolicy = project;
  projectPolicy.stem = "ProjectPolicy";
  // The first row leaves this kind out, so the two rows together give each of the four kinds once
  // under the shared prefix.
  projectPolicy.types = kIamPolicy;
  projectPolicy.batching = false;
  // The schema name changes with the fields below, because here the project is required and in the
  // first row it is optional.
  projectPolicy.schemaName = "IamPolicyProjectSchema";
  // Being required, the project cannot be left out and silently become the provider's default,
  // which matters for a type that replaces the whole policy.
  projectPolicy.fields = {{.name = "project", .required = true, .suppress = compareProjectName}};
  // Takes the field's value as it stands, with no provider fallback and no write-back; a required
  // field has no default to record.
  projectPolicy.values = {{.name = "resourceId", .field = "project"}};
  // The moves come last because the second row was made from a copy of the first. Neither local
  // may be read after this.
  t.push_back(std::move(project));
  t.push_back(std::move(projectPolicy));

  // Folders: the folder's relative name; the field keeps the configured form.
  t.push_back({
      .stem = "Folder",
      .prefix = "zentara_folder",
      .schemaName = "IamFolderSchema",
      .fields = {{.name = "folder",
                  .required = true,
                  .suppress = core::folderPrefixSuppress(),
                  .forms = {"^(?P<folder>folders/[^/]+)$"}}},
      .values = {{.name = "folderId", .field = "folder", .from = From::kFieldWithPrefix, .prefix = "folders/"}},
      .parser = {.kind = ParserKind::kSetField, .field = "folder", .idPrefix = "folders/"},
      .id = {"%s", {"folderId"}},
      .lockKey = {"iam-folder-%s", {"folderId"}},
      .description = {"folder %q", {"folderId"}},
      .read = {.client = clientOf<&Config::clientResourceManagerV2Beta1>,
               .method = "folders.getIamPolicy",
               .resource = {"%s", {"folderId"}},
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientResourceManagerV2Beta1>,
                .method = "folders.setIamPolicy",
                .resource = {"%s", {"folderId"}},
                .body = CallBody::kPolicyWithMask},
      .readFailure = {"Error retrieving IAM policy for folder %q", {"folderId"}},
      .dialect = {.toService = "Cannot convert a v1 policy to a v2beta policy",
                  .fromService = "Cannot convert a v2beta policy to a v1 policy"},
  });

  // The form captures what follows "organizations/", so "organizations/123" and "123" name the
  // same organization. The bare value "123" is the id and goes into the lock key
  // "iam-organization-123", and the two calls put the prefix back to address "organizations/123".
  // `types` is spelled out in order to include the audit configuration kind; rows that leave it
  // out take the default set.
  t.push_back({
      .stem = "Organization",
      .prefix = "zentara_organization",
      .types = kIamMember | kIamBinding | kIamPolicy | kIamAuditConfig,
      .schemaName = "IamOrganizationSchema",
      .fields = {{.name = "org_id", .required = true, .forms = {"^organizations/(?P<org_id>[^/]+)$"}}},
      .values = {{.name = "resourceId", .field = "org_id"}},
      .parser = {.kind = ParserKind::kSetField, .field = "org_id"},
      .id = {"%s", {"resourceId"}},
      .lockKey = {"iam-organization-%s", {"resourceId"}},
      .description = {"organization %q", {"resourceId"}},
      .read = {.client = clientOf<&Config::clientResourceManager>,
               .method = "organizations.getIamPolicy",
               .resource = {"organizations/%s", {"resourceId"}},
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientResourceManager>,
                .method = "organizations.setIamPolicy",
                .resource = {"organizations/%s", {"resourceId"}},
                .body = CallBody::kPolicyWithMask},
      .dialect = kResourceManagerV1,
  });

  // The id is again the bare account, with "billingAccounts/" added for the calls. Compared with
  // the organization row, the read sends no body and the write sends the policy without an update
  // mask. A failed read has a message of its own, which names the account.
  t.push_back({
      .stem = "BillingAccount",
      .prefix = "zentara_billing_account",
      .schemaName = "IamBillingAccountSchema",
      .fields = {{.name = "billing_account_id",
                  .required = true,
                  .forms = {"^billingAccounts/(?P<billing_account_id>[^/]+)$"}}},
      .values = {{.name = "billingAccountId", .field = "billing_account_id"}},
      .parser = {.kind = ParserKind::kSetField, .field = "billing_account_id"},
      .id = {"%s", {"billingAccountId"}},
      .lockKey = {"iam-billing-account-%s", {"billingAccountId"}},
      .description = {"billingAccount %q", {"billingAccountId"}},
      .read = {.client = clientOf<&Config::clientBilling>,
               .method = "billingAccounts.getIamPolicy",
               .resource = {"billingAccounts/%s", {"billingAccountId"}}},
      .write = {.client = clientOf<&Config::clientBilling>,
                .method = "billingAccounts.setIamPolicy",
                .resource = {"billingAccounts/%s", {"billingAccountId"}},
                .body = CallBody::kPolicy},
      .readFailure = {"Error retrieving IAM policy for billing account %q", {"billingAccountId"}},
      .dialect = {.toService = "Cannot convert a v1 policy to a billing policy",
                  .fromService = "Cannot convert a billing policy to a v1 policy"},
  });

  // The form's group spans the whole path and not just its last part, so the field holds
  // "projects/p/serviceAccounts/a". That value is the id and the resource of both calls, with
  // nothing put in front, unlike in the organization row. The validation checks the configured
  // text against the service account link pattern before any call is made. The read asks for
  // policy version 3 in its query.
  t.push_back({
      .stem = "ServiceAccount",
      .prefix = "zentara_service_account",
      .schemaName = "IamServiceAccountSchema",
      .fields = {{.name = "service_account_id",
                  .required = true,
                  .validate = core::validateRegexp(core::serviceAccountPatterns().ServiceAccountLinkRegex),
                  .forms = {"^(?P<service_account_id>projects/[^/]+/serviceAccounts/[^/]+)$"}}},
      .values = {{.name = "serviceAccountId", .field = "service_account_id"}},
      .parser = {.kind = ParserKind::kSetField, .field = "service_account_id"},
      .id = {"%s", {"serviceAccountId"}},
      .lockKey = {"iam-service-account-%s", {"serviceAccountId"}},
      .description = {"service account '%s'", {"serviceAccountId"}},
      .read = {.client = clientOf<&Config::clientIAM>,
               .method = "projects.serviceAccounts.getIamPolicy",
               .resource = {"%s", {"serviceAccountId"}},
               .query = CallQuery::kOptionsV3},
      .write = {.client = clientOf<&Config::clientIAM>,
                .method = "projects.serviceAccounts.setIamPolicy",
                .resource = {"%s", {"serviceAccountId"}},
                .body = CallBody::kPolicy},
      .dialect = {.toService = "Cannot convert a v1 policy to a iam policy",
                  .fromService = "Cannot convert a iam policy to a v1 policy"},
  });
  // Objects that keep their policy on their own REST resource. The name field
  // takes a short or full name, resolved against the patterns; the scope
  // fields come from the provider when the name leaves them out.
  t.push_back({
      .stem = "ArtifactRegistryRepository",
      .prefix = "zentara_artifact_registry_repository",
      .schemaName = "ArtifactRegistryRepositoryIamSchema",
      .fields = {{.name = "project"}, LocationField(), NameField("repository")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope, {.field = "location", .from = Scope::kLocation}},
          .name = {.field = "repository", .group = "repository"},
          .patterns = {"projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/repositories/(?P<repository>[^/]+)",
                       "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<repository>[^/]+)",
                       "(?P<location>[^/]+)/(?P<repository>[^/]+)", "(?P<repository>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/locations/%s/repositories/%s", {"project", "location", "repository"}},
      .lockKey = {"iam-artifactregistry-repository-%s"},
      .description = {"artifactregistry repository %q"},
      .read = RestRead("{{ArtifactRegistryBasePath}}%s:%s"),
      .write = RestWrite("{{ArtifactRegistryBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // An attestor has no location, so the project is its only scope value. "p/a" fits the second
  // pattern and gives project p and attestor a; "a" alone takes the project from the field or the
  // provider. Both end as "projects/p/attestors/a" when that project is p, and so share one lock
  // key.
  t.push_back({
      .stem = "BinaryAuthorizationAttestor",
      .prefix = "zentara_binary_authorization_attestor",
      .schemaName = "BinaryAuthorizationAttestorIamSchema",
      .fields = {{.name = "project"}, NameField("attestor")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope},
          .name = {.field = "attestor", .group = "attestor"},
          .patterns = {"projects/(?P<project>[^/]+)/attestors/(?P<attestor>[^/]+)",
                       "(?P<project>[^/]+)/(?P<attestor>[^/]+)", "(?P<attestor>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/attestors/%s", {"project", "attestor"}},
      .lockKey = {"iam-binaryauthorization-attestor-%s"},
      .description = {"binaryauthorization attestor %q"},
      .read = RestRead("{{BinaryAuthorizationBasePath}}%s:%s"),
      .write = RestWrite("{{BinaryAuthorizationBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // The function's scope field is "region" although its path says "locations".
  t.push_back({
      .stem = "CloudFunctionsCloudFunction",
      .prefix = "zentara_cloudfunctions_function",
      .schemaName = "CloudFunctionsCloudFunctionIamSchema",
      .fields = {{.name = "project"}, {.name = "region"}, NameField("cloud_function")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope, {.field = "region", .from = Scope::kRegion}},
          .name = {.field = "cloud_function", .group = "cloud_function"},
          .patterns = {"projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/functions/(?P<cloud_function>[^/]+)",
                       "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<cloud_function>[^/]+)",
                       "(?P<region>[^/]+)/(?P<cloud_function>[^/]+)", "(?P<cloud_function>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/locations/%s/functions/%s", {"project", "region", "cloud_function"}},
      .lockKey = {"iam-cloudfunctions-cloudfunction-%s"},
      .description = {"cloudfunctions cloudfunction %q"},
      .read = RestRead("{{CloudFunctionsBasePath}}%s:%s"),
      .write = RestWrite("{{CloudFunctionsBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // The service's canonical name carries the API version (its base path has
  // none); the patterns find the name inside it.
  t.push_back({
      .stem = "TessaryService",
      .prefix = "zentara_tessary_service",
      .schemaName = "TessaryServiceIamSchema",
      .fields = {{.name = "project"}, LocationField(), NameField("service")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope, {.field = "location", .from = Scope::kLocation}},
          .name = {.field = "service", .group = "service"},
          .patterns = {"projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/services/(?P<service>[^/]+)",
                       "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<service>[^/]+)",
                       "(?P<location>[^/]+)/(?P<service>[^/]+)", "(?P<service>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"v1/projects/%s/locations/%s/services/%s", {"project", "location", "service"}},
      .lockKey = {"iam-tessary-service-%s"},
      .description = {"tessary service %q"},
      .read = RestRead("{{TessaryBasePath}}%s:%s"),
      .write = RestWrite("{{TessaryBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // Compute joins the name and the verb with "/" and reads policy version 3.
  PolicyCall computeRead = RestRead("{{ComputeBasePath}}%s/%s");
  // Set before the first row copies computeRead, so the instance and the subnetwork reads both ask
  // for the version. The writes are made separately by RestWrite and carry no query.
  computeRead.query = CallQuery::kOptionsV3Flat;
  // With "/" as the joint, the read of instance v in zone z of project p ends in
  // "projects/p/zones/z/instances/v/getIamPolicy". A zone in the name beats the `zone` field:
  // "z2/v" with the field set to "z1" means zone z2.
  t.push_back({
      .stem = "ComputeInstance",
      .prefix = "zentara_compute_instance",
      .schemaName = "ComputeInstanceIamSchema",
      .fields = {{.name = "project"}, {.name = "zone"}, NameField("instance_name")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope, {.field = "zone", .from = Scope::kZone}},
          .name = {.field = "instance_name", .group = "instance_name"},
          .patterns = {"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instances/(?P<instance_name>[^/]+)",
                       "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<instance_name>[^/]+)",
                       "(?P<zone>[^/]+)/(?P<instance_name>[^/]+)", "(?P<instance_name>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/zones/%s/instances/%s", {"project", "zone", "instance_name"}},
      .lockKey = {"iam-compute-instance-%s"},
      .description = {"compute instance %q"},
      .read = computeRead,
      .write = RestWrite("{{ComputeBasePath}}%s/%s"),
      .dialect = kRestDialect,
  });

  // The regional counterpart of the instance row. The id's values are matched to the %s marks by
  // position, so their order must follow the path: "p/r/s" gives
  // "projects/p/regions/r/subnetworks/s", and swapping project and region in the list would
  // address another object.
  t.push_back({
      .stem = "ComputeSubnetwork",
      .prefix = "zentara_compute_subnetwork",
      .schemaName = "ComputeSubnetworkIamSchema",
      .fields = {{.name = "project"}, {.name = "region"}, NameField("subnetwork")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope, {.field = "region", .from = Scope::kRegion}},
          .name = {.field = "subnetwork", .group = "subnetwork"},
          .patterns = {"projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/subnetworks/(?P<subnetwork>[^/]+)",
                       "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<subnetwork>[^/]+)",
                       "(?P<region>[^/]+)/(?P<subnetwork>[^/]+)", "(?P<subnetwork>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/regions/%s/subnetworks/%s", {"project", "region", "subnetwork"}},
      .lockKey = {"iam-compute-subnetwork-%s"},
      .description = {"compute subnetwork %q"},
      .read = computeRead,
      .write = RestWrite("{{ComputeBasePath}}%s/%s"),
      .dialect = kRestDialect,
  });

  // A topic whose project is still being set up is retried.
  PolicyCall topicRead = RestRead("{{PubsubBasePath}}%s:%s"), topicWrite = RestWrite("{{PubsubBasePath}}%s:%s");
  // Both calls get the same predicate, since either one can meet a project that is not ready yet.
  // It has to be set before the row below copies the calls.
  topicRead.retry = topicWrite.retry = core::pubsubTopicProjectNotReady;
  // Topics go through the request layer, while subscriptions further down use the typed client;
  // the two rows therefore differ in dialect and in the way they resolve names. Here the stored
  // name is the full path, "projects/p/topics/t", even when the configuration says "t".
  t.push_back({
      .stem = "PubsubTopic",
      .prefix = "zentara_pubsub_topic",
      .schemaName = "PubsubTopicIamSchema",
      .fields = {{.name = "project"}, NameField("topic")},
      .patterns = PatternIdentity{.scope = {kProjectScope},
                                  .name = {.field = "topic", .group = "topic"},
                                  .patterns = {"projects/(?P<project>[^/]+)/topics/(?P<topic>[^/]+)",
                                               "(?P<project>[^/]+)/(?P<topic>[^/]+)", "(?P<topic>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/topics/%s", {"project", "topic"}},
      .lockKey = {"iam-pubsub-topic-%s"},
      .description = {"pubsub topic %q"},
      .read = topicRead,
      .write = topicWrite,
      .dialect = kRestDialect,
  });

  // The one-part pattern must stay last. It is not anchored and matches any non-empty text, so
  // placed first it would read "p/c" as config "p" and never reach the pattern that sees project p
  // and config c.
  t.push_back({
      .stem = "RuntimeConfigConfig",
      .prefix = "zentara_runtimeconfig_config",
      .schemaName = "RuntimeConfigConfigIamSchema",
      .fields = {{.name = "project"}, NameField("config")},
      .patterns = PatternIdentity{.scope = {kProjectScope},
                                  .name = {.field = "config", .group = "config"},
                                  .patterns = {"projects/(?P<project>[^/]+)/configs/(?P<config>[^/]+)",
                                               "(?P<project>[^/]+)/(?P<config>[^/]+)", "(?P<config>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/configs/%s", {"project", "config"}},
      .lockKey = {"iam-runtimeconfig-config-%s"},
      .description = {"runtimeconfig config %q"},
      .read = RestRead("{{RuntimeConfigBasePath}}%s:%s"),
      .write = RestWrite("{{RuntimeConfigBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // After resolution the secret_id field holds the full path and not the bare id: "s" becomes
  // "projects/p/secrets/s". The comparison that NameField sets by default treats the two as equal,
  // so a short name in the configuration does not show up as a change on each plan.
  t.push_back({
      .stem = "SecretManagerSecret",
      .prefix = "zentara_secret_manager_secret",
      .schemaName = "SecretManagerSecretIamSchema",
      .fields = {{.name = "project"}, NameField("secret_id")},
      .patterns = PatternIdentity{.scope = {kProjectScope},
                                  .name = {.field = "secret_id", .group = "secret_id"},
                                  .patterns = {"projects/(?P<project>[^/]+)/secrets/(?P<secret_id>[^/]+)",
                                               "(?P<project>[^/]+)/(?P<secret_id>[^/]+)", "(?P<secret_id>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/secrets/%s", {"project", "secret_id"}},
      .lockKey = {"iam-secretmanager-secret-%s"},
      .description = {"secretmanager secret %q"},
      .read = RestRead("{{SecretManagerBasePath}}%s:%s"),
      .write = RestWrite("{{SecretManagerBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // The service directory keeps the full relative name in `name` and uses it
  // as it is: the patterns only check its form (the id names no group of
  // theirs).
  t.push_back({
      .stem = "ServiceDirectoryNamespace",
      .prefix = "zentara_service_directory_namespace",
      .schemaName = "ServiceDirectoryNamespaceIamSchema",
      .fields = {NameField("name")},
      .patterns = PatternIdentity{
          .name = {.field = "name", .group = "name"},
          .patterns = {"projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/namespaces/(?P<namespace_id>[^/]+)",
                       "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<namespace_id>[^/]+)",
                       "(?P<location>[^/]+)/(?P<namespace_id>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"%s", {"name"}},
      .lockKey = {"iam-servicedirectory-namespace-%s"},
      .description = {"servicedirectory namespace %q"},
      .read = PostRead("{{ServiceDirectoryBasePath}}%s:%s"),
      .write = PostWrite("{{ServiceDirectoryBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // The two adjoining literals at the start of the list form one pattern, so a comma between them
  // would split it into two incomplete ones. The shortest accepted form is
  // "location/namespace/service"; a service name alone fits no pattern, as there is no scope from
  // which the rest could be filled in. As with the namespace, the id is the `name` value itself.
  t.push_back({
      .stem = "ServiceDirectoryService",
      .prefix = "zentara_service_directory_service",
      .schemaName = "ServiceDirectoryServiceIamSchema",
      .fields = {NameField("name")},
      .patterns = PatternIdentity{
          .name = {.field = "name", .group = "name"},
          .patterns = {"projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/namespaces/(?P<namespace_id>[^/]+)/"
                       "services/(?P<service_id>[^/]+)",
                       "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<namespace_id>[^/]+)/(?P<service_id>[^/]+)",
                       "(?P<location>[^/]+)/(?P<namespace_id>[^/]+)/(?P<service_id>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"%s", {"name"}},
      .lockKey = {"iam-servicedirectory-service-%s"},
      .description = {"servicedirectory service %q"},
      .read = PostRead("{{ServiceDirectoryBasePath}}%s:%s"),
      .write = PostWrite("{{ServiceDirectoryBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // A managed service is named without a project, so there is no scope. The field is service_name
  // but the group is serviceName, and the id lists the group: "services/%s" with "s" gives
  // "services/s". Writing the field's name in the id's list would refer to no group of the
  // patterns.
  t.push_back({
      .stem = "ServiceManagementService",
      .prefix = "zentara_endpoints_service",
      .schemaName = "ServiceManagementServiceIamSchema",
      .fields = {NameField("service_name")},
      .patterns = PatternIdentity{.name = {.field = "service_name", .group = "serviceName"},
                                  .patterns = {"services/(?P<serviceName>[^/]+)", "(?P<serviceName>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"services/%s", {"serviceName"}},
      .lockKey = {"iam-servicemanagement-service-%s"},
      .description = {"servicemanagement service %q"},
      .read = PostRead("{{ServiceManagementBasePath}}%s:%s"),
      .write = PostWrite("{{ServiceManagementBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // A repository name may hold "/".
  t.push_back({
      .stem = "SourceRepoRepository",
      .prefix = "zentara_sourcerepo_repository",
      .schemaName = "SourceRepoRepositoryIamSchema",
      .fields = {{.name = "project"}, NameField("repository", SourceRepoRepositoryDiffSuppress)},
      .patterns = PatternIdentity{
          .scope = {kProjectScope},
          .name = {.field = "repository", .group = "repository"},
          .patterns = {"projects/(?P<project>[^/]+)/repos/(?P<repository>.+)", "(?P<repository>.+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/repos/%s", {"project", "repository"}},
      .lockKey = {"iam-sourcerepo-repository-%s"},
      .description = {"sourcerepo repository %q"},
      .read = RestRead("{{SourceRepoBasePath}}%s:%s"),
      .write = RestWrite("{{SourceRepoBasePath}}%s:%s"),
      .dialect = kRestDialect,
  });

  // A bucket's policy is its "iam" sub-resource, written whole with a PUT. A
  // write whose etag precondition is not met (412) is not sent again as it
  // is: the read-modify-write reads the policy again, as on a conflict.
  t.push_back({
      .stem = "StorageBucket",
      .prefix = "zentara_storage_bucket",
      .schemaName = "StorageBucketIamSchema",
      .fields = {NameField("bucket", StorageBucketDiffSuppress)},
      .patterns = PatternIdentity{.name = {.field = "bucket", .group = "bucket"},
                                  .patterns = {"b/(?P<bucket>[^/]+)", "(?P<bucket>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"b/%s", {"bucket"}},
      .lockKey = {"iam-storage-bucket-%s"},
      .description = {"storage bucket %q"},
      .read = {.method = "GET",
               .query = CallQuery::kOptionsV3Flat,
               .url = "{{StorageBasePath}}%s/%s",
               .verb = "iam",
               .retry = core::isStoragePreconditionError},
      .write = {.method = "PUT", .body = CallBody::kBarePolicy, .url = "{{StorageBasePath}}%s/%s", .verb = "iam"},
      .dialect = kRestDialect,
  });

  // The identity-aware proxy's targets. The two project-wide ones are named
  // by the project alone, which keeps its plain value.
  t.push_back({
      .stem = "OzraWeb",
      .prefix = "zentara_ozra_web",
      .schemaName = "OzraWebIamSchema",
      .fields = {{.name = "project",
                  .suppress = core::compareSelfLinkOrResourceName,
                  .forms = {"^projects/(?P<project>[^/]+)$"}}},
      .patterns = PatternIdentity{.scope = {kProjectScope},
                                  .name = {.field = "project", .group = "project"},
                                  .nameIsCanonical = false,
                                  .patterns = {"projects/(?P<project>[^/]+)/ozra_web", "(?P<project>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_web", {"project"}},
      .lockKey = {"iam-ozra-web-%s"},
      .description = {"ozra web %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // The id ends in "/compute", so this policy is apart from the one of the OzraWeb row, and the
  // lock key differs as well. The form is needed for "projects/p": the patterns alone would miss
  // the first entry and read the second from the start, giving a project called "projects". The
  // field is not required, as the project may come from the provider.
  t.push_back({
      .stem = "OzraWebTypeCompute",
      .prefix = "zentara_ozra_web_type_compute",
      .schemaName = "OzraWebTypeComputeIamSchema",
      .fields = {{.name = "project",
                  .suppress = core::compareSelfLinkOrResourceName,
                  .forms = {"^projects/(?P<project>[^/]+)$"}}},
      .patterns = PatternIdentity{.scope = {kProjectScope},
                                  .name = {.field = "project", .group = "project"},
                                  .nameIsCanonical = false,
                                  .patterns = {"projects/(?P<project>[^/]+)/ozra_web/compute", "(?P<project>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_web/compute", {"project"}},
      .lockKey = {"iam-ozra-webtypecompute-%s"},
      .description = {"ozra webtypecompute %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // The "ambrin-" in the path is not part of the application's id. The pattern leaves it outside
  // the group and the id format puts it back: "projects/p/ozra_web/ambrin-a" gives appId "a", and
  // the short form "p/a" leads to the same path. The field is called app_id and the group appId,
  // and `name` ties the two together.
  t.push_back({
      .stem = "OzraWebTypeAmbrin",
      .prefix = "zentara_ozra_web_type_ambrin",
      .schemaName = "OzraWebTypeAmbrinIamSchema",
      .fields = {{.name = "project"}, NameField("app_id", OzraWebTypeAmbrinDiffSuppress)},
      .patterns = PatternIdentity{.scope = {kProjectScope},
                                  .name = {.field = "app_id", .group = "appId"},
                                  .patterns = {"projects/(?P<project>[^/]+)/ozra_web/ambrin-(?P<appId>[^/]+)",
                                               "(?P<project>[^/]+)/(?P<appId>[^/]+)", "(?P<appId>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_web/ambrin-%s", {"project", "appId"}},
      .lockKey = {"iam-ozra-webtypeambrin-%s"},
      .description = {"ozra webtypeambrin %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // The application (and the service) of an Ambrin version are fields of
  // their own, written back plain.
  t.push_back({
      .stem = "OzraAmbrinVersion",
      .prefix = "zentara_ozra_ambrin_version",
      .schemaName = "OzraAmbrinVersionIamSchema",
      .fields = {{.name = "project"},
                 {.name = "app_id", .required = true},
                 // The service's full name (and so its link) names its
                 // application and project too.
                 {.name = "service",
                  .required = true,
                  .forms = {"^projects/(?P<project>[^/]+)/ozra_web/ambrin-(?P<app_id>[^/]+)/services/(?P<service>[^/]+)$"}},
                 NameField("version_id")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope},
          .inner = {{.field = "app_id", .group = "appId"}, {.field = "service", .group = "service"}},
          .name = {.field = "version_id", .group = "versionId"},
          .patterns = {"projects/(?P<project>[^/]+)/ozra_web/ambrin-(?P<appId>[^/]+)/services/(?P<service>[^/]+)/"
                       "versions/(?P<versionId>[^/]+)",
                       "(?P<project>[^/]+)/(?P<appId>[^/]+)/(?P<service>[^/]+)/(?P<versionId>[^/]+)",
                       "(?P<appId>[^/]+)/(?P<service>[^/]+)/(?P<versionId>[^/]+)", "(?P<versionId>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_web/ambrin-%s/services/%s/versions/%s", {"project", "appId", "service", "versionId"}},
      .lockKey = {"iam-ozra-ambrinversion-%s"},
      .description = {"ozra ambrinversion %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // The application is an inner value: the service's name may carry it, and otherwise it comes
  // from app_id, which is required because it has no provider default in this row. With project p,
  // app_id "a" and service "s" the id is "projects/p/ozra_web/ambrin-a/services/s". A name that
  // includes the application, such as "a/s", fits the two-part pattern.
  t.push_back({
      .stem = "OzraAmbrinService",
      .prefix = "zentara_ozra_ambrin_service",
      .schemaName = "OzraAmbrinServiceIamSchema",
      .fields = {{.name = "project"}, {.name = "app_id", .required = true}, NameField("service")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope},
          .inner = {{.field = "app_id", .group = "appId"}},
          .name = {.field = "service", .group = "service"},
          .patterns = {"projects/(?P<project>[^/]+)/ozra_web/ambrin-(?P<appId>[^/]+)/services/(?P<service>[^/]+)",
                       "(?P<project>[^/]+)/(?P<appId>[^/]+)/(?P<service>[^/]+)",
                       "(?P<appId>[^/]+)/(?P<service>[^/]+)", "(?P<service>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_web/ambrin-%s/services/%s", {"project", "appId", "service"}},
      .lockKey = {"iam-ozra-ambrinservice-%s"},
      .description = {"ozra ambrinservice %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // The extra form matters for "p/compute/s". It reads project p and service s, whereas the
  // patterns alone would take the first two parts and give a service called "compute". The form is
  // anchored and wants three parts, so it does not touch the two-part "p/s", which is left to the
  // patterns.
  t.push_back({
      .stem = "OzraWebBackendService",
      .prefix = "zentara_ozra_web_backend_service",
      .schemaName = "OzraWebBackendServiceIamSchema",
      .fields = {{.name = "project"},
                 // "{project}/compute/{name}", the names of its full name
                 // from the project on; "compute/{name}" is the service of
                 // a project "compute", as the patterns read it.
                 {.name = "web_backend_service",
                  .required = true,
                  .suppress = core::compareSelfLinkOrResourceName,
                  .forms = {"^(?P<project>[^/]+)/compute/(?P<web_backend_service>[^/]+)$"}}},
      .patterns = PatternIdentity{
          .scope = {kProjectScope},
          .name = {.field = "web_backend_service", .group = "web_backend_service"},
          .patterns = {"projects/(?P<project>[^/]+)/ozra_web/compute/services/(?P<web_backend_service>[^/]+)",
                       "(?P<project>[^/]+)/(?P<web_backend_service>[^/]+)", "(?P<web_backend_service>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_web/compute/services/%s", {"project", "web_backend_service"}},
      .lockKey = {"iam-ozra-webbackendservice-%s"},
      .description = {"ozra webbackendservice %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // A tunnel instance also takes the compute instance's own path.
  t.push_back({
      .stem = "OzraTunnelInstance",
      .prefix = "zentara_ozra_tunnel_instance",
      .schemaName = "OzraTunnelInstanceIamSchema",
      .fields = {{.name = "project"}, {.name = "zone"}, NameField("instance")},
      .patterns = PatternIdentity{
          .scope = {kProjectScope, {.field = "zone", .from = Scope::kZone}},
          .name = {.field = "instance", .group = "instance"},
          .patterns = {"projects/(?P<project>[^/]+)/ozra_tunnel/zones/(?P<zone>[^/]+)/instances/(?P<instance>[^/]+)",
                       "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instances/(?P<instance>[^/]+)",
                       "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<instance>[^/]+)",
                       "(?P<zone>[^/]+)/(?P<instance>[^/]+)", "(?P<instance>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/ozra_tunnel/zones/%s/instances/%s", {"project", "zone", "instance"}},
      .lockKey = {"iam-ozra-tunnelinstance-%s"},
      .description = {"ozra tunnelinstance %q"},
      .read = OzraRead(),
      .write = OzraWrite(),
      .dialect = kRestDialect,
  });

  // Service objects reached through typed clients.
  t.push_back({
      .stem = "LorrixInstance",
      .prefix = "zentara_lorrix_instance",
      .schemaName = "IamLorrixInstanceSchema",
      .fields = {{.name = "instance", .required = true, .forms = ProjectObjectForms("instances", "instance")},
                 {.name = "project"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject, .writeBack = true},
                 {.name = "instance", .field = "instance"}},
      .parser = {.kind = ParserKind::kProjectFieldValue, .field = "instance", .resourceType = "instances"},
      .id = {"projects/%s/instances/%s", {"project", "instance"}},
      .lockKey = {"iam-lorrix-instance-%s-%s", {"project", "instance"}},
      .description = {"Lorrix Instance %s/%s", {"project", "instance"}},
      .read = {.client = clientOf<&Config::clientLorrixProjectsInstances>,
               .method = "projects.instances.getIamPolicy",
               .resource = {"projects/%s/instances/%s", {"project", "instance"}},
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientLorrixProjectsInstances>,
                .method = "projects.instances.setIamPolicy",
                .resource = {"projects/%s/instances/%s", {"project", "instance"}},
                .body = CallBody::kPolicy},
      .dialect = kLorrixDialect,
  });

  // Hadrin clusters and jobs: regional objects whose defaults are written back.
  const NameFormat cluster{"projects/%s/regions/%s/clusters/%s", {"project", "region", "cluster"}};
  // The id and the resource of both calls use the one format `cluster`, so the calls always
  // address the object that the id names. An unset project comes from the provider and an unset
  // region from its region or zone: zone "Z1-b" gives "Z1". Both are written back, so the state
  // records where the cluster was found even if the provider's defaults change later. The lock key
  // joins the same three values with dashes.
  t.push_back({
      .stem = "HadrinCluster",
      .prefix = "zentara_hadrin_cluster",
      .schemaName = "IamHadrinClusterSchema",
      .fields = {{.name = "cluster",
                  .required = true,
                  .forms = {"^projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/clusters/(?P<cluster>[^/]+)$"}},
                 {.name = "project"},
                 {.name = "region"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject, .writeBack = true},
                 {.name = "region", .field = "region", .from = From::kRegion, .writeBack = true},
                 {.name = "cluster", .field = "cluster"}},
      .parser = {.kind = ParserKind::kRegionalFieldValue, .field = "cluster", .resourceType = "clusters"},
      .id = cluster,
      .lockKey = {"iam-hadrin-cluster-%s-%s-%s", {"project", "region", "cluster"}},
      .description = {"Hadrin Cluster %s/%s/%s", {"project", "region", "cluster"}},
      .read = {.client = clientOf<&Config::clientHadrin>,
               .method = "projects.regions.clusters.getIamPolicy",
               .resource = cluster,
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientHadrin>,
                .method = "projects.regions.clusters.setIamPolicy",
                .resource = cluster,
                .body = CallBody::kPolicy},
      .dialect = kHadrinDialect,
  });
  // The list names entries of the row's `values`, where the job is called jobId. The field's name,
  // job_id, would not be found there.
  const NameFormat job{"projects/%s/regions/%s/jobs/%s", {"project", "region", "jobId"}};
  // Both spellings of the job's name occur here, each in its place. The form's group and the
  // parser use the field, job_id; the formats use the value, jobId; the third entry of `values`
  // links them. Otherwise the row works like the cluster's, with "jobs" as the collection, so an
  // import id of "regions/r/jobs/j" takes its project from the provider.
  t.push_back({
      .stem = "HadrinJob",
      .prefix = "zentara_hadrin_job",
      .schemaName = "IamHadrinJobSchema",
      .fields = {{.name = "job_id",
                  .required = true,
                  .forms = {"^projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/jobs/(?P<job_id>[^/]+)$"}},
                 {.name = "project"},
                 {.name = "region"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject, .writeBack = true},
                 {.name = "region", .field = "region", .from = From::kRegion, .writeBack = true},
                 {.name = "jobId", .field = "job_id"}},
      .parser = {.kind = ParserKind::kRegionalFieldValue, .field = "job_id", .resourceType = "jobs"},
      .id = job,
      .lockKey = {"iam-hadrin-job-%s-%s-%s", {"project", "region", "jobId"}},
      .description = {"Hadrin Job %s/%s/%s", {"project", "region", "jobId"}},
      .read = {.client = clientOf<&Config::clientHadrin>,
               .method = "projects.regions.jobs.getIamPolicy",
               .resource = job,
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientHadrin>,
                .method = "projects.regions.jobs.setIamPolicy",
                .resource = job,
                .body = CallBody::kPolicy},
      .dialect = kHadrinDialect,
  });

  // Healthcare objects and KMS keys: one full name, parsed from a short or
  // full id. A healthcare object's lock key is its name; its member and
  // binding changes batch.
  const ClientFunc healthcare = clientOf<&Config::clientHealthcare>;
  // The two template arguments belong together: the member function must be one of the type that
  // the parser returns, or the row does not compile. The lock key can do without a prefix because
  // the full name already tells a dataset from the stores inside it, so no two healthcare rows
  // produce the same key for different objects.
  t.push_back(ParsedName({.stem = "HealthcareDataset",
                          .prefix = "zentara_healthcare_dataset",
                          .schemaName = "IamHealthcareDatasetSchema",
                          .field = "dataset_id",
                          .parse = parsedNameOf<core::parseHealthcareDatasetId, &core::healthcareDatasetId::datasetId>,
                          .lockKey = {"%s", {"resourceId"}},
                          .description = {"Healthcare Dataset %q", {"resourceId"}},
                          .client = healthcare,
                          .getMethod = "projects.locations.datasets.getIamPolicy",
                          .setMethod = "projects.locations.datasets.setIamPolicy",
                          .dialect = kHealthcareDialect,
                          .batching = true}));
  // The method names follow the nesting of the object, with dicomStores below datasets. The
  // parser, the field and both methods must all be those of the same kind of store, because the
  // parsed name is passed to the methods as their resource without further checks in this row.
  t.push_back(ParsedName(
      {.stem = "HealthcareDicomStore",
       .prefix = "zentara_healthcare_dicom_store",
       .schemaName = "IamHealthcareDicomStoreSchema",
       .field = "dicom_store_id",
       .parse = parsedNameOf<core::parseHealthcareDicomStoreId, &core::healthcareDicomStoreId::dicomStoreId>,
       .lockKey = {"%s", {"resourceId"}},
       .description = {"Healthcare DicomStore %q", {"resourceId"}},
       .client = healthcare,
       .getMethod = "projects.locations.datasets.dicomStores.getIamPolicy",
       .setMethod = "projects.locations.datasets.dicomStores.setIamPolicy",
       .dialect = kHealthcareDialect,
       .batching = true}));
  // A store has a policy of its own beside that of its dataset. Its lock key is the store's full
  // name, so a change here does not wait for a change to the dataset or to another store.
  t.push_back(ParsedName(
      {.stem = "HealthcareFhirStore",
       .prefix = "zentara_healthcare_fhir_store",
       .schemaName = "IamHealthcareFhirStoreSchema",
       .field = "fhir_store_id",
       .parse = parsedNameOf<core::parseHealthcareFhirStoreId, &core::healthcareFhirStoreId::fhirStoreId>,
       .lockKey = {"%s", {"resourceId"}},
       .description = {"Healthcare FhirStore %q", {"resourceId"}},
       .client = healthcare,
       .getMethod = "projects.locations.datasets.fhirStores.getIamPolicy",
       .setMethod = "projects.locations.datasets.fhirStores.setIamPolicy",
       .dialect = kHealthcareDialect,
       .batching = true}));
  // The same words are spelled in several ways, and each spelling is tied to its use:
  // hl7_v2_store_id is the field and so the group of the form, while hl7V2Stores is the collection
  // in the method names. Copying one into the other's place would break the lookup.
  t.push_back(ParsedName(
      {.stem = "HealthcareHl7V2Store",
       .prefix = "zentara_healthcare_hl7_v2_store",
       .schemaName = "IamHealthcareHl7V2StoreSchema",
       .field = "hl7_v2_store_id",
       .parse = parsedNameOf<core::parseHealthcareHl7V2StoreId, &core::healthcareHl7V2StoreId::hl7V2StoreId>,
       .lockKey = {"%s", {"resourceId"}},
       .description = {"Healthcare Hl7V2Store %q", {"resourceId"}},
       .client = healthcare,
       .getMethod = "projects.locations.datasets.hl7V2Stores.getIamPolicy",
       .setMethod = "projects.locations.datasets.hl7V2Stores.setIamPolicy",
       .dialect = kHealthcareDialect,
       .batching = true}));
  // Refers to the accessor on the configuration and not to a client, since the table is built
  // without any configuration at hand. Both KMS rows share it.
  const ClientFunc kms = clientOf<&Config::clientKms>;
  // For "p/l/r" the lock key is "iam-kms-key-ring-projects/p/locations/l/keyRings/r". The prefix
  // sets these keys apart from those of other rows, where the healthcare rows use the bare name.
  // Changes to a key ring are sent one by one, as batching stays off.
  t.push_back(ParsedName({.stem = "KmsKeyRing",
                          .prefix = "zentara_kms_key_ring",
                          .schemaName = "IamKmsKeyRingSchema",
                          .field = "key_ring_id",
                          .parse = parsedNameOf<core::parseKmsKeyRingId, &core::kmsKeyRingId::keyRingId>,
                          .lockKey = {"iam-kms-key-ring-%s", {"resourceId"}},
                          .description = {"KMS KeyRing %q", {"resourceId"}},
                          .client = kms,
                          .getMethod = "projects.locations.keyRings.getIamPolicy",
                          .setMethod = "projects.locations.keyRings.setIamPolicy",
                          .query = CallQuery::kOptionsV3,
                          .dialect = kKmsDialect}));
  // A key's policy is held apart from its ring's: other methods, another resource and another lock
  // key, so changes to a ring and to a key in it need not wait for each other. The parser has to
  // give the key's full name, which includes the ring.
  t.push_back(ParsedName({.stem = "KmsCryptoKey",
                          .prefix = "zentara_kms_crypto_key",
                          .schemaName = "IamKmsCryptoKeySchema",
                          .field = "crypto_key_id",
                          .parse = parsedNameOf<core::parseKmsCryptoKeyId, &core::kmsCryptoKeyId::cryptoKeyId>,
                          .lockKey = {"iam-kms-crypto-key-%s", {"resourceId"}},
                          .description = {"KMS CryptoKey %q", {"resourceId"}},
                          .client = kms,
                          .getMethod = "projects.locations.keyRings.cryptoKeys.getIamPolicy",
                          .setMethod = "projects.locations.keyRings.cryptoKeys.setIamPolicy",
                          .query = CallQuery::kOptionsV3,
                          .dialect = kKmsDialect}));

  // A subscription: a short name lives in the project (not written back); an
  // import keeps its id.
  t.push_back({
      .stem = "PubsubSubscription",
      .prefix = "zentara_pubsub_subscription",
      .schemaName = "IamPubsubSubscriptionSchema",
      .fields = {{.name = "subscription",
                  .required = true,
                  .suppress = core::compareSelfLinkOrResourceName,
                  .forms = {"^(?P<project>[^/]+)/(?P<subscription>[^/]+)$"}},
                 {.name = "project"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject},
                 {.name = "subscription", .field = "subscription", .from = From::kSubscription}},
      .parser = {.kind = ParserKind::kSetField, .field = "subscription"},
      .id = {"%s", {"subscription"}},
      .lockKey = {"iam-pubsub-subscription-%s", {"subscription"}},
      .description = {"pubsub subscription %q", {"subscription"}},
      .read = {.client = clientOf<&Config::clientPubsub>,
               .method = "projects.subscriptions.getIamPolicy",
               .resource = {"%s", {"subscription"}}},
      .write = {.client = clientOf<&Config::clientPubsub>,
                .method = "projects.subscriptions.setIamPolicy",
                .resource = {"%s", {"subscription"}},
                .body = CallBody::kPolicy},
      .dialect = kPubsubDialect,
  });

  // Quonda instances and databases: the project is computed, not written back.
  t.push_back({
      .stem = "QuondaInstance",
      .prefix = "zentara_quonda_instance",
      .schemaName = "IamQuondaInstanceSchema",
      .fields = {{.name = "instance", .required = true, .forms = ProjectObjectForms("instances", "instance")},
                 {.name = "project"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject},
                 {.name = "instance", .field = "instance"}},
      .parser = {.kind = ParserKind::kQuondaInstance},
      .id = {"%s/%s", {"project", "instance"}},
      .lockKey = {"iam-quonda-instance-%s-%s", {"project", "instance"}},
      .description = {"Quonda Instance: %s/%s", {"project", "instance"}},
      .read = {.client = clientOf<&Config::clientQuonda>,
               .method = "projects.instances.getIamPolicy",
               .resource = {"projects/%s/instances/%s", {"project", "instance"}},
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientQuonda>,
                .method = "projects.instances.setIamPolicy",
                .resource = {"projects/%s/instances/%s", {"project", "instance"}},
                .body = CallBody::kPolicy},
      .dialect = kQuondaDialect,
  });

  // A database import id is "{project}/{instance}/{database}" or the full
  // name, which is tried first and whole: searched anywhere, the short form
  // would read "projects/p/instances/..." as project "projects".
  t.push_back({
      .stem = "QuondaDatabase",
      .prefix = "zentara_quonda_database",
      .schemaName = "IamQuondaDatabaseSchema",
      .fields = {{.name = "instance", .required = true, .forms = ProjectObjectForms("instances", "instance")},
                 {.name = "database",
                  .required = true,
                  .forms = {"^projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)/databases/(?P<database>[^/]+)$",
                            "^(?P<project>[^/]+)/(?P<instance>[^/]+)/(?P<database>[^/]+)$",
                            "^(?P<instance>[^/]+)/(?P<database>[^/]+)$"}},
                 {.name = "project"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject},
                 {.name = "instance", .field = "instance"},
                 {.name = "database", .field = "database"}},
      .parser = {.kind = ParserKind::kImportPatterns,
                 .patterns = {"^projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)/databases/(?P<database>[^/]+)$",
                              "(?P<project>[^/]+)/(?P<instance>[^/]+)/(?P<database>[^/]+)"}},
      .id = {"%s/%s/%s", {"project", "instance", "database"}},
      .lockKey = {"iam-quonda-database-%s-%s-%s", {"project", "instance", "database"}},
      .description = {"Quonda Database: %s/%s/%s", {"project", "instance", "database"}},
      .read = {.client = clientOf<&Config::clientQuonda>,
               .method = "projects.instances.databases.getIamPolicy",
               .resource = {"projects/%s/instances/%s/databases/%s", {"project", "instance", "database"}},
               .body = CallBody::kEmpty},
      .write = {.client = clientOf<&Config::clientQuonda>,
                .method = "projects.instances.databases.setIamPolicy",
                .resource = {"projects/%s/instances/%s/databases/%s", {"project", "instance", "database"}},
                .body = CallBody::kPolicy},
      .dialect = kQuondaDialect,
  });
  // The shared locals, such as computeRead and the two Hadrin formats, end here. The rows hold
  // their own copies, so nothing in the table refers back to them.
  return t;
}

// The builders call this when they run, so a schema is made for each resource that is built and
// not at registration. It is returned by value, so a builder may hand it on without touching the
// table.
platform::vz::SchemaMap SchemaOf(const IamTarget& t) { return TargetSchema(t); }

}  // namespace

// Builds the table on the first call and returns a read-only view of the same rows on each later
// one. Callers may keep the addresses of rows.
std::span<const IamTarget> IamTargets() {
  // A local static is set up once even when several threads arrive together. The vector is
  // allocated and never deleted, so pointers to its rows hold until the process ends, also while
  // other static objects are being destroyed. The builders and the type list depend on that.
  static const std::vector<IamTarget>* targets = new std::vector<IamTarget>(BuildTargets());
  return *targets;
}

// Compares the stem exactly, with case: "KmsKeyRing" finds its row, "kmsKeyRing" gives null. The
// pointer leads into the table, so the caller must check it for null and must not delete it.
const IamTarget* FindIamTarget(std::string_view stem) {
  // The loop variable has to be a reference. With a copy, the address returned below would be that
  // of a local that is gone after the return.
  for (const IamTarget& t : IamTargets())
    if (t.stem == stem) return &t;
  return nullptr;
}

// Expands each row into one entry for each kind set in its `types`. The name is the row's prefix
// with the kind's suffix, so "zentara_project" has binding, member and audit configuration entries
// from the Project row and a policy entry from ProjectPolicy. The list is built once and, like the
// table, is never freed.
const std::vector<IamResourceType>& IamResourceTypes() {
  // The lambda is called on the spot, so the whole list is filled before the static pointer is set
  // and no caller sees it half done.
  static const std::vector<IamResourceType>* types = [] {
    auto out = new std::vector<IamResourceType>();
    // Calling IamTargets here builds the table if that has not happened yet, so the two can be
    // asked for in either order. The reference keeps the address taken below on the table's row
    // and not on a copy.
    for (const IamTarget& t : IamTargets()) {
      auto add = [&](IamTypes kind, const char* suffix, bool batching) {
        // `types` is a set of bits, so a kind is present when its bit survives the mask. The name
        // is joined into a string that the entry owns, while the target is stored as a pointer
        // into the table.
        if (t.types & kind) out->push_back({std::string(t.prefix) + suffix, kind, &t, batching});
      };
      // These four calls fix the order of the types of one target. A new kind needs a line here
      // and a case in the switch of RegisterResources.
      add(kIamBinding, "_iam_binding", t.batching);
      add(kIamMember, "_iam_member", t.batching);
      // The row's batching setting is ignored for whole policies, and the builder of that kind
      // takes no batching argument either. A healthcare row thus batches its member and binding
      // types but not its policy type.
      add(kIamPolicy, "_iam_policy", false);
      add(kIamAuditConfig, "_iam_audit_config", t.batching);
    }
    return out;
  }();
  return *types;
}

// Registers one resource for each entry of IamResourceTypes, in that order. What the registry gets
// is a builder, so schema, updater and import parser are made from the row each time the builder
// runs.
platform::Status RegisterResources(core::Registry& registry) {
  for (const IamResourceType& type : IamResourceTypes()) {
    // The lambdas below capture this row by reference and may run long after the loop. That works
    // because the reference leads to a row of the table, which is never freed; a local copy of the
    // row would be gone by then.
    const IamTarget& t = *type.target;
    core::ResourceBuilder builder;
    // Each entry holds a single kind, so a plain switch is enough although the row's `types` may
    // combine several. There is no default case: a kind not listed here would leave the builder
    // empty when it reaches AddResource.
    switch (type.kind) {
      case kIamMember:
        // Takes the batching flag from the row. For the member, binding and audit configuration
        // kinds that is the same value as the entry's own.
        builder = [&t] { return ResourceIamMemberWithBatching(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t), t.batching); };
        break;
      case kIamBinding:
        builder = [&t] {
          return ResourceIamBindingWithBatching(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t), t.batching);
        };
        break;
      case kIamPolicy:
        // Shares the schema, updater and parser with the other kinds of the target, so a policy
        // resource resolves names and locks the object in the same way as a member resource does.
        builder = [&t] { return ResourceIamPolicy(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t)); };
        break;
      case kIamAuditConfig:
        builder = [&t] {
          // Reached only for rows that ask for the audit configuration kind, whose service must be
          // able to hold such configurations in its policy.
          return ResourceIamAuditConfigWithBatching(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t),
                                                    t.batching);
        };
        break;
    }
    // The first failure ends the registration and is returned to the caller. Types added in
    // earlier passes stay in the registry, since nothing is undone here.
    TV_TRY_STATUS(registry.AddResource(type.name, builder));
  }
  return platform::Ok();
}

}  // namespace provider::access
