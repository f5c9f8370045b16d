// zentara_storage_bucket_object: one object uploaded into an existing bucket,
// the bytes of a local file (`source`) or a text of the configuration
// (`content`, sensitive), with its content headers, storage class and custom
// metadata. Never changed in place: every input forces a new object, and so
// does a change of the local bytes, which the MD5 comparison on
// `detect_md5hash` shows although the configuration is unchanged.
//
// The upload goes through the storage client's media upload
// (platform/rest/media_upload.h): one multipart request up to 16 MiB, a
// resumable session of 16 MiB chunks above.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/types.h"

namespace provider::storage {

// The definition (schema and operations); builds nothing else, so the data
// source of the same name reuses its schema.
std::shared_ptr<platform::vz::Resource> resourceStorageBucketObject();

platform::Status resourceStorageBucketObjectCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketObjectRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketObjectDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The diff suppressor of `detect_md5hash`: hides the change when the MD5 of
// the local bytes (`source`, else `content`, once known) equals the stored
// value, the service's MD5.
bool resourceStorageBucketObjectMd5Suppress(const std::string& key, const std::string& oldValue,
                                            const std::string& newValue, const platform::vz::ResourceDataAccess* d);

// The MD5 of the bytes as base64 text (24 characters), the form of the
// service's md5Hash.
std::string getContentMd5Hash(std::string_view content);
// The MD5 text of a file's bytes, read in pieces; "" (with a warning line)
// when the file cannot be read.
std::string getFileMd5Hash(const std::string& path);

}  // namespace provider::storage
