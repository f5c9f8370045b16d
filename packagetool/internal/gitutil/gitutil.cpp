#include "packagetool/internal/gitutil/gitutil.h"

#include <openssl/sha.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>

#include "packagetool/internal/errors/errors.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/kyaml/copyutil.h"
#include "platform/kyaml/fileutil.h"
#include "platform/process/process.h"

namespace packagetool::gitutil {

namespace fs = std::filesystem;
using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

std::string base64Url(const unsigned char* data, size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = unsigned(data[i]) << 16;
    if (i + 1 < n) v |= unsigned(data[i + 1]) << 8;
    if (i + 2 < n) v |= unsigned(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

void WriteStdout(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}
void WriteStderr(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

std::atomic<std::chrono::milliseconds::rep> questionBound{
    std::chrono::duration_cast<std::chrono::milliseconds>(kRemoteQuestionTimeout).count()};

bool listHas(std::string_view list, std::string_view name) {
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string_view::npos) j = list.size();
    if (list.substr(i, j - i) == name) return true;
    i = j + 1;
  }
  return false;
}

// The environment of every git the tool runs: ours, with git's list of
// allowed transports (GIT_ALLOW_PROTOCOL) set to kTransports, narrowed to a
// list the user set already (never widened). The submodule step leaves
// "file" out, as git's own defaults do for submodules.
std::vector<std::string> gitEnvironment(bool submodules = false) {
  constexpr std::string_view kKey = "GIT_ALLOW_PROTOCOL=";
  std::vector<std::string> env;
  std::optional<std::string> user;
  for (auto& e : platform::process::Environ()) {
    if (e.starts_with(kKey)) {
      user = e.substr(kKey.size());
      continue;
    }
    env.push_back(std::move(e));
  }
  std::string allow;
  for (std::string_view t : kTransports) {
    if ((submodules && t == "file") || (user && !listHas(*user, t))) continue;
    allow += (allow.empty() ? "" : ":") + std::string(t);
  }
  env.push_back(std::string(kKey) + allow);
  return env;
}

platform::process::Command gitCommand(const std::string& git, std::vector<std::string> args, const std::string& dir,
                                      bool submodules = false) {
  platform::process::Command cmd;
  cmd.name = git;
  cmd.args = std::move(args);
  cmd.dir = dir;
  cmd.env = gitEnvironment(submodules);
  return cmd;
}

// The transport a URI names outright, as git reads it: the helper of
// "<transport>::<address>", or the scheme of "<scheme>://..." (git+ssh and
// ssh+git being ssh). Empty for a local path or an scp-like "host:path",
// which git reaches by file and ssh.
std::string transportOf(std::string_view uri) {
  size_t i = 0;
  auto schemeChar = [](char c, bool first) {
    return std::isalnum(static_cast<unsigned char>(c)) || (!first && (c == '+' || c == '-' || c == '.'));
  };
  while (i < uri.size() && schemeChar(uri[i], i == 0)) ++i;
  if (i == 0) return "";
  std::string name(uri.substr(0, i));
  if (uri.substr(i).starts_with("::")) return name;
  if (!uri.substr(i).starts_with("://")) return "";
  return name == "git+ssh" || name == "ssh+git" ? "ssh" : name;
}

// Runs git in the cache with the output dropped.
Status runQuiet(const std::string& dir, const std::vector<std::string>& args) {
  GitRunner r;
  r.Dir = dir;
  return r.Run(args);
}

}  // namespace

Result<std::string> LookGit() {
  auto path = platform::process::LookPath("git");
  if (!path) return Fail(errors::Errorf("no 'git' program on path: %w", path.error()));
  return *path;
}

Status CheckRef(const std::string& ref) {
  if (!ref.empty() && ref.front() == '-')
    return Fail(errors::Errorf("invalid ref %q: a ref must not begin with \"-\"", ref));
  return {};
}

Status CheckRepo(const std::string& uri) {
  if (!uri.empty() && uri.front() == '-')
    return Fail(errors::Errorf("invalid repository %q: a repository must not begin with \"-\"", uri));
  const std::string transport = transportOf(uri);
  if (transport.empty()) return {};
  std::string allowed;
  for (std::string_view t : kTransports) {
    if (t == transport) return {};
    allowed += (allowed.empty() ? "" : ", ") + std::string(t);
  }
  return Fail(errors::Errorf("invalid repository %q: the transport %q is not one of %s", uri, transport, allowed));
}

std::chrono::milliseconds SetRemoteQuestionTimeoutForTesting(std::chrono::milliseconds bound) {
  return std::chrono::milliseconds(questionBound.exchange(bound.count()));
}

Status GitRunner::Run(const std::vector<std::string>& args) {
  TV_TRY(std::string git, LookGit());
  Stdout.clear();
  Stderr.clear();
  Ran = true;
  platform::process::Command cmd = gitCommand(git, args, Dir);
  cmd.stdin_text = Stdin;
  if (Verbose) {
    std::string line = "[" + git;
    for (const auto& a : args) line += " " + a;
    line += "]\n";
    WriteStdout(line);
    cmd.stdout_sink = WriteStdout;
    cmd.stderr_sink = WriteStderr;
  }
  auto out = platform::process::Run(platform::Context::Background(), cmd);
  if (!out) {
    if (const auto* x = out.error().Find<platform::process::ExitError>()) {
      Stdout = x->stdout_text;
      Stderr = x->stderr_text;
    }
    return Fail(errors::Wrap(out.error()));
  }
  Stdout = std::move(out->stdout_text);
  Stderr = std::move(out->stderr_text);
  return {};
}

GitRunner NewLocalGitRunner(const std::string& pkg) {
  GitRunner r;
  r.Dir = pkg;
  return r;
}

std::string RepoCacheName(const std::string& uri) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(uri.data()), uri.size(), digest);
  return base64Url(digest, sizeof digest).substr(0, 32);
}

Result<std::string> CacheDir() {
  const char* env = std::getenv("ZORP_CACHE_DIR");
  if (env && *env) return std::string(env);
  TV_TRY(std::string home, platform::fs::HomeDir());
  return (fs::path(home) / kCacheHome).string();
}

Result<GitRunner> NewUpstreamGitRunner(const std::string& uri, const std::string& dir,
                                       const std::vector<std::string>& required,
                                       const std::vector<std::string>& optional) {
  TV_TRY_STATUS(CheckRepo(uri));
  for (const auto& r : required) TV_TRY_STATUS(CheckRef(r));
  for (const auto& r : optional) TV_TRY_STATUS(CheckRef(r));

  auto cache = CacheDir();
  if (!cache) return Fail(errors::Errorf("failed to clone repo: trouble resolving cache directory: %v", cache.error()));
  // Missing directories are made owner-only; an existing one keeps its mode.
  if (auto st = platform::fs::MkdirAll(*cache, 0700); !st)
    return Fail(errors::Errorf("failed to clone repo: trouble creating cache directory: %v", st.error()));
  std::error_code ec;
  const std::string name = RepoCacheName(uri);
  const std::string repo = (fs::path(*cache) / name).string();
  if (!fs::exists(repo, ec)) {
    if (auto st = runQuiet(*cache, {"init", "--", name}); !st)
      return Fail(errors::Errorf("failed to clone repo: trouble running init: %v", st.error()));
    if (auto st = runQuiet(repo, {"remote", "add", "--", "origin", uri}); !st)
      return Fail(errors::Errorf("failed to clone repo: trouble adding origin: %v", st.error()));
  }

  bool fetchedAll = false;
  for (const auto& ref : required) {
    if (runQuiet(repo, {"fetch", "--", "origin", ref})) continue;
    if (!fetchedAll) {
      if (auto st = runQuiet(repo, {"fetch", "origin"}); !st)
        return Fail(errors::Errorf("failed to clone git repo: trouble fetching origin %v", st.error()));
      fetchedAll = true;
    }
    if (auto st = runQuiet(repo, {"show", ref, "--"}); !st)
      return Fail(errors::Errorf("failed to clone git repo: trouble fetching origin %s: %v", ref, st.error()));
  }

  bool found = false;
  for (const auto& ref : optional)
    if (runQuiet(repo, {"fetch", "--", "origin", ref})) found = true;
  if (!found) {
    std::string joined;
    for (size_t i = 0; i < optional.size(); ++i) joined += (i ? "," : "") + optional[i];
    return Fail(errors::Errorf("failed to clone git repo: unable to find any matching refs: %s", joined));
  }

  if (auto st = runQuiet(repo, {"fetch", "origin"}); !st)
    return Fail(errors::Errorf("failed to clone git repo: trouble fetching origin: %v", st.error()));
  if (auto st = runQuiet(repo, {"checkout", "master"}); !st)
    return Fail(errors::Errorf("failed to clone repo: trouble checking out master: %v", st.error()));
  if (auto st = runQuiet(repo, {"reset", "--hard", "origin/master"}); !st)
    return Fail(errors::Errorf("failed to clone repo: trouble reset to master: %v", st.error()));

  GitRunner r;
  r.RepoDir = repo;
  r.Dir = (fs::path(repo) / fs::path("/" + dir).lexically_normal().relative_path()).string();
  return r;
}

std::string RepoSpec::PackageDir() const {
  return (fs::path(Dir) / fs::path("/" + Path).lexically_normal().relative_path()).string();
}

Result<std::string> RevParseHead(const std::string& dir) {
  TV_TRY(std::string git, LookGit());
  platform::process::Command cmd = gitCommand(git, {"rev-parse", "--verify", "HEAD"}, dir);
  cmd.stderr_sink = WriteStderr;
  auto out = platform::process::Run(platform::Context::Background(), cmd);
  if (!out) return Fail(errors::Wrap(out.error()));
  std::string commit = out->stdout_text;
  while (!commit.empty() && std::isspace(static_cast<unsigned char>(commit.back()))) commit.pop_back();
  while (!commit.empty() && std::isspace(static_cast<unsigned char>(commit.front()))) commit.erase(0, 1);
  return commit;
}

namespace {

bool isCommitID(std::string_view id) {
  return id.size() == 40 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The commit HEAD names in the ".git" directory git_dir; nullopt when the
// files do not tell it for certain.
std::optional<std::string> readHead(const std::string& git_dir) {
  auto config = platform::fs::ReadFile(platform::fs::Join(git_dir, "config"));
  if (!config) return std::nullopt;
  std::string lower = *config;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Another hash or another store of refs changes what the files hold.
  if (lower.find("objectformat") != std::string::npos || lower.find("refstorage") != std::string::npos)
    return std::nullopt;
  auto head = platform::fs::ReadFile(platform::fs::Join(git_dir, "HEAD"));
  if (!head || !head->ends_with('\n')) return std::nullopt;
  std::string_view text(*head);
  text.remove_suffix(1);
  if (isCommitID(text)) return std::string(text);  // a detached HEAD
  if (!text.starts_with("ref: refs/heads/")) return std::nullopt;
  std::string_view ref = text.substr(5);
  // A branch name as git allows it: no "..", no component starting with ".".
  if (ref.find("..") != std::string_view::npos || ref.find("/.") != std::string_view::npos ||
      ref.find_first_of("\\ ~^:?*[") != std::string_view::npos)
    return std::nullopt;
  if (auto loose = platform::fs::ReadFile(platform::fs::Join(git_dir, std::string(ref)))) {
    std::string_view id(*loose);
    if (id.ends_with('\n')) id.remove_suffix(1);
    return isCommitID(id) ? std::optional<std::string>(std::string(id)) : std::nullopt;
  }
  auto packed = platform::fs::ReadFile(platform::fs::Join(git_dir, "packed-refs"));
  if (!packed) return std::nullopt;
  // Lines "ID NAME", a "^ID" line after an annotated tag, "#" lines.
  std::string_view rest(*packed);
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.size() == 41 + ref.size() && line[40] == ' ' && line.substr(41) == ref)
      return isCommitID(line.substr(0, 40)) ? std::optional<std::string>(std::string(line.substr(0, 40))) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> HeadCommit(const std::string& dir) {
  if (auto id = readHead(platform::fs::Join(dir, ".git"))) return *id;
  return RevParseHead(dir);
}

namespace {

// Whether the index of the checked-out clone at dir holds an entry of the
// given file mode; nullopt when the index cannot be read with certainty (a
// format or hash this reader does not know).
std::optional<bool> indexHasMode(const std::string& dir, uint32_t wanted) {
  auto config = platform::fs::ReadFile(platform::fs::Join(dir, ".git/config"));
  if (!config) return std::nullopt;
  // Only SHA-1 repositories: another object format changes the entry layout.
  std::string lower = *config;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.find("objectformat") != std::string::npos) return std::nullopt;
  auto index = platform::fs::ReadFile(platform::fs::Join(dir, ".git/index"));
  if (!index) return std::nullopt;
  const std::string& b = *index;
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
  };
  constexpr size_t kHashSize = 20, kTrailer = 20;
  if (b.size() < 12 + kTrailer || b.compare(0, 4, "DIRC") != 0) return std::nullopt;
  const uint32_t version = u32(4), entries = u32(8);
  if (version < 2 || version > 4) return std::nullopt;
  bool found = false;
  size_t at = 12;
  for (uint32_t i = 0; i < entries; ++i) {
    // ctime, mtime, dev, ino, mode, uid, gid, size, object id, flags.
    size_t fixed = 40 + kHashSize + 2;
    if (at + fixed > b.size() - kTrailer) return std::nullopt;
    const uint32_t mode = u32(at + 24);
    if (mode != 0100644 && mode != 0100755 && mode != 0120000 && mode != 0160000) return std::nullopt;
    found = found || mode == wanted;
    const bool extended = (uint8_t(b[at + 40 + kHashSize]) & 0x40) != 0;
    if (extended) {
      if (version < 3) return std::nullopt;
      fixed += 2;
    }
    size_t name = at + fixed;
    if (version == 4) {
      // The length of the previous path to keep, as a variable-length number.
      while (name < b.size() && (uint8_t(b[name]) & 0x80)) ++name;
      ++name;
    }
    size_t nul = b.find('\0', name);
    if (nul == std::string::npos || nul >= b.size() - kTrailer) return std::nullopt;
    // Versions 2 and 3 pad each entry with NULs to a multiple of eight bytes.
    at = version == 4 ? nul + 1 : at + ((fixed + (nul - name) + 8) & ~size_t{7});
  }
  if (at > b.size() - kTrailer) return std::nullopt;
  return found;
}

// Whether the submodule step has anything to do in the clone at dir: a
// ".gitmodules" file, or a submodule entry in the index (without the file,
// the step fails on it, as it should). Without either, the step, a script
// of some 25 processes, would change nothing.
bool mayHaveSubmodules(const std::string& dir) {
  if (platform::fs::Lstat(platform::fs::Join(dir, ".gitmodules"))) return true;
  return indexHasMode(dir, 0160000).value_or(true);
}

// One attempt: init, remote, fetch and reset into a new temporary directory.
// choose_ref, when given, may change the ref to fetch once the repository is
// set up; its error ends the attempt.
Status cloneOnce(RepoSpec& spec, const std::function<Status(RepoSpec&)>& choose_ref = nullptr) {
  TV_TRY(std::string git, LookGit());
  TV_TRY(spec.Dir, platform::fs::MakeTempDir("", "zorp-get-"));
  std::string out;
  std::mutex mu;
  auto collect = [&](std::string_view chunk) {
    std::lock_guard<std::mutex> lock(mu);
    out.append(chunk);
  };
  auto git_in = [&](const std::string& dir, std::vector<std::string> args, bool keep_stderr = true) -> Status {
    // The submodule step (the one that drops its standard error) fetches
    // from the URLs the repository itself names.
    platform::process::Command cmd = gitCommand(git, std::move(args), dir, /*submodules=*/!keep_stderr);
    cmd.stdout_sink = collect;
    if (keep_stderr) cmd.stderr_sink = collect;
    auto r = platform::process::Run(platform::Context::Background(), cmd);
    if (!r) return Fail(r.error());
    return {};
  };

  if (auto st = git_in("", {"init", "--", spec.Dir}); !st) {
    WriteStderr(platform::Sprintf("Error initializing empty git repo: %s", out));
    return Fail(errors::Errorf("trouble initializing empty git repo in %s: %w", spec.Dir, st.error()));
  }
  if (auto st = git_in(spec.Dir, {"remote", "add", "--", "origin", spec.CloneSpec()}); !st) {
    WriteStderr(platform::Sprintf("Error setting git remote: %s", out));
    return Fail(errors::Errorf("trouble adding remote %s: %w", spec.CloneSpec(), st.error()));
  }
  if (choose_ref) TV_TRY_STATUS(choose_ref(spec));
  if (spec.Ref.empty()) spec.Ref = "master";

  bool shallow = git_in(spec.Dir, {"fetch", "--depth=1", "--", "origin", spec.Ref}).has_value() &&
                 git_in(spec.Dir, {"reset", "--hard", "FETCH_HEAD", "--"}).has_value();
  if (!shallow) {
    if (auto st = git_in(spec.Dir, {"fetch", "origin"}); !st)
      return Fail(errors::Errorf("trouble fetching origin: %w", st.error()));
    if (auto st = git_in(spec.Dir, {"reset", "--hard", spec.Ref, "--"}); !st)
      return Fail(errors::Errorf("trouble hard resetting empty repository to %s: %w", spec.Ref, st.error()));
  }
  if (!mayHaveSubmodules(spec.Dir)) return {};
  if (auto st = git_in(spec.Dir, {"submodule", "update", "--init", "--recursive"}, false); !st)
    return Fail(errors::Errorf("trouble fetching submodules for %s: %w", spec.Ref, st.error()));
  return {};
}

// Payload of the error of a remote that did not answer the question.
struct Unanswered {};

// False only when the remote answers that it has no ref of that name; any
// other outcome (a match, an unreachable remote) lets the clone try it. A
// remote that gives no answer within the bound is an error.
Result<bool> remoteMayHaveRef(const std::string& url, const std::string& ref) {
  TV_TRY(std::string git, LookGit());
  const std::chrono::milliseconds bound(questionBound.load());
  const platform::Context ctx = platform::Context::Background().WithDeadline(platform::SystemClock().Now() + bound);
  auto out = platform::process::Run(ctx, gitCommand(git, {"ls-remote", "--exit-code", url, ref}, ""));
  if (out) return true;
  if (out.error().Find<platform::process::Cancelled>()) {
    return Fail(errors::Errorf("git ls-remote %s %s: no answer from the remote within %v", url, ref, bound)
                    .WithPayload(Unanswered{}));
  }
  const auto* x = out.error().Find<platform::process::ExitError>();
  return !(x && x->exit_code == 2);
}

// Resolves the symbolic links on the way to the package's directory in the
// finished clone (spec.Path becomes the path they lead to), so that every
// reader sees the directory itself. A link that leads outside the clone, or
// into its ".git", would make another directory of this machine the package:
// it is refused, and so is a path that cannot be resolved (a loop): what it
// leads to is not known. A path that leads to nothing in the clone is kept;
// the package is then found missing.
Status resolvePackageDir(RepoSpec& spec) {
  std::error_code ec;
  const fs::path top = fs::canonical(spec.Dir, ec);
  if (ec) return Fail(errors::Errorf("%s: %s", spec.Dir, ec.message()));
  const fs::path real = fs::weakly_canonical(spec.PackageDir(), ec);
  if (ec) return Fail(errors::Errorf("the package directory %s: %s", spec.Path, platform::fs::ErrnoText(ec.value())));
  const fs::path rel = real.lexically_relative(top);
  if (rel.empty() || *rel.begin() == ".." || platform::kyaml::HasPathElement(rel.generic_string(), ".git")) {
    return Fail(errors::Errorf("the package directory %s leads outside the repository through a symbolic link",
                               spec.Path));
  }
  spec.Path = rel == "." ? "/" : "/" + rel.generic_string();
  return {};
}

// Removes the directory of a failed attempt.
void discard(RepoSpec& spec) {
  if (spec.Dir.empty()) return;
  std::error_code ec;
  fs::remove_all(spec.Dir, ec);
  spec.Dir.clear();
}

}  // namespace

Status ClonerUsingGitExec(RepoSpec& spec) {
  TV_TRY_STATUS(CheckRepo(spec.OrgRepo));
  TV_TRY_STATUS(CheckRef(spec.Ref));
  const std::string given = spec.Ref;
  bool scoped = false;
  if (!spec.Path.empty() && given.find("refs") == std::string::npos) {
    std::string dir = spec.Path;
    while (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
    spec.Ref = dir.empty() ? given : (fs::path(dir) / given).lexically_normal().generic_string();
    scoped = spec.Ref != given;
  }
  // A package-scoped ref that the remote does not have would only cost a
  // failed clone (with a full fetch) before the given ref is tried. The
  // remote is asked while the clone's repository is set up: the answer is
  // needed only for the fetch. (Where no thread can be started, it is asked
  // then.)
  std::future<Result<bool>> has_scoped;
  if (scoped)
    has_scoped = std::async(std::launch::async | std::launch::deferred, remoteMayHaveRef, spec.CloneSpec(), spec.Ref);
  auto choose = [&](RepoSpec& s) -> Status {
    if (!has_scoped.valid()) return {};
    TV_TRY(bool may, has_scoped.get());
    if (!may) {
      s.Ref = given;
      scoped = false;
    }
    return {};
  };
  auto st = cloneOnce(spec, choose);
  // A remote that left the question unanswered is not asked again.
  if (!st && scoped && !st.error().Find<Unanswered>()) {
    discard(spec);
    spec.Ref = given;
    st = cloneOnce(spec);
  }
  if (!st) {
    discard(spec);
    if (spec.Path.starts_with("blob/")) {
      return Fail(errors::Errorf(
          "failed to clone git repo containing /blob/, you may need to remove /blob/master from the url:\n%w",
          st.error()));
    }
    return Fail(errors::Errorf("failed to clone git repo: %w", st.error()));
  }
  if (auto resolved = resolvePackageDir(spec); !resolved) {
    discard(spec);
    return Fail(errors::Errorf("failed to clone git repo: %w", resolved.error()));
  }
  return {};
}

}  // namespace packagetool::gitutil
