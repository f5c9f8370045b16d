/*
 * Turns a stream of resources into a package directory. The input is parsed, each resource gets a
 * file and a position in it, and the formatted resources are written out, followed by a package
 * file that also keeps a copy of the whole stream. Parsing and encoding come before the
 * destination is created, so input refused there touches no disk. Get wraps this work and removes
 * the directories it caused to exist when any step fails.
 */
#include "packagetool/internal/util/get/getioreader/getioreader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <system_error>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"
#include "platform/kyaml/fileutil.h"

namespace packagetool::getioreader {

namespace fs = std::filesystem;
namespace kyaml = platform::kyaml;
using platform::Fail;
using platform::Status;

namespace {

// The cast is needed because tolower is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
}

}  // namespace

// With the default pattern, a Deployment named B gets "b_deployment.yaml". A path that is already
// set is kept as it is, and is not checked here.
void NameFiles(kyaml::ResourceList& resources, const std::string& pattern) {
  const std::string p = pattern.empty() ? kDefaultPattern : pattern;
  std::map<std::string, int> next;
  // Resources arrive in stream order; each file numbers its own from 0.
  std::stable_sort(resources.begin(), resources.end(),
                   [](const kyaml::Resource& a, const kyaml::Resource& b) { return a.index < b.index; });
  for (auto& r : resources) {
    if (r.path.empty()) {
      std::string name = p;
      replaceAll(name, "%k", lower(r.Kind()));
      replaceAll(name, "%n", lower(r.Name()));
      replaceAll(name, "%s", lower(r.Namespace()));
      r.path = name;
    }
    // A path's counter starts at 0 on first use. This overwrites the index from the stream, so the
    // sort has to come first. Two resources in one file get 0 and 1, while the next file starts at
    // 0 again.
    r.index = next[r.path]++;
  }
}

namespace {

// The outermost directory of dest that does not exist yet ("" when dest
// exists): what a failed get removes again.
std::string firstMissing(const std::string& dest) {
  // Climbs from dest towards the root and remembers the last path that was missing: for "a/out"
  // with neither present, the result is "a". The root is its own parent, which ends the climb.
  std::string missing;
  for (std::string p = platform::fs::Clean(dest); !platform::fs::Exists(p); p = platform::fs::Dir(p)) {
    missing = p;
    if (platform::fs::Dir(p) == p) break;
  }
  return missing;
}

Status writePackage(const std::string& dest, const std::string& pattern, std::istream& in) {
  std::string input(std::istreambuf_iterator<char>(in), {});
  auto read = kyaml::ReadStream(input);
  if (!read) return Fail(errors::Wrap(read.error()));
  kyaml::ResourceList resources = std::move(*read);
  NameFiles(resources, pattern);
  for (auto& r : resources) kyaml::Format(r);
  // Taken after naming and formatting, so that the copy kept in the package file records each
  // resource's path and index.
  const std::string original = kyaml::WriteStream(resources, true);

  zorpfile::ZorpFile z;
  z.Header.Kind = "Zorpfile";
  z.Header.Metadata.Name = platform::fs::Base(dest);
  z.upstream.Type = zorpfile::kStdinOrigin;
  z.upstream.stdin.FilenamePattern = pattern.empty() ? kDefaultPattern : pattern;
  z.upstream.stdin.Original = original;
  auto text = zorpfileutil::Encode(z, 2);
  if (!text) return Fail(errors::Wrap(text.error()));

  // Missing directories are made owner-only; an existing one keeps its mode.
  if (auto st = platform::fs::MkdirAll(dest, 0700); !st) return Fail(errors::Wrap(st.error()));
  kyaml::WriteOptions opts;
  opts.reformat = true;
  if (auto st = kyaml::WritePackage(dest, resources, opts); !st) return Fail(errors::Wrap(st.error()));
  if (auto st = platform::fs::WriteRegularFile(pathutil::Join(dest, zorpfile::kFileName), *text, 0600); !st)
    return Fail(errors::Wrap(st.error()));
  return {};
}

}  // namespace

Status Get(const std::string& dest, const std::string& pattern, std::istream& in) {
  // A refused input leaves no directory behind that this call made.
  const std::string created = firstMissing(dest);
  Status st = writePackage(dest, pattern, in);
  if (!st && !created.empty()) (void)platform::fs::RemoveAll(created);
  return st;
}

}  // namespace packagetool::getioreader
