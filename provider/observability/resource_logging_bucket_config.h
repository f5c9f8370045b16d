// Log bucket settings: zentara_logging_billing_account_bucket_config,
// zentara_logging_folder_bucket_config,
// zentara_logging_organization_bucket_config and
// zentara_logging_project_bucket_config.
//
// The types adopt a bucket that already exists and manage its retention and
// description: create sets the id and runs the update, delete only forgets
// the bucket. One generic builder (ResourceLoggingBucketConfig) over a
// parent row; requests go through the request layer to
// "{{LoggingBasePath}}" followed by the id, the bucket's relative name
// "projects/p/locations/global/buckets/b".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::core {
struct Config;
}

namespace provider::observability {

// The id of the configured bucket.
using loggingBucketConfigIDFunc =
    std::function<platform::Result<std::string>(const platform::vz::ResourceData& d, const core::Config& config)>;

// What tells the four kinds apart.
struct LoggingBucketConfigParent {
  std::string_view type;    // "zentara_logging_folder_bucket_config"
  std::string_view field;   // "folder"
  std::string_view prefix;  // "folders/": put before a parent value that lacks it
};

// The four rows, in the order billing account, organization, folder, project.
const LoggingBucketConfigParent& billingAccountBucketConfigParent();
const LoggingBucketConfigParent& organizationBucketConfigParent();
const LoggingBucketConfigParent& folderBucketConfigParent();
const LoggingBucketConfigParent& projectBucketConfigParent();

// The fields every kind has (name, location, bucket_id, description,
// retention_days, lifecycle_state), built once.
const platform::vz::SchemaMap& loggingBucketConfigSchema();

// "%s/locations/%s/buckets/%s" of the prefixed parent field, location and
// bucket_id; never fails.
loggingBucketConfigIDFunc bucketConfigIDFunc(const LoggingBucketConfigParent& p);

// The record of one kind: the shared fields, then the parent's one-entry
// field set; create adopts the bucket through the id function.
std::shared_ptr<platform::vz::Resource> ResourceLoggingBucketConfig(const LoggingBucketConfigParent& p,
                                                                    const platform::vz::SchemaMap& parentSpecificSchema,
                                                                    loggingBucketConfigIDFunc iDFunc);
// The record of a row (a required, force-new text parent field).
std::shared_ptr<platform::vz::Resource> ResourceLoggingBucketConfig(const LoggingBucketConfigParent& p);

platform::Status resourceLoggingBucketConfigRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLoggingBucketConfigUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLoggingBucketConfigDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// The importer of a row: "parent/id/locations/L/buckets/B" of the row's own
// kind of parent sets the parent field ("folders/12"), location and
// bucket_id; the import text stays the id.
platform::Status resourceLoggingBucketConfigImportState(const LoggingBucketConfigParent& p,
                                                        platform::vz::ResourceData& d);

}  // namespace provider::observability
