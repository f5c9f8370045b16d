/*
 * Maps the zentara_storage_bucket type onto the storage service's bucket calls. Create and update
 * build a Bucket from the resource data, send its wire form and decode the answer; read turns the
 * bucket's answer into state. Locking the retention policy is a separate call in both, made after
 * the insert or patch because it takes the Metageneration from that answer. Create ends with a
 * full read, while update sets only the link and the id. Import sets the name, which read then
 * uses to find the bucket.
 */
#include "provider/storage/resource_storage_bucket.h"

#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/create_check.h"
#include "provider/core/logging.h"
#include "platform/vz/validation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/utils.h"
#include "provider/storage/block_values.h"
#include "provider/storage/storage_calls.h"

namespace provider::storage {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

namespace {

std::string upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A value that is unset or not a string reads as "", so callers test for emptiness instead of for
// null.
std::string text(const ResourceData& d, std::string_view key) {
  Value v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool flag(const ResourceData& d, std::string_view key) {
  Value v = d.Get(key);
  return v.is_boolean() && v.get<bool>();
}

// True when the field holds a non-empty value.
bool isSet(const ResourceData& d, std::string_view key) { return d.GetOk(key).second; }

// Stores the nested blocks for read. The lifecycle rules are flattened with the rules already in
// the state at hand, so that argument has to be fetched before Set replaces them.
void setBlocks(ResourceData& d, const Bucket& b) {
  (void)d.Set("encryption", flattenBucketEncryption(b.Encryption));
  (void)d.Set("cors", flattenCors(b.Cors));
  (void)d.Set("logging", flattenBucketLogging(b.Logging));
  // A disabled versioning is what removing the block leaves on the bucket:
  // it reads as no block unless the state holds one.
  if (b.Versioning && !b.Versioning->Enabled && !isSet(d, "versioning"))
    (void)d.Set("versioning", Value::array());
  else
    (void)d.Set("versioning", flattenBucketVersioning(b.Versioning));
  (void)d.Set("lifecycle_rule", flattenBucketLifecycle(b.Lifecycle, d.Get("lifecycle_rule")));
  (void)d.Set("website", flattenBucketWebsite(b.Website));
  (void)d.Set("retention_policy", flattenBucketRetentionPolicy(b.RetentionPolicy));
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceStorageBucket() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // Fields marked ForceNew replace the bucket when they change, so update handles only the others.
  // Location is kept in upper case, so "us" and "US" give the same state value, and create sends
  // it in upper case too.
  r->schema = {
      {"name", String().Required().ForceNew()},
      {"location", String().Optional().ForceNew().Default("US").StateFunc([](const Value& v) {
         return upper(v.is_string() ? v.get<std::string>() : "");
       })},
      {"project", String().Optional().Computed().ForceNew()},
      {"storage_class", String().Optional().Default("STANDARD")},
      {"labels", MapOf(String()).Optional()},
      {"force_destroy", Bool().Optional().Default(false)},
      {"requester_pays", Bool().Optional()},
      {"default_event_based_hold", Bool().Optional()},
      {"bucket_policy_only", Bool().Optional().Computed()},
      {"versioning", ListOf(SchemaMap{{"enabled", Bool().Required()}}).Optional().MaxItems(1)},
      {"website", ListOf(SchemaMap{
                             {"main_page_suffix",
                              String().Optional().AtLeastOneOf({"website.0.not_found_page", "website.0.main_page_suffix"})},
                             {"not_found_page",
                              String().Optional().AtLeastOneOf({"website.0.not_found_page", "website.0.main_page_suffix"})},
                         })
                      .Optional()
                      .MaxItems(1)},
      {"retention_policy", ListOf(SchemaMap{
                                      {"is_locked", Bool().Optional().Default(false)},
                                      {"retention_period", Int().Required().Validate(IntBetween(1, 2147483647))},
                                  })
                               .Optional()
                               .MaxItems(1)},
      {"cors", ListOf(SchemaMap{
                          {"origin", ListOf(String()).Optional()},
                          {"method", ListOf(String()).Optional()},
                          {"response_header", ListOf(String()).Optional()},
                          {"max_age_seconds", Int().Optional()},
                      })
                   .Optional()},
      {"logging", ListOf(SchemaMap{
                             {"log_bucket", String().Required()},
                             {"log_object_prefix", String().Optional().Computed()},
                         })
                      .Optional()
                      .MaxItems(1)},
      {"encryption", ListOf(SchemaMap{{"default_kms_key_name", String().Required()}}).Optional().MaxItems(1)},
      {"lifecycle_rule", ListOf(lifecycleRuleSchema()).Optional().MaxItems(100)},
      {"self_link", String().Computed()},
      {"url", String().Computed()},
  };
  r->create = resourceStorageBucketCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = resourceStorageBucketRead;
  r->update = resourceStorageBucketUpdate;
  r->delete_ = resourceStorageBucketDelete;
  r->importer = resourceStorageBucketStateImporter;
  // Changing is_locked replaces the bucket only where isPolicyLocked says so for the old and new
  // values; otherwise the change goes to update, which makes the lock call.
  r->customize_diff = ForceNewIfChange("retention_policy.0.is_locked",
                                       [](const Value& o, const Value& n, const Meta&) { return isPolicyLocked(o, n); });
  return r;
}

Status resourceStorageBucketCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // The project travels as a query parameter of the insert and is not part of the bucket's body.
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  const std::string bucket = text(d, "name");

  Bucket sb;
  sb.Name = bucket;
  sb.Location = upper(text(d, "location"));
  sb.Labels = core::expandLabels(d);
  sb.IamConfiguration = expandIamConfiguration(d);
  sb.StorageClass = text(d, "storage_class");
  // Rules that cannot be expanded end the create here, before any bucket exists.
  TV_TRY(sb.Lifecycle, expandStorageBucketLifecycle(d.Get("lifecycle_rule")));
  if (isSet(d, "versioning")) sb.Versioning = expandBucketVersioning(d.Get("versioning"));
  if (isSet(d, "website")) sb.Website = expandBucketWebsite(d.Get("website"));
  // The value needs a name of its own because `retention` points into it and is used again after
  // the insert; firstBlock refuses a temporary for this reason.
  const Value policy = d.Get("retention_policy");
  const Value* retention = firstBlock(policy);
  // The period alone: the lock is a call of its own after the insert.
  if (isSet(d, "retention_policy"))
    sb.RetentionPolicy = BucketRetentionPolicy{.RetentionPeriod = retention ? intOf(*retention, "retention_period") : 0};
  sb.DefaultEventBasedHold = flag(d, "default_event_based_hold");
  if (isSet(d, "cors")) sb.Cors = expandCors(d.Get("cors"));
  if (isSet(d, "logging")) sb.Logging = expandBucketLogging(d.Get("logging"));
  if (isSet(d, "encryption")) sb.Encryption = expandBucketEncryption(d.Get("encryption"));
  // Only true is sent on create. Update also has to send false, and forces the field for that.
  if (flag(d, "requester_pays")) sb.Billing = BucketBilling{.RequesterPays = true, .ForceSendFields = {}};

  // The insert is retried for up to one minute; the patch in update is a single plain call.
  Result<Bucket> created = callWithRetry<Bucket>(
      *config, *storage, "buckets.insert",
      {.path = {}, .query = {{"project", project}}, .body = platform::rest::ToWire(sb)}, std::chrono::minutes(1));
  if (!created) {
    // The failure goes to standard output as it is, without a line feed.
    core::PrintToStandardOutput(Sprintf("Error creating bucket %s: %v", bucket, created.error()));
    return Fail(created.error());
  }
  // The id is set before the lock is tried, so when the lock is refused the state still points at
  // the bucket that now exists.
  d.SetId(created->Id);

  // An answer without a retention policy counts as not locked: the lock is
  // tried, and its refusal is the create's error.
  const bool wantLocked = retention && boolOf(*retention, "is_locked");
  // An answer that already reports the policy as locked makes the extra call unnecessary.
  const bool locked = created->RetentionPolicy && created->RetentionPolicy->IsLocked;
  if (wantLocked && !locked)
    TV_TRY_STATUS(lockRetentionPolicy(config->context, *storage, bucket, created->Metageneration));

  // The read fills in what the service decided, such as self_link and the computed fields.
  return resourceStorageBucketRead(d, meta);
}

Status resourceStorageBucketRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  // The bucket is looked up by name, not by id, so the name must already be in the state; after an
  // import it comes from the importer.
  const std::string bucket = text(d, "name");
  Result<nlohmann::json> got = storage->Call(config->context, "buckets.get", {.path = {{"bucket", bucket}}});
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Storage Bucket %q", bucket));
  TV_TRY(Bucket b, decodeAnswer<Bucket>(*got, "buckets.get"));

  // A project already in the state is kept, and neither lookup below is made.
  if (text(d, "project").empty()) {
    // The provider's project, when it has one; otherwise the project that
    // the bucket's number names.
    if (Result<std::string> p = core::getProject(d, *config)) (void)d.Set("project", *p);
  }
  // Checked again because the first lookup may have failed, and its error is dropped on purpose of
  // this fallback. The compute client is thus needed only when no project could be found in the
  // configuration.
  if (text(d, "project").empty()) {
    TV_TRY(const core::api::ComputeV1* compute, computeClient(*config));
    TV_TRY(nlohmann::json answer,
           compute->Call(config->context, "projects.get", {.path = {{"project", std::to_string(b.ProjectNumber)}}}));
    TV_TRY(ComputeProject p, decodeAnswer<ComputeProject>(answer, "projects.get"));
    (void)d.Set("project", p.Name);
  }

  (void)d.Set("self_link", b.SelfLink);
  (void)d.Set("url", "brim://" + bucket);
  (void)d.Set("storage_class", b.StorageClass);
  (void)d.Set("location", b.Location);
  (void)d.Set("labels", b.Labels);
  (void)d.Set("default_event_based_hold", b.DefaultEventBasedHold);
  setBlocks(d, b);
  // Each level may be absent from the answer, and any gap reads as false.
  const bool policyOnly = b.IamConfiguration && b.IamConfiguration->BucketPolicyOnly &&
                          b.IamConfiguration->BucketPolicyOnly->Enabled;
  (void)d.Set("bucket_policy_only", policyOnly);
  // An answer without billing settings stores null, which keeps "not set" apart from an explicit
  // false.
  if (b.Billing)
    (void)d.Set("requester_pays", b.Billing->RequesterPays);
  else
    (void)d.Set("requester_pays", nullptr);
  d.SetId(b.Id);
  return platform::Ok();
}

Status resourceStorageBucketUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  const std::string bucket = text(d, "name");

  // The patch starts empty and gets mainly the fields that changed. ForceSendFields names those to
  // send even when false or empty, and NullFields those to send as null, which clears them on the
  // bucket.
  Bucket sb;
  if (d.HasChange("lifecycle_rule")) {
    TV_TRY(sb.Lifecycle, expandStorageBucketLifecycle(d.Get("lifecycle_rule")));
  }
  // Without the forced field, turning requester_pays off would look the same as not mentioning it.
  if (d.HasChange("requester_pays"))
    sb.Billing = BucketBilling{.RequesterPays = flag(d, "requester_pays"), .ForceSendFields = {"RequesterPays"}};
  if (d.HasChange("versioning")) {
    // A removed block turns versioning off instead of leaving it as it was.
    sb.Versioning = expandBucketVersioning(d.Get("versioning"));
    // The expanded value is empty when the block was removed, and Enabled must be forced because
    // false is its default.
    if (!sb.Versioning) sb.Versioning = BucketVersioning{.Enabled = false, .ForceSendFields = {"Enabled"}};
  }
  if (d.HasChange("website")) {
    // A removed block removes the website settings.
    sb.Website = expandBucketWebsite(d.Get("website"));
    if (!sb.Website) sb.NullFields.push_back("Website");
  }
  if (d.HasChange("retention_policy")) {
    if (isSet(d, "retention_policy"))
      sb.RetentionPolicy = expandBucketRetentionPolicy(d.Get("retention_policy"));
    else
      sb.NullFields.push_back("RetentionPolicy");
  }
  // Unlike the other blocks, CORS settings are sent with every patch while they are set, changed
  // or not.
  if (isSet(d, "cors")) {
    sb.Cors = expandCors(d.Get("cors"));
  } else if (d.HasChange("cors")) {
    // Removed blocks clear the bucket's CORS settings.
    sb.ForceSendFields.push_back("Cors");
  }
  if (d.HasChange("default_event_based_hold")) {
    sb.DefaultEventBasedHold = flag(d, "default_event_based_hold");
    // Forced so that changing the hold from true to false reaches the service.
    sb.ForceSendFields.push_back("DefaultEventBasedHold");
  }
  if (d.HasChange("logging")) {
    if (isSet(d, "logging"))
      sb.Logging = expandBucketLogging(d.Get("logging"));
    else
      sb.NullFields.push_back("Logging");
  }
  if (d.HasChange("encryption")) {
    if (isSet(d, "encryption"))
      sb.Encryption = expandBucketEncryption(d.Get("encryption"));
    else
      sb.NullFields.push_back("Encryption");
  }
  if (d.HasChange("labels")) {
    sb.Labels = core::expandLabels(d);
    // Going from {a, b} to {a} sends a and nulls "Labels.b". Going from {a} to nothing nulls both
    // "Labels" and "Labels.a".
    if (sb.Labels.empty()) sb.NullFields.push_back("Labels");
    // A label is removed by sending its key as null.
    const Value old = d.GetChange("labels").first;
    if (old.is_object())
      for (auto it = old.begin(); it != old.end(); ++it)
        if (!sb.Labels.contains(it.key())) sb.NullFields.push_back("Labels." + it.key());
  }
  if (d.HasChange("storage_class")) sb.StorageClass = text(d, "storage_class");
  if (d.HasChange("bucket_policy_only")) sb.IamConfiguration = expandIamConfiguration(d);

  // The patch is sent even when just force_destroy changed, which has no counterpart in the body.
  TV_TRY(nlohmann::json answer, storage->Call(config->context, "buckets.patch",
                                              {.path = {{"bucket", bucket}}, .body = platform::rest::ToWire(sb)}));
  TV_TRY(Bucket res, decodeAnswer<Bucket>(answer, "buckets.patch"));
  (void)d.Set("self_link", res.SelfLink);

  // The lock must follow the patch, so that the new period is in place and the Metageneration
  // passed on is the one the patch produced. Changing only the period makes no lock call.
  if (d.HasChange("retention_policy") && d.HasChange("retention_policy.0.is_locked")) {
    const Value policy = d.Get("retention_policy");
    const Value* retention = firstBlock(policy);
    if (retention && boolOf(*retention, "is_locked"))
      TV_TRY_STATUS(lockRetentionPolicy(config->context, *storage, bucket, res.Metageneration));
  }

  // No read follows here, so other values the service may have adjusted appear in the state at the
  // next read.
  d.SetId(res.Id);
  return platform::Ok();
}

// "b1" sets only the name, leaving read to find the project; "p-one/b1" sets both. force_destroy
// gets its schema default because read never sets it.
Status resourceStorageBucketStateImporter(ResourceData& d, const Meta& meta) {
  (void)meta;
  // "NAME" or "PROJECT/NAME" (further parts are ignored).
  std::vector<std::string> parts;
  const std::string id = d.Id();
  // Each pass adds one part before testing for the end, so even an empty id yields one part and
  // parts[0] exists. "p-one/b1" gives "p-one", then "b1" from position 6.
  for (std::size_t from = 0;;) {
    std::size_t slash = id.find('/', from);
    parts.push_back(id.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.size() == 1) {
    (void)d.Set("name", parts[0]);
  } else {
    (void)d.Set("project", parts[0]);
    (void)d.Set("name", parts[1]);
  }
  (void)d.Set("force_destroy", false);
  return platform::Ok();
}

}  // namespace provider::storage
