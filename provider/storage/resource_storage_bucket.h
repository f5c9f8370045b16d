// The resource type zentara_storage_bucket: one bucket of the object storage,
// with its labels, storage class, lifecycle rules, retention policy,
// versioning, website, CORS, logging, encryption and billing settings.
//
// It works through the typed storage client (clientStorage, buckets and
// objects) and once through the compute client (projects.get, to turn the
// bucket's project number into a project id when nothing else names the
// project). The id is the bucket's `id` as the API returns it; the importer
// takes "NAME" and "PROJECT/NAME".
//
// resource_storage_bucket.cpp: schema, create, read, update and import;
// resource_storage_bucket_blocks.cpp: the block converters;
// resource_storage_bucket_lifecycle.cpp: the lifecycle rules and their set
// hashes; resource_storage_bucket_delete.cpp: emptying and deleting the
// bucket, and the retention lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/storage/storage_v1.h"

namespace provider::storage {

using platform::vz::Value;

std::shared_ptr<platform::vz::Resource> resourceStorageBucket();

platform::Status resourceStorageBucketCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Empties the bucket (every version of every object, in parallel) and
// deletes it; refuses while objects remain under a locked retention policy
// or without force_destroy.
platform::Status resourceStorageBucketDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketStateImporter(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// buckets.lockRetentionPolicy with the precondition ifMetagenerationMatch.
platform::Status lockRetentionPolicy(const platform::Context& ctx, const core::api::StorageV1& storage,
                                     const std::string& bucket, std::int64_t metageneration);
// True when both values are present, the old one true and the new one false:
// unlocking a locked policy replaces the bucket.
bool isPolicyLocked(const Value& oldValue, const Value& newValue);

// Blocks (as the resource data holds them) to records.
BucketIamConfiguration expandIamConfiguration(const platform::vz::ResourceData& d);
std::optional<BucketVersioning> expandBucketVersioning(const Value& configured);
std::optional<BucketWebsite> expandBucketWebsite(const Value& configured);
std::optional<BucketRetentionPolicy> expandBucketRetentionPolicy(const Value& configured);
std::vector<BucketCors> expandCors(const Value& configured);
std::optional<BucketLogging> expandBucketLogging(const Value& configured);
std::optional<BucketEncryption> expandBucketEncryption(const Value& configured);

// Records to blocks.
Value flattenBucketEncryption(const std::optional<BucketEncryption>& e);
Value flattenCors(const std::vector<BucketCors>& cors);
Value flattenBucketLogging(const std::optional<BucketLogging>& l);
Value flattenBucketVersioning(const std::optional<BucketVersioning>& v);
Value flattenBucketWebsite(const std::optional<BucketWebsite>& w);
Value flattenBucketRetentionPolicy(const std::optional<BucketRetentionPolicy>& p);

// Lifecycle rules. The expansion of the `lifecycle_rule` value: every rule
// in order, or a lifecycle whose empty rule list is sent, so that the
// bucket's rules are cleared.
platform::Result<BucketLifecycle> expandStorageBucketLifecycle(const Value& rules);
platform::Result<std::optional<BucketLifecycleRule>> expandStorageBucketLifecycleRule(const Value& rule);
platform::Result<BucketLifecycleRuleAction> expandStorageBucketLifecycleRuleAction(const Value& actions);
platform::Result<std::optional<BucketLifecycleRuleCondition>> expandStorageBucketLifecycleRuleCondition(
    const Value& conditions);
// The rule blocks of a lifecycle (an empty list without one); a rule that
// lacks its action or condition gets an empty set there.
// `held`: the rules the resource holds (its `lifecycle_rule`), whose
// "ARCHIVED" states an answer without `isLive` keeps (see the definition).
Value flattenBucketLifecycle(const std::optional<BucketLifecycle>& lifecycle, const Value& held = Value());
Value flattenBucketLifecycleRuleAction(const BucketLifecycleRuleAction& action);
Value flattenBucketLifecycleRuleCondition(const BucketLifecycleRuleCondition& condition);
// Set hashes of an action and a condition element (0 for none): the CRC-32
// of "type-storage_class-" and of "age-created_before-[true-|false-]classes-
// num_newer_versions-", each part only when its key is in the element.
int resourceVORNBucketLifecycleRuleActionHash(const Value& element);
int resourceVORNBucketLifecycleRuleConditionHash(const Value& element);
// The schema of one lifecycle rule.
platform::vz::SchemaMap lifecycleRuleSchema();

}  // namespace provider::storage
