#include "provider/access/iam_targets.h"

#include "provider/access/resource_iam_audit_config.h"
#include "provider/access/resource_iam_binding.h"
#include "provider/access/resource_iam_member.h"
#include "provider/access/resource_iam_policy.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/package_values.h"
#include "provider/core/provider_tables.h"
#include "provider/core/validation.h"

namespace provider::access {

using core::Config;

namespace {

// The common record as it is: the resource manager's own policies.
constexpr PolicyDialect kResourceManagerV1{.converted = false};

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
  IamTarget projectPolicy = project;
  projectPolicy.stem = "ProjectPolicy";
  projectPolicy.types = kIamPolicy;
  projectPolicy.batching = false;
  projectPolicy.schemaName = "IamPolicyProjectSchema";
  projectPolicy.fields = {{.name = "project", .required = true, .suppress = compareProjectName}};
  projectPolicy.values = {{.name = "resourceId", .field = "project"}};
  t.push_back(std::move(project));
  t.push_back(std::move(projectPolicy));

  // Folders: the folder's relative name; the field keeps the configured form.
  t.push_back({
      .stem = "Folder",
      .prefix = "zentara_folder",
      .schemaName = "IamFolderSchema",
      .fields = {{.name = "folder", .required = true, .suppress = core::folderPrefixSuppress()}},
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

  t.push_back({
      .stem = "Organization",
      .prefix = "zentara_organization",
      .types = kIamMember | kIamBinding | kIamPolicy | kIamAuditConfig,
      .schemaName = "IamOrganizationSchema",
      .fields = {{.name = "org_id", .required = true}},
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

  t.push_back({
      .stem = "BillingAccount",
      .prefix = "zentara_billing_account",
      .schemaName = "IamBillingAccountSchema",
      .fields = {{.name = "billing_account_id", .required = true}},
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

  t.push_back({
      .stem = "ServiceAccount",
      .prefix = "zentara_service_account",
      .schemaName = "IamServiceAccountSchema",
      .fields = {{.name = "service_account_id",
                  .required = true,
                  .validate = core::validateRegexp(core::serviceAccountPatterns().ServiceAccountLinkRegex)}},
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
  return t;
}

platform::vz::SchemaMap SchemaOf(const IamTarget& t) { return TargetSchema(t); }

}  // namespace

std::span<const IamTarget> IamTargets() {
  static const std::vector<IamTarget>* targets = new std::vector<IamTarget>(BuildTargets());
  return *targets;
}

const IamTarget* FindIamTarget(std::string_view stem) {
  for (const IamTarget& t : IamTargets())
    if (t.stem == stem) return &t;
  return nullptr;
}

const std::vector<IamResourceType>& IamResourceTypes() {
  static const std::vector<IamResourceType>* types = [] {
    auto out = new std::vector<IamResourceType>();
    for (const IamTarget& t : IamTargets()) {
      auto add = [&](IamTypes kind, const char* suffix, bool batching) {
        if (t.types & kind) out->push_back({std::string(t.prefix) + suffix, kind, &t, batching});
      };
      add(kIamBinding, "_iam_binding", t.batching);
      add(kIamMember, "_iam_member", t.batching);
      add(kIamPolicy, "_iam_policy", false);
      add(kIamAuditConfig, "_iam_audit_config", t.batching);
    }
    return out;
  }();
  return *types;
}

platform::Status RegisterResources(core::Registry& registry) {
  for (const IamResourceType& type : IamResourceTypes()) {
    const IamTarget& t = *type.target;
    core::ResourceBuilder builder;
    switch (type.kind) {
      case kIamMember:
        builder = [&t] { return ResourceIamMemberWithBatching(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t), t.batching); };
        break;
      case kIamBinding:
        builder = [&t] {
          return ResourceIamBindingWithBatching(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t), t.batching);
        };
        break;
      case kIamPolicy:
        builder = [&t] { return ResourceIamPolicy(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t)); };
        break;
      case kIamAuditConfig:
        builder = [&t] {
          return ResourceIamAuditConfigWithBatching(SchemaOf(t), TargetUpdaterFunc(t), TargetParserFunc(t),
                                                    t.batching);
        };
        break;
    }
    TV_TRY_STATUS(registry.AddResource(type.name, builder));
  }
  return platform::Ok();
}

}  // namespace provider::access
