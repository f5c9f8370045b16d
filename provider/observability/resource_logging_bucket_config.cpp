#include "provider/observability/resource_logging_bucket_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/answer.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/observability/logging_utils.h"

namespace provider::observability {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;

namespace {

// The bucket's URL: the logging base path followed by the id, which is
// checked rather than filled into the template, so that nothing in it is
// taken for a placeholder or moves the request elsewhere.
Result<std::string> BucketURL(const ResourceData& d, const core::Config& config) {
  TV_TRY(std::string base, core::replaceVars(d, &config, "{{LoggingBasePath}}"));
  TV_TRY_STATUS(checkLoggingPathValue("logging bucket config id", d.Id()));
  return base + d.Id();
}

// An integer the service may write as a text: a base-10 text or a number
// becomes the integer (a number's fraction dropped); anything else stays.
Value IntegerOf(const Value& v) {
  if (v.is_number_integer()) return v;
  if (v.is_number_float()) {
    const double f = v.get<double>();
    if (std::isfinite(f) && std::fabs(f) < 9.2e18) return static_cast<std::int64_t>(f);
    return v;
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return n;
  }
  return v;
}

Status Patch(ResourceData& d, const Meta& meta, bool adopting);

// Adopts the bucket: its retention is set whatever the service holds, so the
// mask names it even when the configured value is the zero a change from no
// state cannot show (0 against nothing).
Status Create(const loggingBucketConfigIDFunc& iDFunc, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string id, iDFunc(d, *config));
  d.SetId(std::move(id));
  return Patch(d, meta, true);
}

}  // namespace

const LoggingBucketConfigParent& billingAccountBucketConfigParent() {
  static constexpr LoggingBucketConfigParent p{"zentara_logging_billing_account_bucket_config", "billing_account",
                                               "billingAccounts/"};
  return p;
}

const LoggingBucketConfigParent& organizationBucketConfigParent() {
  static constexpr LoggingBucketConfigParent p{"zentara_logging_organization_bucket_config", "organization",
                                               "organizations/"};
  return p;
}

const LoggingBucketConfigParent& folderBucketConfigParent() {
  static constexpr LoggingBucketConfigParent p{"zentara_logging_folder_bucket_config", "folder", "folders/"};
  return p;
}

const LoggingBucketConfigParent& projectBucketConfigParent() {
  static constexpr LoggingBucketConfigParent p{"zentara_logging_project_bucket_config", "project", "projects/"};
  return p;
}

const platform::vz::SchemaMap& loggingBucketConfigSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{
      {"name", String().Computed()},
      {"location", String().Required().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"bucket_id", String().Required().ForceNew()},
      {"description", String().Optional().Computed()},
      {"retention_days", Int().Optional().Default(30)},
      {"lifecycle_state", String().Computed()},
  };
  return *schema;
}

loggingBucketConfigIDFunc bucketConfigIDFunc(const LoggingBucketConfigParent& p) {
  return [&p](const ResourceData& d, const core::Config&) -> Result<std::string> {
    // The parent by its id, path or link; the location by its name, path
    // or link (a place of the parent's, whatever a path names).
    const std::string_view collection = p.prefix.substr(0, p.prefix.size() - 1);
    const std::string parent = core::ParentIdOf(collection, core::Text(d, p.field));
    return Sprintf("%s%s/locations/%s/buckets/%s", p.prefix, parent, core::lastPathSegment(core::Text(d, "location")),
                   core::Text(d, "bucket_id"));
  };
}

std::shared_ptr<platform::vz::Resource> ResourceLoggingBucketConfig(const LoggingBucketConfigParent& p,
                                                                    const platform::vz::SchemaMap& parentSpecificSchema,
                                                                    loggingBucketConfigIDFunc iDFunc) {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = loggingBucketConfigSchema();
  for (const auto& [key, field] : parentSpecificSchema) r->schema.insert_or_assign(key, field);
  r->create = [iDFunc = std::move(iDFunc)](ResourceData& d, const Meta& meta) { return Create(iDFunc, d, meta); };
  r->read = resourceLoggingBucketConfigRead;
  r->update = resourceLoggingBucketConfigUpdate;
  r->delete_ = resourceLoggingBucketConfigDelete;
  r->importer = [&p](ResourceData& d, const Meta&) { return resourceLoggingBucketConfigImportState(p, d); };
  return r;
}

std::shared_ptr<platform::vz::Resource> ResourceLoggingBucketConfig(const LoggingBucketConfigParent& p) {
  using namespace platform::vz;
  // The parent's id, its path (which an import stores) and its link are one
  // parent: the id puts the prefix in front of the parent's id.
  const std::string_view collection = p.prefix.substr(0, p.prefix.size() - 1);
  return ResourceLoggingBucketConfig(
      p, SchemaMap{{std::string(p.field), String().Required().ForceNew().DiffSuppress(core::CompareParentForms(collection))}},
      bucketConfigIDFunc(p));
}

namespace {
// The members of a bucket that the read takes.
constexpr core::MemberCheck kBucketMembers[] = {
    {"name", core::Want::kText},
    {"description", core::Want::kText},
    {"lifecycleState", core::Want::kText},
    {"retentionDays", core::Want::kInt},
};
}  // namespace

Status resourceLoggingBucketConfigRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  core::logPrintf("[DEBUG] Fetching logging bucket config: %#v", d.Id());
  TV_TRY(std::string url, BucketURL(d, *config));
  Result<json> bucket =
      core::sendRequestWithTimeout(*config, "GET", "", url, std::nullopt, core::DefaultRequestTimeout);
  if (!bucket) {
    core::logPrintf("[WARN] Unable to acquire logging bucket config at %s", d.Id());
    // A bucket that is gone leaves the state, as any object's 404 does; any
    // other failure keeps it and is returned.
    if (core::isZentaraApiErrorWithCode(bucket.error(), 404)) {
      d.SetId("");
      return platform::Ok();
    }
    return Fail(bucket.error());
  }
  TV_TRY_STATUS(core::CheckAnswer("LogBucket", *bucket, kBucketMembers));
  (void)d.Set("name", AnswerMember(*bucket, "name", nullptr));
  (void)d.Set("description", AnswerMember(*bucket, "description", nullptr));
  (void)d.Set("lifecycle_state", AnswerMember(*bucket, "lifecycleState", nullptr));
  (void)d.Set("retention_days", IntegerOf(AnswerMember(*bucket, "retentionDays", nullptr)));
  return platform::Ok();
}

Status resourceLoggingBucketConfigUpdate(ResourceData& d, const Meta& meta) { return Patch(d, meta, false); }

namespace {

Status Patch(ResourceData& d, const Meta& meta, bool adopting) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string url, BucketURL(d, *config));
  const json body = {{"retentionDays", d.Get("retention_days")}, {"description", core::Text(d, "description")}};
  std::string mask;
  if (adopting || d.HasChange("retention_days")) mask = "retentionDays";
  // A description left to the service (still to be read) is no change: the
  // empty text sent for it must not clear the bucket's.
  if (d.HasChange("description") && d.NewValueKnown("description"))
    mask += mask.empty() ? "description" : ",description";
  TV_TRY(url, core::addQueryParams(url, {{"updateMask", mask}}));
  Result<json> patched = core::sendRequestWithTimeout(*config, "PATCH", "", url, body, d.Timeout("update"));
  if (!patched) return Fail(Errorf("Error updating Logging Bucket Config %q: %w", d.Id(), patched.error()));
  return resourceLoggingBucketConfigRead(d, meta);
}

}  // namespace

Status resourceLoggingBucketConfigDelete(ResourceData& d, const Meta&) {
  core::logPrintf("[WARN] Logging bucket configs cannot be deleted. Removing logging bucket config from state: %#v",
                  d.Id());
  d.SetId("");
  return platform::Ok();
}

Status resourceLoggingBucketConfigImportState(const LoggingBucketConfigParent& p, ResourceData& d) {
  const std::string id = d.Id();
  std::vector<std::string> m =
      core::regexpFindSubmatch(core::mustCompile("(.+)/(.+)/locations/(.+)/buckets/(.+)"), id);
  if (m.size() != 5) return Fail(Sprintf("unable to parse logging bucket config id %#v", id));
  std::span<const std::string> types = loggingSinkResourceTypes();
  if (std::ranges::find(types, m[1]) == types.end())
    return Fail(Sprintf("Logging parent type %s is not valid. Valid resource types: %#v", m[1], types));
  if (Sprintf("%s/", m[1]) != p.prefix)
    return Fail(Sprintf("Error importing logging bucket config, invalid resourceType %#v", m[1]));
  TV_TRY_STATUS(d.Set(p.field, Sprintf("%s/%s", m[1], m[2])));
  TV_TRY_STATUS(d.Set("location", m[3]));
  return d.Set("bucket_id", m[4]);
}

}  // namespace provider::observability
