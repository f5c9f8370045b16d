/*
 * Runs Client::Upload against a fake cloud and checks both what reaches the service and what the
 * caller gets back. ServeUploads plays the service: it stores what arrives in a shared Uploaded,
 * whose other fields a test sets beforehand to have chunks cut short, the end withheld or another
 * session address answered. Media that fits in one chunk is expected as one multipart POST, larger
 * media as a POST that opens a session and then PUTs of its chunks. The later tests put a logging
 * transport in between and search its dumps for text that must not show.
 */
#include "platform/rest/media_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/http/curl_transport.h"
#include "platform/http/logging.h"
#include "platform/rest/client.h"
#include "testing/fakecloud/fakecloud.h"

namespace platform::rest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The last member of things.insert is the path that media goes to. It starts at the origin and not
// at the base URL, so with bucket "bk" it becomes /upload/things/v1/b/bk/things.
constexpr Method kThingMethods[] = {
    {"things.get", "GET", "v1/things/{thing}"},
    {"things.insert", "POST", "v1/b/{bucket}/things", Body::kRequired, {}, false, "/upload/things/v1/b/{bucket}/things"},
};
constexpr Service kThings{"things", "v1", "https://things.zentaraapis.com/things/v1/", kThingMethods};

TEST(DetectContentTypeTest, TellsTheTypeFromTheFirstBytes) {
  // Heads with a zero byte are built with an explicit length, since a string made from a plain
  // literal ends at its first zero: "a\0b" without the 3 would be tested as "a". The literal after
  // \x18 is split because the "f" of "ftyp" is a hex digit and would be read into the escape.
  const struct {
    std::string head;
    std::string type;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
      {"hello", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {"line one\r\nline two\t\x1b[0m", "text/plain; charset=utf-8"},
      {std::string("\x01\x02\x03\x04", 4), "application/octet-stream"},
      {std::string("a\0b", 3), "application/octet-stream"},
      {"  \n<html><body>", "text/html; charset=utf-8"},
      {"<!doctype html>", "text/html; charset=utf-8"},
      {"<a href=x>", "text/html; charset=utf-8"},
      {"<abbr>", "text/plain; charset=utf-8"},  // a tag must end at a space or ">"
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wave"},
      {std::string("\x1f\x8b\x08\0", 4), "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=utf-16le"},
      {std::string("\0\0\0\x18" "ftypmp42\0\0\0\0isommp42", 24), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypqt  \0\0\0\0qt  qt  ", 24), "application/octet-stream"},
      {std::string("\0asm\x01\0\0\0", 8), "application/wasm"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.head), c.type) << json(c.head).dump();
  // Only the first 512 bytes count.
  EXPECT_EQ(DetectContentType(std::string(512, 'a') + std::string(1, '\0')), "text/plain; charset=utf-8");
}

// What the fake's upload handler saw and how it answers.
struct Uploaded {
  // The handler holds this for the whole of a request, the call of onChunk included, so a hook
  // that locked it again would deadlock.
  std::mutex mu;
  // A multipart upload leaves its whole body in bytes, boundaries included, and does not touch
  // record. A session leaves the opening POST's body in record and the media alone in bytes. The
  // handler never empties bytes, so a test that uploads again must do so first.
  std::string type, bytes, record;
  // The Content-Range of each PUT in order. Its length when a PUT arrives is that PUT's index into
  // keep and incomplete, so it must be cleared whenever those are set anew.
  std::vector<std::string> ranges;
  // Per chunk PUT in order: how many of its bytes to keep (missing: all),
  // and whether to answer it as incomplete even when all bytes are held.
  std::vector<std::size_t> keep;
  std::vector<bool> incomplete;
  // Keeps nothing of any chunk: while bytes is empty, the answers are 308 without a Range.
  bool stall = false;
  std::string location;  // in place of the session address
  // Called with each chunk PUT as it arrives.
  std::function<void(const Recorded&)> onChunk;
};

// A small server side of both forms: multipart bodies are kept whole;
// resumable chunks are appended and answered 308 until the total is held.
void ServeUploads(FakeCloud& cloud, std::shared_ptr<Uploaded> u) {
  cloud.Handle("things.insert", [u](const Recorded& r, FakeCloud& c) {
    std::lock_guard l(u->mu);
    if (r.http_method == "POST" && r.query.find("uploadType")->second == "multipart") {
      u->type = r.header.Get("Content-Type");
      u->bytes = r.body;
      return Answer::JSON({{"name", r.query.find("name")->second}, {"size", r.body.size()}});
    }
    // A POST that is not multipart opens a session. The answer's Location tells the client where
    // to PUT the chunks; URL() ends in a slash, so the path is joined without one.
    if (r.http_method == "POST") {
      u->type = r.header.Get("X-Upload-Content-Type");
      u->record = r.body;
      Answer a;
      a.headers = {{"Location", u->location.empty() ? c.URL() + "upload/things/v1/b/bk/things?upload_id=s1"
                                                     : u->location}};
      return a;
    }
    // From here on the request is a chunk PUT. The hook runs before anything is stored, so it sees
    // the state that the chunk met.
    if (u->onChunk) u->onChunk(r);
    const std::string range = r.header.Get("Content-Range");
    const std::size_t index = u->ranges.size();
    u->ranges.push_back(range);
    if (!u->stall && !range.starts_with("bytes */")) {
      const std::size_t first = std::stoull(range.substr(6));
      std::string body = r.body;
      // Plays a service that stores part of a chunk: with keep {8, 3} the second PUT loses all but
      // 3 of its bytes, which leaves 11 held.
      if (index < u->keep.size()) body.resize(std::min(body.size(), u->keep[index]));
      // Appends just what is new. A chunk that starts beyond the held bytes would leave a gap and
      // is dropped; one that starts at 8 with 11 held has its first 3 bytes skipped.
      if (first <= u->bytes.size() && first + body.size() > u->bytes.size())
        u->bytes.append(body.substr(u->bytes.size() - first));
    }
    // The total is "*" as long as the client has not reached the end of its media, and such a
    // chunk can never finish the upload.
    const std::string total = range.substr(range.find('/') + 1);
    const bool incomplete = index < u->incomplete.size() && u->incomplete[index];
    if (!incomplete && total != "*" && std::to_string(u->bytes.size()) == total)
      return Answer::JSON({{"name", "done"}, {"size", u->bytes.size()}});
    Answer more;
    more.status = 308;
    // The last position is inclusive, so 11 held bytes are answered as "bytes=0-10". With none
    // held there is no such range to write, and size() - 1 would wrap around.
    if (!u->bytes.empty()) more.headers = {{"Range", "bytes=0-" + std::to_string(u->bytes.size() - 1)}};
    return more;
  });
}

// Counts what the client has read of its media.
class CountedMedia final : public MediaSource {
 public:
  explicit CountedMedia(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> Read(char* out, std::size_t n) override {
    // at_ never passes the end of the text, so the subtraction cannot wrap, and a read at the end
    // gives 0 bytes.
    const std::size_t k = std::min(n, text_.size() - at_);
    std::copy_n(text_.data() + at_, k, out);
    at_ += k;
    read_ = at_;
    return k;
  }
  std::size_t ReadSoFar() const { return read_; }

 private:
  std::string text_;
  std::size_t at_ = 0;
  // A copy of at_ that the fake's handler can read through ReadSoFar while the client is still
  // uploading; at_ itself is left to Read.
  std::atomic<std::size_t> read_{0};
};

class MediaUploadTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use cloud without
  // checking it.
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kThings}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    ServeUploads(*cloud, uploaded);
    http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.proxy_env = nullptr;
    transport = http::NewCurlTransport(o);
  }
  // A client whose base URL has a path of its own: uploads go to its origin.
  Client Make(http::TransportPtr over = nullptr) {
    // `over` lets a test put a transport of its own around the shared one.
    auto c = Client::New(kThings, {ClientOption::WithTransport(over ? over : transport),
                                   ClientOption::WithEndpoint(cloud->URL() + "things/v1/"),
                                   ClientOption::WithUserAgent("torvanecli/beta")});
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns a Client.
    EXPECT_TRUE(c);
    return *c;
  }
  // `chunk` also decides the form: media of at most that many bytes goes as one multipart request.
  // An empty `type` leaves the media type to the client, which makes "hello" text/plain;
  // charset=utf-8.
  Result<json> Upload(const Client& client, MediaSource& media, std::size_t chunk, std::string type = "",
                      json record = json{{"bucket", "bk"}}) {
    return client.Upload(ctx, "things.insert",
                         {.path = {{"bucket", "bk"}}, .query = {{"name", "a.txt"}}, .body = std::move(record)},
                         {.media = &media, .content_type = std::move(type), .chunk_size = chunk});
  }
  // Runs f with the mutex held, so f must neither lock it nor start an upload, whose handler would
  // wait for it.
  void Set(const std::function<void(Uploaded&)>& f) {
    std::lock_guard l(uploaded->mu);
    f(*uploaded);
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) out.push_back(r.http_method + " " + r.target);
    return out;
  }

  std::unique_ptr<FakeCloud> cloud;
  http::TransportPtr transport;
  // The handler has its own reference to this. Members are destroyed in reverse order, so the fake
  // goes after this pointer and its handler still has valid state until then.
  std::shared_ptr<Uploaded> uploaded = std::make_shared<Uploaded>();
  Context ctx = Context::Background();
};

TEST_F(MediaUploadTest, MediaWithinOneChunkIsOneMultipartRequest) {
  auto media = MediaOfText("hello");
  // Media of exactly the chunk size is the edge case: 5 bytes with a chunk of 5 must not open a
  // session.
  auto got = Upload(Make(), *media, 5);
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_EQ((*got)["name"], "a.txt");
  // The base URL ends in things/v1/, yet the target starts at /upload. The client adds alt,
  // prettyPrint and uploadType to the caller's name, and the parameters are expected in sorted
  // order.
  EXPECT_EQ(Targets(), std::vector<std::string>{
                           "POST /upload/things/v1/b/bk/things?alt=json&name=a.txt&prettyPrint=false&uploadType=multipart"});
  ASSERT_TRUE(uploaded->type.starts_with("multipart/related; boundary=")) << uploaded->type;
  // The client chooses the boundary, so it is read from the header and then used to spell out the
  // whole expected body: the record first, the media second, and a closing delimiter that ends in
  // two dashes.
  const std::string boundary = uploaded->type.substr(uploaded->type.find('=') + 1);
  EXPECT_EQ(uploaded->bytes, "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                                 R"({"bucket":"bk"})" + "\r\n--" + boundary +
                                 "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(cloud->Requests()[0].header.Get("User-Agent"), "torvanecli/beta");
}

TEST_F(MediaUploadTest, LargerMediaGoesInChunksOfAResumableSession) {
  const struct {
    std::string name;
    std::size_t size;
    std::vector<std::size_t> keep;
    std::vector<bool> incomplete;
    std::vector<std::string> ranges;
  } cases[] = {
      {"a short last chunk", 20, {}, {}, {"bytes 0-7/*", "bytes 8-15/*", "bytes 16-19/20"}},
      {"chunks that fill the media", 16, {}, {}, {"bytes 0-7/*", "bytes 8-15/16"}},
      {"a chunk held in part goes on from the answered range", 20, {8, 3}, {},
       {"bytes 0-7/*", "bytes 8-15/*", "bytes 11-18/*", "bytes 19-19/20"}},
      {"a last chunk held in part", 12, {8, 1}, {}, {"bytes 0-7/*", "bytes 8-11/12", "bytes 9-11/12"}},
      {"every byte held, the end not answered", 12, {}, {false, true},
       {"bytes 0-7/*", "bytes 8-11/12", "bytes */12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    {
      // The cases share one fixture, and bytes left by one would make the handler take the next
      // case's chunks for held already. The lock ends with this block because the handler needs it
      // during the upload.
      std::lock_guard l(uploaded->mu);
      uploaded->bytes.clear();
      uploaded->ranges.clear();
      uploaded->keep = c.keep;
      uploaded->incomplete = c.incomplete;
    }
    std::string bytes;
    // Within these sizes no letter occurs twice, so a chunk resent from the wrong position changes
    // the result.
    for (std::size_t i = 0; i < c.size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    auto media = MediaOfText(bytes);
    auto got = Upload(Make(), *media, 8);
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ((*got)["name"], "done");
    std::lock_guard l(uploaded->mu);
    EXPECT_EQ(uploaded->bytes, bytes);
    EXPECT_EQ(uploaded->record, R"({"bucket":"bk"})");
    EXPECT_EQ(uploaded->type, "text/plain; charset=utf-8");
    EXPECT_EQ(uploaded->ranges, c.ranges);
    ASSERT_FALSE(cloud->Requests().empty());
    // The first request is the one that opens the session; the chunks follow it.
    EXPECT_EQ(cloud->Requests()[0].target,
              "/upload/things/v1/b/bk/things?alt=json&name=a.txt&prettyPrint=false&uploadType=resumable");
  }
}

TEST_F(MediaUploadTest, HoldsOneChunkAtATime) {
  CountedMedia media(std::string(100, 'x'));
  // The end of each chunk as it arrives, and what the client had read by then.
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  {
    std::lock_guard l(uploaded->mu);
    // The hook refers to locals of this test, so no upload may run once they are gone.
    uploaded->onChunk = [&](const Recorded& r) {
      const std::string range = r.header.Get("Content-Range");
      seen.emplace_back(std::stoull(range.substr(range.find('-') + 1)) + 1, media.ReadSoFar());
    };
  }
  auto got = Upload(Make(), media, 16);
  ASSERT_TRUE(got) << got.error().What();
  std::lock_guard l(uploaded->mu);
  EXPECT_EQ(uploaded->bytes, std::string(100, 'x'));
  // 100 bytes in chunks of 16 make six full chunks and one of 4. A client that read all its media
  // first would show 100 at the chunk that ends at 16, where at most 17 is allowed.
  ASSERT_EQ(seen.size(), 7u);
  // At most the chunk being sent and one byte ahead (to know the last chunk).
  for (const auto& [end, read] : seen) EXPECT_LE(read, end + 1) << end;
}

TEST_F(MediaUploadTest, RefusesWhatTheServiceCannotBeTrustedWith) {
  auto media = MediaOfText(std::string(20, 'z'));
  // A session elsewhere would get the client's token and the media.
  Set([](Uploaded& u) { u.location = "https://elsewhere.example/upload?upload_id=s1"; });
  auto got = Upload(Make(), *media, 8);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "the upload service answered the session address "
                                   "\"https://elsewhere.example/upload?upload_id=s1\", which is not on " +
                                       cloud->URL().substr(0, cloud->URL().size() - 1));
  // The fake saw the opening POST and no chunk after it.
  EXPECT_EQ(cloud->Requests().size(), 1u);
  // Addresses that begin as the origin does and lie elsewhere: the origin
  // as another host's user, and a port that the origin's is a prefix of.
  const std::string origin = cloud->URL().substr(0, cloud->URL().size() - 1);
  // Comparing the text with the origin as a prefix would accept both addresses, so the host and
  // port have to be compared whole.
  for (const std::string& elsewhere :
       {origin + "@127.0.0.2:1/upload?upload_id=s1", origin + "1/upload?upload_id=s1"}) {
    cloud->ClearRequests();
    Set([&](Uploaded& u) { u.location = elsewhere; });
    // An upload that was refused may already have read part of its media, so each attempt gets a
    // new source.
    media = MediaOfText(std::string(20, 'z'));
    got = Upload(Make(), *media, 8);
    ASSERT_FALSE(got) << elsewhere;
    EXPECT_TRUE(got.error().Message().starts_with("the upload service answered the session address "))
        << got.error().Message();
    EXPECT_TRUE(got.error().Message().ends_with("\", which is not on " + origin)) << got.error().Message();
    EXPECT_EQ(cloud->Requests().size(), 1u) << elsewhere;
  }

  // A service that takes nothing, forever.
  cloud->ClearRequests();
  Set([](Uploaded& u) {
    // An empty location brings the session back to the fake, so that this time the chunks do
    // arrive.
    u.location.clear();
    u.stall = true;
  });
  media = MediaOfText(std::string(20, 'z'));
  got = Upload(Make(), *media, 8);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "the upload service took none of the bytes from 0 in 5 attempts");
  // One POST to open the session and five PUTs that each leave the held count at 0.
  EXPECT_EQ(cloud->Requests().size(), 6u);

  // A media type that would end its header.
  cloud->ClearRequests();
  media = MediaOfText("hello");
  got = Upload(Make(), *media, 8, "text/plain\r\nX-Evil: 1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "invalid media type \"text/plain\\r\\nX-Evil: 1\": it holds a control character");
  // The type is checked before anything is sent, so not even a session is opened. The message
  // shows the line break escaped.
  EXPECT_TRUE(cloud->Requests().empty());

  // A refusal is the API error of the answer.
  cloud->Script({.method = "things.insert"}, Answer::Error(403, "Forbidden", "forbidden"));
  // Five bytes fit in a chunk of 8, so the scripted 403 meets the single multipart POST.
  media = MediaOfText("hello");
  got = Upload(Make(), *media, 8);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsApiErrorWithCode(got.error(), 403)) << got.error().What();
}

TEST_F(MediaUploadTest, DumpsNameTheSizeOfMediaNotItsBytes) {
  std::vector<std::string> lines;
  std::mutex mu;
  // Sits between the client and the curl transport, so the lines show what is logged while the
  // service still receives the media. The sink refers to lines and mu, which are therefore
  // declared first and outlive it.
  auto logged = http::NewLoggingTransport({.label = "Test", .enabled = nullptr, .sink = [&](std::string_view s) {
                                             std::lock_guard l(mu);
                                             lines.emplace_back(s);
                                           }},
                                          transport);
  auto small = MediaOfText("secret-bytes");
  ASSERT_TRUE(Upload(Make(logged), *small, 64, "application/x-thing"));
  // The multipart body is still in bytes and is longer than the next media; the handler would take
  // the new chunks for held and never finish the session.
  Set([](Uploaded& u) { u.bytes.clear(); });
  // 32 bytes in chunks of 16 cut the text in two: the first chunk ends in "secret" and the second
  // starts with "-bytes". A dump of the chunks would not hold "secret-bytes" in one piece, so the
  // search for "QQQ" is what would find it.
  auto large = MediaOfText(std::string(10, 'Q') + "secret-bytes" + std::string(10, 'Q'));
  ASSERT_TRUE(Upload(Make(logged), *large, 16));
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_EQ(all.find("secret-bytes"), std::string::npos) << all;
  EXPECT_EQ(all.find("QQQ"), std::string::npos) << all;
  EXPECT_NE(all.find("Content-Type: application/x-thing\r\n\r\n<12 bytes of media>\r\n--"), std::string::npos)
      << all;
  EXPECT_NE(all.find("{\"bucket\":\"bk\"}"), std::string::npos) << all;
  EXPECT_NE(all.find("Content-Range: bytes 0-15/*\r\nContent-Length: 16\r\n\r\n<16 bytes of media>"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("<16 bytes of media>"), std::string::npos) << all;
}

// The summaries a client hands its transport in place of media bodies.
class SummaryRecorder final : public http::Transport {
 public:
  explicit SummaryRecorder(http::TransportPtr next) : next_(std::move(next)) {}
  Result<http::Response> RoundTrip(const http::Request& request) override {
    {
      // The lock covers just the list and is released before the request is passed on.
      std::lock_guard l(mu_);
      // The POST that opens a session has its record as body and no media, so it leaves no
      // summary.
      if (request.media) summaries_.push_back(request.media_summary);
    }
    return next_->RoundTrip(request);
  }
  std::vector<std::string> Summaries() const {
    std::lock_guard l(mu_);
    return summaries_;
  }

 private:
  http::TransportPtr next_;
  mutable std::mutex mu_;
  std::vector<std::string> summaries_;
};

// The object record travels in the multipart body and in the session's
// start; its secret members are masked in the dumps of both, and in the
// multipart body's summary, which the dumps show in place of the bytes,
// while the request keeps the value.
TEST_F(MediaUploadTest, DumpsMaskTheSecretMembersOfTheRecord) {
  std::vector<std::string> lines;
  std::mutex mu;
  auto logged = http::NewLoggingTransport({.label = "Test", .enabled = nullptr, .sink = [&](std::string_view s) {
                                             std::lock_guard l(mu);
                                             lines.emplace_back(s);
                                           }},
                                          transport);
  auto recorder = std::make_shared<SummaryRecorder>(logged);
  // The owner member is there to show that masking leaves other values readable.
  const json record = {{"bucket", "bk"}, {"metadata", {{"password", "pw-in-the-record-1"}, {"owner", "ops"}}}};
  // With a chunk of 16, 5 bytes go as multipart and 20 as a session. The small size must come
  // first: the recorder is never emptied, and the check for exactly one summary would fail after
  // the session's chunks.
  for (std::size_t size : {5u, 20u}) {
    SCOPED_TRACE(size == 5 ? "multipart" : "resumable");
    lines.clear();
    Set([](Uploaded& u) { u.bytes.clear(); });
    auto media = MediaOfText(std::string(size, 'm'));
    ASSERT_TRUE(Upload(Make(recorder), *media, 16, "", record));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_NE(all.find("\"ops\""), std::string::npos) << "the record is in the dump: " << all;
    EXPECT_NE(all.find("<redacted>"), std::string::npos) << all;
    EXPECT_EQ(all.find("pw-in-the-record-1"), std::string::npos) << all;
    if (size == 5) {
      EXPECT_NE(uploaded->bytes.find("pw-in-the-record-1"), std::string::npos) << "the request keeps the value";
      const std::vector<std::string> summaries = recorder->Summaries();
      ASSERT_EQ(summaries.size(), 1u);
      // The quotes are part of the search: the masked value is still a JSON string.
      EXPECT_NE(summaries[0].find("\"<redacted>\""), std::string::npos) << summaries[0];
      EXPECT_EQ(summaries[0].find("pw-in-the-record-1"), std::string::npos) << summaries[0];
    }
  }
}

// Secret media is a secret the request carries: a refusal that echoes the
// bytes shows "<redacted>" in the error and in both dumps, whether they went
// in one multipart request or as a chunk of a session.
TEST_F(MediaUploadTest, SecretMediaThatAnAnswerEchoesShowsRedacted) {
  std::vector<std::string> lines;
  std::mutex mu;
  auto logged = http::NewLoggingTransport({.label = "Test", .enabled = nullptr, .sink = [&](std::string_view s) {
                                             std::lock_guard l(mu);
                                             lines.emplace_back(s);
                                           }},
                                          transport);
  // The media has 16 bytes, so a chunk of 64 gives one POST and a chunk of 8 a session. The first
  // chunk is then just "the-secr", yet the answer echoes the whole text, which can be masked only
  // by way of secret_values.
  const struct {
    const char* name;
    std::string media;
    std::size_t chunk;
    std::string method;
  } cases[] = {
      {"multipart", "the-secret-bytes", 64, "POST"},
      {"a session's chunk", "the-secret-bytes", 8, "PUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // Limiting the script to one HTTP method lets the POST that opens the session reach the normal
    // handler, so that the refusal meets the first PUT.
    cloud->Script({.method = "things.insert", .http_method = c.method},
                  Answer::Error(400, "refused: the-secret-bytes", "invalid"));
    auto media = MediaOfText(c.media);
    auto got = Make(logged).Upload(ctx, "things.insert", {.path = {{"bucket", "bk"}}, .query = {{"name", "a.txt"}}},
                                   {.media = media.get(), .chunk_size = c.chunk, .secret_values = {c.media}});
    ASSERT_FALSE(got);
    // Searches for a part of the secret, so that a value masked only at its start would be noticed
    // too.
    EXPECT_EQ(got.error().Message().find("secret-bytes"), std::string::npos) << got.error().Message();
    EXPECT_NE(got.error().Message().find("<redacted>"), std::string::npos) << got.error().Message();
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_EQ(all.find("secret-bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("refused: <redacted>"), std::string::npos) << all;
  }
}

TEST(MediaFileTest, ReadsTheFileAndNamesTheOpenFailure) {
  auto missing = OpenMediaFile("/nonexistent/f");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open /nonexistent/f: no such file or directory");
}

}  // namespace
}  // namespace platform::rest
