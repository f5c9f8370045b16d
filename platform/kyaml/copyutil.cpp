#include "platform/kyaml/copyutil.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace platform::kyaml {

namespace fs = std::filesystem;

namespace {

Error fsError(const std::string& op, const fs::path& p, const std::error_code& ec) {
  return Error(Sprintf("%s %s: %s", op, p.string(), ec.message()));
}

// Walks root depth first (entries of a directory in name order) and calls
// visit with each entry's relative path and status; entries under ".git" are
// skipped. The root itself is not visited.
template <class Visit>
Status walk(const fs::path& root, Visit visit) {
  std::error_code ec;
  std::vector<std::pair<fs::path, std::string>> stack;  // directory, relative path
  stack.push_back({root, ""});
  while (!stack.empty()) {
    auto [dir, rel] = stack.back();
    stack.pop_back();
    std::map<std::string, fs::directory_entry> entries;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return Fail(fsError("open", dir, ec));
    for (; it != end; it.increment(ec)) {
      if (ec) return Fail(fsError("read", dir, ec));
      entries.emplace(it->path().filename().string(), *it);
    }
    if (ec) return Fail(fsError("read", dir, ec));
    std::vector<std::pair<fs::path, std::string>> subdirs;
    for (const auto& [name, entry] : entries) {
      if (name == ".git") continue;
      std::string r = rel.empty() ? name : rel + "/" + name;
      fs::file_status st = entry.symlink_status(ec);
      if (ec) return Fail(fsError("stat", entry.path(), ec));
      TV_TRY_STATUS(visit(r, entry.path(), st));
      if (fs::is_directory(st)) subdirs.push_back({entry.path(), r});
    }
    for (auto s = subdirs.rbegin(); s != subdirs.rend(); ++s) stack.push_back(*s);
  }
  return Ok();
}

Result<std::string> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Fail(Error(Sprintf("open %s: cannot read file", p.string())));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

bool IsGitPath(const std::string& rel) {
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    if (rel.compare(i, j - i, ".git") == 0 && j - i == 4) return true;
    i = j + 1;
  }
  return false;
}

Status CopyDir(const std::string& src, const std::string& dst) {
  std::error_code ec;
  fs::file_status root = fs::status(src, ec);
  if (ec) return Fail(fsError("stat", src, ec));
  if (!fs::is_directory(root)) return Fail(Error(Sprintf("%s is not a directory", src)));
  fs::create_directories(dst, ec);
  if (ec) return Fail(fsError("mkdir", dst, ec));
  fs::permissions(dst, root.permissions(), fs::perm_options::replace, ec);
  if (ec) return Fail(fsError("chmod", dst, ec));
  return walk(src, [&](const std::string& rel, const fs::path& from, fs::file_status st) -> Status {
    fs::path to = fs::path(dst) / rel;
    if (fs::is_symlink(st)) {
      fs::path target = fs::read_symlink(from, ec);
      if (ec) return Fail(fsError("readlink", from, ec));
      fs::remove(to, ec);
      fs::create_symlink(target, to, ec);
      if (ec) return Fail(fsError("symlink", to, ec));
      return Ok();
    }
    if (fs::is_directory(st)) {
      fs::create_directories(to, ec);
      if (ec) return Fail(fsError("mkdir", to, ec));
    } else {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) return Fail(fsError("copy", from, ec));
    }
    fs::permissions(to, st.permissions(), fs::perm_options::replace, ec);
    if (ec) return Fail(fsError("chmod", to, ec));
    return Ok();
  });
}

Result<std::set<std::string>> DiffDirs(const std::string& a, const std::string& b) {
  std::map<std::string, fs::file_status> left, right;
  auto collect = [](std::map<std::string, fs::file_status>& into) {
    return [&into](const std::string& rel, const fs::path&, fs::file_status st) -> Status {
      into.emplace(rel, st);
      return Ok();
    };
  };
  TV_TRY_STATUS(walk(a, collect(left)));
  TV_TRY_STATUS(walk(b, collect(right)));
  std::set<std::string> diff;
  for (const auto& [rel, st] : left) {
    auto other = right.find(rel);
    if (other == right.end()) {
      diff.insert(rel);
      continue;
    }
    if (!fs::is_regular_file(st) || !fs::is_regular_file(other->second)) {
      if (st.type() != other->second.type()) diff.insert(rel);
      continue;
    }
    TV_TRY(std::string x, readAll(fs::path(a) / rel));
    TV_TRY(std::string y, readAll(fs::path(b) / rel));
    if (x != y) diff.insert(rel);
  }
  for (const auto& [rel, st] : right)
    if (!left.count(rel)) diff.insert(rel);
  return diff;
}

}  // namespace platform::kyaml
