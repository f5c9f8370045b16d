/*
 * Run decodes the Zorpfile in Dir, validates the complete list and then walks it in order. For
 * each entry it picks fetch, update, delete or nothing, from whether the directory exists and
 * whether EnsureNotExists is set. The first failure ends the walk, and what was done for earlier
 * entries stays. Fetching and updating are handed to get::Command and update::Command.
 * RunFunctions pipes a package's resources as YAML text through docker containers, the output of
 * one being the input of the next. SetDependency works apart from Run, on the Zorpfile of the
 * working directory.
 */
#include "packagetool/internal/cmdsync/sync.h"

#include <iostream>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/get/get.h"
#include "packagetool/internal/util/setters/setters.h"
#include "packagetool/internal/util/update/update.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/context.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/kyaml/copyutil.h"
#include "platform/kyaml/kio.h"
#include "platform/process/process.h"
#include "platform/yaml/yaml.h"

namespace packagetool::cmdsync {

namespace fs = platform::fs;
namespace kyaml = platform::kyaml;
namespace yaml = platform::yaml;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

// Serves both the package being synced and, during an update, the dependency's own Zorpfile, so
// the directory in the error tells which of them could not be read or decoded.
Result<zorpfile::ZorpFile> readZorpfile(const std::string& dir) {
  auto text = fs::ReadFile(fs::Join(dir, zorpfile::kFileName));
  if (!text) return Fail(errors::WrapPrefixf(text.error(), "failed to read Zorpfile under %s", dir));
  auto z = zorpfileutil::Decode(*text);
  if (!z) return Fail(errors::WrapPrefixf(z.error(), "failed to unmarshal Zorpfile under %s", dir));
  return z;
}

// A dependency's name must stay inside the package directory.
bool safeName(const std::string& name) { return !name.starts_with("/") && !kyaml::HasPathElement(name, ".."); }

// Reports the first problem found, in list order. Names are checked before the git fields because
// Run joins them to Dir to get the path it fetches to or deletes; "./" passes safeName but cleans
// to "." and is refused by the next test.
Status validate(const std::vector<zorpfile::Dependency>& deps) {
  for (const auto& d : deps) {
    const auto& g = d.upstream.git;
    if (d.Name.empty()) return Fail(errors::Errorf("One or more dependencies missing 'name'"));
    if (!safeName(d.Name))
      return Fail(errors::Errorf("dependency name %q must be a relative path without \"..\"", d.Name));
    // A deletion or fetch there would replace the package itself.
    if (fs::Clean(d.Name) == ".")
      return Fail(errors::Errorf("dependency name %q names the package directory itself", d.Name));
    // An entry is either wanted, and then needs directory, ref and repo, or unwanted, and then may
    // have none of them: one git field beside ensureNotExists is enough to be refused.
    if (!d.EnsureNotExists) {
      if (g.Directory.empty()) return Fail(errors::Errorf("One or more dependencies missing 'git.directory'"));
      if (g.Ref.empty()) return Fail(errors::Errorf("One or more dependencies missing 'git.ref'"));
      if (g.Repo.empty()) return Fail(errors::Errorf("One or more dependencies missing 'git.repo'"));
    } else if (!g.Repo.empty() || !g.Directory.empty() || !g.Ref.empty()) {
      return Fail(errors::Errorf("One or more dependencies specify mutually exclusive fields 'ensureNotExists' and 'git'"));
    }
  }
  return {};
}

}  // namespace

Status Command::Run() const {
  std::ostream& out = StdOut ? *StdOut : std::cout;
  TV_TRY(zorpfile::ZorpFile z, readZorpfile(Dir));
  // Validating the list before the loop means a bad last entry is reported while the earlier ones
  // are still untouched.
  TV_TRY_STATUS(validate(z.Dependencies));
  for (const auto& dep : z.Dependencies) {
    const std::string path = fs::Join(Dir, dep.Name);
    const auto& g = dep.upstream.git;
    auto info = fs::Stat(path);
    // Only "does not exist" counts as absent. Another failure, such as a denied permission, must
    // not lead to a fetch over something that is there.
    if (!info && !fs::IsNotExist(info.error())) return Fail(errors::Wrap(info.error()));
    if (!info) {
      if (!dep.EnsureNotExists) {
        out << platform::Sprintf("fetching %s (%s)\n", dep.Name, path);
        if (!DryRun) {
          get::Command fetch;
          fetch.Git = g;
          fetch.Destination = path;
          fetch.Name = dep.Name;
          TV_TRY_STATUS(fetch.Run());
        }
      }
    } else {
      // Applies to unwanted entries as well: a plain file of that name is reported, not deleted.
      if (!info->is_dir) return Fail(errors::Errorf("cannot sync to %s, non-directory file exists", path));
      // An existing directory must hold a Zorpfile before it is updated or deleted, so a directory
      // that merely shares the dependency's name is reported and kept.
      auto zinfo = fs::Stat(fs::Join(path, zorpfile::kFileName));
      if (!zinfo && fs::IsNotExist(zinfo.error()))
        return Fail(errors::Errorf("expected Zorpfile under dependency %s", path));
      if (!zinfo) return Fail(errors::Wrap(zinfo.error()));
      if (dep.EnsureNotExists) {
        out << platform::Sprintf("deleting %s (%s)\n", dep.Name, path);
        if (!DryRun) TV_TRY_STATUS(fs::RemoveAll(path));
      } else {
        // The dependency's own Zorpfile records the ref and repo it was last fetched from, which
        // are compared below with what the outer file asks for.
        TV_TRY(zorpfile::ZorpFile current, readZorpfile(path));
        out << platform::Sprintf("updating %s (%s) from %s to %s\n", dep.Name, path, current.upstream.git.Ref, g.Ref);
        // Compares the ref's name, not a commit: a package recorded at master stays as it is while
        // its entry says master, even after that branch has moved. A changed repo calls for an
        // update although the ref is the same.
        const bool atRef = g.Ref == current.upstream.git.Ref && g.Repo == current.upstream.git.Repo;
        if (!DryRun && !atRef) {
          update::Command u;
          u.Path = path;
          u.Ref = g.Ref;
          // The entry's repo is passed along because it may differ from the one recorded in the
          // package.
          u.Repo = g.Repo;
          u.Strategy = dep.Strategy;
          u.Verbose = Verbose;
          TV_TRY_STATUS(u.Run());
        }
      }
    }
    if (dep.AutoSet) TV_TRY_STATUS(setters::PerformSetters(path));
    TV_TRY_STATUS(RunFunctions(path, dep.Functions));
  }
  return {};
}

Status SetDependency(const zorpfile::Dependency& dep) {
  auto text = fs::ReadFile(zorpfile::kFileName);
  if (!text) return Fail(errors::WrapPrefixf(text.error(), "failed to read Zorpfile -- create one with `zorp init .`"));
  auto z = zorpfileutil::Decode(*text);
  if (!z) return Fail(errors::WrapPrefixf(z.error(), "failed to unmarshal Zorpfile"));
  bool found = false;
  // Stops at the first entry of that name. Its repo and directory stay as they are even if dep
  // carries others, and an empty strategy in dep keeps the entry's own.
  for (auto& d : z->Dependencies) {
    if (d.Name != dep.Name) continue;
    d.upstream.git.Ref = dep.upstream.git.Ref;
    if (!dep.Strategy.empty()) d.Strategy = dep.Strategy;
    found = true;
    break;
  }
  if (!found) {
    zorpfile::Dependency added = dep;
    // Fills in the default on a copy, so the new entry names its strategy in the file and the
    // caller's dep is unchanged.
    if (added.Strategy.empty()) added.Strategy = update::kFastForward;
    z->Dependencies.push_back(added);
  }
  // Encoding comes before the write, so a failure here leaves the existing Zorpfile as it was.
  auto out = zorpfileutil::Encode(*z, 2);
  if (!out) return Fail(errors::Wrap(out.error()));
  if (auto st = fs::WriteFile(zorpfile::kFileName, *out, 0600); !st) return Fail(errors::Wrap(st.error()));
  return {};
}

namespace {

// The resource list handed to a function: the resources with their path and
// index annotations, and the function's config.
std::string resourceList(const kyaml::ResourceList& resources, const zorpfile::Function& fn) {
  yaml::NodePtr list = yaml::Node::Mapping();
  list->Append(yaml::Node::Scalar("apiVersion"), yaml::Node::String("config.kubernetes.io/v1"));
  list->Append(yaml::Node::Scalar("kind"), yaml::Node::String("ResourceList"));
  // Cloned so that the list gets its own copy of the node held by fn; without a config the key is
  // left out.
  if (fn.Config) list->Append(yaml::Node::Scalar("functionConfig"), fn.Config->Clone());
  yaml::NodePtr items = yaml::Node::Sequence();
  for (const auto& r : resources) items->AppendItem(r.WithAnnotations());
  list->Append(yaml::Node::Scalar("items"), items);
  yaml::EmitOptions opts;
  opts.keep_source = false;
  return yaml::EmitNode(*list, opts);
}

// Runs one function: the list goes in on the container's stdin, and the list on its stdout is read
// back as resources.
Result<kyaml::ResourceList> runFunction(const std::string& docker, const kyaml::ResourceList& in,
                                        const zorpfile::Function& fn) {
  // The image stands directly after docker's options, so one beginning with "-" would be taken for
  // another option.
  if (fn.Image.empty() || fn.Image.starts_with("-"))
    return Fail(errors::Errorf("invalid function image %q", fn.Image));
  platform::process::Command cmd;
  cmd.name = docker;
  // The function sees only its input: no network, no privileges.
  cmd.args = {"run", "--rm", "-i", "--network", "none", "--user", "nobody", "--security-opt=no-new-privileges",
              fn.Image};
  cmd.stdin_text = resourceList(in, fn);
  // Passes the function's messages on to the program's stderr as they arrive, apart from the
  // stdout text that is parsed below.
  cmd.stderr_sink = [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stderr); };
  auto r = platform::process::Run(platform::Context::Background(), cmd);
  if (!r) return Fail(errors::WrapPrefixf(r.error(), "function %s failed", fn.Image));
  auto doc = yaml::ParseDocument(r->stdout_text);
  if (!doc) return Fail(errors::WrapPrefixf(doc.error(), "function %s returned an unreadable resource list", fn.Image));
  // Stays null when the output is not a mapping or has no items; the returned list is then empty.
  yaml::NodePtr items = doc->root() && doc->root()->IsMapping() ? doc->root()->Get("items") : nullptr;
  kyaml::ResourceList outList;
  if (items && items->IsSequence()) {
    // Turns the items into separate documents and reads their text back as a stream, which gives
    // the ResourceList form that the next function and WritePackage take.
    std::vector<yaml::Document> docs;
    for (const auto& item : items->items()) docs.emplace_back(item);
    auto read = kyaml::ReadStream(yaml::Emit(docs));
    if (!read) return Fail(errors::Wrap(read.error()));
    outList = std::move(*read);
  }
  // The path says which file a resource belongs to, so a resource that comes back without one
  // cannot be placed.
  for (auto& r2 : outList)
    if (r2.path.empty()) return Fail(errors::Errorf("function %s returned a resource without a path", fn.Image));
  return outList;
}

}  // namespace

Status RunFunctions(const std::string& path, const std::vector<zorpfile::Function>& functions) {
  // Returning here lets packages without functions sync on machines that have no docker.
  if (functions.empty()) return {};
  auto docker = platform::process::LookPath("docker");
  if (!docker) return Fail(errors::Wrap(docker.error()));
  auto read = kyaml::ReadPackage(path);
  if (!read) return Fail(errors::Wrap(read.error()));
  kyaml::ResourceList resources = std::move(read->resources);
  for (const auto& fn : functions) {
    // The result replaces the input for the next function. A failure returns before WritePackage,
    // so the files under path are still those that were read.
    TV_TRY(resources, runFunction(*docker, resources, fn));
  }
  kyaml::WriteOptions opts;
  // Only the resources were moved out of read, so its list of files can still be used here.
  opts.readFiles = read->files;
  if (auto st = kyaml::WritePackage(path, resources, opts); !st) return Fail(errors::Wrap(st.error()));
  return {};
}

}  // namespace packagetool::cmdsync
