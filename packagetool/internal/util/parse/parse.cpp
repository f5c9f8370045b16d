/*
 * Turns the two arguments of a fetch into a repository, a directory, a ref and a local
 * destination. A ".git" that ends a path element marks where the repository stops; without one,
 * the argument must be a URL on the known host, where owner and repository have fixed places. The
 * destination is worked out last, because its name may come from the parsed repository and
 * directory. Nothing is created on disk here, though GetDest looks at what exists.
 */
#include "packagetool/internal/util/parse/parse.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"

namespace packagetool::parse {

namespace fs = std::filesystem;
using platform::Fail;
using platform::Result;

namespace {

constexpr const char* kAmbiguous = "ambiguous repo/dir@version specify '.git' in argument";

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one; count relies on
// this. The separator must not be empty.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t i = 0;
  for (size_t j; (j = s.find(sep, i)) != std::string::npos; i = j + sep.size()) out.push_back(s.substr(i, j - i));
  out.push_back(s.substr(i));
  return out;
}

size_t count(const std::string& s, const std::string& sub) { return split(s, sub).size() - 1; }

std::string trim(std::string s, char c, bool leading) {
  while (!s.empty() && s.back() == c) s.pop_back();
  if (leading)
    while (!s.empty() && s.front() == c) s.erase(0, 1);
  return s;
}

// The position of the first ".git" that ends a path element (followed by
// "/", "@" or the end of the text), or npos.
size_t gitMarker(const std::string& arg) {
  // In "my.gitops.git/x" the first match is followed by "o" and skipped; the second is followed by
  // "/" and is returned.
  for (size_t i = arg.find(".git"); i != std::string::npos; i = arg.find(".git", i + 1)) {
    size_t end = i + 4;
    if (end == arg.size() || arg[end] == '/' || arg[end] == '@') return i;
  }
  return std::string::npos;
}

struct RepoDirRef {
  std::string repo, dir, ref;
};

RepoDirRef parseMarked(const std::string& arg, size_t marker) {
  RepoDirRef r;
  // Trailing slashes go, so "/srv/git/repo/.git" gives "/srv/git/repo". Leading ones stay, since
  // they make a local path absolute.
  r.repo = trim(arg.substr(0, marker), '/', false);
  std::string rest = arg.substr(marker + 4);
  if (rest.find('@') != std::string::npos) {
    auto parts = split(rest, "@");
    r.dir = parts[0];
    r.ref = trim(parts[1], '/', true);
  } else {
    r.dir = rest;
  }
  if (r.dir.empty()) r.dir = "/";
  if (r.ref.empty()) r.ref = "master";
  return r;
}

Result<RepoDirRef> parseUnmarked(const std::string& arg) {
  if (count(arg, "://") > 1 || count(arg, "@") > 2) return Fail(errors::Errorf(kAmbiguous));
  RepoDirRef r;
  std::string uri = arg;
  r.ref = "master";
  // The ref starts after the first "@", so "pkg@v1@x" gives the ref "v1@x". It is cut off before
  // the path is split, which lets a ref contain slashes.
  if (size_t at = arg.find('@'); at != std::string::npos) {
    uri = arg.substr(0, at);
    r.ref = arg.substr(at + 1);
  }
  size_t sep = uri.find("://");
  if (sep == std::string::npos) return Fail(errors::Errorf(kAmbiguous));
  std::string scheme = uri.substr(0, sep), rest = uri.substr(sep + 3);
  if (!rest.starts_with(kGitHubHost)) return Fail(errors::Errorf(kAmbiguous));
  auto elems = split(rest, "/");
  // The extra element makes the directory "/" when nothing follows the repository, and vanishes in
  // the join otherwise. It is also counted below: host, owner, repository and this one make four,
  // so "github.com/owner" has three and is refused.
  elems.push_back("/");
  if (elems.size() < 4) return Fail(errors::Errorf(kAmbiguous));
  r.repo = scheme + "://" + pathutil::Join(pathutil::Join(elems[0], elems[1]), elems[2]);
  std::string dir;
  for (size_t i = 3; i < elems.size(); ++i) dir = pathutil::Join(dir, elems[i]);
  r.dir = dir;
  return r;
}

}  // namespace

// An absent destination is returned as it is, provided its parent exists. An existing directory
// gets a new entry inside it, and an existing file is an error.
Result<std::string> GetDest(const std::string& arg, const std::string& repo, const std::string& dir) {
  const std::string dest = platform::fs::Clean(arg);
  // Only a missing entry counts as absent: a path element that is a file
  // (ENOTDIR) or a denied lookup is an error before anything is fetched.
  auto absent = [](const platform::Error& e) {
    const auto* p = e.Find<platform::fs::PathError>();
    return p && p->errnum == ENOENT;
  };
  auto st = platform::fs::Stat(dest);
  if (!st && absent(st.error())) {
    std::string parent = platform::fs::Dir(dest);
    if (auto pst = platform::fs::Stat(parent); !pst && absent(pst.error()))
      return Fail(errors::Errorf("parent directory %s does not exist", parent));
    return dest;
  }
  if (!st) return Fail(errors::Wrap(st.error()));
  if (!st->is_dir) return Fail(errors::Errorf("LOCAL_PKG_DEST must be a directory"));
  std::error_code ec;
  std::string r = repo;
  // Drops one trailing slash and then ".git", so that "r/repo.git/" names the package "repo". With
  // a directory such as "/pkgs/web", the last element of the joined path is "web" instead.
  if (!r.empty() && r.back() == '/') r.pop_back();
  if (r.ends_with(".git")) r.resize(r.size() - 4);
  std::string name = platform::fs::Base(pathutil::Join(platform::fs::Clean(r), platform::fs::Clean(dir)));
  if (name.empty()) name = ".";
  std::string out = pathutil::Join(dest, name);
  // Whatever already has that name is refused, an empty directory included.
  if (fs::status(out, ec).type() != fs::file_type::not_found) return Fail(errors::Errorf("destination directory %s already exists", out));
  return out;
}

Result<Target> GitParseArgs(const std::vector<std::string>& args) {
  if (args.size() != 2) return Fail(errors::Errorf("accepts 2 arg(s), received %d", int(args.size())));
  // Returns before GetDest, so the destination is neither checked nor passed on for standard
  // input.
  if (args[0] == "-") return Target{};
  RepoDirRef r;
  // The marker is looked for first, so a URL on the known host that contains ".git" is split at
  // the marker and not by position.
  if (size_t marker = gitMarker(args[0]); marker != std::string::npos) {
    r = parseMarked(args[0], marker);
  } else {
    TV_TRY(r, parseUnmarked(args[0]));
  }
  TV_TRY(std::string dest, GetDest(args[1], r.repo, r.dir));
  Target t;
  t.Git.Repo = r.repo;
  // Cleaning folds repeated and trailing slashes: "//a//b/" becomes "/a/b".
  t.Git.Directory = platform::fs::Clean(r.dir);
  t.Git.Ref = r.ref;
  t.Destination = platform::fs::Clean(dest);
  return t;
}

}  // namespace packagetool::parse
