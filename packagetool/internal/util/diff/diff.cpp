/*
 * Stages copies of a package in temporary directories and hands them to an outside diff program.
 * Validate comes first and resolves the tool; Run then reads the Zorpfile, copies the local
 * package, fetches the upstream versions through Getter and passes two or three directories to
 * Differ. The default differ strips and rewrites the copies before it starts the tool and sends
 * the tool's output on to the chosen stream. Debug prints the directories and the command line,
 * and keeps the staged copies.
 */
#include "packagetool/internal/util/diff/diff.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/get/get.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/context.h"
#include "platform/fs/files.h"
#include "platform/kyaml/copyutil.h"
#include "platform/kyaml/fileutil.h"
#include "platform/process/process.h"

namespace packagetool::diff {

namespace fs = std::filesystem;
using platform::Fail;
using platform::Result;
using platform::Status;

const std::vector<std::string>& SupportedDiffTypes() {
  // The order here is also the order in the label shown in error messages.
  static const std::vector<std::string> types = {kLocal, kRemote, kCombined, k3Way};
  return types;
}

const std::string& SupportedDiffTypesLabel() {
  static const std::string label = [] {
    std::string s;
    for (const auto& t : SupportedDiffTypes()) s += (s.empty() ? "" : ", ") + t;
    return s;
  }();
  return label;
}

const platform::Error& ErrMultiVersion() {
  // One shared object, so that callers can test for this error with Is instead of comparing texts.
  static const platform::Error err = errors::Errorf("at most 1 version permitted");
  return err;
}

// "pkg@stable" gives "pkg" and "stable"; "pkg@" gives an empty version, just as "pkg" does; a
// second "@" is an error.
Result<DirVersion> ParseDirVersion(const std::string& arg) {
  if (arg.empty()) return DirVersion{};
  size_t at = arg.find('@');
  if (at == std::string::npos) return DirVersion{arg, ""};
  if (arg.find('@', at + 1) != std::string::npos) return Fail(ErrMultiVersion());
  return DirVersion{arg.substr(0, at), arg.substr(at + 1)};
}

Result<DirVersion> ParseDirVersionWithDefaults(const std::string& arg) {
  TV_TRY(DirVersion dv, ParseDirVersion(arg));
  if (dv.dir.empty()) dv.dir = "./";
  if (dv.version.empty()) dv.version = "master";
  return dv;
}

// The caller owns the returned directory and has to remove it; after a failed fetch it is removed
// here.
Result<std::string> DefaultPkgGetter::GetPkg(const std::string& repo, const std::string& path, const std::string& ref) {
  auto dir = platform::fs::MakeTempDir("", "zorp-");
  if (!dir) return Fail(errors::Wrap(dir.error()));
  get::Command cmd;
  cmd.Git.Repo = repo;
  cmd.Git.Directory = path;
  cmd.Git.Ref = ref;
  cmd.Destination = *dir;
  // The temporary directory already exists, and without Clean the fetch refuses an existing
  // destination.
  cmd.Clean = true;
  auto st = cmd.Run();
  if (!st) {
    std::error_code ec;
    // The error code overload does not throw, and its result is ignored so that the fetch error is
    // the one reported.
    fs::remove_all(*dir, ec);
    return Fail(st.error());
  }
  return *dir;
}

namespace {

// Puts in place of every symbolic link below the staged copy dir a file that
// holds the link's text, as git keeps a link. The diff program is the
// user's and follows links (to a file outside the package, to a directory,
// round a loop): what it compares is then the links themselves.
Status linksAsText(const std::string& dir) {
  return platform::kyaml::WalkTree(dir, [](const std::string&, const std::string& path,
                                           const platform::fs::FileInfo& info) -> Status {
    if (!info.is_symlink) return {};
    // The target must be read while the link still exists, and the link must be gone before a
    // plain file can take its path.
    TV_TRY(std::string target, platform::fs::ReadLink(path));
    TV_TRY_STATUS(platform::fs::Remove(path));
    return platform::fs::WriteRegularFile(path, target, 0600);
  });
}

}  // namespace

// Changes the given directories in place, so they must be disposable copies and not the user's
// package.
Status DefaultPkgDiffer::Diff(const std::vector<std::string>& dirs) {
  std::ostream& out = Output ? *Output : cmdutil::StdoutStream();
  std::error_code ec;
  for (const auto& d : dirs) {
    for (const char* name : {".git", "Zorpfile"}) {
      // A missing name is no error for remove_all. The Zorpfile has to go because a fetch records
      // its commit and ref there, which would show up as a difference between versions.
      fs::remove_all(fs::path(d) / name, ec);
      if (ec) return Fail(errors::Errorf("remove %s: %s", (fs::path(d) / name).string(), ec.message()));
    }
    if (auto st = linksAsText(d); !st) return Fail(errors::Wrap(st.error()));
  }
  std::vector<std::string> args;
  if (!DiffToolOpts.empty()) {
    // Splits at each blank, with no quoting: "-r -u" gives "-r" (i = 0, j = 2) and then the rest
    // from i = 3, "-u". Two blanks in a row give an empty argument.
    size_t i = 0;
    for (size_t j; (j = DiffToolOpts.find(' ', i)) != std::string::npos; i = j + 1)
      args.push_back(DiffToolOpts.substr(i, j - i));
    args.push_back(DiffToolOpts.substr(i));
  }
  args.insert(args.end(), dirs.begin(), dirs.end());
  if (Debug) {
    std::string line = DiffTool;
    for (const auto& a : args) line += " " + a;
    out << line << "\n";
  }
  std::mutex mu;
  // Both output streams of the tool share this sink; the lock keeps a chunk of one from landing
  // inside a chunk of the other.
  auto sink = [&](std::string_view chunk) {
    std::lock_guard<std::mutex> lock(mu);
    out.write(chunk.data(), std::streamsize(chunk.size()));
    out.flush();
  };
  platform::process::Command cmd;
  cmd.name = DiffTool;
  cmd.args = args;
  cmd.stdout_sink = sink;
  cmd.stderr_sink = sink;
  auto r = platform::process::Run(platform::Context::Background(), cmd);
  if (!r) {
    const auto* x = r.error().Find<platform::process::ExitError>();
    // Exit code 1 is how diff says that the inputs differ, so it counts as success. Another
    // nonzero code, or an error that is no exit status, such as a failed start, is passed on.
    if (!x || x->exit_code != 1) return Fail(errors::Wrap(r.error()));
  }
  // The comparison is the command's result: one that did not go out (in
  // whole) is an error.
  return cmdutil::Written(out);
}

// Must succeed before Run, which does not check Type again and treats whatever is not one of the
// first three types as 3way.
Status Command::Validate() {
  const auto& types = SupportedDiffTypes();
  if (std::find(types.begin(), types.end(), Type) == types.end())
    return Fail(errors::Errorf("invalid diff-type '%s'. Supported diff-types are: %s", Type, SupportedDiffTypesLabel()));
  auto path = platform::process::LookPath(DiffTool);
  if (!path) return Fail(errors::Errorf("diff-tool '%s' not found in the PATH.", DiffTool));
  // Run starts the tool by this resolved path.
  DiffTool = *path;
  return {};
}

namespace {

// Removes the staging directories when diff returns, unless asked to keep them.
struct Staged {
  bool keep = false;
  std::vector<std::string> dirs;  // in creation order
  ~Staged() {
    if (keep) return;
    std::error_code ec;
    // Uses the error code overload because an exception must not leave a destructor.
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) fs::remove_all(*d, ec);
  }
};

}  // namespace

Status Command::Run() {
  std::ostream& out = Output ? *Output : cmdutil::StdoutStream();
  if (!Getter) Getter = std::make_shared<DefaultPkgGetter>();
  if (!Differ) {
    auto d = std::make_shared<DefaultPkgDiffer>();
    d->Type = Type;
    d->DiffTool = DiffTool;
    d->DiffToolOpts = DiffToolOpts;
    d->Debug = Debug;
    d->Output = &out;
    Differ = d;
  }
  // Read before anything is staged, so a missing package leaves nothing to remove.
  auto z = zorpfileutil::ReadFile(Path);
  if (!z) return Fail(errors::Errorf("package missing Zorpfile at '%s': %v", Path, z.error()));

  // Declared ahead of the first staging directory, and told of each one as soon as it is there, so
  // an early return below cleans up as well.
  Staged staged;
  staged.keep = Debug;
  auto current = platform::fs::MakeTempDir("", "zorp-");
  if (!current) return Fail(errors::Errorf("failed to create stage dir for current package: %v", current.error()));
  staged.dirs.push_back(*current);
  // A Path that is itself a symbolic link is followed, so the package's files are staged and not
  // the link.
  if (auto st = platform::kyaml::CopyDir(pathutil::FollowRoot(Path), *current); !st)
    return Fail(errors::Errorf("failed to stage current package: %v", st.error()));

  const auto& git = z->upstream.git;
  // Fetches the recorded commit rather than the recorded ref, which may have moved on since.
  TV_TRY(std::string upstream, Getter->GetPkg(git.Repo, git.Directory, git.Commit));
  staged.dirs.push_back(upstream);
  std::string target;
  // A local comparison needs no target version, so it saves the second fetch and target stays
  // empty.
  if (Type == kRemote || Type == kCombined || Type == k3Way) {
    TV_TRY(target, Getter->GetPkg(git.Repo, git.Directory, Ref));
    staged.dirs.push_back(target);
  }
  if (Debug)
    out << platform::Sprintf("diffing currPkg: %v, upstreamPkg: %v, upstreamTargetPkg: %v \n", *current, upstream, target);

  // The order sets the sides of the output: with diff, lines from the first directory are marked
  // "<" and lines from the second ">".
  if (Type == kLocal) return Differ->Diff({*current, upstream});
  if (Type == kRemote) return Differ->Diff({upstream, target});
  if (Type == kCombined) return Differ->Diff({*current, target});
  return Differ->Diff({*current, upstream, target});
}

}  // namespace packagetool::diff
