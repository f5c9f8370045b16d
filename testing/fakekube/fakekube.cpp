/*
 * Imitates a Kubernetes API server over HTTPS on loopback: objects are JSON documents kept in a
 * map under their API paths, and the known kinds are a built-in table plus whatever the stored
 * custom resource definitions declare. Every request goes through Impl::Serve, which records it,
 * checks the token, applies a scripted failure or calls Route, and then notifies the test. Route
 * leads to discovery, OpenAPI, Get, Create or Patch, the last using the three patch functions of
 * this namespace. Map, queue, record and counters share one mutex with the test's own calls.
 */
#include "testing/fakekube/fakekube.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/base64.h"
#include "testing/fakecloud/loopback_server.h"

namespace torvane_testing::fakekube {

using nlohmann::json;

namespace {

// Advertised for each kind in discovery. Route itself serves reads, POST and PATCH, and answers
// 405 to other methods on a known kind.
const std::vector<std::string> kVerbs = {"create", "delete", "deletecollection", "get",
                                         "list",   "patch",  "update",           "watch"};

// The kinds every cluster serves (the part of them that manifests name).
const std::vector<KubeResource>& BuiltIn() {
  // Namespaces must stay first: FakeKube::Start takes front() as the namespace kind. The members
  // are group, version, resource, kind, whether it is namespaced, and short names; the empty group
  // is the core one, served under /api.
  static const std::vector<KubeResource> kinds = {
      {"", "v1", "namespaces", "Namespace", false, {"ns"}},
      {"", "v1", "configmaps", "ConfigMap", true, {"cm"}},
      {"", "v1", "secrets", "Secret", true},
      {"", "v1", "services", "Service", true, {"svc"}},
      {"", "v1", "serviceaccounts", "ServiceAccount", true, {"sa"}},
      {"", "v1", "pods", "Pod", true, {"po"}},
      {"", "v1", "persistentvolumeclaims", "PersistentVolumeClaim", true, {"pvc"}},
      {"", "v1", "persistentvolumes", "PersistentVolume", false, {"pv"}},
      {"", "v1", "endpoints", "Endpoints", true, {"ep"}},
      {"", "v1", "events", "Event", true, {"ev"}},
      {"", "v1", "limitranges", "LimitRange", true, {"limits"}},
      {"", "v1", "resourcequotas", "ResourceQuota", true, {"quota"}},
      {"", "v1", "nodes", "Node", false, {"no"}},
      {"", "v1", "replicationcontrollers", "ReplicationController", true, {"rc"}},
      {"apps", "v1", "deployments", "Deployment", true, {"deploy"}},
      {"apps", "v1", "statefulsets", "StatefulSet", true, {"sts"}},
      {"apps", "v1", "daemonsets", "DaemonSet", true, {"ds"}},
      {"apps", "v1", "replicasets", "ReplicaSet", true, {"rs"}},
      {"batch", "v1", "jobs", "Job", true},
      {"batch", "v1", "cronjobs", "CronJob", true, {"cj"}},
      {"autoscaling", "v1", "horizontalpodautoscalers", "HorizontalPodAutoscaler", true, {"hpa"}},
      {"policy", "v1", "poddisruptionbudgets", "PodDisruptionBudget", true, {"pdb"}},
      {"networking.k8s.io", "v1", "ingresses", "Ingress", true, {"ing"}},
      {"networking.k8s.io", "v1", "networkpolicies", "NetworkPolicy", true, {"netpol"}},
      {"rbac.authorization.k8s.io", "v1", "roles", "Role", true},
      {"rbac.authorization.k8s.io", "v1", "rolebindings", "RoleBinding", true},
      {"rbac.authorization.k8s.io", "v1", "clusterroles", "ClusterRole", false},
      {"rbac.authorization.k8s.io", "v1", "clusterrolebindings", "ClusterRoleBinding", false},
      {"storage.k8s.io", "v1", "storageclasses", "StorageClass", false, {"sc"}},
      {"scheduling.k8s.io", "v1", "priorityclasses", "PriorityClass", false, {"pc"}},
      {"coordination.k8s.io", "v1", "leases", "Lease", true},
      {"admissionregistration.k8s.io", "v1", "mutatingwebhookconfigurations", "MutatingWebhookConfiguration", false},
      {"admissionregistration.k8s.io", "v1", "validatingwebhookconfigurations", "ValidatingWebhookConfiguration",
       false},
      {"apiextensions.k8s.io", "v1", "customresourcedefinitions", "CustomResourceDefinition", false, {"crd", "crds"}},
  };
  return kinds;
}

// Empty segments are dropped, so "/api//v1/" gives "api" and "v1", and "/" gives nothing.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values that a
  // plain char can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// UTC to the second, in the form Kubernetes uses for timestamps, such as "2024-01-02T03:04:05Z".
std::string Now() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The kinds a custom resource definition registers: one per served version.
void AddDefinedKinds(const json& crd, std::vector<KubeResource>& out) {
  // A definition that lacks its group, plural or kind adds nothing instead of failing, since
  // PutObject accepts documents of any shape.
  if (!crd.is_object()) return;
  const json spec = crd.value("spec", json::object());
  if (!spec.is_object()) return;
  const json names = spec.value("names", json::object());
  if (!names.is_object()) return;
  std::string group = spec.value("group", ""), plural = names.value("plural", ""), kind = names.value("kind", "");
  if (group.empty() || plural.empty() || kind.empty()) return;
  std::vector<std::string> shorts;
  if (names.contains("shortNames") && names["shortNames"].is_array())
    for (const json& s : names["shortNames"])
      if (s.is_string()) shorts.push_back(s);
  // Anything but "Cluster" counts as namespaced, a missing scope too.
  bool namespaced = spec.value("scope", "Namespaced") != "Cluster";
  std::vector<std::string> versions;
  if (spec.contains("versions") && spec["versions"].is_array()) {
    // A version without a `served` member counts as served. With v1 served and v1beta1 marked
    // served: false, only v1 is added. The single `version` member is read only when there is no
    // `versions` list.
    for (const json& v : spec["versions"])
      if (v.is_object() && v.value("served", true) && v.contains("name") && v["name"].is_string())
        versions.push_back(v["name"]);
  } else if (spec.contains("version") && spec["version"].is_string()) {
    versions.push_back(spec["version"]);
  }
  for (const std::string& v : versions) out.push_back({group, v, plural, kind, namespaced, shorts});
}

json StatusDocument(int code, const std::string& reason, const std::string& message, json details = nullptr) {
  json s = {{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", json::object()}, {"status", "Failure"},
            {"message", message}, {"reason", reason}, {"code", code}};
  // Null details, the default, leave the member out of the document altogether.
  if (!details.is_null()) s["details"] = std::move(details);
  return s;
}

// "configmaps" or "deployments.apps", as the server names a resource in its messages.
std::string QualifiedResource(const KubeResource& r) { return r.group.empty() ? r.resource : r.resource + "." + r.group; }

// --- strategic merge patch -------------------------------------------------

json StripDirectives(const json& v);

// The element of `list` whose member `key` equals `value`.
const json* FindByKey(const json& list, const std::string& key, const json& value) {
  // The pointer leads into `list` and is good only while that list lives unchanged. The first
  // match wins; null means there is none.
  for (const json& e : list)
    if (e.is_object() && e.contains(key) && e[key] == value) return &e;
  return nullptr;
}

// Declared ahead because MergeList and StrategicMerge call each other: lists hold objects, and
// objects hold lists.
json StrategicMerge(json target, const json& patch, bool& erase);

// A list of the patch: merged with the current list by the key its element
// order names; without an order it replaces the list, except that elements
// asking for their own deletion are taken out of the current list.
json MergeList(const json& current, const json& patch, const json* order, const json* deletions) {
  // Takes one of several ways, by what came with the list: a deletion list alone, a patch of
  // nothing but delete directives, plain replacement, a scalar list with an order, or objects
  // matched by a merge key. `order` and `deletions` may be null.
  json result = json::array();
  auto deleted = [&](const json& e) {
    if (!deletions || !deletions->is_array()) return false;
    return std::find(deletions->begin(), deletions->end(), e) != deletions->end();
  };
  // The merge key: the one member of each element of the order list.
  std::string key;
  // An order of [{"name": "a"}, {"name": "b"}] gives the key "name". An order of scalars, such as
  // ["a", "b"], leaves the key empty and leads to the scalar branch below.
  if (order && order->is_array() && !order->empty() && order->front().is_object() && order->front().size() == 1)
    key = order->front().begin().key();
  const json empty = json::array();
  const json& cur = current.is_array() ? current : empty;
  if (key.empty() && (!order || !order->is_array() || order->empty())) {
    // With the server's [a, b, c], deletions [b] and a patch of [d], the result is [a, c, d]. A
    // patch value that is already there is not added twice.
    if (deletions) {
      // A merged list of scalars: what the server has, less the deleted
      // values, plus the patch's.
      for (const json& e : cur)
        if (!deleted(e)) result.push_back(e);
      for (const json& e : patch)
        if (!deleted(e) && std::find(result.begin(), result.end(), e) == result.end()) result.push_back(e);
      return result;
    }
    // Deletions by key without an order ("[{"name": "x", "$patch": "delete"}]").
    bool only_deletes = patch.is_array() && !patch.empty();
    // Two members means the directive and the one key that identifies the element. A single
    // element of another shape turns the whole patch into a replacement. An empty patch list is no
    // deletion either: it empties the list.
    for (const json& e : patch)
      if (!e.is_object() || e.value("$patch", "") != "delete" || e.size() != 2) only_deletes = false;
    if (only_deletes) {
      // Here the server's list survives, less the elements matched: [x, y] with a delete of x
      // leaves [y].
      for (const json& c : cur) {
        bool drop = false;
        for (const json& d : patch)
          for (const auto& [k, v] : d.items())
            if (k != "$patch" && c.is_object() && c.contains(k) && c[k] == v) drop = true;
        if (!drop) result.push_back(c);
      }
      return result;
    }
    for (const json& e : patch) {
      if (deleted(e)) continue;
      bool erase = false;
      // Merging into an empty object keeps the element's content but drops its directives, so that
      // none of them ends up in a stored object.
      json v = e.is_object() ? StrategicMerge(json::object(), e, erase) : e;
      if (!erase) result.push_back(std::move(v));
    }
    return result;
  }
  if (key.empty()) {
    // A list of scalars: the order is the whole list, then what only the
    // server has.
    for (const json& e : *order)
      if (!deleted(e)) result.push_back(e);
    // With order [b, a], patch [b] and the server's [a, c], the loops give [b, a], then nothing
    // new, then c: [b, a, c]. Deleted values are filtered in each loop, whichever list they come
    // from.
    for (const json& e : patch)
      if (!deleted(e) && std::find(result.begin(), result.end(), e) == result.end()) result.push_back(e);
    for (const json& e : cur)
      if (!deleted(e) && std::find(result.begin(), result.end(), e) == result.end()) result.push_back(e);
    return result;
  }
  // Keys already dealt with, so that the later loops do not place an element twice.
  std::vector<json> seen;
  for (const json& o : *order) {
    if (!o.is_object() || !o.contains(key)) continue;
    const json& id = o[key];
    // Noted before it is known whether the patch deletes the element. Otherwise the loop over the
    // server's list would meet a deleted element again.
    seen.push_back(id);
    const json* p = FindByKey(patch, key, id);
    const json* c = FindByKey(cur, key, id);
    if (p) {
      bool erase = false;
      // An element that the server lacks starts from an empty object, so an addition and a change
      // take the same path. With order [b, a], the server's [a, c] and a patch that sends b, the
      // result is b, a, c.
      json merged = StrategicMerge(c ? *c : json::object(), *p, erase);
      if (!erase) result.push_back(std::move(merged));
    } else if (c) {
      // Named in the order but not patched: it only moves to its place. A key that neither list
      // has is passed over.
      result.push_back(*c);
    }
  }
  // Elements the server has that the order does not name stay, after the
  // ordered ones, unless the patch deletes them.
  for (const json& c : cur) {
    // An element without the merge key cannot be matched and does not enter the result.
    if (!c.is_object() || !c.contains(key)) continue;
    if (std::find(seen.begin(), seen.end(), c[key]) != seen.end()) continue;
    const json* p = FindByKey(patch, key, c[key]);
    if (p) {
      bool erase = false;
      json merged = StrategicMerge(c, *p, erase);
      if (!erase) result.push_back(std::move(merged));
    } else {
      result.push_back(c);
    }
    seen.push_back(c[key]);
  }
  // What is left is in the patch alone and not in the order; it goes to the end.
  for (const json& p : patch) {
    if (!p.is_object() || !p.contains(key)) continue;
    if (std::find(seen.begin(), seen.end(), p[key]) != seen.end()) continue;
    bool erase = false;
    json added = StrategicMerge(json::object(), p, erase);
    if (!erase) result.push_back(std::move(added));
  }
  return result;
}

json StrategicMerge(json target, const json& patch, bool& erase) {
  // `erase` is an output: true tells the caller to remove the member or element this value stands
  // for, and the returned null is then to be ignored. It is reset on entry, so each nested call
  // needs a variable of its own.
  erase = false;
  // A value that is not an object has nothing to merge and replaces the target.
  if (!patch.is_object()) return patch;
  if (!target.is_object()) target = json::object();
  std::string directive = patch.contains("$patch") && patch["$patch"].is_string() ? patch["$patch"].get<std::string>() : "";
  if (directive == "delete") {
    erase = true;
    return nullptr;
  }
  // The target is discarded: {"$patch": "replace", "a": 1} over {"b": 2} gives {"a": 1}.
  if (directive == "replace") return StripDirectives(patch);
  for (const auto& [k, v] : patch.items()) {
    // Directives are instructions, not data. The orders and deletion lists are used with their
    // list below, and $retainKeys at the end.
    if (k.starts_with("$")) continue;
    // As in a JSON merge patch, null removes the member.
    if (v.is_null()) {
      target.erase(k);
    } else if (v.is_object()) {
      bool gone = false;
      // A nested {"$patch": "delete"} comes back through `gone` and removes the member itself
      // instead of leaving a null.
      json merged = StrategicMerge(target.contains(k) ? target[k] : json::object(), v, gone);
      if (gone)
        target.erase(k);
      else
        target[k] = std::move(merged);
    } else if (v.is_array()) {
      // The directives for a list sit beside it in the patch: for "containers" the order is in
      // "$setElementOrder/containers".
      const std::string order_key = "$setElementOrder/" + k, delete_key = "$deleteFromPrimitiveList/" + k;
      const json* order = patch.contains(order_key) ? &patch[order_key] : nullptr;
      const json* deletions = patch.contains(delete_key) ? &patch[delete_key] : nullptr;
      target[k] = MergeList(target.contains(k) ? target[k] : json::array(), v, order, deletions);
    } else {
      target[k] = v;
    }
  }
  // Orders and deletions of lists the patch does not send: the list is
  // reordered, or loses the deleted values.
  for (const auto& [k, v] : patch.items()) {
    bool reorder = k.starts_with("$setElementOrder/"), remove = k.starts_with("$deleteFromPrimitiveList/");
    if (!reorder && !remove) continue;
    // The field name follows the first slash. For finalizers [a, b], a patch with only
    // "$deleteFromPrimitiveList/finalizers": [a] merges an empty list with that deletion and
    // leaves [b].
    std::string field = k.substr(k.find('/') + 1);
    if (patch.contains(field) || !target.contains(field) || !target[field].is_array()) continue;
    target[field] = MergeList(target[field], json::array(), reorder ? &v : nullptr, remove ? &v : nullptr);
  }
  // Comes last because it judges the merged object. {"type": "RollingUpdate", "rollingUpdate": {}}
  // patched with type "Recreate" and $retainKeys ["type"] ends as {"type": "Recreate"}; without it
  // the old rollingUpdate would stay.
  if (patch.contains("$retainKeys") && patch["$retainKeys"].is_array()) {
    std::set<std::string> keep;
    for (const json& k : patch["$retainKeys"])
      if (k.is_string()) keep.insert(k);
    for (auto it = target.begin(); it != target.end();)
      it = keep.contains(it.key()) ? std::next(it) : target.erase(it);
  }
  return target;
}

// Removes members whose name starts with "$" at every depth, through objects and lists alike.
json StripDirectives(const json& v) {
  if (v.is_object()) {
    json out = json::object();
    for (const auto& [k, e] : v.items())
      if (!k.starts_with("$")) out[k] = StripDirectives(e);
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const json& e : v) out.push_back(StripDirectives(e));
    return out;
  }
  return v;
}

}  // namespace

platform::Result<json> MergePatch(json target, const json& patch) {
  // Lists are replaced whole and nulls remove members. This kind of patch cannot fail; the Result
  // type only matches the other two functions.
  target.merge_patch(patch);
  return target;
}

platform::Result<json> StrategicMergePatch(json target, const json& patch) {
  if (!patch.is_object()) return platform::Fail("a strategic merge patch must be a JSON object");
  bool erase = false;
  json out = StrategicMerge(std::move(target), patch, erase);
  // A delete directive at the top would leave no object to return, so it is an error here and not
  // an empty result.
  if (erase) return platform::Fail("the patch deletes the object");
  return out;
}

platform::Result<json> JSONPatch(const json& target, const json& patch) {
  try {
    // Works on a copy, so an operation that fails halfway, or a "test" that does not hold, leaves
    // the target as it was. The library reports both by exceptions, which are turned into an error
    // here.
    return target.patch(patch);
  } catch (const json::exception& e) {
    return platform::Fail(std::string("the JSON patch does not apply: ") + e.what());
  }
}

// Adds the API server's state to the loopback server's own members. Handlers run on the server's
// threads, so objects, failures, requests and the two counters are touched under mu once serving
// has begun; options and ca_pem are set before that and only read afterwards.
struct FakeKube::Impl : fakecloud::Loopback {
  Options options;
  std::string ca_pem;
  // Keyed by full API path, such as "/api/v1/namespaces/ns/configmaps/cm", which is also the path
  // a GET uses. The map is sorted, so lists come out in path order.
  std::map<std::string, json> objects;
  // Used from the front, one for each request that passes the token check.
  std::deque<Failure> failures;
  std::vector<KubeRequest> requests;
  // One counter for all objects, so a later write always has a higher version, whichever object it
  // touches.
  long long next_version = 1000;
  long long next_uid = 1;

  struct Answer {
    int status = 200;
    json body = json::object();
    std::string raw = {};  // sent as is when set, with its content type
    std::string content_type = "application/json";
  };

  // Where a request points: a kind, and a namespace and a name when given.
  struct Target {
    // Points into the vector of kinds given to Parse, which must therefore outlive the target.
    const KubeResource* resource = nullptr;
    std::string ns, name;
    bool extra = false;  // segments past the name (a subresource)
  };

  // Under mu.
  std::vector<KubeResource> Kinds() const {
    // Worked out afresh from the stored objects each time, so a definition that was just created,
    // patched or put is in force for the next request and there is no second list to keep in step.
    std::vector<KubeResource> out = BuiltIn();
    for (const auto& [path, obj] : objects)
      if (path.starts_with("/apis/apiextensions.k8s.io/") && path.find("/customresourcedefinitions/") != std::string::npos)
        AddDefinedKinds(obj, out);
    return out;
  }

  static const KubeResource* Find(const std::vector<KubeResource>& kinds, const std::string& group,
                                  const std::string& version, const std::string& resource) {
    for (const KubeResource& k : kinds)
      if (k.group == group && k.version == version && k.resource == resource) return &k;
    return nullptr;
  }

  // The core group has no name in its path: "/api/v1" against "/apis/apps/v1".
  static std::string Prefix(const KubeResource& r) {
    return r.group.empty() ? "/api/" + r.version : "/apis/" + r.group + "/" + r.version;
  }

  static std::string ObjectPath(const KubeResource& r, const std::string& ns, const std::string& name) {
    std::string p = Prefix(r);
    // For a kind without namespaces `ns` is ignored, so callers may pass anything there.
    if (r.namespaced) p += "/namespaces/" + ns;
    return p + "/" + r.resource + "/" + name;
  }

  // Parses "/api/v1/namespaces/ns/configmaps/cm" and its like; no target
  // when the path names no kind this server knows.
  static std::optional<Target> Parse(const std::vector<KubeResource>& kinds, const std::string& path) {
    std::vector<std::string> seg = Split(path);
    std::string group, version;
    std::size_t at;
    // Three segments under "api", or four under "apis", guarantee at least one after the version,
    // which the use of rest[0] below relies on.
    if (seg.size() >= 3 && seg[0] == "api") {
      version = seg[1];
      at = 2;
    } else if (seg.size() >= 4 && seg[0] == "apis") {
      group = seg[1];
      version = seg[2];
      at = 3;
    } else {
      return std::nullopt;
    }
    std::vector<std::string> rest(seg.begin() + static_cast<std::ptrdiff_t>(at), seg.end());
    Target t;
    // Needs three segments: "/api/v1/namespaces/ns/pods" lists pods, while "/api/v1/namespaces/ns"
    // is the namespace object itself and is handled further down as a kind without a namespace.
    if (rest.size() >= 3 && rest[0] == "namespaces") {
      t.ns = rest[1];
      t.resource = Find(kinds, group, version, rest[2]);
      if (!t.resource || !t.resource->namespaced) return std::nullopt;
      if (rest.size() >= 4) t.name = rest[3];
      t.extra = rest.size() > 4;
      return t;
    }
    // A namespaced kind may also appear here without a name: "/api/v1/pods" leaves `ns` empty,
    // which Get takes to mean all namespaces.
    t.resource = Find(kinds, group, version, rest[0]);
    if (!t.resource) return std::nullopt;
    if (rest.size() >= 2) {
      if (t.resource->namespaced) return std::nullopt;  // a namespaced kind needs its namespace
      t.name = rest[1];
    }
    t.extra = rest.size() > 2;
    return t;
  }

  // The message reads like the real server's: deployments.apps "web" not found. The details carry
  // the plural resource name under "kind".
  static json NotFound(const KubeResource& r, const std::string& name) {
    json details = {{"name", name}, {"kind", r.resource}};
    if (!r.group.empty()) details["group"] = r.group;
    return StatusDocument(404, "NotFound", QualifiedResource(r) + " \"" + name + "\" not found", details);
  }

  static Answer Error(int code, const std::string& reason, const std::string& message) {
    return {code, StatusDocument(code, reason, message)};
  }

  Answer Discovery(const std::vector<std::string>& seg) {
    // The last return reads seg[2], so apart from the shapes handled above it the path must have
    // three segments. Route calls this only for one or two segments, or for three under "apis".
    std::vector<KubeResource> kinds = Kinds();
    auto resource_list = [&](const std::string& group, const std::string& version) -> Answer {
      json list = json::array();
      for (const KubeResource& k : kinds) {
        if (k.group != group || k.version != version) continue;
        json r = {{"name", k.resource}, {"singularName", Lower(k.kind)}, {"namespaced", k.namespaced},
                  {"kind", k.kind}, {"verbs", kVerbs}};
        if (!k.short_names.empty()) r["shortNames"] = k.short_names;
        list.push_back(std::move(r));
      }
      // A group and version exist only through their kinds, so an unknown pair shows up as an
      // empty list.
      if (list.empty()) return Error(404, "NotFound", "the server could not find the requested resource");
      return {200, {{"kind", "APIResourceList"}, {"apiVersion", "v1"},
                    {"groupVersion", group.empty() ? version : group + "/" + version}, {"resources", list}}};
    };
    // The groups in the order first seen, each with its versions.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const KubeResource& k : kinds) {
      if (k.group.empty()) continue;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == k.group; });
      if (it == groups.end()) {
        groups.push_back({k.group, {}});
        // push_back may move the vector's storage, so the iterator has to be taken again.
        it = std::prev(groups.end());
      }
      if (std::find(it->second.begin(), it->second.end(), k.version) == it->second.end()) it->second.push_back(k.version);
    }
    auto group_record = [](const std::string& name, const std::vector<std::string>& versions) {
      json vs = json::array();
      for (const std::string& v : versions) vs.push_back({{"groupVersion", name + "/" + v}, {"version", v}});
      // The first version seen is the preferred one. front() is valid because a group gets a
      // version as soon as it is added.
      return json{{"name", name}, {"versions", vs}, {"preferredVersion", vs.front()}};
    };
    if (seg.size() == 1 && seg[0] == "api")
      return {200, {{"kind", "APIVersions"}, {"versions", {"v1"}},
                    {"serverAddressByClientCIDRs", {{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", Endpoint()}}}}}};
    // The core group is listed under "/api" alone and is skipped when the named groups are
    // collected.
    if (seg.size() == 2 && seg[0] == "api") return resource_list("", seg[1]);
    if (seg.size() == 1 && seg[0] == "apis") {
      json list = json::array();
      for (const auto& [name, versions] : groups) list.push_back(group_record(name, versions));
      return {200, {{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", list}}};
    }
    if (seg.size() == 2 && seg[0] == "apis") {
      for (const auto& [name, versions] : groups)
        if (name == seg[1]) {
          json g = group_record(name, versions);
          g["kind"] = "APIGroup";
          g["apiVersion"] = "v1";
          return {200, g};
        }
      return Error(404, "NotFound", "the server could not find the requested resource");
    }
    return resource_list(seg[1], seg[2]);
  }

  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port); }

  // The OpenAPI documents: valid, and describing no kind.
  static Answer OpenAPI(const std::string& path, const std::string& accept) {
    if (path == "/openapi/v2") {
      // The answer goes into raw because Serve would write body out as JSON. The literal is in two
      // pieces since the "2" would otherwise be read as part of the hex escape, and its length is
      // given outright.
      if (accept.find("protobuf") != std::string::npos) {
        // A protobuf Document holding only `swagger: "2.0"` (field 1).
        return {200, nullptr, std::string("\x0a\x03" "2.0", 5),
                "application/com.github.proto-openapi.spec.v2.v1.0+protobuf"};
      }
      return {200, {{"swagger", "2.0"}, {"info", {{"title", "Kubernetes"}, {"version", "v1.20.2"}}},
                    {"paths", json::object()}, {"definitions", json::object()}}};
    }
    return {200, {{"paths", json::object()}}};
  }

  // Under mu. The server's own members of a new object.
  void Stamp(json& obj, bool fresh) {
    // Indexing creates the metadata when there is none. A new object gets version, uid, creation
    // time and generation 1; a changed one only a new version, as Patch works out the generation
    // itself.
    json& meta = obj["metadata"];
    meta["resourceVersion"] = std::to_string(next_version++);
    if (!fresh) return;
    char uid[40];
    // The counter fills the last twelve hex digits, so the tenth uid ends in 00000000000a. Uids
    // are thus unique within one server and the same from run to run.
    std::snprintf(uid, sizeof uid, "00000000-0000-4000-8000-%012llx", next_uid++);
    meta["uid"] = uid;
    meta["creationTimestamp"] = Now();
    meta["generation"] = 1;
  }

  Answer Create(const std::vector<KubeResource>& kinds, const Target& t, const std::string& body) {
    // Objects are created by a POST to the collection, so a path that already names one is
    // refused.
    if (!t.name.empty() || t.extra) return Error(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
    const KubeResource& r = *t.resource;
    // With exceptions off, bad JSON gives a discarded value, which is tested next.
    json obj = json::parse(body, nullptr, false);
    if (obj.is_discarded() || !obj.is_object()) return Error(400, "BadRequest", "the body of the request is not a JSON object");
    // The body has to be of the kind its URL names: a Deployment posted to the configmaps path is
    // a 400.
    if (obj.value("apiVersion", "") != r.GroupVersion() || obj.value("kind", "") != r.kind)
      return Error(400, "BadRequest",
                   "the API version in the data (" + obj.value("apiVersion", "") + ") does not match the expected API version (" +
                       r.GroupVersion() + ")");
    if (!obj.contains("metadata") || !obj["metadata"].is_object()) obj["metadata"] = json::object();
    json& meta = obj["metadata"];
    std::string name = meta.value("name", "");
    if (name.empty() && meta.contains("generateName") && meta["generateName"].is_string()) {
      // "job-" with next_uid 4 becomes "job-4". Stamp then uses the same number for the uid and
      // moves the counter on, so the next generated name differs.
      name = meta["generateName"].get<std::string>() + std::to_string(next_uid);
      meta["name"] = name;
    }
    if (name.empty())
      return Error(422, "Invalid", r.kind + " \"\" is invalid: metadata.name: Required value: name or generateName is required");
    if (r.namespaced) {
      std::string ns = meta.value("namespace", "");
      // A missing namespace is taken from the URL; a different one is refused, because the object
      // is stored under the URL's namespace.
      if (ns.empty()) meta["namespace"] = t.ns;
      else if (ns != t.ns)
        return Error(400, "BadRequest", "the namespace of the provided object does not match the namespace sent on the request");
      const KubeResource* namespaces = Find(kinds, "", "v1", "namespaces");
      // The namespace must itself be a stored object, as on a real cluster. Find cannot give null
      // here, since namespaces are among the built-in kinds.
      if (!objects.contains(ObjectPath(*namespaces, "", t.ns))) return {404, NotFound(*namespaces, t.ns)};
    } else {
      meta.erase("namespace");
    }
    std::string path = ObjectPath(r, t.ns, name);
    if (objects.contains(path)) {
      json details = {{"name", name}, {"kind", r.resource}};
      if (!r.group.empty()) details["group"] = r.group;
      return {409, StatusDocument(409, "AlreadyExists", QualifiedResource(r) + " \"" + name + "\" already exists", details)};
    }
    // Comes after every refusal, so that a rejected request uses up neither a version nor a uid.
    Stamp(obj, true);
    if (r.kind == "Namespace" && r.group.empty()) {
      // No controller runs here, so what one would fill in later is written at creation, and a
      // client waiting for "Active" sees it at once.
      obj["spec"]["finalizers"] = {"kubernetes"};
      obj["status"]["phase"] = "Active";
    }
    if (r.kind == "CustomResourceDefinition" && r.group == "apiextensions.k8s.io") {
      // Accepted and established at once.
      json names = obj["spec"].value("names", json::object());
      obj["status"] = {{"acceptedNames", names},
                       {"conditions",
                        {{{"type", "NamesAccepted"}, {"status", "True"}, {"reason", "NoConflicts"}},
                         {{"type", "Established"}, {"status", "True"}, {"reason", "InitialNamesAccepted"}}}}};
    }
    objects[path] = obj;
    return {201, obj};
  }

  Answer Patch(const Target& t, const std::string& content_type, const std::string& body) {
    if (t.name.empty() || t.extra) return Error(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
    std::string path = ObjectPath(*t.resource, t.ns, t.name);
    auto it = objects.find(path);
    if (it == objects.end()) return {404, NotFound(*t.resource, t.name)};
    json patch = json::parse(body, nullptr, false);
    if (patch.is_discarded()) return Error(400, "BadRequest", "the patch is not JSON");
    // Cuts parameters off: "application/json-patch+json; charset=utf-8" is compared as
    // "application/json-patch+json". Without a semicolon the whole string is taken.
    std::string type = content_type.substr(0, content_type.find(';'));
    // All three kinds of patch give a new document, so the stored object stays as it is until the
    // result has passed every check.
    platform::Result<json> patched;
    if (type == "application/merge-patch+json")
      patched = MergePatch(it->second, patch);
    else if (type == "application/strategic-merge-patch+json")
      patched = StrategicMergePatch(it->second, patch);
    else if (type == "application/json-patch+json")
      patched = JSONPatch(it->second, patch);
    else
      return Error(415, "UnsupportedMediaType", "the body of the request was in an unknown format - accepted media types include: "
                                                "application/json-patch+json, application/merge-patch+json, "
                                                "application/strategic-merge-patch+json");
    if (!patched) return Error(422, "Invalid", patched.error().Message());
    json& now = *patched;
    if (!now.is_object()) return Error(422, "Invalid", "the patched object is not a JSON object");
    // Refers to the stored object itself and so has its old content only until that object is
    // assigned at the end.
    const json& was = it->second;
    // What the server owns stays as it was.
    for (const char* k : {"apiVersion", "kind"})
      if (was.contains(k)) now[k] = was[k];
    if (!now.contains("metadata") || !now["metadata"].is_object()) now["metadata"] = json::object();
    // A patch cannot change these: each is put back to its stored value, or removed if the object
    // had none. A resourceVersion in the patch is overwritten, not compared.
    for (const char* k : {"name", "namespace", "uid", "creationTimestamp", "resourceVersion", "generation"}) {
      if (was.contains("metadata") && was["metadata"].contains(k))
        now["metadata"][k] = was["metadata"][k];
      else
        now["metadata"].erase(k);
    }
    // A patch that changes nothing keeps the resourceVersion. This works because the server's
    // members have just been restored.
    if (now == was) return {200, was};
    // The generation counts changes outside metadata and status: a new label moves only the
    // resourceVersion, while replicas from 2 to 3 also takes generation 1 to 2. An object stored
    // without a generation does not gain one.
    json a = now, b = was;
    a.erase("metadata");
    b.erase("metadata");
    a.erase("status");
    b.erase("status");
    if (a != b && now["metadata"].contains("generation") && now["metadata"]["generation"].is_number_integer())
      now["metadata"]["generation"] = now["metadata"]["generation"].get<long long>() + 1;
    Stamp(now, false);
    it->second = now;
    return {200, now};
  }

  Answer Get(const std::vector<KubeResource>& kinds, const Target& t) {
    // Subresources such as a pod's log are not served unless an object was put at that very path,
    // which Route finds first.
    if (t.extra) return Error(404, "NotFound", "the server could not find the requested resource");
    const KubeResource& r = *t.resource;
    if (!t.name.empty()) {
      auto it = objects.find(ObjectPath(r, t.ns, t.name));
      if (it == objects.end()) return {404, NotFound(r, t.name)};
      return {200, it->second};
    }
    json items = json::array();
    for (const auto& [path, obj] : objects) {
      // The path decides what an object is, not its content. Objects stored under paths that name
      // no known kind are left out of every list, though a GET of their path still finds them.
      auto at = Parse(kinds, path);
      if (!at || at->name.empty() || at->extra || at->resource->group != r.group || at->resource->version != r.version ||
          at->resource->resource != r.resource)
        continue;
      // A list path without a namespace takes in the objects of all namespaces.
      if (r.namespaced && !t.ns.empty() && at->ns != t.ns) continue;
      items.push_back(obj);
    }
    return {200, {{"kind", r.kind + "List"}, {"apiVersion", r.GroupVersion()},
                  {"metadata", {{"resourceVersion", std::to_string(next_version)}}}, {"items", items}}};
  }

  // Under mu.
  Answer Route(const httplib::Request& req) {
    // The order of the tests matters: a stored object wins over everything, then come the fixed
    // documents and discovery, and only then the kinds. "/apis/apps/v1" has to be caught as
    // discovery, because Parse knows no target for a path without a resource.
    const std::string& path = req.path;
    std::vector<std::string> seg = Split(path);
    if (req.method == "GET") {
      // An object put at its path is served as it is, known kind or not.
      if (auto it = objects.find(path); it != objects.end()) return {200, it->second};
      if (path == "/version")
        return {200, {{"major", "1"}, {"minor", "20"}, {"gitVersion", "v1.20.2"}, {"platform", "linux/amd64"}}};
      if (path.starts_with("/openapi/")) return OpenAPI(path, req.get_header_value("Accept"));
      if ((seg.size() == 1 || seg.size() == 2) && (seg[0] == "api" || seg[0] == "apis")) return Discovery(seg);
      if (seg.size() == 3 && seg[0] == "apis") return Discovery(seg);
    }
    std::vector<KubeResource> kinds = Kinds();
    std::optional<Target> t = Parse(kinds, path);
    if (!t) {
      // An object path of a known kind outside what Parse accepts, or
      // nothing at all.
      std::string name = path.substr(path.rfind('/') + 1);
      // Both answers are 404s; a GET with at least two segments gets its last one in the message.
      if (req.method == "GET" && seg.size() >= 2)
        return Error(404, "NotFound", "\"" + name + "\" not found");
      return Error(404, "NotFound", "the server could not find the requested resource");
    }
    if (req.method == "GET") return Get(kinds, *t);
    if (req.method == "POST") return Create(kinds, *t, req.body);
    if (req.method == "PATCH") return Patch(*t, req.get_header_value("Content-Type"), req.body);
    return Error(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::optional<Failure> failure;
    Answer answer;
    std::size_t index;
    {
      // The lock covers recording and answering together, so requests change the objects one at a
      // time. It is released before a stall, which would otherwise block every other request and
      // Stop as well.
      std::lock_guard l(mu);
      std::string query;
      // Put together from the parsed parameters, so it need not equal the URL's query byte for
      // byte.
      for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      // Recorded before the token check and before scripted failures, so tests see those requests
      // too.
      requests.push_back({req.method, req.path, req.get_header_value("Authorization"), query,
                          req.get_header_value("Content-Type"), req.body});
      index = requests.size() - 1;
      // Checked only when the options hold a token. A request refused here leaves the scripted
      // failures for later ones.
      if (!options.bearer_token.empty() && req.get_header_value("Authorization") != "Bearer " + options.bearer_token) {
        answer = Error(401, "Unauthorized", "Unauthorized");
      } else if (!failures.empty()) {
        failure = failures.front();
        failures.pop_front();
      } else {
        answer = Route(req);
      }
    }
    const std::string type = "application/json";
    if (failure == Failure::kStall) {
      std::unique_lock l(mu);
      // Holds the request open until Stop sets `stopping`. The wait gives up mu meanwhile, so
      // other requests go on. This way and the next return early, so the record gets no status and
      // on_request is not called.
      stopping_cv.wait(l, [&] { return stopping; });
      res.status = 503;
      return;
    }
    if (failure == Failure::kDrop) {
      res.status = 200;
      // The headers promise 64 bytes and the provider gives up at once, so the client sees the
      // connection break off in the middle of a body.
      res.set_content_provider(64, type, [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (failure == Failure::kForbidden) answer = Error(403, "Forbidden", "access denied");
    res.status = answer.status;
    if (!answer.raw.empty())
      res.set_content(answer.raw, answer.content_type);
    else
      res.set_content(answer.body.dump(), answer.content_type);
    KubeRequest done;
    {
      std::lock_guard l(mu);
      requests[index].status = answer.status;
      // Copied under the lock so that the callback can run without it: on_request may call
      // Requests, Object and the like without a deadlock. It runs before the handler returns, so
      // before the client has the answer.
      done = requests[index];
    }
    if (options.on_request) options.on_request(done);
  }
};

FakeKube::FakeKube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The handlers hold a bare pointer to the Impl, so the server has to stop before impl_ is
// destroyed.
FakeKube::~FakeKube() { Stop(); }

platform::Result<std::unique_ptr<FakeKube>> FakeKube::Start() { return Start(Options{}); }

platform::Result<std::unique_ptr<FakeKube>> FakeKube::Start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  TV_TRY(impl->ca, fakecloud::SharedTestCA());
  {
    std::ifstream f(impl->ca->ca_file);
    std::stringstream s;
    s << f.rdbuf();
    impl->ca_pem = s.str();
  }
  // A file that cannot be opened and an empty one both end here, since reading gives no text in
  // either case.
  if (impl->ca_pem.empty()) return platform::Fail("fake kube: unable to read the test CA");
  TV_TRY(impl->server, fakecloud::NewLoopbackServer(*impl->ca, "fake kube"));
  std::unique_ptr<FakeKube> kube(new FakeKube(std::move(impl)));
  // The Impl lives on the heap, so this pointer stays good when the owning FakeKube is handed to
  // the caller.
  Impl* p = kube->impl_.get();
  if (p->options.system_namespaces) {
    const KubeResource& ns = BuiltIn().front();
    for (const char* name : {"default", "kube-system", "kube-public"}) {
      json obj = {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", name}}},
                  {"spec", {{"finalizers", {"kubernetes"}}}}, {"status", {{"phase", "Active"}}}};
      // No lock is needed yet, as nothing is being served. These namespaces let a test create
      // objects in "default" without creating it first.
      p->Stamp(obj, true);
      p->objects[Impl::ObjectPath(ns, "", name)] = obj;
    }
  }
  auto serve = [p](const httplib::Request& req, httplib::Response& res) { p->Serve(req, res); };
  // One handler takes all five methods, so PUT and DELETE requests are recorded as well before
  // Route refuses them.
  p->server->Get(".*", serve);
  p->server->Post(".*", serve);
  p->server->Patch(".*", serve);
  p->server->Put(".*", serve);
  p->server->Delete(".*", serve);
  // Serving starts last, once objects and handlers are in place. Endpoint gives a usable address
  // only after this has set the port.
  TV_TRY(p->port, fakecloud::ServeInBackground(*p->server, p->thread, "fake kube"));
  return kube;
}

void FakeKube::Stop() {
  // The mutex, flag and condition variable are passed along so that requests held by kStall are
  // woken; otherwise their threads would never end.
  if (impl_) fakecloud::StopLoopbackServer(impl_->server, impl_->thread, impl_->mu, impl_->stopping, impl_->stopping_cv);
}

std::string FakeKube::Endpoint() const { return impl_->Endpoint(); }
std::string FakeKube::CAPEM() const { return impl_->ca_pem; }

void FakeKube::PutObject(const std::string& path, json object) {
  std::lock_guard l(impl_->mu);
  // Stored exactly as given, replacing what was there: no uid or version is added and no namespace
  // is required. A definition put under the customresourcedefinitions path registers its kinds
  // just as a posted one does.
  impl_->objects[path] = std::move(object);
}

std::optional<json> FakeKube::Object(const std::string& path) const {
  std::lock_guard l(impl_->mu);
  auto it = impl_->objects.find(path);
  if (it == impl_->objects.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, json> FakeKube::Objects() const {
  std::lock_guard l(impl_->mu);
  return impl_->objects;
}

void FakeKube::Fail(int times, Failure failure) {
  std::lock_guard l(impl_->mu);
  // Added behind those still waiting: Fail(2, kForbidden) and then Fail(1, kDrop) give two 403s
  // and then one broken body. A count of zero adds nothing.
  for (int i = 0; i < times; ++i) impl_->failures.push_back(failure);
}

std::vector<KubeRequest> FakeKube::Requests() const {
  std::lock_guard l(impl_->mu);
  return impl_->requests;
}

void FakeKube::ClearRequests() {
  std::lock_guard l(impl_->mu);
  impl_->requests.clear();
}

std::vector<KubeResource> FakeKube::Resources() const {
  std::lock_guard l(impl_->mu);
  // Includes the kinds that stored definitions declare at this moment.
  return impl_->Kinds();
}

json FakeKube::ClusterRecord(const std::string& project, const std::string& location, const std::string& name) const {
  // The endpoint is host and port without a scheme, and the certificate is the PEM text in base64,
  // so a client that follows the record reaches this server and can verify it.
  return {{"name", name},
          {"location", location},
          {"selfLink", "projects/" + project + "/locations/" + location + "/clusters/" + name},
          {"endpoint", Endpoint()},
          {"status", "RUNNING"},
          {"masterAuth", {{"clusterCaCertificate", platform::Base64Encode(impl_->ca_pem)}}}};
}

std::string FakeKube::ClusterRecordPath(const std::string& project, const std::string& location,
                                        const std::string& name) {
  // Has no leading slash and must name the same cluster as the record's selfLink, since the record
  // is stored in the fake cloud under this path.
  return "v1beta1/projects/" + project + "/locations/" + location + "/clusters/" + name;
}

}  // namespace torvane_testing::fakekube
