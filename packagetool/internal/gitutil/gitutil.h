// The package tool's access to git: a runner for one git command in a
// working directory, the repository cache (one local repository per upstream
// URI) and the one-shot clone into a fresh temporary directory.
//
// Git is the `git` program found on PATH, run argument by argument. Refs,
// commits and repository URIs that begin with "-" are refused before they
// reach git, since git would read them as options.
//
// A repository URI comes from the user or from a package file, so it may name
// any transport git knows, and git runs a helper program for a
// "<transport>::<address>" it does not know itself ("fd::3" waits for ever on
// a descriptor). Every git the tool runs may use only the transports a
// package names (kTransports): its environment carries git's own list of
// allowed transports, which also holds for the helpers and submodules git
// starts, and a URI that names another transport outright is refused before
// any git runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace packagetool::gitutil {

// Runs git commands in Dir and keeps the output of the last one.
struct GitRunner {
  std::string Dir;      // working directory; empty: the current directory
  std::string RepoDir;  // the cache entry (set by NewUpstreamGitRunner only)
  std::string Stderr;   // standard error of the last command
  std::optional<std::string> Stdin;  // fed to the command when set
  std::string Stdout;   // standard output of the last command
  bool Verbose = false; // echo the command and its output on our streams
  // False until the first Run; a runner whose git was never found shows
  // "<nil>" for its buffers in messages.
  bool Ran = false;

  // Runs git with args; fails with the exit error when git's status is not 0.
  platform::Status Run(const std::vector<std::string>& args);

  // The buffers as messages show them: "<nil>" before the first run.
  std::string StdoutText() const { return Ran ? Stdout : "<nil>"; }
  std::string StderrText() const { return Ran ? Stderr : "<nil>"; }
};

GitRunner NewLocalGitRunner(const std::string& pkg);

// Brings the cache entry of uri up to date (every required ref, at least one
// of the optional refs, then master reset to origin/master) and returns a
// runner working in dir inside the entry.
platform::Result<GitRunner> NewUpstreamGitRunner(const std::string& uri, const std::string& dir,
                                                 const std::vector<std::string>& required,
                                                 const std::vector<std::string>& optional);

// What to clone and where the clone went.
struct RepoSpec {
  std::string Host;       // empty in this program
  std::string OrgRepo;    // the repository URI as the user gave it
  std::string Dir;        // the temporary directory holding the clone
  std::string Path;       // the package's directory inside the repository
  std::string Ref;        // branch, tag, ref name or commit id
  std::string GitSuffix;  // empty in this program

  // The URL handed to git.
  std::string CloneSpec() const { return Host + OrgRepo + GitSuffix; }
  // Where the package's files lie in a finished clone. Path is taken as
  // rooted at the clone, so no ".." in it can lead outside.
  std::string PackageDir() const;
};

// Clones spec into a new temporary directory ("zorp-get-*") and records it in
// spec.Dir; spec.Ref becomes the ref that worked, and spec.Path the package's
// directory with the symbolic links on its way resolved. A package directory
// that a link leads outside the clone (or into its ".git") fails the clone.
// The caller removes Dir.
platform::Status ClonerUsingGitExec(RepoSpec& spec);

// The cache directory below the home directory when ZORP_CACHE_DIR is unset;
// the help texts name it from here.
inline constexpr const char* kCacheHome = ".zorp/repos";
// The cache directory: $ZORP_CACHE_DIR, else ~/.zorp/repos.
platform::Result<std::string> CacheDir();
// The name of the cache entry of uri: the first 32 characters of the URL-safe
// base64 of the SHA-256 digest of the URI.
std::string RepoCacheName(const std::string& uri);

// The transports a repository URI may name, in the order messages list them.
inline constexpr const char* kTransports[] = {"file", "git", "http", "https", "ssh"};

// How long the clone waits for the remote's answer to its question whether
// it holds the package-scoped ref (`git ls-remote`). The answer is the
// remote's list of refs, a second or two on a slow network; the bound leaves
// room for a passphrase or password that git or ssh may ask for first. A
// remote that stays silent longer would hold the fetch as long: the clone
// fails, naming the bound, instead of waiting for ever.
inline constexpr std::chrono::seconds kRemoteQuestionTimeout{120};
// Tests shorten the bound; returns the one it replaces.
std::chrono::milliseconds SetRemoteQuestionTimeoutForTesting(std::chrono::milliseconds bound);

// Refuses values that git would read as options (those beginning with "-"),
// and a repository URI that names a transport other than kTransports.
platform::Status CheckRef(const std::string& ref);
platform::Status CheckRepo(const std::string& uri);

// `git rev-parse --verify HEAD` in dir, git's standard error passed through
// to ours; the commit id without surrounding white space.
platform::Result<std::string> RevParseHead(const std::string& dir);

// The commit checked out in the clone at dir (its top directory), read from
// the files of its ".git" directory: HEAD, then the loose or packed ref it
// names. Where those say anything this reader does not know for certain
// (another object format or ref storage, a ref it cannot find), the answer
// is RevParseHead's.
platform::Result<std::string> HeadCommit(const std::string& dir);

// The path of the git program on PATH.
platform::Result<std::string> LookGit();

}  // namespace packagetool::gitutil
