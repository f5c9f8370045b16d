// Media uploads of the typed REST clients. A method whose table row names an
// upload path (Method::media_upload, absolute from the origin of the base
// URL) takes an object record and its bytes:
//
//   TV_TRY(auto media, OpenMediaFile("photo.png"));
//   TV_TRY(json object, client.Upload(ctx, "objects.insert",
//                                     {.path = {{"bucket", "bk"}}, .query = {{"name", "a.png"}},
//                                      .body = record},
//                                     {.media = media.get()}));
//
// Media that fits one chunk (16 MiB by default) goes out as one
// "uploadType=multipart" request: a multipart/related body of the record
// (JSON) and then the media. Larger media opens an "uploadType=resumable"
// session (the record, the media type in X-Upload-Content-Type; the answer's
// Location is the session, which must be on the upload URL's host) and is
// sent in chunk PUTs with "Content-Range: bytes FIRST-LAST/*", the last one
// with the total in place of "*". A chunk answered 308 continues after the
// range the answer's Range header names (nothing stored without one), so a
// chunk the service took only in part is sent again from there. At most one
// chunk is held in memory: the media is read as it is sent, and every copy
// of a request the transport layers make shares the chunk.
//
// No dump shows media: the request's media summary names its size
// ("<16777216 bytes of media>"; a multipart body shows its record and the
// summary of its media part). The record's secret values, and secret media,
// are the request's secret values: an answer that echoes them shows
// "<redacted>".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::rest {

inline constexpr std::size_t kUploadChunkSize = std::size_t{16} << 20;

// The bytes of an upload, read front to back once.
class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // Reads up to n bytes into out; 0 at the end of the media.
  virtual Result<std::size_t> Read(char* out, std::size_t n) = 0;
};

// The bytes of text (copied: the source may outlive the text).
std::unique_ptr<MediaSource> MediaOfText(std::string_view text);
// A file, read as the upload goes. The open's failure is the system's
// error ("open PATH: no such file or directory"), a read's "read PATH: ...".
Result<std::unique_ptr<MediaSource>> OpenMediaFile(const std::string& path);

struct MediaUpload {
  MediaSource* media = nullptr;
  // The media type; empty: DetectContentType of the first bytes.
  std::string content_type = {};
  std::size_t chunk_size = kUploadChunkSize;
  // Secret values the media holds (all of it, for a sensitive text): an
  // answer that echoes one shows "<redacted>" in its place in the error it
  // makes and in every dump and log line (Request::secret_values of each
  // request of the upload, a session's chunks included).
  std::vector<std::string> secret_values = {};
};

// The media type of bytes from at most their first 512 by a fixed table of
// signatures (HTML and XML markup, PDF, PostScript, byte-order marks, common
// image, audio, video, font and archive formats); bytes without binary
// control characters are "text/plain; charset=utf-8", the rest
// "application/octet-stream".
std::string DetectContentType(std::string_view head);

}  // namespace platform::rest
