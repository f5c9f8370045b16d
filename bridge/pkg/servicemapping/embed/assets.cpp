/*
 * Serves a fixed table of gzip-compressed documents as a read-only file system and decompresses
 * them while they are read. Assets builds the table once from the compiled-in entries; Open cleans
 * the path and returns either a listing of the root or a handle with its own zlib stream. Seek on
 * a file only records a target, and the next Read brings the stream there by rewinding or by
 * discarding output. The handles share no state but the process-wide count of decompressed bytes.
 */
#include "bridge/pkg/servicemapping/embed/assets.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "bridge/pkg/servicemapping/embed/stored_files.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/log.h"

namespace bridge::embed {

using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

constexpr std::uint32_t kFileMode = 0444;
constexpr std::uint32_t kDirMode = kModeDir | 0755;
constexpr std::string_view kRoot = "/";

// Added to by the handles of all threads. Relaxed order is enough because the number is a plain
// tally and guards no other data.
std::atomic<std::uint64_t> inflated_bytes{0};

const Error& ClosedError() {
  static const Error e("file already closed");
  return e;
}

// The root directory: its entries and a position among them.
class DirHandle final : public File {
 public:
  explicit DirHandle(std::vector<FileInfo> entries) : entries_(std::move(entries)) {}

  Result<std::size_t> Read(std::span<char>) override {
    return Fail(platform::Errorf("cannot Read from directory %s", kRoot));
  }
  Result<std::int64_t> Seek(std::int64_t offset, int whence) override {
    if (offset == 0 && whence == 0) {
      pos_ = 0;
      return 0;
    }
    return Fail(platform::Errorf("unsupported Seek in directory %s", kRoot));
  }
  Status Close() override { return platform::Ok(); }
  Result<FileInfo> Stat() const override { return FileInfo(std::string(kRoot), 0, kDirMode); }
  Result<std::vector<FileInfo>> Readdir(int count) override {
    // Cannot wrap below zero: pos_ grows by at most what is left and is otherwise only set to 0.
    const std::size_t left = entries_.size() - pos_;
    if (count > 0 && left == 0) return Fail(EndOfFile());
    // With 21 entries and a count of 5, the fifth call finds pos_ at 20, so left is 1 and one
    // entry is returned.
    const std::size_t n = count > 0 ? std::min<std::size_t>(left, static_cast<std::size_t>(count)) : left;
    std::vector<FileInfo> out(entries_.begin() + static_cast<std::ptrdiff_t>(pos_),
                              entries_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return out;
  }

 private:
  std::vector<FileInfo> entries_;
  std::size_t pos_ = 0;
};

FileInfo InfoOf(const StoredFile& f) { return FileInfo(std::string(f.name), f.size, kFileMode); }

}  // namespace

const Error& EndOfFile() {
  static const Error e("EOF");
  return e;
}

// The decompressor of one handle.
struct StoredFileHandle::Inflater {
  z_stream z{};
  // True while inflateEnd is still owed. Close and the destructor both test it, so the stream is
  // released once.
  bool open = false;
};

StoredFileHandle::StoredFileHandle(const StoredFile& file) : file_(file), z_(std::make_unique<Inflater>()) {
  // The stored bytes are ours: anything but a gzip stream is a build fault.
  const auto* b = reinterpret_cast<const unsigned char*>(file_.gzip.data());
  // Ten bytes is the length of the fixed gzip header; checking the size first keeps the three byte
  // reads inside the data.
  if (file_.gzip.size() < 10 || b[0] != 0x1f || b[1] != 0x8b || b[2] != Z_DEFLATED)
    platform::log::Fatalf("unexpected error reading own gzip compressed bytes: %s", "gzip: invalid header");
  // In zlib, 15 asks for the largest window and adding 16 makes it accept the gzip wrapper only.
  if (inflateInit2(&z_->z, 15 + 16) != Z_OK)
    platform::log::Fatalf("unexpected error reading own gzip compressed bytes: %s",
                          z_->z.msg ? z_->z.msg : "cannot start decompressor");
  z_->open = true;
  z_->z.next_in = const_cast<Bytef*>(b);
  z_->z.avail_in = static_cast<uInt>(file_.gzip.size());
}

StoredFileHandle::~StoredFileHandle() {
  if (z_->open) inflateEnd(&z_->z);
}

// Restarts the stream on the same bytes. inflateReset leaves the input pointers alone, so they are
// set again here. seek_pos_ is kept, since Read still has to move forward to it.
Status StoredFileHandle::Rewind() {
  if (inflateReset(&z_->z) != Z_OK) return Fail(platform::Errorf("gzip: cannot reset decompressor"));
  z_->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file_.gzip.data()));
  z_->z.avail_in = static_cast<uInt>(file_.gzip.size());
  read_pos_ = 0;
  return platform::Ok();
}

Result<std::size_t> StoredFileHandle::Inflate(std::span<char> buf) {
  // Without this, zlib would have no room for output, make no progress and report Z_BUF_ERROR,
  // which is turned into an unexpected end of input below.
  if (buf.empty()) return 0;
  z_stream& z = z_->z;
  z.next_out = reinterpret_cast<Bytef*>(buf.data());
  z.avail_out = static_cast<uInt>(buf.size());
  const int rc = inflate(&z, Z_NO_FLUSH);
  const std::size_t n = buf.size() - z.avail_out;
  inflated_bytes.fetch_add(n, std::memory_order_relaxed);
  switch (rc) {
    case Z_OK:
      return n;
    // The last bytes can arrive together with the end mark. They are returned first; the next call
    // yields Z_STREAM_END with no bytes, and that becomes EndOfFile.
    case Z_STREAM_END:
      if (n == 0) return Fail(EndOfFile());
      return n;
    case Z_BUF_ERROR:  // the input ended inside the stream
      if (n > 0) return n;
      return Fail(platform::Errorf("gzip: unexpected EOF"));
    default:
      return Fail(platform::Errorf("gzip: %s", z.msg ? z.msg : "invalid compressed data"));
  }
}

Result<std::size_t> StoredFileHandle::Read(std::span<char> buf) {
  if (!z_->open) return Fail(platform::Errorf("read %s: %w", file_.name, ClosedError()));
  if (seek_pos_ < read_pos_) TV_TRY_STATUS(Rewind());
  std::array<char, 4096> scratch;
  // Discards output up to the wanted position: from 0 to 9000 it skips 4096, 4096 and 808 bytes.
  // If the target lies past the end, Inflate fails with EndOfFile and Read returns that.
  while (read_pos_ < seek_pos_) {
    const auto want = std::min<std::int64_t>(seek_pos_ - read_pos_, static_cast<std::int64_t>(scratch.size()));
    TV_TRY(std::size_t skipped, Inflate(std::span<char>(scratch.data(), static_cast<std::size_t>(want))));
    read_pos_ += static_cast<std::int64_t>(skipped);
  }
  TV_TRY(std::size_t n, Inflate(buf));
  read_pos_ += static_cast<std::int64_t>(n);
  seek_pos_ = read_pos_;
  return n;
}

Result<std::int64_t> StoredFileHandle::Seek(std::int64_t offset, int whence) {
  std::int64_t pos = 0;
  switch (whence) {
    case 0:
      pos = offset;
      break;
    case 1:
      // Relative to the recorded target, not to read_pos_, so two seeks in a row add up even
      // without a read between them.
      pos = seek_pos_ + offset;
      break;
    case 2:
      pos = file_.size + offset;
      break;
    default:
      return Fail(platform::Errorf("invalid whence value: %v", whence));
  }
  // Checked before seek_pos_ is assigned, so a refused seek leaves the position unchanged. There
  // is no upper limit; Read deals with targets past the end.
  if (pos < 0) return Fail(platform::Errorf("seek %s: negative position %d", file_.name, pos));
  seek_pos_ = pos;
  return pos;
}

Status StoredFileHandle::Close() {
  if (!z_->open) return Fail(platform::Errorf("close %s: %w", file_.name, ClosedError()));
  inflateEnd(&z_->z);
  z_->open = false;
  return platform::Ok();
}

Result<FileInfo> StoredFileHandle::Stat() const { return InfoOf(file_); }

Result<std::vector<FileInfo>> StoredFileHandle::Readdir(int) {
  return Fail(platform::Errorf("cannot Readdir from file %s", file_.name));
}

FileSystem::FileSystem(std::vector<StoredFile> files) : files_(std::move(files)) {}

Result<std::unique_ptr<File>> FileSystem::Open(std::string_view name) const {
  // The leading "/" makes the path absolute before cleaning, so "" becomes the root and
  // "//x/../kms.yaml" becomes "/kms.yaml".
  const std::string path = platform::fs::Clean(std::string(kRoot) + std::string(name));
  if (path == kRoot) {
    std::vector<FileInfo> entries;
    entries.reserve(files_.size());
    for (const StoredFile& f : files_) entries.push_back(InfoOf(f));
    return std::make_unique<DirHandle>(std::move(entries));
  }
  const std::string_view base = std::string_view(path).substr(1);
  for (const StoredFile& f : files_)
    if (f.name == base) return std::make_unique<StoredFileHandle>(f);
  return Fail(platform::fs::ErrnoError("open", path, ENOENT));
}

const FileSystem& Assets() {
  static const FileSystem fs = [] {
    std::vector<StoredFile> files;
    for (std::size_t i = 0; i < stored::kFileCount; ++i) {
      const stored::Entry& e = stored::kFiles[i];
      // Only views of the compiled-in bytes are stored, and the order of stored::kFiles becomes
      // the listing order.
      files.push_back(StoredFile{e.name, std::string_view(reinterpret_cast<const char*>(e.gzip), e.gzip_size),
                                 static_cast<std::int64_t>(e.size)});
    }
    return FileSystem(std::move(files));
  }();
  return fs;
}

Result<std::string> ReadAll(File& f) {
  std::string out;
  std::array<char, 8192> buf;
  for (;;) {
    Result<std::size_t> n = f.Read(buf);
    if (!n) {
      // The end of the file is the one error that counts as success; after another error the text
      // read so far is dropped.
      if (n.error().Is(EndOfFile())) return out;
      return Fail(n.error());
    }
    out.append(buf.data(), *n);
  }
}

std::uint64_t InflatedBytes() { return inflated_bytes.load(std::memory_order_relaxed); }

}  // namespace bridge::embed
