/*
 * Sends a record and its media for Client::Upload, and supplies the media sources and the content
 * type detection it uses. A ChunkReader fills one shared buffer from the source and then looks one
 * byte ahead. If nothing follows the first chunk, record and media go out together in one
 * multipart request; otherwise a session is opened and the buffer is sent chunk by chunk. After
 * each 308 answer the bytes the service took are dropped from the front of the buffer and it is
 * filled up again. The source is read once and never rewound, so only bytes still in the buffer
 * can be sent again.
 */
#include "platform/rest/media_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/fs/fd.h"
#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "platform/json.h"
#include "platform/rest/client.h"

namespace platform::rest {
namespace {

// ---- Sources ----

class TextMedia final : public MediaSource {
 public:
  // A copy: the source may outlive the text it was made of.
  explicit TextMedia(std::string_view text) : text_(text) {}
  // The count is capped by what is left, so at_ never passes the end and the subtraction cannot
  // wrap. "hello" read with n = 3 gives 3, 2 and then 0, which marks the end.
  Result<std::size_t> Read(char* out, std::size_t n) override {
    const std::size_t k = std::min(n, text_.size() - at_);
    std::memcpy(out, text_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

class FileMedia final : public MediaSource {
 public:
  FileMedia(fs::Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Result<std::size_t> Read(char* out, std::size_t n) override {
    for (;;) {
      // A short read is returned as it is, since callers loop until they get 0. A read interrupted
      // by a signal is retried rather than reported.
      const ssize_t k = ::read(fd_.Get(), out, n);
      if (k >= 0) return static_cast<std::size_t>(k);
      if (errno != EINTR) return Fail(fs::ErrnoError("read", path_, errno));
    }
  }

 private:
  fs::Fd fd_;
  std::string path_;
};

// ---- Media type detection ----

bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// ASCII letters only, so the result does not depend on the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Markup after leading white space: a tag (compared without case) that a
// space or ">" ends.
std::string_view MarkupType(std::string_view data) {
  std::size_t at = 0;
  while (at < data.size() && IsWhitespace(static_cast<unsigned char>(data[at]))) ++at;
  const std::string_view rest = data.substr(at);
  static constexpr std::string_view kHtmlTags[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR", "<P",  "<!--"};
  for (std::string_view tag : kHtmlTags) {
    // One byte beyond the tag is needed for the terminator check below, so data that stops right
    // after "<html" is not taken for HTML. The terminator also tells tags with a common start
    // apart: "<br>" fails "<B" because "r" follows, and matches "<BR" later.
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) same = Upper(rest[i]) == tag[i];
    if (same && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return "text/html; charset=utf-8";
  }
  // Unlike the tags above, this is compared with case and needs no terminator.
  if (rest.starts_with("<?xml")) return "text/xml; charset=utf-8";
  return {};
}

// A signature: the bytes that must match under the mask (every bit where
// the mask is empty).
struct MediaSignature {
  // The table uses sv literals because patterns hold zero bytes, at which a plain C string would
  // be cut short.
  std::string_view pattern;
  // When given, as long as the pattern. Only the data is masked, so the pattern must hold 0
  // wherever the mask does: the four size bytes after "RIFF" become 0 and equal the pattern's
  // zeros whatever the file's size.
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

// In the order they are tried.
constexpr MediaSignature kMediaSignatures[] = {
    {"%PDF-"sv, {}, "application/pdf"},
    {"%!PS-Adobe-"sv, {}, "application/postscript"},
    {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
    {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF"sv, {}, "text/plain; charset=utf-8"},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {"OTTO"sv, {}, "font/otf"},
    {"ttcf"sv, {}, "font/collection"},
    {"wOFF"sv, {}, "font/woff"},
    {"wOF2"sv, {}, "font/woff2"},
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {"\x00" "asm"sv, {}, "application/wasm"},
};

bool Matches(const MediaSignature& s, std::string_view data) {
  if (data.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    const unsigned char mask = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(data[i]) & mask) != static_cast<unsigned char>(s.pattern[i])) return false;
  }
  return true;
}

// Needs at least four bytes. Each goes through unsigned char first, so that values from 0x80 up
// are not sign-extended: 00 00 00 18 gives 24.
std::uint32_t BigEndian32(std::string_view b) {
  return (std::uint32_t{static_cast<unsigned char>(b[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[2])} << 8) | std::uint32_t{static_cast<unsigned char>(b[3])};
}

// An MP4 file type box: its size, "ftyp", and "mp4" as the major brand or
// one of the compatible brands.
bool IsMp4(std::string_view data) {
  // The smallest box that names a brand: four bytes of size, four of "ftyp" and four of major
  // brand.
  if (data.size() < 12) return false;
  const std::uint32_t box = BigEndian32(data);
  if (box < 12 || box % 4 != 0 || data.size() < box || data.substr(4, 4) != "ftyp") return false;
  // Brands are four bytes each and only the first three are compared, so "mp41" and "mp42" both
  // match. A box of 24 bytes is checked at 8, 16 and 20.
  for (std::size_t at = 8; at + 3 <= box; at += 4) {
    if (at == 12) continue;  // the minor version
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Tab, line feed, form feed, carriage return and escape count as text, and so does every byte from
// 0x20 up, which lets UTF-8 through.
bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// ---- Uploads ----

// Reads media into a chunk buffer, one byte ahead so that the last chunk is
// known as the last before it is sent.
class ChunkReader {
  static constexpr std::size_t kReadPiece = std::size_t{1} << 20;

 public:
  explicit ChunkReader(MediaSource& media) : media_(&media) {}

  // Appends until `buf` holds `want` bytes or the media ends.
  Status Fill(std::string& buf, std::size_t want) {
    // The byte More() read ahead comes before anything still in the source, so it must go in
    // first. When the buffer is already full it stays pending for a later call.
    if (pending_ && buf.size() < want) {
      buf.push_back(*pending_);
      pending_.reset();
    }
    while (buf.size() < want && !ended_) {
      // In pieces, so that small media touches no more memory than it needs.
      const std::size_t held = buf.size();
      const std::size_t piece = std::min(want - held, kReadPiece);
      buf.resize(held + piece);
      Result<std::size_t> n = media_->Read(buf.data() + held, piece);
      if (!n) {
        // Cuts off the room made for the failed read, leaving only bytes that came from the media.
        buf.resize(held);
        return Fail(n.error());
      }
      buf.resize(held + *n);
      if (*n == 0) ended_ = true;
    }
    return Ok();
  }

  // Whether bytes remain after those read.
  Result<bool> More() {
    // Asking again before the next Fill reads nothing more, so at most one byte is ever held back.
    if (pending_) return true;
    if (ended_) return false;
    char c = 0;
    TV_TRY(std::size_t n, media_->Read(&c, 1));
    if (n == 0) {
      ended_ = true;
      return false;
    }
    pending_ = c;
    return true;
  }

 private:
  MediaSource* media_;
  std::optional<char> pending_;
  bool ended_ = false;
};

std::string MediaSummary(std::size_t n) { return Sprintf("<%d bytes of media>", n); }

// A multipart boundary that the media does not hold.
std::string BoundaryFor(std::string_view media) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  for (;;) {
    std::string b;
    for (int i = 0; i < 32; ++i) b.push_back(kHex[random() % 16]);
    if (media.find(b) == std::string_view::npos) return b;
  }
}

// A media type goes into headers: it may hold no control character.
Status CheckMediaType(std::string_view type) {
  // A carriage return or line feed here would end the header line early and start another one in
  // the request or in the multipart part.
  for (char c : type)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return Fail(NewError("invalid media type %q: it holds a control character", std::string(type)));
  return Ok();
}

// The answer that ends an upload: the decoded record.
Result<nlohmann::json> DecodeUploadAnswer(const http::Request& req, const http::Response& resp) {
  // An empty or blank answer is a success with a null record, not a JSON error.
  if (resp.status == 204 || resp.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json();
  auto out = ParseJSON(resp.body);
  if (!out)
    return Fail(NewError("%s %s: %s in the answer (status %d)", req.method, http::RedactURL(req.url), out.error(),
                         resp.status));
  return std::move(*out);
}

// The offset after the range of a 308 answer ("Range: bytes=0-N"), 0
// without one.
Result<std::uint64_t> ResumeOffset(const http::Response& resp) {
  const std::string range(http::TrimSpace(resp.header.Get("Range")));
  if (range.empty()) return 0;
  constexpr std::string_view kPrefix = "bytes=0-";
  std::uint64_t last = 0;
  // At least one digit must follow the prefix. "bytes=0-99" names the last byte stored, so the
  // result is 100.
  bool digits = range.size() > kPrefix.size() && range.starts_with(kPrefix);
  for (std::size_t i = kPrefix.size(); digits && i < range.size(); ++i) {
    // The limit is checked before each step, so that last * 10 + 9, and the + 1 at the end, still
    // fit in 64 bits.
    if (range[i] < '0' || range[i] > '9' || last > (UINT64_MAX - 9) / 10) digits = false;
    else last = last * 10 + static_cast<std::uint64_t>(range[i] - '0');
  }
  if (!digits) return Fail(NewError("the upload service answered the range %q, which does not read", range));
  return last + 1;
}

// Consecutive answers that take none of a chunk's bytes before the upload
// gives up.
constexpr int kUploadStalls = 5;

}  // namespace

std::unique_ptr<MediaSource> MediaOfText(std::string_view text) { return std::make_unique<TextMedia>(text); }

Result<std::unique_ptr<MediaSource>> OpenMediaFile(const std::string& path) {
  // Close-on-exec keeps the descriptor out of programs this process starts.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(fs::ErrnoError("open", path, errno));
  return std::unique_ptr<MediaSource>(std::make_unique<FileMedia>(fs::Fd(fd), path));
}

std::string DetectContentType(std::string_view head) {
  const std::string_view data = head.substr(0, std::min<std::size_t>(head.size(), 512));
  // Markup goes first as it alone may follow white space. The signatures must come before the scan
  // for binary bytes: UTF-16 text with a byte-order mark usually holds zero bytes and would
  // otherwise end as octet-stream. Empty data falls through to text/plain.
  if (std::string_view markup = MarkupType(data); !markup.empty()) return std::string(markup);
  for (const MediaSignature& s : kMediaSignatures)
    if (Matches(s, data)) return std::string(s.type);
  if (IsMp4(data)) return "video/mp4";
  for (char c : data)
    if (IsBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

Result<nlohmann::json> Client::Upload(const Context& ctx, std::string_view method, const CallArgs& args,
                                      const MediaUpload& upload) const {
  const Method* m = service_->Find(method);
  if (!m) return Fail(NewError("%s: no method %q", service_->name, std::string(method)));
  if (m->media_upload.empty()) return Fail(NewError("%s: %s takes no media", service_->name, std::string(method)));
  if (!upload.media) return Fail(NewError("%s: an upload without media", std::string(method)));
  // A chunk of 0 bytes would leave the buffer empty, and no media would ever be sent.
  const std::size_t chunk = std::max<std::size_t>(upload.chunk_size, 1);
  TV_TRY(http::URL base, http::ParseURL(base_url_));
  const std::string origin = http::OriginOf(base);
  // The upload path starts at the origin, so any path in the base URL plays no part here.
  TV_TRY(std::string path, ExpandPath(m->media_upload, args.path));
  auto urlOf = [&](std::string_view uploadType) {
    std::multimap<std::string, std::string> query = {
        {"alt", "json"}, {"prettyPrint", "false"}, {"uploadType", std::string(uploadType)}};
    // The three fixed parameters win over the caller's. The map allows duplicate keys, so without
    // this test both values would be sent.
    for (const auto& [k, v] : args.query)
      if (k != "alt" && k != "prettyPrint" && k != "uploadType") query.emplace(k, v);
    return origin + path + "?" + http::EncodeQuery(query);
  };
  auto request = [&](std::string http_method, std::string url) {
    http::Request req;
    req.method = std::move(http_method);
    req.url = std::move(url);
    req.context = ctx;
    if (!user_agent_.empty()) req.header.Set("User-Agent", user_agent_);
    req.header.Set("x-zent-api-client", ApiClientHeader());
    req.header.Set("Accept", "application/json");
    return req;
  };
  const nlohmann::json record = args.body ? *args.body : nlohmann::json::object();
  const std::string recordText = record.dump();
  // What no error or log line may show: the record's secret values and the
  // media's.
  std::vector<std::string> secrets = http::SecretValuesOf(record);
  secrets.insert(secrets.end(), upload.secret_values.begin(), upload.secret_values.end());

  // The first chunk tells the two forms apart.
  ChunkReader reader(*upload.media);
  // Shared, so that a request can carry the chunk without copying it.
  auto buf = std::make_shared<std::string>();
  // Leaves room for the record and the multipart framing, which are later put around the media in
  // this same buffer.
  buf->reserve(chunk + recordText.size() + 512);
  TV_TRY_STATUS(reader.Fill(*buf, chunk));
  // Must follow Fill. With a chunk of 4, media of 4 bytes fills the buffer and nothing follows, so
  // it goes as multipart; with 5 bytes the fifth is held back and a session is opened.
  TV_TRY(bool more, reader.More());
  // The type is detected from the bare media, before any framing goes into the buffer.
  const std::string type = upload.content_type.empty() ? DetectContentType(*buf) : upload.content_type;
  TV_TRY_STATUS(CheckMediaType(type));

  // Empty media ends up here too, as a multipart request with an empty media part.
  if (!more) {
    const std::string boundary = BoundaryFor(*buf);
    const std::string recordPart = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    const std::string mediaPart = "\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\n\r\n";
    const std::string end = "\r\n--" + boundary + "--\r\n";
    http::Request req = request("POST", urlOf("multipart"));
    req.header.Set("Content-Type", "multipart/related; boundary=" + boundary);
    // Built before the framing is inserted, while the buffer's size is still the size of the
    // media.
    req.media_summary = recordPart + http::MaskBody(recordText) + mediaPart + MediaSummary(buf->size()) + end;
    buf->insert(0, recordPart + recordText + mediaPart);
    buf->append(end);
    req.media = std::move(buf);
    req.secret_values = secrets;
    TV_TRY(http::Response resp, transport_->RoundTrip(req));
    TV_TRY_STATUS(CheckResponse(resp, secrets));
    return DecodeUploadAnswer(req, resp);
  }

  // The session.
  http::Request start = request("POST", urlOf("resumable"));
  start.header.Set("Content-Type", "application/json; charset=UTF-8");
  start.header.Set("X-Upload-Content-Type", type);
  start.body = recordText;
  start.secret_values = secrets;
  TV_TRY(http::Response started, transport_->RoundTrip(start));
  TV_TRY_STATUS(CheckResponse(started, secrets));
  const std::string session = started.header.Get("Location");
  if (session.empty()) return Fail(NewError("the upload service answered no session address (status %d)", started.status));
  // The media is about to be sent to this address, so it must be on the same origin as the base
  // URL.
  if (!http::OnOrigin(session, base))
    return Fail(NewError("the upload service answered the session address %q, which is not on %s",
                         http::RedactURL(session), origin));

  // The chunks: `buf` holds the media from byte `offset` on.
  std::uint64_t offset = 0;
  int stalls = 0;
  for (;;) {
    // Taken before the buffer changes: the range header, the error texts and the check of the
    // resume offset all refer to the bytes of this request.
    const std::uint64_t held = buf->size();
    http::Request put = request("PUT", session);
    if (held == 0)
      put.header.Set("Content-Range", Sprintf("bytes */%d", offset));
    else
      put.header.Set("Content-Range", Sprintf("bytes %d-%d/%s", offset, offset + held - 1,
                                              more ? std::string("*") : std::to_string(offset + held)));
    put.media_summary = MediaSummary(held);
    put.media = buf;
    put.secret_values = secrets;
    Result<http::Response> answered = transport_->RoundTrip(put);
    // The request gives up its share of the chunk before the buffer is changed below; decoding the
    // answer needs only its method and URL.
    put.media.reset();
    if (!answered) return Fail(answered.error());
    const http::Response& resp = *answered;
    if (resp.status != 308) {
      TV_TRY_STATUS(CheckResponse(resp, secrets));
      // A success while media remains would leave a truncated object, so it is reported as an
      // error.
      if (more)
        return Fail(NewError("the upload service ended the upload at byte %d, before the end of the media",
                             offset + held));
      return DecodeUploadAnswer(put, resp);
    }
    TV_TRY(std::uint64_t next, ResumeOffset(resp));
    // Bytes before offset have been dropped and those past the buffer were never sent, so neither
    // can be resumed from.
    if (next < offset || next > offset + held)
      return Fail(NewError("the upload service asked to resume at byte %d, outside the bytes held (%d to %d)", next,
                           offset, offset + held));
    // Only attempts in a row count, since any progress resets the counter. The fifth without
    // progress ends the upload.
    if (next == offset && ++stalls >= kUploadStalls)
      return Fail(NewError("the upload service took none of the bytes from %d in %d attempts", offset, stalls));
    if (next > offset) stalls = 0;
    // With 10 bytes held from offset 10, the answer "bytes=0-14" gives next = 15: five bytes are
    // dropped, the other five move to the front, and Fill adds up to five new ones behind them.
    buf->erase(0, next - offset);
    offset = next;
    TV_TRY_STATUS(reader.Fill(*buf, chunk));
    // Asked again after the refill, which may have used the byte held back; the next range header
    // depends on it.
    TV_TRY(more, reader.More());
  }
}

}  // namespace platform::rest
