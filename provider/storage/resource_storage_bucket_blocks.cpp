// The bucket's blocks and their records: versioning, website, retention
// policy, CORS, logging, encryption and the IAM configuration.
#include "provider/core/utils.h"
#include "provider/storage/block_values.h"
#include "provider/storage/resource_storage_bucket.h"

namespace provider::storage {

using platform::vz::ResourceData;

// A missing or non-boolean `bucket_policy_only` counts as false. ForceSendFields at both levels
// keeps that false in the request: without it a zero value would be left out, and the setting
// could not be switched off.
BucketIamConfiguration expandIamConfiguration(const ResourceData& d) {
  const Value enabled = d.Get("bucket_policy_only");
  return BucketIamConfiguration{
      .BucketPolicyOnly = BucketIamConfigurationBucketPolicyOnly{.Enabled = enabled.is_boolean() && enabled.get<bool>(),
                                                                 .ForceSendFields = {"Enabled"}},
      .ForceSendFields = {"BucketPolicyOnly"}};
}

// An absent or empty list gives no record, so versioning is not sent at all. A non-empty list in
// which firstBlock finds no block still gives a record, with Enabled false sent explicitly.
std::optional<BucketVersioning> expandBucketVersioning(const Value& configured) {
  if (!configured.is_array() || configured.empty()) return std::nullopt;
  const Value* block = firstBlock(configured);
  return BucketVersioning{.Enabled = block && boolOf(*block, "enabled"), .ForceSendFields = {"Enabled"}};
}

// Stricter than the versioning block: a block without members also gives no record. A block whose
// two members are present but empty does give one, with empty texts.
std::optional<BucketWebsite> expandBucketWebsite(const Value& configured) {
  const Value* block = firstBlock(configured);
  if (!block || block->empty()) return std::nullopt;
  return BucketWebsite{.MainPageSuffix = textOf(*block, "main_page_suffix"),
                       .NotFoundPage = textOf(*block, "not_found_page"),
                       .NullFields = {}};
}

// `is_locked` is only copied into the record here; the lock itself is the separate call in
// lockRetentionPolicy. A non-empty list without a usable block gives a default record, not
// nullopt.
std::optional<BucketRetentionPolicy> expandBucketRetentionPolicy(const Value& configured) {
  if (!configured.is_array() || configured.empty()) return std::nullopt;
  const Value* block = firstBlock(configured);
  if (!block) return BucketRetentionPolicy{};
  return BucketRetentionPolicy{.IsLocked = boolOf(*block, "is_locked"),
                               .RetentionPeriod = intOf(*block, "retention_period")};
}

std::vector<BucketCors> expandCors(const Value& configured) {
  std::vector<BucketCors> out;
  if (!configured.is_array()) return out;
  // Stands in for a key the block lacks, so that the conditional below yields a reference either
  // way and copies no list.
  static const Value kNone;
  for (const Value& block : configured) {
    auto list = [&](std::string_view key) {
      const Value* v = memberOf(block, key);
      return core::convertStringArr(v ? *v : kNone);
    };
    out.push_back(BucketCors{.MaxAgeSeconds = intOf(block, "max_age_seconds"),
                             .Method = list("method"),
                             .Origin = list("origin"),
                             .ResponseHeader = list("response_header")});
  }
  return out;
}

std::optional<BucketLogging> expandBucketLogging(const Value& configured) {
  if (!configured.is_array() || configured.empty()) return std::nullopt;
  const Value* block = firstBlock(configured);
  if (!block) return BucketLogging{};
  return BucketLogging{.LogBucket = textOf(*block, "log_bucket"), .LogObjectPrefix = textOf(*block, "log_object_prefix")};
}

// An empty key name is treated like a missing block, so a returned record has a non-empty key
// name.
std::optional<BucketEncryption> expandBucketEncryption(const Value& configured) {
  const Value* block = firstBlock(configured);
  if (!block || textOf(*block, "default_kms_key_name").empty()) return std::nullopt;
  return BucketEncryption{.DefaultKmsKeyName = textOf(*block, "default_kms_key_name")};
}

// No record reads back as an empty list, the shape of an unconfigured block. Of the nested braces
// the innermost is a key and its value, the next the block object, the outer one the list; with
// one level fewer the block would become an array.
Value flattenBucketEncryption(const std::optional<BucketEncryption>& e) {
  if (!e) return Value::array();
  return Value::array({{{"default_kms_key_name", e->DefaultKmsKeyName}}});
}

// The order of the entries is kept, as expandCors keeps it, so an unchanged list compares equal.
Value flattenCors(const std::vector<BucketCors>& cors) {
  Value out = Value::array();
  for (const BucketCors& c : cors)
    out.push_back({{"origin", c.Origin},
                   {"method", c.Method},
                   {"response_header", c.ResponseHeader},
                   {"max_age_seconds", c.MaxAgeSeconds}});
  return out;
}

Value flattenBucketLogging(const std::optional<BucketLogging>& l) {
  if (!l) return Value::array();
  return Value::array({{{"log_bucket", l->LogBucket}, {"log_object_prefix", l->LogObjectPrefix}}});
}

// A record with Enabled false gives a block saying false, which stays distinct from the empty list
// of a bucket without a versioning record.
Value flattenBucketVersioning(const std::optional<BucketVersioning>& v) {
  if (!v) return Value::array();
  return Value::array({{{"enabled", v->Enabled}}});
}

Value flattenBucketWebsite(const std::optional<BucketWebsite>& w) {
  if (!w) return Value::array();
  return Value::array({{{"main_page_suffix", w->MainPageSuffix}, {"not_found_page", w->NotFoundPage}}});
}

Value flattenBucketRetentionPolicy(const std::optional<BucketRetentionPolicy>& p) {
  if (!p) return Value::array();
  return Value::array({{{"is_locked", p->IsLocked}, {"retention_period", p->RetentionPeriod}}});
}

}  // namespace provider::storage
