#include "provider/storage/resource_storage_bucket_object.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/client.h"
#include "platform/rest/media_upload.h"
#include "platform/rest/record.h"
#include "platform/vz/accessor.h"
#include "platform/vz/schema.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/storage/storage_acl_calls.h"
#include "provider/storage/storage_calls.h"
#include "provider/storage/storage_v1.h"

namespace provider::storage {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;

namespace {

// The MD5 of whatever `feed` hands the digest, as base64 text; "" when the
// digest or `feed` fails.
template <class Feed>
std::string storageBucketObjectMd5(Feed&& feed) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return "";
  if (!feed([&](const char* data, std::size_t n) { return EVP_DigestUpdate(ctx.get(), data, n) == 1; })) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return "";
  return platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// Pieces in which a source file is read for its MD5.
constexpr std::size_t kStorageBucketObjectMd5Piece = std::size_t{1} << 20;

// The value is known at plan time (not still to be computed).
bool storageBucketObjectKnown(const platform::vz::ResourceDataAccess& d, std::string_view key) {
  const auto* view = dynamic_cast<const platform::vz::Accessor*>(&d);
  return !view || view->NewValueKnown(key);
}

// The plan's read of the bucket a new object is uploaded to, as the
// bucket's own read sends it: a bucket that is not there is refused before
// a replacement deletes the object it replaces. A name no path can carry
// is the create's to refuse, before any request.
Status resourceStorageBucketObjectReadBucket(ResourceData& d, const Meta& meta) {
  const std::string bucket = textField(d, "bucket"), name = textField(d, "name");
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"bucket", &bucket}, {"name", &name}})
    if (!platform::http::CheckPathValue(key, *value, platform::http::PathPlacement::kEscapedSegment))
      return platform::Ok();
  return refuseMissingBucket(meta, bucket, Sprintf("Error uploading object %s", name));
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceStorageBucketObject() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"bucket", String().Required().ForceNew()},
      {"name", String().Required().ForceNew()},
      {"source", String().Optional().ForceNew().ConflictsWith({"content"})},
      {"content", String().Optional().ForceNew().Sensitive().ConflictsWith({"source"})},
      {"cache_control", String().Optional().ForceNew()},
      {"content_disposition", String().Optional().ForceNew()},
      {"content_encoding", String().Optional().ForceNew()},
      {"content_language", String().Optional().ForceNew()},
      {"content_type", String().Optional().Computed().ForceNew()},
      {"storage_class", String().Optional().Computed().ForceNew()},
      {"metadata", MapOf(String()).Optional().ForceNew()},
      {"detect_md5hash",
       String().Optional().ForceNew().Default("different hash").DiffSuppress(resourceStorageBucketObjectMd5Suppress)},
      {"md5hash", String().Computed()},
      {"crc32c", String().Computed()},
      {"self_link", String().Computed()},
      {"output_name", String().Computed()},
  };
  r->create = resourceStorageBucketObjectCreate;
  r->check_create = core::CreateCheckReading(r->create, resourceStorageBucketObjectReadBucket);
  r->read = resourceStorageBucketObjectRead;
  r->delete_ = resourceStorageBucketObjectDelete;
  // An object is uploaded from one of the two: a new one with neither is
  // refused before any request.
  r->customize_diff = [](ResourceDiff& d, const Meta&) -> platform::Status {
    if (!d.Id().empty() || !d.NewValueKnown("source") || !d.NewValueKnown("content")) return platform::Ok();
    auto filled = [&](const char* key) {
      Value v = d.Get(key);
      return v.is_string() && !v.get<std::string>().empty();
    };
    if (filled("source") || filled("content")) return platform::Ok();
    return platform::Fail("Error, either \"content\" or \"source\" must be specified");
  };
  return r;
}

Status resourceStorageBucketObjectCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string name = textField(d, "name");
  // The upload takes the name as a query value, which any text can be; the
  // read takes it as the segment of "b/{bucket}/o/{object}". A name that
  // rule refuses ("", ".", "..", a control character) would make an object
  // no read or delete can reach: it is refused before anything is sent.
  using platform::http::PathPlacement;
  TV_TRY_STATUS(platform::http::CheckPathValue("bucket", bucket, PathPlacement::kEscapedSegment));
  TV_TRY_STATUS(platform::http::CheckPathValue("name", name, PathPlacement::kEscapedSegment));

  const std::string source = textField(d, "source");
  const std::string content = textField(d, "content");
  std::unique_ptr<platform::rest::MediaSource> media;
  // The content is sensitive: what an answer echoes of it is hidden.
  std::vector<std::string> secretMedia;
  if (source.empty() && !content.empty()) secretMedia.push_back(content);
  if (!source.empty()) {
    TV_TRY(media, platform::rest::OpenMediaFile(source));
  } else if (!content.empty()) {
    media = platform::rest::MediaOfText(content);
  } else {
    return Fail("Error, either \"content\" or \"source\" must be specified");
  }

  Object record;
  record.Bucket = bucket;
  record.CacheControl = textField(d, "cache_control");
  record.ContentDisposition = textField(d, "content_disposition");
  record.ContentEncoding = textField(d, "content_encoding");
  record.ContentLanguage = textField(d, "content_language");
  record.ContentType = textField(d, "content_type");
  record.Metadata = core::expandStringMap(d, "metadata");
  record.StorageClass = textField(d, "storage_class");
  platform::rest::CallArgs args{
      .path = {{"bucket", bucket}}, .query = {{"name", name}}, .body = platform::rest::ToWire(record)};
  // Without a content type of its own the client tells it from the bytes.
  Result<nlohmann::json> uploaded = s.storage->rest().Upload(
      s.ctx(), "objects.insert", args,
      {.media = media.get(), .content_type = record.ContentType, .secret_values = secretMedia});
  if (!uploaded) return Fail(Errorf("Error uploading object %s: %w", name, uploaded.error()));
  // The object exists from here on: a read-back that fails leaves it in the
  // state, with the configured values the next read needs.
  d.SetId(bucket + "-" + name);
  Status read = resourceStorageBucketObjectRead(d, meta);
  if (!read && !d.Id().empty()) core::KeepPlannedValues(d);
  return read;
}

Status resourceStorageBucketObjectRead(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string name = textField(d, "name");
  Result<nlohmann::json> got = getObject(s, bucket, name, false);
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Storage Bucket Object %q", name));
  TV_TRY(Object o, decodeAnswer<Object>(*got, "objects.get"));

  // A single field that does not store leaves the others as they are.
  (void)d.Set("md5hash", o.Md5Hash);
  (void)d.Set("detect_md5hash", o.Md5Hash);
  (void)d.Set("crc32c", o.Crc32c);
  (void)d.Set("cache_control", o.CacheControl);
  (void)d.Set("content_disposition", o.ContentDisposition);
  (void)d.Set("content_encoding", o.ContentEncoding);
  (void)d.Set("content_language", o.ContentLanguage);
  (void)d.Set("content_type", o.ContentType);
  (void)d.Set("storage_class", o.StorageClass);
  (void)d.Set("self_link", o.SelfLink);
  (void)d.Set("output_name", o.Name);
  Value metadata = Value::object();
  for (const auto& [k, v] : o.Metadata) metadata[k] = v;
  (void)d.Set("metadata", metadata);
  d.SetId(o.Bucket + "-" + o.Name);
  return platform::Ok();
}

Status resourceStorageBucketObjectDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string name = textField(d, "name");
  Result<nlohmann::json> deleted =
      s.storage->Call(s.ctx(), "objects.delete", {.path = {{"bucket", bucket}, {"object", name}}});
  if (!deleted) {
    if (!core::isZentaraApiErrorWithCode(deleted.error(), 404))
      return Fail(Errorf("Error deleting contents of object %s: %w", name, deleted.error()));
    core::logPrintf("[WARN] Removing Bucket Object %q because it's gone", name);
  }
  d.SetId("");
  return platform::Ok();
}

bool resourceStorageBucketObjectMd5Suppress(const std::string& key, const std::string& oldValue,
                                            const std::string& newValue, const platform::vz::ResourceDataAccess* d) {
  (void)key;
  (void)newValue;
  if (!d) return false;
  std::string localHash;
  if (auto [source, ok] = d->GetOk("source"); ok && source.is_string() && storageBucketObjectKnown(*d, "source"))
    localHash = getFileMd5Hash(source.get<std::string>());
  if (auto [content, ok] = d->GetOk("content"); ok && content.is_string() && storageBucketObjectKnown(*d, "content"))
    localHash = getContentMd5Hash(content.get<std::string>());
  // The planned value (the configured one or the default) takes no part:
  // only the service's MD5, which read stored, is compared.
  return !localHash.empty() && localHash == oldValue;
}

std::string getContentMd5Hash(std::string_view content) {
  return storageBucketObjectMd5([&](const auto& update) { return update(content.data(), content.size()); });
}

std::string getFileMd5Hash(const std::string& path) {
  Result<std::unique_ptr<platform::rest::MediaSource>> file = platform::rest::OpenMediaFile(path);
  std::string hash;
  if (file) {
    hash = storageBucketObjectMd5([&](const auto& update) {
      std::vector<char> piece(kStorageBucketObjectMd5Piece);
      for (;;) {
        Result<std::size_t> n = (*file)->Read(piece.data(), piece.size());
        if (!n) return false;
        if (*n == 0) return true;
        if (!update(piece.data(), *n)) return false;
      }
    });
  }
  if (hash.empty()) core::logPrintf("[WARN] Failed to read source file %q. Cannot compute md5 hash for it.", path);
  return hash;
}

}  // namespace provider::storage
