/*
 * Carries upstream changes into a local package by walking original, destination and update side
 * by side. Merge3 reads the packages, pairs resources by identity, decides which stay, go or are
 * added, and hands the result to WritePackage. For a resource found in both destination and
 * update, MergeResource starts a recursion in which mergeValue picks the rule for a value, and
 * mergeMapping and mergeList call back into it. Destination nodes are edited in place; nodes the
 * recursion takes from the update are cloned.
 */
#include "platform/kyaml/merge3.h"

#include <map>

#include "platform/kyaml/kio.h"

namespace platform::kyaml {

using yaml::Node;
using yaml::NodePtr;

namespace {

bool same(const NodePtr& a, const NodePtr& b) {
  if (!a || !b) return !a && !b;
  return a->SameContent(*b);
}

bool isMapping(const NodePtr& n) { return n && n->IsMapping(); }

std::string itemName(const NodePtr& item) {
  if (!isMapping(item)) return "";
  NodePtr n = item->Get("name");
  return n && n->IsScalar() ? n->value() : "";
}

// A list merged item by item: every item of every side is a mapping with a name.
bool associative(const NodePtr& n) {
  // An absent list passes, so a list that both sides added can still merge by name without an
  // original.
  if (!n) return true;
  if (!n->IsSequence()) return false;
  for (const auto& item : n->items())
    if (itemName(item).empty()) return false;
  return true;
}

NodePtr mergeValue(const NodePtr& o, const NodePtr& d, const NodePtr& u);

long findItem(const Node& list, const std::string& name) {
  for (size_t i = 0; i < list.items().size(); ++i)
    if (itemName(list.items()[i]) == name) return long(i);
  return -1;
}

void mergeList(const NodePtr& o, const NodePtr& d, const NodePtr& u) {
  // Deletions come first, so the positions kept in last and di below are not shifted by a later
  // removal. An item dropped upstream goes even if it was changed locally.
  if (o) {
    for (const auto& item : o->items()) {
      const std::string name = itemName(item);
      if (findItem(*u, name) >= 0) continue;
      if (long i = findItem(*d, name); i >= 0) d->RemoveItemAt(size_t(i));
    }
  }
  // Position in d of the update item handled last; a new item goes right behind it. With a, c in d
  // and a, b, c in u, a sets last to 0, b is inserted at 1, and c is then found at 2.
  long last = -1;
  for (const auto& uv : u->items()) {
    const std::string name = itemName(uv);
    NodePtr ov = o && findItem(*o, name) >= 0 ? o->items()[size_t(findItem(*o, name))] : nullptr;
    long di = findItem(*d, name);
    if (di < 0) {
      if (ov && same(ov, uv)) continue;  // deleted locally, unchanged upstream
      d->InsertItem(size_t(last + 1), uv->Clone());
      ++last;
      continue;
    }
    NodePtr dv = d->items()[size_t(di)];
    NodePtr merged = mergeValue(ov, dv, uv);
    // mergeValue returns d's own node when it kept or edited it, so only a replacement has to be
    // stored.
    if (merged != dv) d->SetItem(size_t(di), merged);
    last = di;
  }
}

void mergeMapping(const NodePtr& o, const NodePtr& d, const NodePtr& u) {
  if (o) {
    for (const auto& p : o->pairs()) {
      const std::string& key = p.key->value();
      if (!u->Get(key) && d->IndexOf(key) >= 0) d->Remove(key);
    }
  }
  long last = -1;
  for (const auto& p : u->pairs()) {
    const std::string& key = p.key->value();
    NodePtr ov = o ? o->Get(key) : nullptr;
    long di = d->IndexOf(key);
    if (di < 0) {
      if (ov && same(ov, p.value)) continue;  // deleted locally, unchanged upstream
      d->Insert(size_t(last + 1), p.key->Clone(), p.value->Clone());
      ++last;
      continue;
    }
    NodePtr dv = d->pairs()[size_t(di)].value;
    NodePtr merged = mergeValue(ov, dv, p.value);
    if (merged != dv) d->SetPairValue(size_t(di), merged);
    last = di;
  }
}

// The value to stand in d's place: d itself (possibly changed in place) or a
// copy of u.
NodePtr mergeValue(const NodePtr& o, const NodePtr& d, const NodePtr& u) {
  if (same(d, u)) return d;
  if (d->IsMapping() && u->IsMapping() && (!o || o->IsMapping())) {
    mergeMapping(o, d, u);
    return d;
  }
  if (d->IsSequence() && u->IsSequence() && associative(o) && associative(d) && associative(u)) {
    mergeList(o, d, u);
    return d;
  }
  // Everything that reaches this point is atomic. With o 1, d 5 and u 2 the update wins; with u 1,
  // or with no o at all, d keeps its 5.
  if (o && !same(o, u)) return u->Clone();
  return d;
}

// The identity of a resource within its package; the n-th repeat of one
// identity gets its own key.
std::string identity(const Resource& r) {
  // The separator keeps adjacent fields apart: kind "AB" without a namespace and kind "A" in
  // namespace "B" would otherwise share a key.
  return r.ApiVersion() + "\x1f" + r.Kind() + "\x1f" + r.Namespace() + "\x1f" + r.Name();
}

// The map points into list, so the list must not be resized while the map is in use.
std::map<std::string, Resource*> byIdentity(ResourceList& list) {
  std::map<std::string, Resource*> out;
  std::map<std::string, int> seen;
  for (auto& r : list) {
    std::string id = identity(r);
    // Repeats are numbered from 0 in list order, so the second of two equal identities is paired
    // with the second one in the other packages.
    int n = seen[id]++;
    out[id + "\x1f" + std::to_string(n)] = &r;
  }
  return out;
}

}  // namespace

bool MergeResource(const NodePtr& original, const NodePtr& dest, const NodePtr& updated) {
  if (!isMapping(dest) || !isMapping(updated)) return dest && dest->size() > 0;
  // An update equal to the original brings nothing, so dest stays as it is. An original that is no
  // mapping counts as none, and then mergeMapping deletes nothing.
  if (!same(original, updated)) mergeMapping(isMapping(original) ? original : nullptr, dest, updated);
  return dest->size() > 0;
}

Status Merge3(const std::string& originalDir, const std::string& updatedDir, const std::string& destDir) {
  TV_TRY(PackageRead dest, ReadPackage(destDir));
  TV_TRY(PackageRead original, ReadPackage(originalDir));
  TV_TRY(PackageRead updated, ReadPackage(updatedDir));
  for (auto& r : dest.resources) r.mergeSource = "dest";
  for (auto& r : original.resources) r.mergeSource = "original";
  for (auto& r : updated.resources) r.mergeSource = "updated";
  auto o = byIdentity(original.resources);
  auto u = byIdentity(updated.resources);
  auto d = byIdentity(dest.resources);

  ResourceList result;
  std::map<std::string, int> nextIndex;  // per destination file
  for (auto& [id, r] : d) {
    auto ov = o.find(id);
    auto uv = u.find(id);
    const bool inOriginal = ov != o.end(), inUpdate = uv != u.end();
    if (inOriginal && !inUpdate) continue;  // deleted upstream
    if (inUpdate) {
      if (!MergeResource(inOriginal ? ov->second->node() : nullptr, r->node(), uv->second->node())) continue;
      if (r->doc.Changed()) Format(*r);
    }
    // One past the highest index kept in this file: with 0 and 2 kept, an added resource gets 3
    // and lands last.
    nextIndex[r->path] = std::max(nextIndex[r->path], r->index + 1);
    // Only the resource is moved out; the keys of d are still needed below to tell merged
    // resources from new ones.
    result.push_back(std::move(*r));
  }
  for (auto& [id, r] : u) {
    if (d.count(id) || o.count(id)) continue;  // merged above, or deleted locally
    Resource added;
    added.doc = r->doc;
    added.path = r->path;
    // In a file where no destination resource was kept, added ones retain their upstream index and
    // thereby their order.
    added.index = nextIndex.count(r->path) ? nextIndex[r->path]++ : r->index;
    added.mergeSource = r->mergeSource;
    result.push_back(std::move(added));
  }
  WriteOptions opts;
  opts.readFiles = dest.files;
  return WritePackage(destDir, result, opts);
}

}  // namespace platform::kyaml
