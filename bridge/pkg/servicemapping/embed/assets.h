// The built-in service-mapping documents, compiled into the program as
// gzip-compressed files of a read-only in-memory file system.
//
//   const FileSystem& fs = Assets();
//   TV_TRY(auto dir, fs.Open("/"));
//   TV_TRY(auto entries, dir->Readdir(0));          // every file, in order
//   TV_TRY(auto file, fs.Open("/" + entries[0].Name()));
//   TV_TRY(std::string text, ReadAll(*file));       // the decompressed text
//
// The documents are decompressed only while a handle is read; a handle keeps
// no decompressed copy. The table is filled once and only read afterwards, so
// opening files from several threads is safe; one handle serves one thread at
// a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace bridge::embed {

// Mode bits: the directory flag and the permission bits.
inline constexpr std::uint32_t kModeDir = 1u << 31;
inline constexpr std::uint32_t kModePerm = 0777;

// What Stat and Readdir report of an entry.
class FileInfo {
 public:
  FileInfo(std::string name, std::int64_t size, std::uint32_t mode)
      : name_(std::move(name)), size_(size), mode_(mode) {}

  // The file name without the leading "/"; "/" for the root.
  const std::string& Name() const { return name_; }
  // The size of the decompressed document; 0 for the root.
  std::int64_t Size() const { return size_; }
  // 0444 for a file; kModeDir | 0755 for the root.
  std::uint32_t Mode() const { return mode_; }
  // Always the zero time.
  std::chrono::system_clock::time_point ModTime() const { return {}; }
  bool IsDir() const { return (mode_ & kModeDir) != 0; }

 private:
  std::string name_;
  std::int64_t size_ = 0;
  std::uint32_t mode_ = 0;
};

// An open file or directory. Read and Seek move the handle's own positions.
class File {
 public:
  virtual ~File() = default;

  // Reads up to buf.size() bytes; returns the count. At the end of a file it
  // fails with EndOfFile(); an empty buffer reads 0 bytes.
  virtual platform::Result<std::size_t> Read(std::span<char> buf) = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  // Returns the new position.
  virtual platform::Result<std::int64_t> Seek(std::int64_t offset, int whence) = 0;
  virtual platform::Status Close() = 0;
  virtual platform::Result<FileInfo> Stat() const = 0;
  // Directory entries from the current position on: count > 0 returns at most
  // count entries and fails with EndOfFile() once none are left; count <= 0
  // returns all remaining entries (possibly none) and never EndOfFile().
  virtual platform::Result<std::vector<FileInfo>> Readdir(int count) = 0;
};

// One stored file: its name without "/", its gzip bytes and the size of the
// decompressed text. The bytes are not owned and must outlive the table.
struct StoredFile {
  std::string_view name;
  std::string_view gzip;
  std::int64_t size = 0;
};

// A read-only file system of a root directory "/" holding the given files,
// listed in the given order.
class FileSystem {
 public:
  explicit FileSystem(std::vector<StoredFile> files);

  // Opens "/" joined with name and cleaned ("kms.yaml" and "/kms.yaml" are
  // the same file). A missing path fails with a not-exist path error for the
  // operation "open" (platform::fs::IsNotExist holds).
  platform::Result<std::unique_ptr<File>> Open(std::string_view name) const;

 private:
  std::vector<StoredFile> files_;
};

// The handle that Open returns for a stored file. Reading decompresses
// lazily: seeking forwards reads and discards, seeking backwards restarts the
// decompression from the first byte.
class StoredFileHandle final : public File {
 public:
  explicit StoredFileHandle(const StoredFile& file);
  ~StoredFileHandle() override;
  StoredFileHandle(const StoredFileHandle&) = delete;
  StoredFileHandle& operator=(const StoredFileHandle&) = delete;

  platform::Result<std::size_t> Read(std::span<char> buf) override;
  platform::Result<std::int64_t> Seek(std::int64_t offset, int whence) override;
  // Closes the decompressor; later reads fail.
  platform::Status Close() override;
  platform::Result<FileInfo> Stat() const override;
  // Fails: a file has no entries.
  platform::Result<std::vector<FileInfo>> Readdir(int count) override;
  // The stored compressed bytes.
  std::string_view GzipBytes() const { return file_.gzip; }

 private:
  struct Inflater;
  platform::Status Rewind();
  platform::Result<std::size_t> Inflate(std::span<char> buf);

  StoredFile file_;
  std::unique_ptr<Inflater> z_;
  std::int64_t read_pos_ = 0;
  std::int64_t seek_pos_ = 0;
};

// The built-in service mappings: "/" and one YAML file per cloud service.
const FileSystem& Assets();

// The end-of-file error of Read and Readdir (compare with Is).
const platform::Error& EndOfFile();

// Reads the rest of f; reaching the end is success.
platform::Result<std::string> ReadAll(File& f);

// The number of decompressed bytes that the stored-file handles of this
// process have produced so far (a diagnostic: commands that never reach the
// resource bridge leave it at zero).
std::uint64_t InflatedBytes();

}  // namespace bridge::embed
