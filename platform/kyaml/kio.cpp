/*
 * Reads YAML resources from a stream or a package directory and writes them back, keeping for each
 * its file path and its position there. In a stream those two travel as annotations, which are
 * lifted into the Resource on reading and put back by WithAnnotations on request; in a package
 * they come from the file itself. Both writers sort by path and index first, so the order of the
 * list matters only between equals. WritePackage checks every path before it changes anything on
 * disk.
 */
#include "platform/kyaml/kio.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/fs/files.h"
#include "platform/kyaml/copyutil.h"
#include "platform/yaml/yaml.h"

namespace platform::kyaml {

namespace fs = std::filesystem;
using yaml::Node;
using yaml::NodePtr;

namespace {

// A missing key, a null and a value that is not a scalar all give the empty string, so callers
// cannot tell them apart.
std::string scalarAt(const NodePtr& n, std::string_view key) {
  if (!n || !n->IsMapping()) return "";
  NodePtr v = n->Get(key);
  return v && v->IsScalar() && !v->IsNull() ? v->value() : "";
}

// Takes the path and index annotations out of the document into r.
void liftAnnotations(Resource& r) {
  NodePtr meta = r.node() && r.node()->IsMapping() ? r.node()->Get("metadata") : nullptr;
  NodePtr ann = meta && meta->IsMapping() ? meta->Get("annotations") : nullptr;
  if (!ann || !ann->IsMapping()) return;
  bool removed = false;
  if (NodePtr p = ann->Get(kPathAnnotation); p && p->IsScalar()) {
    r.path = p->value();
    removed = ann->Remove(kPathAnnotation);
  }
  if (NodePtr i = ann->Get(kIndexAnnotation); i && i->IsScalar()) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(i->value().data(), i->value().data() + i->value().size(), v);
    // The whole text must be a number: "12" sets the index, while "12a" leaves it alone. The
    // annotation is removed either way.
    if (ec == std::errc() && ptr == i->value().data() + i->value().size()) r.index = v;
    // Remove stands on the left so that it runs even when the path annotation was already removed;
    // the other way round, || would skip it.
    removed = ann->Remove(kIndexAnnotation) || removed;
  }
  // Drops the mapping only if this call emptied it. One that was empty in the source stays.
  if (removed && ann->size() == 0) meta->Remove("annotations");
}

bool isResourceFile(const std::string& name) {
  return name.ends_with(".yaml") || name.ends_with(".yml");
}

// Refuses paths that would leave the package directory.
Status checkPath(const std::string& path) {
  fs::path p(path);
  // The test is on the normalized text, without looking at the disk: "a/../b.yaml" becomes
  // "b.yaml" and passes, while "a/../../b.yaml" becomes "../b.yaml" and is refused.
  std::string normal = p.lexically_normal().generic_string();
  if (path.empty() || p.is_absolute() || normal == ".." || normal.starts_with("../") || normal == "." ||
      normal.empty()) {
    return Fail(Error(Sprintf("refusing to write resource to %q: the path must be relative and stay inside the package",
                              path)));
  }
  return Ok();
}

// Refuses a path below dir that passes through a symbolic link: a link
// fetched with a package must not redirect a write outside it.
Status checkNoLinks(const std::string& dir, const std::string& path) {
  // Looks at each prefix in turn: for "a/b.yaml" first dir/a, then dir/a/b.yaml, so the file
  // itself may not be a link either. The path of dir is not examined, so the package may be
  // reached through a link.
  fs::path at(dir);
  for (const auto& element : fs::path(path).lexically_normal()) {
    at /= element;
    auto info = platform::fs::Lstat(at.string());
    if (!info) return Ok();  // the rest does not exist yet
    if (info->is_symlink) {
      return Fail(Error(Sprintf("refusing to write resource to %q: %q is a symbolic link", path,
                                at.lexically_relative(dir).generic_string())));
    }
  }
  return Ok();
}

// The result points into resources, which must outlive it and not change meanwhile. The stable
// sort keeps list order where path and index are both equal.
std::vector<const Resource*> ordered(const ResourceList& resources) {
  std::vector<const Resource*> out;
  for (const auto& r : resources) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(), [](const Resource* a, const Resource* b) {
    if (a->path != b->path) return a->path < b->path;
    return a->index < b->index;
  });
  return out;
}

// Moves the pairs named in `order` to the front of m, in that order.
void moveFirst(Node& m, std::initializer_list<const char*> order) {
  // pos is the next front slot and advances only for keys that exist. From kind, metadata,
  // apiVersion, spec, the key apiVersion moves from 2 to 0; kind and metadata are then already at
  // 1 and 2 and stay. Pairs that are not named keep their relative order.
  size_t pos = 0;
  for (const char* key : order) {
    long i = m.IndexOf(key);
    if (i < 0) continue;
    if (size_t(i) != pos) {
      // Copied out first, since the pair is gone from the mapping after the removal.
      yaml::Pair p = m.pairs()[size_t(i)];
      m.RemovePairAt(size_t(i));
      m.Insert(pos, p.key, p.value);
    }
    ++pos;
  }
}

}  // namespace

std::string Resource::ApiVersion() const { return scalarAt(node(), "apiVersion"); }
std::string Resource::Kind() const { return scalarAt(node(), "kind"); }
std::string Resource::Name() const {
  return node() && node()->IsMapping() ? scalarAt(node()->Get("metadata"), "name") : "";
}
std::string Resource::Namespace() const {
  return node() && node()->IsMapping() ? scalarAt(node()->Get("metadata"), "namespace") : "";
}

// Works on a clone, so the resource's own document never gains the annotations. The node must
// exist; a root that is not a mapping comes back without them.
NodePtr Resource::WithAnnotations() const {
  NodePtr root = node()->Clone();
  if (!root->IsMapping()) return root;
  NodePtr meta = root->Get("metadata");
  // Metadata of another type is replaced by a new mapping, as there is no other place for the
  // annotations. The same goes for the annotations below.
  if (!meta || !meta->IsMapping()) {
    meta = Node::Mapping();
    root->Set("metadata", meta);
  }
  NodePtr ann = meta->Get("annotations");
  if (!ann || !ann->IsMapping()) {
    ann = Node::Mapping();
    meta->Set("annotations", ann);
  }
  if (!path.empty()) ann->Set(kPathAnnotation, Node::String(path));
  ann->Set(kIndexAnnotation, Node::String(std::to_string(index)));
  return root;
}

Result<ResourceList> ReadStream(std::string_view text) {
  TV_TRY(auto docs, yaml::ParseStream(text));
  ResourceList out;
  int index = 0;
  for (auto& d : docs) {
    // Documents without a root are dropped and use up no index.
    if (!d.root()) continue;
    Resource r;
    r.doc = std::move(d);
    // Has to come before the index is set below, or an annotation could override the position.
    liftAnnotations(r);
    r.firstInSource = index == 0;
    r.index = index++;  // the position in this stream, whatever the document said
    out.push_back(std::move(r));
  }
  return out;
}

Result<PackageRead> ReadPackage(const std::string& dir) {
  PackageRead out;
  std::vector<std::string> files;
  TV_TRY_STATUS(WalkTree(dir, [&](const std::string& rel, const std::string&, const platform::fs::FileInfo& info) {
    // Links are left out, so a package cannot pull in a file from elsewhere.
    if (!info.is_dir && !info.is_symlink && isResourceFile(info.name)) files.push_back(rel);
    return Ok();
  }));
  // Sorts whole paths, which differs from the walk: the walk enters "a" before it reaches
  // "a.yaml", but "a.yaml" sorts before "a/b.yaml". This is the order the writers use too.
  std::sort(files.begin(), files.end());
  for (const auto& rel : files) {
    TV_TRY(std::string text, platform::fs::ReadRegularFile((fs::path(dir) / rel).string(), yaml::kMaxStreamBytes));
    yaml::ParseOptions opts;
    opts.name = rel;
    TV_TRY(auto docs, yaml::ParseStream(text, opts));
    int index = 0;
    for (auto& d : docs) {
      if (!d.root()) continue;
      Resource r;
      r.doc = std::move(d);
      r.path = rel;
      r.firstInSource = index == 0;
      r.index = index++;
      out.resources.push_back(std::move(r));
    }
    // Only files that held resources: a writer removes those left without
    // any, and a file of comments alone must survive that.
    if (index > 0) out.files.insert(rel);
  }
  return out;
}

std::string WriteStream(const ResourceList& resources, bool keepAnnotations) {
  std::vector<yaml::Document> docs;
  for (const Resource* r : ordered(resources))
    docs.push_back(keepAnnotations ? yaml::Document(r->WithAnnotations()) : r->doc);
  yaml::EmitOptions opts;
  // Annotated output comes from altered clones, so the source text is kept only when the documents
  // go out as they were read.
  opts.keep_source = !keepAnnotations;
  return yaml::Emit(docs, opts);
}

Status WritePackage(const std::string& dir, const ResourceList& resources, const WriteOptions& options) {
  // Runs over the whole list before the first write, so one refused path leaves the package
  // untouched.
  for (const auto& r : resources) {
    TV_TRY_STATUS(checkPath(r.path));
    TV_TRY_STATUS(checkNoLinks(dir, r.path));
  }
  std::map<std::string, std::vector<yaml::Document>> files;
  for (const Resource* r : ordered(resources)) {
    // The normalized path is the key, so "./a.yaml" and "a.yaml" end up in one file.
    auto& docs = files[fs::path(r->path).lexically_normal().generic_string()];
    docs.push_back(r->doc);
    // A document that now opens a file but came later in its source loses the explicit start
    // marker it needed there as a separator.
    if (docs.size() == 1 && !r->firstInSource) docs.back().SetExplicitStart(false);
  }
  yaml::EmitOptions opts;
  opts.keep_source = !options.reformat;
  std::error_code ec;
  for (const auto& [rel, docs] : files) {
    const fs::path target = fs::path(dir) / rel;
    std::string text = yaml::Emit(docs, opts);
    auto old = platform::fs::ReadFile(target.string());
    // An unchanged file is not written again, which keeps its timestamp and mode.
    if (old && *old == text) continue;
    // Create missing parents one by one so that each gets mode 0700.
    fs::path parent = target.parent_path();
    std::vector<fs::path> missing;
    // Collects from the deepest directory upwards and creates in reverse: for "a/b/c.yaml" with
    // neither present, the list is a/b, a, and a is made first.
    for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) missing.push_back(p);
    for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
      fs::create_directory(*m, ec);
      if (ec) return Fail(Error(Sprintf("mkdir %s: %s", m->string(), ec.message())));
      fs::permissions(*m, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    TV_TRY_STATUS(platform::fs::WriteFile(target.string(), text, 0600));
  }
  // Removal comes after all writes, so a resource that moved to another file is on disk there
  // before its old file goes. Paths are normalized as the keys were, so a file just written is not
  // deleted.
  for (const auto& rel : options.readFiles) {
    if (files.count(fs::path(rel).lexically_normal().generic_string())) continue;
    // A file that is already gone is no error here.
    fs::remove(fs::path(dir) / rel, ec);
    if (ec) return Fail(Error(Sprintf("remove %s: %s", rel, ec.message())));
  }
  return Ok();
}

// Reorders the tree in place, and only the keys at the top and directly in metadata; a root that
// is not a mapping is left alone.
void Format(Resource& resource) {
  const NodePtr& root = resource.node();
  if (!root || !root->IsMapping()) return;
  moveFirst(*root, {"apiVersion", "kind", "metadata"});
  NodePtr meta = root->Get("metadata");
  if (meta && meta->IsMapping()) moveFirst(*meta, {"name", "namespace", "labels", "annotations"});
}

}  // namespace platform::kyaml
