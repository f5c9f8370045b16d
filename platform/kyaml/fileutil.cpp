#include "platform/kyaml/fileutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform::kyaml {

namespace {

Error errnoError(const char* op, const std::string& path, int err) {
  return Error(Sprintf("%s %s: %s", op, path, std::strerror(err))).WithPayload(FileErrno{err});
}

}  // namespace

bool IsNotExist(const Error& err) {
  const FileErrno* e = err.Find<FileErrno>();
  return e && e->value == ENOENT;
}

Result<std::string> ReadFileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errnoError("open", path, errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Fail(errnoError("read", path, e));
    }
    if (n == 0) break;
    data.append(buf, size_t(n));
  }
  ::close(fd);
  return data;
}

Status WriteFileBytes(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errnoError("open", path, errno));
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Fail(errnoError("write", path, e));
    }
    off += size_t(n);
  }
  if (::close(fd) != 0) return Fail(errnoError("close", path, errno));
  return Ok();
}

RemoveAllOnExit::~RemoveAllOnExit() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Result<std::string> MakeTempDir(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (prefix + "XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return Fail(errnoError("mkdtemp", tmpl, errno));
  return std::string(buf.data());
}

}  // namespace platform::kyaml
