// The storage API's records (version 1) that the group's resources send and
// read, as the API's typed client names them. Only the members the resources
// fill or read are modelled.
//
// Wire form (platform/rest/record.h): empty members are left out unless a
// record's ForceSendFields names them; NullFields names the members (and
// "Labels.key" the single labels) a patch sends as null; a present
// sub-record is written even when empty. 64-bit integers that the API
// declares as text (retentionPeriod, metageneration, projectNumber,
// generation) travel as decimal text; age, numNewerVersions and
// maxAgeSeconds as JSON numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rest/record.h"

namespace provider::storage {

using platform::rest::Fld;
using platform::rest::kDecimalText;

// Declares the plain records that the typed client turns into JSON and back, with Bucket and
// Object as the main ones and the rest nested in them or standing for a listing, an access entry
// or a project. A record's Fields() pairs a member's name with its wire name and its address, and
// a member missing from that tuple, such as ForceSendFields, does not travel itself. Defaults
// count as empty, so a false, zero or empty text that must reach the service has to be named in
// the ForceSendFields of the record that holds it, not of its parent.
struct BucketBilling {
  bool RequesterPays = false;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("RequesterPays", "requesterPays", &BucketBilling::RequesterPays));
  }
};

struct BucketCors {
  // Zero is left out, and this record has no ForceSendFields to send it with.
  std::int64_t MaxAgeSeconds = 0;
  std::vector<std::string> Method;
  std::vector<std::string> Origin;
  std::vector<std::string> ResponseHeader;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MaxAgeSeconds", "maxAgeSeconds", &BucketCors::MaxAgeSeconds),
                           Fld("Method", "method", &BucketCors::Method), Fld("Origin", "origin", &BucketCors::Origin),
                           Fld("ResponseHeader", "responseHeader", &BucketCors::ResponseHeader));
  }
};

struct BucketEncryption {
  // If empty, the parent still writes the sub-record, as "encryption": {}; to leave encryption
  // out, the parent's optional must be unset.
  std::string DefaultKmsKeyName;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("DefaultKmsKeyName", "defaultKmsKeyName", &BucketEncryption::DefaultKmsKeyName));
  }
};

struct BucketIamConfigurationBucketPolicyOnly {
  bool Enabled = false;
  // Needed to switch the setting off: false is the empty value, so without "Enabled" listed here
  // the sub-record goes out as {} and says nothing about it.
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &BucketIamConfigurationBucketPolicyOnly::Enabled));
  }
};

struct BucketIamConfiguration {
  // Unset and present-but-disabled differ: unset writes no bucketPolicyOnly, while present writes
  // the sub-record whatever Enabled holds.
  std::optional<BucketIamConfigurationBucketPolicyOnly> BucketPolicyOnly;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("BucketPolicyOnly", "bucketPolicyOnly", &BucketIamConfiguration::BucketPolicyOnly));
  }
};

struct BucketLifecycleRuleAction {
  // Left out when empty, for actions that need no target class.
  std::string StorageClass;
  std::string Type;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("StorageClass", "storageClass", &BucketLifecycleRuleAction::StorageClass),
                           Fld("Type", "type", &BucketLifecycleRuleAction::Type));
  }
};

struct BucketLifecycleRuleCondition {
  // An age of 0 is not sent, so a condition holding nothing else goes out as {}. The same holds
  // for NumNewerVersions of 0.
  std::int64_t Age = 0;
  std::string CreatedBefore;
  // Absent unless the state is chosen; false is sent.
  std::optional<bool> IsLive;
  // An empty list means no restriction by class and is left out.
  std::vector<std::string> MatchesStorageClass;
  std::int64_t NumNewerVersions = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Age", "age", &BucketLifecycleRuleCondition::Age),
                           Fld("CreatedBefore", "createdBefore", &BucketLifecycleRuleCondition::CreatedBefore),
                           Fld("IsLive", "isLive", &BucketLifecycleRuleCondition::IsLive),
                           Fld("MatchesStorageClass", "matchesStorageClass",
                               &BucketLifecycleRuleCondition::MatchesStorageClass),
                           Fld("NumNewerVersions", "numNewerVersions", &BucketLifecycleRuleCondition::NumNewerVersions));
  }
};

struct BucketLifecycleRule {
  // Both halves are optional, so that a rule read without one of them stays distinguishable from
  // one whose half is present but empty.
  std::optional<BucketLifecycleRuleAction> Action;
  std::optional<BucketLifecycleRuleCondition> Condition;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Action", "action", &BucketLifecycleRule::Action),
                           Fld("Condition", "condition", &BucketLifecycleRule::Condition));
  }
};

struct BucketLifecycle {
  std::vector<BucketLifecycleRule> Rule;
  // Listing "Rule" here sends the member even with no rules; otherwise an empty lifecycle carries
  // no rule member at all.
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() { return std::make_tuple(Fld("Rule", "rule", &BucketLifecycle::Rule)); }
};

struct BucketLogging {
  std::string LogBucket;
  // Empty is left out, so a record with a log bucket alone writes just logBucket.
  std::string LogObjectPrefix;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("LogBucket", "logBucket", &BucketLogging::LogBucket),
                           Fld("LogObjectPrefix", "logObjectPrefix", &BucketLogging::LogObjectPrefix));
  }
};

struct BucketRetentionPolicy {
  // False is left out, so an unlocked policy is written with its period alone.
  bool IsLocked = false;
  // Travels as text: 3600 is written as "3600". The kDecimalText mark in Fields() makes that so
  // and must stay with the member.
  std::int64_t RetentionPeriod = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("IsLocked", "isLocked", &BucketRetentionPolicy::IsLocked),
                           Fld("RetentionPeriod", "retentionPeriod", &BucketRetentionPolicy::RetentionPeriod,
                               kDecimalText));
  }
};

struct BucketVersioning {
  bool Enabled = false;
  // As "Enabled" false is empty, turning versioning off takes the name "Enabled" in this list.
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() { return std::make_tuple(Fld("Enabled", "enabled", &BucketVersioning::Enabled)); }
};

struct BucketWebsite {
  std::string MainPageSuffix;
  std::string NotFoundPage;
  // Clears one page while keeping the other: with "NotFoundPage" listed, notFoundPage goes out as
  // null beside the mainPageSuffix that is set. An empty text alone would merely be left out.
  std::vector<std::string> NullFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MainPageSuffix", "mainPageSuffix", &BucketWebsite::MainPageSuffix),
                           Fld("NotFoundPage", "notFoundPage", &BucketWebsite::NotFoundPage));
  }
};

// One entry of an access list (a bucket's, a bucket's default object list or
// an object's): the grantee and its role.
struct BucketAccessControl {
  std::string Entity;
  std::string Role;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Entity", "entity", &BucketAccessControl::Entity),
                           Fld("Role", "role", &BucketAccessControl::Role));
  }
};

// Has the same wire form as BucketAccessControl but is a type of its own, so the two kinds of list
// cannot be mixed up in a call; Bucket::DefaultObjectAcl holds this one.
struct ObjectAccessControl {
  std::string Entity;
  std::string Role;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Entity", "entity", &ObjectAccessControl::Entity),
                           Fld("Role", "role", &ObjectAccessControl::Role));
  }
};

// Serves both for sending and for reading. In a patch a member that is left out stays as it is on
// the service, so a change to an empty value has to go through one of the two name lists at the
// end.
struct Bucket {
  std::optional<BucketBilling> Billing;
  // An empty list is left out, so removing the last entry by a patch needs "Cors" in
  // ForceSendFields or NullFields.
  std::vector<BucketCors> Cors;
  bool DefaultEventBasedHold = false;
  // Read with the full projection only.
  std::vector<ObjectAccessControl> DefaultObjectAcl;
  std::optional<BucketEncryption> Encryption;
  std::optional<BucketIamConfiguration> IamConfiguration;
  std::string Id;
  // A label missing from this map is not removed by a patch, which merges; name it in NullFields,
  // for instance "Labels.env", to send null for that key.
  std::map<std::string, std::string> Labels;
  std::optional<BucketLifecycle> Lifecycle;
  std::string Location;
  std::optional<BucketLogging> Logging;
  // Serves as the precondition of a patch: it goes up with each change, so a value read earlier no
  // longer matches once someone else has changed the bucket. Zero means it was not read.
  std::int64_t Metageneration = 0;
  std::string Name;
  std::int64_t ProjectNumber = 0;
  std::optional<BucketRetentionPolicy> RetentionPolicy;
  std::string SelfLink;
  std::string StorageClass;
  std::optional<BucketVersioning> Versioning;
  std::optional<BucketWebsite> Website;
  std::vector<std::string> ForceSendFields;
  // Names from this record's own Fields() go here, by the first name of the pair ("Website", not
  // "website"); members of a sub-record belong in that sub-record's list.
  std::vector<std::string> NullFields;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("Billing", "billing", &Bucket::Billing), Fld("Cors", "cors", &Bucket::Cors),
        Fld("DefaultEventBasedHold", "defaultEventBasedHold", &Bucket::DefaultEventBasedHold),
        Fld("DefaultObjectAcl", "defaultObjectAcl", &Bucket::DefaultObjectAcl),
        Fld("Encryption", "encryption", &Bucket::Encryption),
        Fld("IamConfiguration", "iamConfiguration", &Bucket::IamConfiguration), Fld("Id", "id", &Bucket::Id),
        Fld("Labels", "labels", &Bucket::Labels), Fld("Lifecycle", "lifecycle", &Bucket::Lifecycle),
        Fld("Location", "location", &Bucket::Location), Fld("Logging", "logging", &Bucket::Logging),
        Fld("Metageneration", "metageneration", &Bucket::Metageneration, kDecimalText),
        Fld("Name", "name", &Bucket::Name), Fld("ProjectNumber", "projectNumber", &Bucket::ProjectNumber, kDecimalText),
        Fld("RetentionPolicy", "retentionPolicy", &Bucket::RetentionPolicy),
        Fld("SelfLink", "selfLink", &Bucket::SelfLink), Fld("StorageClass", "storageClass", &Bucket::StorageClass),
        Fld("Versioning", "versioning", &Bucket::Versioning), Fld("Website", "website", &Bucket::Website));
  }
};

struct ObjectOwner {
  std::string Entity;
  static constexpr auto Fields() { return std::make_tuple(Fld("Entity", "entity", &ObjectOwner::Entity)); }
};

// One object version (of a listing, or an object read).
struct Object {
  // Hides the record type of the same name inside this struct, where plain Bucket means this text.
  std::string Bucket;
  std::string CacheControl;
  std::string ContentDisposition;
  std::string ContentEncoding;
  std::string ContentLanguage;
  std::string ContentType;
  std::string Crc32c;
  // Kept as text on the wire because a JSON number read as a double is exact only up to 2^53; "7"
  // is read as 7. Zero stands for a generation that was not given.
  std::int64_t Generation = 0;
  std::string Md5Hash;
  // The object's custom metadata.
  std::map<std::string, std::string> Metadata;
  std::string Name;
  // Read with the full projection only.
  std::optional<ObjectOwner> Owner;
  // Empty when the version carries no retention time, so test for that before parsing it.
  std::string RetentionExpirationTime;
  std::string SelfLink;
  std::string StorageClass;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Bucket", "bucket", &Object::Bucket),
                           Fld("CacheControl", "cacheControl", &Object::CacheControl),
                           Fld("ContentDisposition", "contentDisposition", &Object::ContentDisposition),
                           Fld("ContentEncoding", "contentEncoding", &Object::ContentEncoding),
                           Fld("ContentLanguage", "contentLanguage", &Object::ContentLanguage),
                           Fld("ContentType", "contentType", &Object::ContentType),
                           Fld("Crc32c", "crc32c", &Object::Crc32c),
                           Fld("Generation", "generation", &Object::Generation, kDecimalText),
                           Fld("Md5Hash", "md5Hash", &Object::Md5Hash), Fld("Metadata", "metadata", &Object::Metadata),
                           Fld("Name", "name", &Object::Name), Fld("Owner", "owner", &Object::Owner),
                           Fld("RetentionExpirationTime", "retentionExpirationTime", &Object::RetentionExpirationTime),
                           Fld("SelfLink", "selfLink", &Object::SelfLink),
                           Fld("StorageClass", "storageClass", &Object::StorageClass));
  }
};

struct Objects {
  // One page of the listing, not necessarily the whole of it.
  std::vector<Object> Items;
  // Passed back to fetch the following page; empty once there is none, which is what ends a loop
  // over the pages.
  std::string NextPageToken;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Items", "items", &Objects::Items),
                           Fld("NextPageToken", "nextPageToken", &Objects::NextPageToken));
  }
};

// The compute API's project, of which the bucket's read takes the name.
struct ComputeProject {
  // The sole member modelled; the project's other members are not kept when its record is read.
  std::string Name;
  static constexpr auto Fields() { return std::make_tuple(Fld("Name", "name", &ComputeProject::Name)); }
};

}  // namespace provider::storage
