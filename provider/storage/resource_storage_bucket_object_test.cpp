/*
 * Runs the bucket object resource through plan, apply, refresh and destroy in a harness and checks
 * both what reaches a fake storage service and what the state then holds. The fixture creates
 * bucket "bk", builds a fresh harness on demand, writes source files and takes a recorded
 * multipart request apart. A test applies a configuration, then compares the recorded requests,
 * the bytes the fake holds, the state's attributes and the captured log. Requests pile up in the
 * shared fake, so a test clears them before a step whose exact sequence it checks. Failures are
 * staged before the apply that is to meet them.
 */
#include "provider/storage/resource_storage_bucket_object.h"

#include <cstdlib>
#include <functional>

#include "platform/fs/files.h"
#include "provider/storage/bucket_test_support.h"
#include "testing/log_capture.h"

namespace provider::storage::storagetest {
namespace {

using platform::vz::Harness;

// 1048576 bytes. The byte ranges below derive from it: a chunk of 16 * kMiB covers bytes 0 to
// 16777215, and the next starts at 16777216.
constexpr std::size_t kMiB = std::size_t{1} << 20;

class BucketObjectTest : public BucketTest {
 protected:
  void SetUp() override {
    BucketTest::SetUp();
    // The configurations below name this bucket; the resource's create check refuses an object
    // whose bucket does not exist.
    MakeBucket("bk");
  }
  // Each call gives a harness around a newly built resource. The table tests call it inside their
  // loops, so that a case starts without the state of the case before it.
  Harness Object() { return Of("zentara_storage_bucket_object", *resourceStorageBucketObject()); }
  // A file below the test's home.
  std::string File(const std::string& name, const std::string& bytes) {
    // HOME has to be set: a std::string built from a null pointer is undefined behaviour.
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    // EXPECT rather than ASSERT: a fatal assertion can stand only in a function that returns void,
    // and this one returns the path.
    EXPECT_TRUE(platform::fs::WriteFile(path, bytes));
    return path;
  }
  // The record and the media part (its type and bytes) of the only
  // multipart upload.
  struct Multipart {
    json record;
    std::string type, media;
  };
  // Cuts the request body by searching forward from the end of the previous piece: record, then
  // the second part's type, then its bytes. It suits small uploads only, since a resumable session
  // sends several "objects.insert" calls and fails the count.
  Multipart SentMultipart() const {
    std::vector<Recorded> calls = Calls("objects.insert");
    EXPECT_EQ(calls.size(), 1u);
    // The count above is checked without leaving the method, so an empty list must return here
    // before calls[0] is read.
    if (calls.empty()) return {};
    const std::string& body = calls[0].body;
    const std::string contentType = calls[0].header.Get("Content-Type");
    // "boundary=" has 9 characters, and what follows it to the end of the header is taken as the
    // boundary, so it has to be the last parameter. The leading "\r\n" belongs to the delimiter;
    // without it the line break before the boundary would count as part of the record or the
    // media.
    const std::string delimiter = "\r\n--" + contentType.substr(contentType.find("boundary=") + 9);
    // The first blank line ends the headers of the first part; the 4 skips "\r\n\r\n" itself.
    const size_t recordAt = body.find("\r\n\r\n") + 4;
    const size_t recordEnd = body.find(delimiter, recordAt);
    // The search starts behind the record, which passes over the first part's own Content-Type.
    // The 14 is the length of "Content-Type: ".
    const size_t typeAt = body.find("Content-Type: ", recordEnd) + 14;
    const size_t mediaAt = body.find("\r\n\r\n", typeAt) + 4;
    // The type ends at its line break, the media at the next delimiter. The bytes in between are
    // taken as they are, zero bytes included.
    return {J(body.substr(recordAt, recordEnd - recordAt)), body.substr(typeAt, body.find("\r\n", typeAt) - typeAt),
            body.substr(mediaAt, body.find(delimiter, mediaAt) - mediaAt)};
  }
};

// Bytes that are no text, the same for every run.
std::string Pattern(std::size_t n) {
  // Steps of 7 modulo 251 give 0, 7, 14 and so on to 245, then 1. The i / 4093 term shifts the
  // sequence as it goes on. Bytes 1 MiB apart differ by 44 or 45 modulo 251 and bytes 16 MiB apart
  // by 205 or 206, so a chunk sent from the wrong offset cannot pass for the right one.
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  return out;
}

TEST_F(BucketObjectTest, ContentIsOneMultipartUploadThenARead) {
  auto h = Object();
  const json config = {{"bucket", "bk"},          {"name", "a.txt"},        {"content", "hello"},
                       {"cache_control", "no-cache"}, {"content_language", "en"}};
  auto made = h.Apply(config);
  ASSERT_TRUE(made) << made.error().What();
  // The upload carries the object's name as a query value, the read as a path segment. The read
  // follows because create ends by calling it to fill the computed attributes.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST /upload/storage/v1/b/bk/o?name=a.txt&uploadType=multipart",
                                               "GET /b/bk/o/a.txt"}));
  const Multipart sent = SentMultipart();
  // The record has no name, which travels in the query, and no content type, as none is
  // configured: fields left blank are not sent.
  EXPECT_EQ(sent.record, J(R"({"bucket": "bk", "cacheControl": "no-cache", "contentLanguage": "en"})"));
  EXPECT_EQ(sent.type, "text/plain; charset=utf-8");
  EXPECT_EQ(sent.media, "hello");
  EXPECT_EQ(storage->Media("bk", "a.txt"), "hello");

  EXPECT_EQ(h.State()->id, "bk-a.txt");
  EXPECT_EQ(h.Attr("md5hash"), "XUFAKrxLKna5cZ2REBfFkg==");
  // The read stores the service's MD5 here in place of the configured default, which gives the
  // diff suppressor a value to compare with the local bytes.
  EXPECT_EQ(h.Attr("detect_md5hash"), "XUFAKrxLKna5cZ2REBfFkg==");
  EXPECT_EQ(h.Attr("crc32c"), "mnG7TA==");
  EXPECT_EQ(h.Attr("self_link"), "https://www.zentaraapis.com/storage/v1/b/bk/o/a.txt") << "the service's form of the link";
  EXPECT_EQ(h.Attr("output_name"), "a.txt");
  // Neither this nor the storage class is configured; both are computed as well as optional, so
  // the service's values fill them without a later diff.
  EXPECT_EQ(h.Attr("content_type"), "text/plain; charset=utf-8");
  EXPECT_EQ(h.Attr("storage_class"), "STANDARD");
  EXPECT_EQ(getContentMd5Hash("hello"), "XUFAKrxLKna5cZ2REBfFkg==");

  // The stored MD5 is that of the content: nothing to do, although the
  // configuration's detect_md5hash is still "different hash".
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // Other content replaces the object.
  cloud->ClearRequests();
  json changed = config;
  changed["content"] = "hello again";
  auto replaced = h.Apply(changed);
  ASSERT_TRUE(replaced) << replaced.error().What();
  EXPECT_TRUE(replaced->RequiresNew());
  // The delete has to come first: old and new object share bucket and name, so a delete sent after
  // the upload would remove the new one.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"DELETE /b/bk/o/a.txt",
                                               "POST /upload/storage/v1/b/bk/o?name=a.txt&uploadType=multipart",
                                               "GET /b/bk/o/a.txt"}));
  EXPECT_EQ(storage->Media("bk", "a.txt"), "hello again");
}

// 40 MiB is above the 16 MiB limit of a single request and no multiple of the chunk size, so the
// last chunk is a short one of 8 MiB.
TEST_F(BucketObjectTest, LargeSourceGoesInChunksAndResumesFromTheAnsweredRange) {
  const std::string bytes = Pattern(40 * kMiB);
  const std::string path = File("forty.bin", bytes);
  // A range ends in "*" while more chunks follow; the last one states the total, 40 * 1048576 =
  // 41943040. In the shortened case the second chunk starts at 1048576 and ends at 1048576 +
  // 16777216 - 1 = 17825791. The sizes then add up to 55 MiB, because the 15 MiB the service
  // dropped are sent twice.
  const struct {
    std::string name;
    std::optional<std::size_t> shorten;
    std::vector<std::string> ranges;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"big.bin",
       std::nullopt,
       {"bytes 0-16777215/*", "bytes 16777216-33554431/*", "bytes 33554432-41943039/41943040"},
       {16 * kMiB, 16 * kMiB, 8 * kMiB}},
      // The service keeps 1 MiB of the first chunk: the next one starts there.
      {"resumed.bin",
       kMiB,
       {"bytes 0-16777215/*", "bytes 1048576-17825791/*", "bytes 17825792-34603007/*",
        "bytes 34603008-41943039/41943040"},
       {16 * kMiB, 16 * kMiB, 16 * kMiB, 7 * kMiB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    // Has to be set before the apply, as it acts on the next chunk that arrives.
    if (c.shorten) storage->ShortenNextChunk(*c.shorten);
    auto h = Object();
    auto made = h.Apply({{"bucket", "bk"}, {"name", c.name}, {"source", path}});
    ASSERT_TRUE(made) << made.error().What();
    std::vector<Recorded> calls = Calls("objects.insert");
    // One more than the ranges: the first call opens the session and carries the record, the
    // chunks follow. The check is fatal because calls[0] is read next.
    ASSERT_EQ(calls.size(), c.ranges.size() + 1);
    EXPECT_EQ(calls[0].http_method, "POST");
    EXPECT_EQ(calls[0].query.find("uploadType")->second, "resumable");
    EXPECT_EQ(calls[0].header.Get("X-Upload-Content-Type"), "application/octet-stream");
    EXPECT_EQ(J(calls[0].body), J(R"({"bucket": "bk"})"));
    std::vector<std::string> ranges;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 1; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].http_method, "PUT");
      ranges.push_back(calls[i].header.Get("Content-Range"));
      sizes.push_back(calls[i].body.size());
    }
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(sizes, c.sizes);
    std::optional<std::string> held = storage->Media("bk", c.name);
    ASSERT_TRUE(held);
    // Compared as a bool, since EXPECT_EQ would print both 40 MiB strings on a mismatch.
    EXPECT_TRUE(*held == bytes) << "the object holds other bytes than the file";
    EXPECT_EQ(h.Attr("md5hash"), getContentMd5Hash(bytes));
    // The file is hashed in reads of at most 1 MiB, the text above in one go; the two must give
    // the same MD5.
    EXPECT_EQ(h.Attr("md5hash"), getFileMd5Hash(path));
  }
}

// The configuration stays the same throughout; only the bytes behind its path change, which the
// schema's own comparison of `source` cannot see.
TEST_F(BucketObjectTest, TheMd5OfTheSourceFileDecidesAReplacement) {
  const std::string path = File("notes.txt", "first notes");
  auto h = Object();
  const json config = {{"bucket", "bk"}, {"name", "notes.txt"}, {"source", path}};
  ASSERT_TRUE(h.Apply(config));

  auto unchanged = h.Plan(config);
  ASSERT_TRUE(unchanged) << unchanged.error().What();
  EXPECT_TRUE(unchanged->Empty()) << DiffText(*unchanged);

  File("notes.txt", "edited notes");
  auto edited = h.Plan(config);
  ASSERT_TRUE(edited) << edited.error().What();
  // The path is unchanged, so `detect_md5hash` has to force the replacement by itself: the new MD5
  // no longer equals the stored one and the suppressor lets the difference stand.
  EXPECT_EQ(edited->RequiresNewKeys(), std::vector<std::string>{"detect_md5hash"}) << DiffText(*edited);
  EXPECT_NE(DiffText(*edited).find("detect_md5hash: \"" + getContentMd5Hash("first notes") +
                                   "\" -> \"different hash\" (new)"),
            std::string::npos)
      << DiffText(*edited);

  // A file gone since: the warning, and a replacement whose create would
  // fail as the open does, refused before the object is deleted.
  ASSERT_TRUE(platform::fs::Remove(path));
  torvane_testing::LogCapture log(1);
  cloud->ClearRequests();
  // The MD5 of a missing file is "", which the suppressor never takes for a match, so the plan
  // arrives at a replacement and then fails on opening the file.
  auto missing = h.Plan(config);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + path + ": no such file or directory");
  EXPECT_TRUE(log.Has("[WARN] Failed to read source file \"" + path + "\". Cannot compute md5 hash for it."))
      << log.All();
  auto failed = h.Apply(config);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "open " + path + ": no such file or directory");
  EXPECT_TRUE(Calls("objects.insert").empty());
  EXPECT_TRUE(Calls("objects.delete").empty()) << "the object is kept";
  EXPECT_TRUE(h.Exists());
  EXPECT_EQ(getFileMd5Hash(path), "");
}

// An empty `content` counts as none. The first two cases are refused by the resource's diff check,
// the last by the schema's conflict rule, so its file "f" need not exist.
TEST_F(BucketObjectTest, RefusesAConfigurationWithoutExactlyOneMedia) {
  const struct {
    json config;
    std::string error;
  } cases[] = {
      {{{"bucket", "bk"}, {"name", "a.txt"}}, "Error, either \"content\" or \"source\" must be specified"},
      {{{"bucket", "bk"}, {"name", "a.txt"}, {"content", ""}},
       "Error, either \"content\" or \"source\" must be specified"},
      {{{"bucket", "bk"}, {"name", "a.txt"}, {"content", "x"}, {"source", "f"}}, "\"content\": conflicts with source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto h = Object();
    // Refused by the plan.
    auto made = h.Plan(c.config);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().Message().find(c.error), std::string::npos) << made.error().Message();
    // Trace()[0] is evaluated only when the expectation fails, that is when there is at least one
    // request to show.
    EXPECT_TRUE(cloud->Requests().empty()) << Trace()[0];
  }
}

TEST_F(BucketObjectTest, TheMediaTypeComesFromTheBytesUnlessConfigured) {
  // An empty contentType leaves the field out of the configuration. The PNG case gives its length,
  // 16, because the literal holds zero bytes at which a plain C string would end.
  const struct {
    std::string name;
    std::string bytes;
    std::string contentType;
    std::string sent;
  } cases[] = {
      {"image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "", "image/png"},
      {"plain.txt", "just some words\n", "", "text/plain; charset=utf-8"},
      {"blob.bin", Pattern(64), "", "application/octet-stream"},
      {"data.json", "{}", "application/json", "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    auto h = Object();
    json config = {{"bucket", "bk"}, {"name", c.name}, {"source", File(c.name, c.bytes)}};
    if (!c.contentType.empty()) config["content_type"] = c.contentType;
    ASSERT_TRUE(h.Apply(config));
    const Multipart sent = SentMultipart();
    EXPECT_EQ(sent.type, c.sent);
    EXPECT_EQ(sent.media, c.bytes);
    // The type found from the bytes goes into the media part's header alone; the record names a
    // type only when the configuration does.
    EXPECT_EQ(sent.record.contains("contentType"), !c.contentType.empty());
    EXPECT_EQ(h.Attr("content_type"), c.sent);
  }
}

TEST_F(BucketObjectTest, MetadataIsSentAndReadBack) {
  auto h = Object();
  json config = {{"bucket", "bk"}, {"name", "m.txt"}, {"content", "x"}, {"metadata", {{"k", "v"}}}};
  ASSERT_TRUE(h.Apply(config));
  EXPECT_EQ(SentMultipart().record, J(R"({"bucket": "bk", "metadata": {"k": "v"}})"));
  EXPECT_EQ(h.Attr("metadata.k"), "v");
  auto same = h.Plan(config);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty()) << DiffText(*same);

  // What the service holds is what the state holds.
  storage->PutObject("bk", "m.txt", {{"metadata", {{"k", "z"}}}, {"md5Hash", getContentMd5Hash("x")}});
  // The refresh brings the value changed on the service into the state, which the next plan
  // compares with the configuration.
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("metadata.k"), "z");
  config["metadata"] = {{"k", "w"}};
  auto changed = h.Plan(config);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->RequiresNew()) << DiffText(*changed);
  // The list is exact only because the record put above carries the MD5 of "x", still the
  // configured content. With another MD5 `detect_md5hash` would be listed too.
  EXPECT_EQ(changed->RequiresNewKeys(), std::vector<std::string>{"metadata.k"});
}

TEST_F(BucketObjectTest, FailuresOfTheCalls) {
  auto h = Object();
  const json config = {{"bucket", "bk"}, {"name", "a.txt"}, {"content", "hello"}};
  // The scripted answer serves one call, so the same apply goes through further down.
  cloud->Script({.method = "objects.insert"}, Answer::Error(403, "Access denied.", "forbidden"));
  auto refused = h.Apply(config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Error uploading object a.txt: Error 403: Access denied., forbidden");
  // The id is set after a successful upload, so a refused one leaves nothing in the state.
  EXPECT_FALSE(h.Exists());

  ASSERT_TRUE(h.Apply(config));
  torvane_testing::LogCapture log(1);
  // Removed outside: a refresh drops it, and a delete finds it gone.
  storage->RemoveObjects("bk");
  // A 404 on the read is no error: it clears the id and leaves the warning checked below.
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_TRUE(log.Has("[WARN] Removing Storage Bucket Object \"a.txt\" because it's gone")) << log.All();

  ASSERT_TRUE(h.Apply(config));
  storage->RemoveObjects("bk");
  // The delete treats a 404 as done, since the object is gone either way.
  ASSERT_TRUE(h.Destroy());
  EXPECT_TRUE(log.Has("[WARN] Removing Bucket Object \"a.txt\" because it's gone")) << log.All();

  ASSERT_TRUE(h.Apply(config));
  cloud->Script({.method = "objects.delete"}, Answer::Error(403, "Access denied.", "forbidden"));
  auto kept = h.Destroy();
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().Message(), "Error deleting contents of object a.txt: Error 403: Access denied., forbidden");
  // Any code but 404 returns before the id is cleared, so the object stays in the state and can be
  // destroyed later.
  EXPECT_TRUE(h.Exists());

  auto import = h.Import("bk-a.txt");
  ASSERT_FALSE(import);
  EXPECT_EQ(import.error().Message(), "resource zentara_storage_bucket_object doesn't support import");
}

TEST_F(BucketObjectTest, ContentShowsInNoPlanLogOrDump) {
  // The traffic dump is what could show the content, so the log is turned up to its most detailed
  // level first.
  setenv("VZ_LOG", "TRACE", 1);
  torvane_testing::LogCapture log;
  auto h = Object();
  const std::string secret = "s3cr3t-content-of-the-object";
  const json config = {{"bucket", "bk"}, {"name", "a.txt"}, {"content", secret}};
  auto made = h.Apply(config);
  ASSERT_TRUE(made) << made.error().What();
  EXPECT_TRUE(made->attributes.at("content").sensitive);
  json changed = config;
  changed["content"] = secret + "-2";
  auto replaced = h.Apply(changed);
  ASSERT_TRUE(replaced) << replaced.error().What();
  // A file above one chunk: the session's chunks.
  std::string large;
  while (large.size() < 16 * kMiB + 100) large += secret;
  // The loop stops at the first multiple of 28 bytes from 16 MiB + 100 on, 16777320, which makes a
  // full chunk and one of 104 bytes. The bytes of a `source` are not handed to the client as
  // secret values, so this covers the dump's handling of chunk bodies.
  ASSERT_TRUE(Object().Apply({{"bucket", "bk"}, {"name", "large.txt"}, {"source", File("large.txt", large)}}));
  ASSERT_TRUE(h.Destroy());

  const std::string all = log.All();
  // The search is for the first characters of the secret, so a cut-off piece of it is found as
  // well.
  EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << "the content shows in the log";
  // The placeholders, here "<28 bytes of media>", show that the uploads were logged at all; an
  // empty log would pass the check above.
  EXPECT_NE(all.find("<" + std::to_string(secret.size()) + " bytes of media>"), std::string::npos);
  EXPECT_NE(all.find("Content-Range: bytes 0-16777215/*"), std::string::npos);
  EXPECT_NE(all.find("<16777216 bytes of media>"), std::string::npos);
}

// The content is sensitive: a service that echoes the uploaded bytes in its
// refusal finds them hidden in the error and in the traffic log, as an
// echoed password is.
TEST_F(BucketObjectTest, AnAnswerThatEchoesTheContentShowsItRedacted) {
  setenv("VZ_LOG", "TRACE", 1);
  torvane_testing::LogCapture log;
  auto h = Object();
  const std::string secret = "s3cr3t-content-of-the-object";
  cloud->Script({.method = "objects.insert"},
                Answer::Error(400, "Invalid object: the media " + secret + " is refused", "invalid"));
  auto refused = h.Apply({{"bucket", "bk"}, {"name", "a.txt"}, {"content", secret}});
  // Comes before the first fatal assertion, which would leave the test and keep the variable set
  // for the tests after it.
  unsetenv("VZ_LOG");
  ASSERT_FALSE(refused);
  // Only the content is replaced; the rest of the service's message stays readable.
  EXPECT_EQ(refused.error().Message(),
            "Error uploading object a.txt: Error 400: Invalid object: the media <redacted> is refused, invalid");
  const std::string all = log.All();
  EXPECT_NE(all.find("the media <redacted> is refused"), std::string::npos) << all;
  EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << all;
  EXPECT_FALSE(h.Exists());
}

// A service that echoes the whole multipart request in its refusal: in the
// answer's JSON the media follows "\r\n" written as escapes, and a media
// text that JSON escapes is echoed in its escaped form. The error, the
// traffic dump and the retry layer's lines show neither.
TEST_F(BucketObjectTest, AnAnswerThatEchoesTheMultipartRequestShowsNoMedia) {
  // A handler instead of a scripted answer, because the reply is built from the body of the
  // request it answers.
  cloud->Handle("objects.insert", [](const torvane_testing::fakecloud::Recorded& r, FakeCloud&) {
    return Answer::Error(400, "Invalid multipart request: " + r.body, "invalid");
  });
  // The second text has quotes, a line break, a tab and a backslash, so its JSON form differs from
  // the configured one and a search for the plain text alone would miss it.
  for (const std::string secret : {"s3cr3t-content-of-the-object", "s3cr3t \"quoted\"\n\tand a\\ second line"}) {
    setenv("VZ_LOG", "TRACE", 1);
    torvane_testing::LogCapture log;
    auto refused = Object().Apply({{"bucket", "bk"}, {"name", "a.txt"}, {"content", secret}});
    unsetenv("VZ_LOG");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message().find("s3cr3t"), std::string::npos) << refused.error().Message();
    EXPECT_NE(refused.error().Message().find("<redacted>"), std::string::npos) << refused.error().Message();
    const std::string all = log.All();
    // This line and the next prove that the retry layer and the dump did write about the refusal,
    // so the missing secret is not due to a silent log.
    EXPECT_NE(all.find("Stopping retries, last request failed with non-retryable error: "), std::string::npos);
    EXPECT_NE(all.find("API Response Details"), std::string::npos);
    EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << all;
  }
}

// A service may write the echoed request with any escapes: every character
// outside ASCII as "\u00e4", "<" as "\u003c", "/" as "\/", or the whole
// request as a JSON text inside the answer's. The media is found as the
// answer reads, in the error, the dump and the retry layer's lines alike.
TEST_F(BucketObjectTest, AnEchoUnderOtherEscapesShowsNoMedia) {
  // Returns a complete JSON string, quotes included. The dump is asked for pure ASCII, which makes
  // the loop over single characters sound; "/" and "<" are then written in escapes that JSON
  // allows but does not require.
  auto escapeAll = [](const std::string& text) {
    std::string out;
    for (char c : json(text).dump(-1, ' ', true))
      out += c == '/' ? "\\/" : c == '<' ? "\\u003c" : std::string(1, c);
    return out;
  };
  const std::function<std::string(const std::string&)> echoes[] = {
      escapeAll,
      [&](const std::string& body) { return escapeAll(json{{"request", body}}.dump(-1, ' ', true)); },
      [&](const std::string& body) { return json(json{{"request", escapeAll(body)}}.dump()).dump(); },
  };
  for (size_t i = 0; i < std::size(echoes); ++i) {
    SCOPED_TRACE(i);
    cloud->Handle("objects.insert", [&echoes, i](const torvane_testing::fakecloud::Recorded& r, FakeCloud&) {
      // The JSON is put together by hand so that the chosen escapes reach the client unchanged.
      // The echo brings its own quotes, hence none around it here.
      return Answer{.status = 400,
                    .body = R"({"error": {"code": 400, "message": )" + echoes[i](r.body) +
                            R"(, "errors": [{"reason": "invalid", "message": "refused"}]}})",
                    .headers = {{"Content-Type", "application/json"}}};
    });
    setenv("VZ_LOG", "TRACE", 1);
    torvane_testing::LogCapture log;
    auto refused = Object().Apply(
        {{"bucket", "bk"}, {"name", "a.txt"}, {"content", "s3cr3t <b>m\u00e4dia</b> of the object"}});
    unsetenv("VZ_LOG");
    ASSERT_FALSE(refused);
    // Joined so that one search covers the error and the log.
    const std::string all = log.All() + refused.error().Message();
    EXPECT_NE(all.find("Stopping retries, last request failed with non-retryable error: "), std::string::npos);
    EXPECT_NE(all.find("API Response Details"), std::string::npos);
    EXPECT_NE(all.find("<redacted>"), std::string::npos) << all;
    // The word is looked for escaped once, escaped twice and as plain text, as a partly decoded
    // echo could show any of them.
    for (const char* shown : {"s3cr3t", "m\\u00e4dia", "m\\\\u00e4dia", "m\u00e4dia"})
      EXPECT_EQ(all.find(shown), std::string::npos) << shown << "\n" << all;
  }
}

// The upload takes any name as a query value, but the read and the delete
// take it as a path segment: a name they refuse would make an object they
// can never reach. It is refused before anything is sent.
TEST_F(BucketObjectTest, ANameTheReadWouldRefuseIsRefusedBeforeTheUpload) {
  // "%2e%2e" is refused as ".." because the check looks at the decoded form too. The name with a
  // zero byte needs its length of 3, or it would end after "a".
  const std::pair<std::string, std::string> names[] = {
      {"..", "a \"..\" path element"},
      {".", "a \".\" path element"},
      {"%2e%2e", "a \"..\" path element"},
      {"a\nb", "a control character"},
      {std::string("a\0b", 3), "a control character"},
      {"", "an empty value"},
  };
  for (const auto& [name, why] : names) {
    SCOPED_TRACE(json(name).dump());
    cloud->ClearRequests();
    auto h = Object();
    auto refused = h.Apply({{"bucket", "bk"}, {"name", name}, {"content", "hello"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "invalid value for name: " + why + " is not allowed in a URL path");
    // Not even the bucket is read: the create check steps aside for such a name, and create
    // refuses it before it opens the media.
    EXPECT_TRUE(Trace().empty());
    EXPECT_FALSE(h.Exists());
  }
}

// Once the upload succeeded the object exists: a read-back that fails keeps
// it in the state, with what the next read needs, so that the next refresh
// finds it instead of the next apply uploading it again.
TEST_F(BucketObjectTest, AFailedReadBackKeepsTheUploadedObject) {
  auto h = Object();
  const json config = {{"bucket", "bk"}, {"name", "a.txt"}, {"content", "hello"}};
  // A 403, not a 404: a 404 would mean the object is gone and drop it from the state.
  cloud->Script({.method = "objects.get"}, Answer::Error(403, "Access denied.", "forbidden"));
  auto failed = h.Apply(config);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "Error reading Storage Bucket Object \"a.txt\": Error 403: Access denied., forbidden");
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "bk-a.txt");
  // Bucket and name are what the read builds its path from; without them in the state the refresh
  // below could not find the object.
  EXPECT_EQ(h.Attr("bucket"), "bk");
  EXPECT_EQ(h.Attr("name"), "a.txt");
  EXPECT_EQ(storage->Media("bk", "a.txt"), "hello");

  cloud->ClearRequests();
  auto refreshed = h.Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().Message();
  EXPECT_EQ(h.Attr("md5hash"), "XUFAKrxLKna5cZ2REBfFkg==");
  auto plan = h.Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  // One read and no second upload: the refresh stored the service's MD5, so the plan finds nothing
  // to change.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/bk/o/a.txt"}));
}

}  // namespace
}  // namespace provider::storage::storagetest
