/*
 * Checks the built-in file system through its public interface: listing, path cleaning, reading,
 * seeking and error texts. MustOpen and MustReadAll record a failure and return an empty value, so
 * the tests can carry on to their own assertions. The expected text comes from Gunzip, a second
 * and simpler decompression of the same stored bytes, which means a mistake in the handle's reader
 * cannot hide in the expected value.
 */
#include "bridge/pkg/servicemapping/embed/assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/fs/fd.h"
#include "platform/fs/files.h"

namespace bridge::embed {
namespace {

// The exact listing order, which is not alphabetical. A document added to the program needs its
// name here at the right place, and RootReaddirInBatches needs its batch sizes adjusted too, as
// they add up to these 21 names.
const char* const kOrder[] = {
    "accesscontextmanager.yaml", "stavrum.yaml",           "lorrix.yaml",          "cloudbuild.yaml",
    "compute.yaml",              "container.yaml",         "streyl.yaml",          "dns.yaml",
    "glimmet.yaml",              "iam.yaml",               "kms.yaml",             "pubsub.yaml",
    "redis.yaml",                "resourcemanager.yaml",   "servicenetworking.yaml", "serviceusage.yaml",
    "sourcerepo.yaml",           "quonda.yaml",            "sql.yaml",             "storage.yaml",
    "storagetransfer.yaml",
};

// Returns null after recording the failure, so callers test the pointer with ASSERT_TRUE before
// they use it.
std::unique_ptr<File> MustOpen(std::string_view name) {
  auto f = Assets().Open(name);
  EXPECT_TRUE(f.has_value()) << name << ": " << (f ? "" : f.error().Message());
  return f ? std::move(*f) : nullptr;
}

std::string MustReadAll(File& f) {
  auto text = ReadAll(f);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().Message());
  return text ? *text : "";
}

// The whole document, decompressed independently of the handle's reader.
std::string Gunzip(std::string_view gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[1024];
  int rc = Z_OK;
  // Runs until zlib reports something other than Z_OK. A complete stream ends with Z_STREAM_END;
  // truncated or damaged data ends the loop with another code, which the check below reports.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the unused part of the buffer, so the difference is what this round produced.
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

std::vector<std::string> Names(const std::vector<FileInfo>& infos) {
  std::vector<std::string> out;
  for (const FileInfo& i : infos) out.push_back(i.Name());
  return out;
}

TEST(AssetsTest, RootListsEveryFileInOrderOnce) {
  auto dir = MustOpen("/");
  ASSERT_TRUE(dir);
  auto all = dir->Readdir(0);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(Names(*all), std::vector<std::string>(std::begin(kOrder), std::end(kOrder)));
  for (const FileInfo& i : *all) {
    EXPECT_FALSE(i.IsDir()) << i.Name();
    EXPECT_EQ(i.Mode(), 0444u) << i.Name();
    EXPECT_GT(i.Size(), 0) << i.Name();
  }
  // The first call moved the position to the end, so the second finds nothing. With a count of 0
  // that is an empty list and not an error.
  auto again = dir->Readdir(0);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->empty());

  // Rewinding starts the listing over; any other seek is refused.
  ASSERT_TRUE(dir->Seek(0, 0).has_value());
  auto one = dir->Readdir(1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(Names(*one), std::vector<std::string>{"accesscontextmanager.yaml"});
  // The pairs differ from the accepted (0, 0) in one value each, so an offset of 0 is not enough
  // without a whence of 0.
  for (auto [offset, whence] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{0, 2}}) {
    auto s = dir->Seek(offset, whence);
    ASSERT_FALSE(s.has_value()) << offset << "," << whence;
    EXPECT_EQ(s.error().Message(), "unsupported Seek in directory /");
  }
}

TEST(AssetsTest, RootReaddirInBatches) {
  auto dir = MustOpen("");
  ASSERT_TRUE(dir);
  std::vector<std::string> seen;
  // Five batches of at most 5 cover the 21 files: 5 + 5 + 5 + 5 + 1. The short last batch is still
  // a success; the end-of-file error comes with the call after it.
  for (std::size_t want : {5u, 5u, 5u, 5u, 1u}) {
    auto batch = dir->Readdir(5);
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->size(), want);
    for (auto& n : Names(*batch)) seen.push_back(n);
  }
  EXPECT_EQ(seen, std::vector<std::string>(std::begin(kOrder), std::end(kOrder)));
  auto end = dir->Readdir(5);
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(end.error().Is(EndOfFile()));
  // A count of 0 at the end is an empty list, not the end-of-file error.
  auto rest = dir->Readdir(-1);
  // Negative counts behave like 0; only a positive count can meet the end-of-file error.
  ASSERT_TRUE(rest.has_value());
  EXPECT_TRUE(rest->empty());
}

TEST(AssetsTest, RootHandle) {
  auto dir = MustOpen("/");
  ASSERT_TRUE(dir);
  auto info = dir->Stat();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Name(), "/");
  EXPECT_EQ(info->Size(), 0);
  EXPECT_TRUE(info->IsDir());
  EXPECT_EQ(info->Mode(), kModeDir | 0755);
  EXPECT_EQ(info->ModTime(), std::chrono::system_clock::time_point{});
  char buf[4];
  auto r = dir->Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "cannot Read from directory /");
  EXPECT_TRUE(dir->Close().has_value());
}

TEST(AssetsTest, OpenCleansThePath) {
  auto a = MustOpen("kms.yaml");
  auto b = MustOpen("/kms.yaml");
  // Cleaning removes the doubled slash and the "x/.." pair, although no directory x exists.
  auto c = MustOpen("//x/../kms.yaml");
  ASSERT_TRUE(a && b && c);
  const std::string text = MustReadAll(*a);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(MustReadAll(*b), text);
  EXPECT_EQ(MustReadAll(*c), text);

  // A trailing slash cleans away, so "/kms.yaml/" is the file too.
  EXPECT_TRUE(Assets().Open("/kms.yaml/").has_value());
  // The last name shows that a file is not treated as a directory: what remains after cleaning is
  // compared with the file names as a whole, and "compute.yaml/x" matches none.
  for (const char* missing : {"/kms", "kms.yml", "/compute.yaml/x"}) {
    auto f = Assets().Open(missing);
    ASSERT_FALSE(f.has_value()) << missing;
    // The message carries the cleaned absolute path, so "kms.yml" is reported as "/kms.yml".
    EXPECT_EQ(f.error().Message(), platform::Sprintf("open %s: no such file or directory",
                                                     platform::fs::Clean(std::string("/") + missing)));
    EXPECT_TRUE(platform::fs::IsNotExist(f.error())) << missing;
  }
}

TEST(AssetsTest, FileHandleReadsTheStoredDocument) {
  for (const char* name : kOrder) {
    auto f = MustOpen(name);
    ASSERT_TRUE(f);
    // The compressed bytes are reachable only through the concrete handle type, not through File.
    auto* stored = dynamic_cast<StoredFileHandle*>(f.get());
    ASSERT_NE(stored, nullptr) << name;
    const std::string whole = Gunzip(stored->GzipBytes());
    auto info = f->Stat();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Name(), name);
    EXPECT_EQ(info->Size(), static_cast<std::int64_t>(whole.size()));
    EXPECT_EQ(info->Mode(), 0444u);
    EXPECT_FALSE(info->IsDir());
    EXPECT_EQ(MustReadAll(*f), whole) << name;
  }
}

TEST(AssetsTest, SmallReadsAndSeeks) {
  auto f = MustOpen("compute.yaml");
  ASSERT_TRUE(f);
  const std::string whole = MustReadAll(*f);
  // Makes sure that the seek to 9000 below lands inside the document and has to discard more than
  // one 4096-byte block.
  ASSERT_GT(whole.size(), 10000u);
  const auto size = static_cast<std::int64_t>(whole.size());

  // Reading in small pieces goes through the decompressor many times.
  ASSERT_EQ(f->Seek(0, 0).value(), 0);
  std::string pieces;
  char small[7];
  // The limit keeps a reader that never reports the end from hanging the test; at 7 bytes a read
  // it allows 700000 bytes.
  for (int guard = 0; guard < 100000; ++guard) {
    auto n = f->Read(small);
    if (!n) {
      EXPECT_TRUE(n.error().Is(EndOfFile()));
      break;
    }
    pieces.append(small, *n);
  }
  EXPECT_EQ(pieces, whole);

  // The cases share one handle and build on each other, so their order matters. The last one
  // starts where the case before it stopped reading: 100 + 16 bytes read - 20 = 96.
  struct Case {
    std::int64_t offset;
    int whence;
    std::int64_t pos;  // where the next read starts
  } cases[] = {
      {10, 0, 10},               // forwards from the start
      {0, 0, 0},                 // back to the start after reading
      {-5, 2, size - 5},         // from the end
      {9000, 0, 9000},           // far forwards
      {100, 0, 100},             // backwards restarts the decompression
      {-20, 1, 100 + 16 - 20},   // from the position after the previous read
  };
  char buf[16];
  for (const Case& tc : cases) {
    auto pos = f->Seek(tc.offset, tc.whence);
    ASSERT_TRUE(pos.has_value()) << tc.offset << "," << tc.whence;
    EXPECT_EQ(*pos, tc.pos);
    auto n = f->Read(buf);
    ASSERT_TRUE(n.has_value());
    const auto want = whole.substr(static_cast<std::size_t>(tc.pos), sizeof buf);
    EXPECT_EQ(std::string(buf, *n), want) << "at " << tc.pos;
  }

  // At or beyond the end there is nothing left to read.
  for (std::int64_t offset : {0, 1}) {
    // Seeking past the end succeeds, and only the read that follows reports the end of the file.
    ASSERT_TRUE(f->Seek(offset, 2).has_value());
    auto n = f->Read(buf);
    ASSERT_FALSE(n.has_value());
    EXPECT_TRUE(n.error().Is(EndOfFile()));
  }
}

TEST(AssetsTest, FileHandleErrors) {
  auto f = MustOpen("sql.yaml");
  ASSERT_TRUE(f);
  auto bad = f->Seek(0, 3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid whence value: 3");
  auto before = f->Seek(-1, 0);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().Message(), "seek sql.yaml: negative position -1");
  auto dir = f->Readdir(0);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().Message(), "cannot Readdir from file sql.yaml");
  // The failed seeks moved nothing.
  char buf[10];
  // Ten bytes from the very start of the text, which proves that the position is still 0 after
  // both refused seeks.
  auto n = f->Read(buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf, *n), "apiVersion");

  ASSERT_TRUE(f->Close().has_value());
  auto after = f->Read(buf);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().Message(), "read sql.yaml: file already closed");
}

TEST(AssetsTest, EmptyBufferReadsNothing) {
  auto f = MustOpen("iam.yaml");
  ASSERT_TRUE(f);
  // Done at the start of the file, where 0 bytes must not be mistaken for its end; the full read
  // afterwards shows that the handle still works.
  auto n = f->Read(std::span<char>());
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 0u);
  EXPECT_FALSE(MustReadAll(*f).empty());
}

TEST(AssetsTest, HandlesAreIndependent) {
  auto a = MustOpen("dns.yaml");
  auto b = MustOpen("dns.yaml");
  ASSERT_TRUE(a && b);
  char buf[8];
  // Moves only the first handle. The second must still begin at 0 and return the first 8 bytes of
  // the document.
  ASSERT_TRUE(a->Seek(30, 0).has_value());
  ASSERT_TRUE(a->Read(buf).has_value());
  auto n = b->Read(buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf, *n), "apiVersi");
}

}  // namespace
}  // namespace bridge::embed
