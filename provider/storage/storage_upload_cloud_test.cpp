// The storage fake's uploads (objects.insert with media): multipart bodies,
// resumable sessions and their chunks, and the versions they make.
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/base64.h"
#include "platform/http/url.h"
#include "provider/storage/storage_cloud_test.h"

namespace provider::storage::storagetest {

// Plays the service's side of an object upload: one handler takes a whole object in a multipart
// request, or opens a resumable session that later PUTs fill, and both ways end in the same
// helper, which makes the version. The version's record goes into the shared State and its bytes
// into this struct, joined by bucket and generation. State::mu and Uploads::mu are taken one after
// the other, not nested, so no lock order arises between them. InstallUploads creates the struct,
// so it must run before Media or ShortenNextChunk, which read uploads_.
struct StorageCloud::Uploads {
  struct Session {
    // The type is the media type announced when the session opened; it becomes the contentType
    // only if the record names none.
    std::string bucket, name, type;
    json record;
    std::string bytes;
  };
  std::mutex mu;
  std::map<std::string, Session> sessions;
  int nextSession = 1;
  // The bytes of each version, by "BUCKET/GENERATION".
  std::map<std::string, std::string> media;
  // One-shot: set by ShortenNextChunk and cleared by the chunk PUT that it cuts.
  std::optional<std::size_t> shortenNext;
};

namespace {

// An absent parameter and an empty one both read as "", so callers test for emptiness alone.
std::string UploadQuery(const Recorded& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? "" : it->second;
}

Answer UploadRefused(const std::string& why) { return Answer::Error(400, why, "invalid"); }

// CRC-32C (Castagnoli), as the service reports it: the four bytes in
// big-endian order, base64.
std::string UploadCrc32c(std::string_view data) {
  // Built once, on the first call. Bits are taken lowest first, so the polynomial stands in its
  // reflected form and the shifts go right.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  // The final inversion undoes the all-ones start for empty data: its checksum is 0, four zero
  // bytes before encoding.
  crc ^= 0xFFFFFFFFu;
  const char bytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                         static_cast<char>(crc)};
  return platform::Base64Encode(std::string_view(bytes, 4));
}

std::string UploadMd5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The raw digest is encoded, not its hex text: 16 bytes become 24 base64 characters.
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  return platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// The parameter of a header value ("multipart/related; boundary=X").
std::string UploadHeaderParam(const std::string& value, const std::string& param) {
  const std::string key = param + "=";
  size_t at = value.find(key);
  if (at == std::string::npos) return "";
  std::string out = value.substr(at + key.size());
  // The value is cut at the next parameter before its quotes are taken off, so boundary="X";
  // charset=Y gives X.
  if (size_t end = out.find(';'); end != std::string::npos) out.resize(end);
  if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
  return out;
}

// The bytes are a view into the request body, so a part must not outlive it; the handler copies
// the media before storing it.
struct UploadPart {
  std::string type;
  std::string_view bytes;
};

// The two parts of a multipart/related body: the record, then the media.
std::optional<std::array<UploadPart, 2>> UploadParts(std::string_view body, const std::string& boundary) {
  if (boundary.empty()) return std::nullopt;
  // The line break before a later delimiter belongs to the delimiter, so it is part of the search
  // text and does not end up in the media.
  const std::string open = "--" + boundary + "\r\n", next = "\r\n--" + boundary;
  if (!body.starts_with(open)) return std::nullopt;
  std::array<UploadPart, 2> parts;
  size_t at = open.size();
  for (int i = 0; i < 2; ++i) {
    size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    // Each pass takes one header line off the front; the last line has no line break left, which
    // empties the view and ends the loop.
    for (std::string_view headers = body.substr(at, headersEnd - at); !headers.empty();) {
      size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      if (line.size() > 13 && platform::http::AsciiLower(line.substr(0, 13)) == "content-type:")
        parts[i].type = std::string(platform::http::TrimSpace(line.substr(13)));
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
    }
    // The search starts right after the blank line, so an empty part is found too: its delimiter
    // follows at once and its bytes have length 0.
    size_t end = body.find(next, headersEnd + 4);
    if (end == std::string_view::npos) return std::nullopt;
    parts[i].bytes = body.substr(headersEnd + 4, end - headersEnd - 4);
    at = end + next.size();
    // Another part must follow the first, so its delimiter ends in a line break. The step of two
    // below passes either ending.
    if (i == 0 && body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
  }
  // The two characters after the second part must close the body; a third part would show a line
  // break here and is refused.
  if (body.substr(at - 2, 2) != "--") return std::nullopt;
  return parts;
}

// "bytes A-B/T", "bytes A-B/*" or "bytes */T": first and last byte (none
// for "*/T") and the total (none for "*").
struct UploadRange {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> bytes;
  std::optional<std::uint64_t> total;
};
std::optional<UploadRange> ParseUploadRange(std::string_view text) {
  auto number = [](std::string_view s) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be digits: "12x" stops early at the x and is refused, as are a sign and
    // an empty text.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
  };
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  UploadRange out;
  std::string_view span = text.substr(0, slash), total = text.substr(slash + 1);
  if (total != "*") {
    out.total = number(total);
    if (!out.total) return std::nullopt;
  }
  if (span != "*") {
    size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = number(span.substr(0, dash)), last = number(span.substr(dash + 1));
    // Both ends are inclusive, so equal ends mean a single byte: "bytes 0-4/10" is five bytes of
    // ten, "bytes 4-4/10" one.
    if (!first || !last || *last < *first) return std::nullopt;
    out.bytes = std::make_pair(*first, *last);
  } else if (!out.total) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

// Finds the live generation under one lock, then its bytes under the other. A version that was not
// made by an upload, such as one from PutObject, has no bytes here and gives nothing, as does a
// missing object.
std::optional<std::string> StorageCloud::Media(const std::string& bucket, const std::string& name) const {
  std::string generation;
  {
    std::lock_guard l(state_->mu);
    json* live = state_->Live(bucket, name);
    if (!live) return std::nullopt;
    generation = live->value("generation", "");
  }
  std::lock_guard l(uploads_->mu);
  auto it = uploads_->media.find(bucket + "/" + generation);
  if (it == uploads_->media.end()) return std::nullopt;
  return it->second;
}

// Cuts a single chunk of whichever session sends one next. A second call before that replaces the
// count, and a status query or a chunk refused for its size or start leaves it set.
void StorageCloud::ShortenNextChunk(std::size_t keep) {
  std::lock_guard l(uploads_->mu);
  uploads_->shortenNext = keep;
}

void StorageCloud::InstallUploads() {
  uploads_ = std::make_shared<Uploads>();
  auto state = state_;
  auto uploads = uploads_;
  // A new version of the uploaded object, its bytes kept; the answer.
  auto store = [state, uploads](FakeCloud& c, const std::string& bucket, const std::string& name, json record,
                                std::string bytes, const std::string& mediaType) {
    json version = record.is_object() ? std::move(record) : json::object();
    if (!version.contains("contentType"))
      version["contentType"] = mediaType.empty() ? "application/octet-stream" : mediaType;
    if (!version.contains("storageClass")) {
      std::optional<json> b = c.Resource(BucketKey(bucket));
      version["storageClass"] = b ? b->value("storageClass", "STANDARD") : "STANDARD";
    }
    Dated(c.Resource(BucketKey(bucket)), version, c.Now());
    // From here on the service's values overwrite whatever the client's record held under these
    // names; the two members above are only defaults.
    version["md5Hash"] = UploadMd5(bytes);
    version["crc32c"] = UploadCrc32c(bytes);
    version["size"] = std::to_string(bytes.size());
    version["selfLink"] = c.URL() + BucketKey(bucket) + "/o/" + platform::http::PathSegmentEscape(name);
    version["owner"] = {{"entity", "user-uploader"}};
    version["acl"] = json::array({{{"entity", "user-uploader"}, {"role", "OWNER"}}});
    version["metageneration"] = "1";
    version["name"] = name;
    version["bucket"] = bucket;
    std::string generation;
    {
      std::lock_guard l(state->mu);
      // Number and insertion share one lock, so concurrent uploads append in generation order, on
      // which the live version being the last one depends.
      generation = std::to_string(state->nextGeneration++);
      version["generation"] = generation;
      version["id"] = bucket + "/" + name + "/" + generation;
      state->objects[bucket].push_back(version);
    }
    std::lock_guard l(uploads->mu);
    uploads->media[bucket + "/" + generation] = std::move(bytes);
    // The stored copy keeps its access list and owner; they are dropped from the answer alone.
    version.erase("acl");
    version.erase("owner");
    return Answer::JSON(version);
  };

  cloud_->Handle("objects.insert", [uploads, store](const Recorded& r, FakeCloud& c) {
    const std::string bucket = r.params.contains("bucket") ? r.params.at("bucket") : "";
    if (!c.Resource(BucketKey(bucket)))
      return Answer::Error(404, "The resource '" + BucketKey(bucket) + "' was not found", "notFound");

    // Tested before uploadType, because the session's Location carries uploadType=resumable as
    // well and a chunk would otherwise open another session.
    if (r.http_method == "PUT") {
      const std::string id = UploadQuery(r, "upload_id");
      std::optional<UploadRange> range = ParseUploadRange(r.header.Get("Content-Range"));
      if (!range) return UploadRefused("Invalid Content-Range: " + r.header.Get("Content-Range"));
      std::unique_lock l(uploads->mu);
      auto s = uploads->sessions.find(id);
      if (s == uploads->sessions.end()) return Answer::Error(404, "No such upload session: " + id, "notFound");
      Uploads::Session& session = s->second;
      const std::uint64_t held = session.bytes.size();
      if (range->bytes) {
        const auto [first, last] = *range->bytes;
        if (r.body.size() != last - first + 1) return UploadRefused("The chunk's size differs from its Content-Range");
        // A gap is refused, but an overlap is allowed, so a client may resend bytes that are
        // already held.
        if (first > held) return UploadRefused("The chunk starts after the bytes held");
        // Skips the part already held: with 10 bytes held, a chunk of bytes 8-15 is appended from
        // its offset 2, giving 16. A chunk that ends within the held bytes adds nothing.
        if (last + 1 > held) session.bytes.append(r.body, held - first, std::string::npos);
        if (uploads->shortenNext) {
          // The count is taken from the chunk's start: bytes 0-99 with a count of 40 leave 40
          // held, and the answer's Range is "bytes=0-39".
          session.bytes.resize(std::min<std::uint64_t>(session.bytes.size(), first + *uploads->shortenNext));
          uploads->shortenNext.reset();
        }
      } else if (!r.body.empty()) {
        return UploadRefused("A status query carries no bytes");
      }
      if (range->total && session.bytes.size() > *range->total)
        return UploadRefused("The bytes held exceed the total");
      if (range->total && session.bytes.size() == *range->total) {
        // The session is moved out before the erase, which ends the reference to it, and the lock
        // is released because the helper takes the same mutex.
        Uploads::Session done = std::move(session);
        uploads->sessions.erase(s);
        l.unlock();
        return store(c, done.bucket, done.name, std::move(done.record), std::move(done.bytes), done.type);
      }
      Answer incomplete;
      incomplete.status = 308;
      // With nothing held there is no last byte to name, so the header is left out and the client
      // starts from 0.
      if (!session.bytes.empty())
        incomplete.headers = {{"Range", "bytes=0-" + std::to_string(session.bytes.size() - 1)}};
      return incomplete;
    }

    const std::string uploadType = UploadQuery(r, "uploadType");
    if (uploadType == "multipart") {
      auto parts = UploadParts(r.body, UploadHeaderParam(r.header.Get("Content-Type"), "boundary"));
      if (!parts) return UploadRefused("The multipart body does not read");
      // Parsing without exceptions yields a discarded value on bad JSON, which is no object and so
      // ends in the 400 below.
      json record = json::parse((*parts)[0].bytes, nullptr, false);
      if (!record.is_object()) return UploadRefused("The object's metadata is no JSON object");
      std::string name = UploadQuery(r, "name");
      // The query's name wins over the record's.
      if (name.empty()) name = record.value("name", "");
      if (name.empty()) return Answer::Error(400, "Required: the object's name", "required");
      return store(c, bucket, name, std::move(record), std::string((*parts)[1].bytes), (*parts)[1].type);
    }
    if (uploadType == "resumable") {
      // The record is optional here; without a body the name must come from the query.
      json record = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
      if (!record.is_object()) return UploadRefused("The object's metadata is no JSON object");
      std::string name = UploadQuery(r, "name");
      if (name.empty()) name = record.value("name", "");
      if (name.empty()) return Answer::Error(400, "Required: the object's name", "required");
      std::string id;
      {
        std::lock_guard l(uploads->mu);
        id = "session-" + std::to_string(uploads->nextSession++);
        // The name was copied out above, so the record can be moved. Chunk PUTs take bucket, name
        // and record from this entry, not from their own query.
        uploads->sessions[id] = {bucket, name, r.header.Get("X-Upload-Content-Type"), std::move(record), ""};
      }
      Answer started;
      started.headers = {{"Location", c.URL() + "upload/storage/v1/" + BucketKey(bucket) +
                                          "/o?uploadType=resumable&name=" + platform::http::QueryEscape(name) +
                                          "&upload_id=" + id}};
      return started;
    }
    return UploadRefused("Unsupported uploadType: " + uploadType);
  });
}

}  // namespace provider::storage::storagetest
