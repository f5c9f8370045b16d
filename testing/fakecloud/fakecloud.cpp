#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "testing/fakecloud/fakecloud.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <functional>
#include <mutex>
#include <thread>

#include <re2/re2.h>

#include "platform/http/url.h"
#include "platform/timefmt.h"
#include "testing/fakecloud/answer_rules.h"
#include "testing/fakecloud/loopback_server.h"
#include "testing/fakecloud/test_ca.h"

namespace torvane_testing::fakecloud {

using nlohmann::json;
using platform::rest::Method;
using platform::rest::Params;
using platform::rest::Service;

Answer Answer::Error(int status, std::string message, std::string reason) {
  json err = {{"code", status}, {"message", message}};
  if (!reason.empty()) err["errors"] = json::array({{{"reason", reason}, {"message", message}}});
  return JSON(json{{"error", err}}, status);
}

Answer Answer::JSON(const json& body, int status) {
  Answer a;
  a.status = status;
  a.body = body.dump();
  a.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
  return a;
}

namespace {

struct ScriptEntry {
  Match match;
  Answer answer;
  int times;
};

struct Operation {
  json record;
  int polls_left;
  json response;
  json error = nullptr;   // scripted failure
  bool never = false;     // scripted: never finishes
  bool compute = false;   // a compute operation record
};

// Marks an operation finished, with its response or its scripted failure.
void FinishOperation(Operation& op) {
  op.record["status"] = "DONE";
  if (op.compute) {
    if (!op.error.is_null()) op.record["error"] = op.error;
    return;
  }
  op.record["done"] = true;
  if (!op.error.is_null()) {
    op.record["error"] = op.error;
  } else {
    op.record["response"] = op.response;
  }
}

// One poll of an operation.
json PollOperation(Operation& op) {
  if (!op.never && op.polls_left > 0 && --op.polls_left == 0) FinishOperation(op);
  return op.record;
}

std::string CamelCase(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find(sep, i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The placeholders of a path template, in order, with whether each takes
// several segments ("{+x}").
std::vector<std::pair<std::string, bool>> Placeholders(std::string_view tmpl) {
  std::vector<std::pair<std::string, bool>> out;
  size_t at = 0;
  while ((at = tmpl.find('{', at)) != std::string_view::npos) {
    size_t end = tmpl.find('}', at);
    if (end == std::string_view::npos) break;
    std::string_view name = tmpl.substr(at + 1, end - at - 1);
    bool plus = name.starts_with("+");
    out.emplace_back(std::string(plus ? name.substr(1) : name), plus);
    at = end + 1;
  }
  return out;
}

std::string FillPath(std::string_view tmpl, const Params& params) {
  std::string out;
  size_t at = 0;
  while (at < tmpl.size()) {
    size_t open = tmpl.find('{', at);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(at));
      break;
    }
    out.append(tmpl.substr(at, open - at));
    size_t close = tmpl.find('}', open);
    std::string_view name = tmpl.substr(open + 1, close - open - 1);
    const bool reserved = name.starts_with("+");
    if (reserved) name.remove_prefix(1);
    // A one-segment value keeps the "/" it holds escaped, as it was sent,
    // and every value its "%" (the form the store's paths are in).
    if (auto it = params.find(name); it != params.end())
      for (char c : it->second)
        out += !reserved && c == '/' ? std::string("%2F") : c == '%' ? std::string("%25") : std::string(1, c);
    at = close + 1;
  }
  return out;
}

// The last literal segment of a template ("networks"), naming the route in
// recorded requests.
std::string CollectionWord(std::string_view tmpl) {
  std::string word = "resources";
  for (const std::string& seg : Split(tmpl, '/'))
    if (!seg.empty() && seg.front() != '{') word = seg;
  return word;
}

// The body's fingerprints must match the stored ones.
std::optional<Answer> FingerprintMismatch(const json& stored, const json& body) {
  for (const char* m : {"fingerprint", "labelFingerprint"}) {
    if (!body.is_object() || !stored.is_object()) break;
    auto b = body.find(m);
    auto s = stored.find(m);
    if (b == body.end() || s == stored.end() || !b->is_string()) continue;
    if (*b != *s)
      return Answer::Error(412, std::string("Supplied ") + m + " does not match the current " + m + ".",
                           "conditionNotMet");
  }
  return std::nullopt;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string LastSegment(std::string_view id) {
  size_t dot = id.rfind('.');
  return std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
}

// Where the method's collection ("clusters" of "projects.locations.clusters.get")
// last appears as a path segment; 0 when it does not. Among templates that
// match alike ("v1/{+name}" for clusters, node pools and operations), the one
// whose collection is named last in the path is the one meant.
size_t CollectionPos(const Method& m, std::string_view path) {
  std::string_view id = m.id;
  size_t last = id.rfind('.');
  if (last == std::string_view::npos) return 0;
  size_t prev = id.rfind('.', last - 1);
  std::string_view collection = id.substr(prev == std::string_view::npos ? 0 : prev + 1,
                                          last - (prev == std::string_view::npos ? 0 : prev + 1));
  std::string needle = "/" + std::string(collection) + "/";
  std::string p = "/" + std::string(path);
  size_t at = p.rfind(needle);
  return at == std::string::npos ? 0 : at + 1;
}

// The member a create method's body wraps its resource in: the singular of
// the method's collection ("clusters" -> "cluster", "policies" -> "policy").
std::string WrapperMember(const Method& m) {
  std::string_view id = m.id;
  size_t last = id.rfind('.');
  if (last == std::string_view::npos) return "";
  size_t prev = id.rfind('.', last - 1);
  std::string collection(id.substr(prev == std::string_view::npos ? 0 : prev + 1,
                                   last - (prev == std::string_view::npos ? 0 : prev + 1)));
  if (collection.ends_with("ies")) return collection.substr(0, collection.size() - 3) + "y";
  if (collection.ends_with("s")) return collection.substr(0, collection.size() - 1);
  return "";
}

size_t LiteralLength(std::string_view tmpl) {
  size_t n = 0;
  bool in = false;
  for (char c : tmpl) {
    if (c == '{') in = true;
    else if (c == '}') in = false;
    else if (!in) ++n;
  }
  return n;
}

// Compute clients reach the API through base paths of two forms:
// ".../compute/<version>/" with templates "projects/{project}/...", and
// ".../compute/<version>/projects/" with templates "{project}/...". The fake
// compares both from the API root on: the "compute/<version>/" part of the
// path is dropped (absent when the base URL is the fake's root), and a
// compute template that does not begin with "projects/" gets it.
constexpr std::string_view kProjectsSegment = "projects/";

std::string_view WithoutComputeRoot(std::string_view path) {
  constexpr std::string_view root = "compute/";
  if (!path.starts_with(root)) return path;
  size_t slash = path.find('/', root.size());
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ComputeTemplate(std::string_view tmpl) {
  return tmpl.starts_with(kProjectsSegment) ? std::string(tmpl) : std::string(kProjectsSegment) + std::string(tmpl);
}

// Resources are stored by path; a compute resource once, whichever version
// or base-path form names it.
std::string StoreKey(std::string_view path) { return std::string(WithoutComputeRoot(path)); }

// A request path with its escapes undone but for an escaped "/" and an
// escaped "%", which stay "%2F" and "%25": the path's values are unescaped
// once more as they are matched, and a "%" of a name must not start an
// escape there (the service decodes a path once).
std::string UnescapedButSlashes(const std::string& path) {
  std::string marked;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool escape = path[i] == '%' && i + 2 < path.size() && path[i + 1] == '2';
    if (escape && (path[i + 2] == 'F' || path[i + 2] == 'f')) {
      marked += '\x01';
      i += 2;
    } else if (escape && path[i + 2] == '5') {
      marked += '\x02';
      i += 2;
    } else {
      marked += path[i];
    }
  }
  if (auto u = platform::http::Unescape(marked, false)) marked = *u;
  std::string out;
  for (char c : marked) out += c == '\x01' ? std::string("%2F") : c == '\x02' ? std::string("%25") : std::string(1, c);
  return out;
}

// ---- What services add to what they are sent ----

// Who the fake says made an object ("creationRecord").
constexpr const char* kCaller = "caller@example.com";

// The member at a dotted path ("httpCheck.port"), or null when one of its
// objects is missing.
const json* Dotted(const json& object, std::string_view dotted) {
  const json* at = &object;
  for (const std::string& seg : Split(dotted, '.')) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(seg);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The member at a dotted path, its objects made when missing.
json& DottedMade(json& object, std::string_view dotted) {
  json* at = &object;
  for (const std::string& seg : Split(dotted, '.')) {
    if (!at->is_object()) *at = json::object();
    at = &(*at)[seg];
  }
  return *at;
}

// A value whose text holds "{n}" with a fresh number in its place, and
// "{octet}" with a fresh number of 1 to 254 (the last part of an address).
json Fresh(json value, int& next_id) {
  if (!value.is_string()) return value;
  std::string text = value.get<std::string>();
  for (size_t at; (at = text.find("{n}")) != std::string::npos;) text.replace(at, 3, std::to_string(next_id++));
  for (size_t at; (at = text.find("{octet}")) != std::string::npos;)
    text.replace(at, 7, std::to_string(next_id++ % 254 + 1));
  return text;
}

// `v` with each reference it holds as its compute path from "projects/" on
// (a link of any API version or host, a path relative to the project), in
// an object whose own path is `object`.
json AsComputePaths(const json& v, const std::string& member, const std::string& object) {
  if (v.is_string()) {
    const std::string path = ComputeRelativePath(member, v.get<std::string>(), object);
    return path.empty() ? v : json(path);
  }
  json out = v;
  if (v.is_object())
    for (auto it = out.begin(); it != out.end(); ++it) *it = AsComputePaths(*it, it.key(), object);
  else if (v.is_array())
    for (json& e : out) e = AsComputePaths(e, member, object);
  return out;
}

// Whether two elements of a list member are one: equal, or, in a compute
// object at `computeObject`, naming the same objects (the service matches
// an instance group's member whatever the form of its link).
bool SameElement(const json& a, const json& b, const std::string& computeObject) {
  if (a == b) return true;
  return !computeObject.empty() && AsComputePaths(a, "", computeObject) == AsComputePaths(b, "", computeObject);
}

// ---- Parents ----

// The parents the services take as existing, by the collection they are in
// or by the placeholder that names them: a project, a location, an
// organization, a folder, a billing account (no case makes them), and an
// object named by one of them (an application named by its project, a
// served document's namespace that is its project, a regional endpoint's
// location); a document database's collection group, named by its
// documents, is never made.
constexpr std::string_view kTakenAsExisting[] = {"projects",      "locations", "regions",         "zones",
                                                 "organizations", "folders",   "billingAccounts", "collectionGroups"};
constexpr std::string_view kNamedAsExisting[] = {"project",      "projectId", "location",        "region",  "zone",
                                                 "organization", "folder",    "billing_account", "billingAccount"};

// An object that a path made from a template lies below: the path up to the
// end of one of the template's placeholders (a "{+x}" value names one
// object, the last of its path).
struct ParentPath {
  std::string path;
  bool taken_as_existing = false;
};

std::vector<ParentPath> ParentPaths(std::string_view tmpl, const Params& params) {
  std::vector<ParentPath> out;
  for (size_t open = tmpl.find('{'); open != std::string_view::npos; open = tmpl.find('{', open + 1)) {
    const size_t close = tmpl.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view name = tmpl.substr(open + 1, close - open - 1);
    if (name.starts_with("+")) name.remove_prefix(1);
    auto value = params.find(name);
    if (value == params.end() || value->second.empty()) continue;
    ParentPath p{.path = FillPath(tmpl.substr(0, close + 1), params)};
    const std::vector<std::string> seg = Split(p.path, '/');
    // A placeholder that names a collection ("v2/{type}/{parent}/sinks")
    // names no object.
    if (std::find(std::begin(kTakenAsExisting), std::end(kTakenAsExisting), seg.back()) != std::end(kTakenAsExisting))
      continue;
    const std::string word = seg.size() >= 2 ? seg[seg.size() - 2] : "";
    p.taken_as_existing =
        std::find(std::begin(kTakenAsExisting), std::end(kTakenAsExisting), word) != std::end(kTakenAsExisting) ||
        std::find(std::begin(kNamedAsExisting), std::end(kNamedAsExisting), name) != std::end(kNamedAsExisting);
    out.push_back(std::move(p));
  }
  return out;
}

// The service's answer to a request below an object it does not hold.
Answer ParentNotFound(const std::string& key, bool compute, bool storage) {
  if (compute) return Answer::Error(404, "The resource '" + key + "' was not found", "notFound");
  if (storage) {
    // "b/BUCKET" or "b/BUCKET/o/NAME", the name holding "/" too.
    const std::string path = key.starts_with("storage/v1/") ? key.substr(11) : key;
    const size_t object = path.find("/o/");
    if (object == std::string::npos) return Answer::Error(404, "The specified bucket does not exist.", "notFound");
    return Answer::Error(404, "No such object: " + path.substr(2, object - 2) + "/" + path.substr(object + 3), "notFound");
  }
  return Answer::JSON(
      json{{"error", {{"code", 404}, {"message", "Requested entity was not found."}, {"status", "NOT_FOUND"}}}}, 404);
}

// A member that services leave out as its zero value: absent, null, 0, "" or false.
bool IsZeroMember(const json* v) {
  return !v || v->is_null() || (v->is_number() && v->get<double>() == 0) || (v->is_string() && v->empty()) ||
         (v->is_boolean() && !v->get<bool>());
}

// A list filter's terms, each a FIELD, an operator and a VALUE (quoted, or
// up to a blank), joined by blanks or AND: the compute API's
// "(region eq L) (status eq UP)" and "status ne DOWN", each value a regular
// expression matched whole; '(network="L") AND (destRange="0.0.0.0/0")',
// 'display_name="x" AND type="email"' and "status != DOWN", each value
// compared as it is; the resource manager's "labels.env:prod", a value in
// which "*" stands for any text. A FIELD is a dotted path of members, each
// also found in its camel case form ("user_labels.tier" reads
// "userLabels.tier"); a link is also equal to another link of the same path
// from "projects/" on.
bool ComputeFilterKeeps(const json& object, std::string_view filter) {
  static const RE2 term(
      R"re(\s*(?:AND\s+)?\(?\s*([A-Za-z_.]+)\s*(\beq\b|\bne\b|!=|=|:)\s*(?:"([^"]*)"|([^\s")]*))\s*\)?)re");
  re2::StringPiece input(filter.data(), filter.size());
  std::string field, op, quoted, bare;
  auto camel = [](const std::string& dotted) {
    std::string out;
    for (size_t i = 0; i < dotted.size(); ++i) {
      if (dotted[i] == '_' && i + 1 < dotted.size() && dotted[i + 1] != '.')
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(dotted[++i])));
      else
        out += dotted[i];
    }
    return out;
  };
  while (!input.empty() && RE2::Consume(&input, term, &field, &op, &quoted, &bare)) {
    const std::string value = quoted.empty() ? bare : quoted;
    const json* member = Dotted(object, field);
    if (!member) member = Dotted(object, camel(field));
    std::string text;
    if (member && member->is_string()) text = member->get<std::string>();
    else if (member && !member->is_null()) text = member->dump();
    auto fromProjects = [](const std::string& s) {
      size_t at = s.find("projects/");
      return at == std::string::npos ? std::string() : s.substr(at);
    };
    bool same = false;
    if (op == "=" || op == "!=") {
      same = text == value;
    } else if (op == ":") {
      std::string pattern;
      for (char c : value) pattern += c == '*' ? std::string(".*") : RE2::QuoteMeta(std::string(1, c));
      same = member && RE2::FullMatch(text, RE2(pattern, RE2::Quiet));
    } else {
      same = RE2::FullMatch(text, RE2(value, RE2::Quiet));
    }
    same = same || (!fromProjects(value).empty() && fromProjects(value) == fromProjects(text));
    if (same != (op == "eq" || op == "=" || op == ":")) return false;
  }
  return true;
}

}  // namespace

struct FakeCloud::Impl : Loopback {
  Options options;
  std::deque<OperationScript> operation_scripts;
  int next_id = 1;  // server-set ids, names and fingerprints
  std::map<std::string, json> resources;
  std::deque<ScriptEntry> scripts;
  std::map<std::string, Handler> handlers;
  std::map<std::string, Operation> operations;  // by the operation's last segment
  std::vector<Recorded> requests;
  int next_op = 1;
  // Objects whose status moves, by store key.
  struct Moving {
    platform::TimePoint born;
    std::vector<ResourceRoute::StatusStep> steps;  // by time
    std::string member;
    int reads = 0;  // since its creation or last update
  };
  std::map<std::string, Moving> moving;
  // By object: the objects made with it that its delete takes
  // (ResourceRoute::made_objects).
  std::map<std::string, std::vector<std::string>> made_with;
  // New objects of routes with `unseen_reads`: the reads still to answer 404.
  std::map<std::string, int> unseen;
  // The writes of each held policy, which make its etags.
  std::map<std::string, int> policy_writes;

  platform::Clock& Clock() const { return options.clock ? *options.clock : platform::SystemClock(); }

  // Under mu: the refusal of a request whose path, made from `tmpl` with
  // `params`, lies below an object the fake does not hold (the first one
  // missing, outermost first); `made` are the store keys of the parents the
  // request makes itself. The storage API's method tables keep its objects
  // from its root, without "storage/v1/".
  std::optional<Answer> MissingParent(std::string_view tmpl, const Params& params, bool compute, bool storage,
                                      const std::vector<std::string>& made = {}) const {
    for (const ParentPath& p : ParentPaths(tmpl, params)) {
      if (p.taken_as_existing) continue;
      std::string key = StoreKey(p.path);
      if (storage && key.starts_with("storage/v1/") && !resources.contains(key)) key.erase(0, 11);
      if (resources.contains(key) || std::find(made.begin(), made.end(), key) != made.end()) continue;
      return ParentNotFound(key, compute, storage);
    }
    return std::nullopt;
  }
  // Under mu: the refusal of a create or an access-policy call through a
  // method table whose path lies below an object the fake does not hold.
  // A create's path is its collection's (a template that ends in the new
  // object's own placeholder names it, no parent); a policy's is its
  // object's.
  std::optional<Answer> MissingParentOf(const Service& s, const Method& m, const Params& params) const {
    const std::string verb = LastSegment(m.id);
    const bool policy = verb == "getIamPolicy" || verb == "setIamPolicy" || verb == "testIamPermissions";
    if (!policy && verb != "create" && verb != "insert") return std::nullopt;
    const bool compute = s.name == "compute";
    std::string tmpl = compute ? ComputeTemplate(m.path) : std::string(m.path);
    if (!policy && tmpl.ends_with('}')) tmpl.erase(tmpl.rfind('{'));
    return MissingParent(tmpl, params, compute, s.name == "storage");
  }

  // Under mu: sets the status the object at `key` has reached by now.
  void MoveStatus(const std::string& key, json& record) {
    auto m = moving.find(key);
    if (m == moving.end() || !record.is_object()) return;
    const auto elapsed = Clock().Now() - m->second.born;
    const ResourceRoute::StatusStep* reached = nullptr;
    for (const ResourceRoute::StatusStep& step : m->second.steps)
      if (elapsed >= step.at && m->second.reads >= step.reads) reached = &step;
    if (!reached) return;
    json* target = &record;
    std::string_view member = m->second.member;
    for (size_t dot = member.find('.'); dot != std::string_view::npos; dot = member.find('.')) {
      json& inner = (*target)[std::string(member.substr(0, dot))];
      if (!inner.is_object()) inner = json::object();
      target = &inner;
      member.remove_prefix(dot + 1);
    }
    (*target)[std::string(member)] = reached->value.is_null() ? json(reached->status) : reached->value;
  }
  // Under mu: every stored object's status brought up to date.
  void MoveStatuses() {
    for (const auto& [key, m] : moving)
      if (auto it = resources.find(key); it != resources.end()) MoveStatus(key, it->second);
  }

  // Finds the method whose template matches the path (most literal text
  // first, so "v1/{+name}:enable" wins over "v1/{+name}").
  std::pair<const Service*, const Method*> Route(const std::string& http_method, std::string_view path, Params* params) {
    const Service* best_service = nullptr;
    const Method* best = nullptr;
    size_t best_len = 0;
    Params best_params;
    for (const Service* s : options.services) {
      bool compute = s->name == "compute";
      std::string_view compared = compute ? WithoutComputeRoot(path) : path;
      // The storage API's methods are written from its root; its default
      // endpoint puts them below "storage/v1/".
      if (s->name == "storage" && compared.starts_with("storage/v1/")) compared.remove_prefix(11);
      for (const Method& m : s->methods) {
        Params p;
        std::string tmpl = compute ? ComputeTemplate(m.path) : std::string(m.path);
        if (!m.media_upload.empty() && (http_method == m.http_method || http_method == "PUT") &&
            platform::rest::MatchPath(m.media_upload.substr(1), path, &p)) {
          // An upload (POST) or a chunk of its resumable session (PUT), from
          // the root whatever the base path.
          tmpl = std::string(m.media_upload.substr(1));
        } else if (m.http_method != http_method || !platform::rest::MatchPath(tmpl, compared, &p)) {
          continue;
        }
        size_t len = LiteralLength(tmpl);
        if (!best || len > best_len ||
            (len == best_len && CollectionPos(m, compared) > CollectionPos(*best, compared))) {
          best = &m;
          best_service = s;
          best_len = len;
          best_params = std::move(p);
        }
      }
    }
    *params = std::move(best_params);
    return {best_service, best};
  }

  // Under mu: the scripted end of the next operation, if any.
  void ApplyScript(Operation& op) {
    if (operation_scripts.empty()) return;
    OperationScript script = operation_scripts.front();
    operation_scripts.pop_front();
    if (script.polls >= 0) op.polls_left = script.polls;
    op.error = script.error;
    op.never = script.never;
  }

  // Under mu.
  json MakeOperation(const std::string& prefix, json response, json metadata = nullptr) {
    std::string id = "operation-fake-" + std::to_string(next_op++);
    std::string name = prefix.empty() ? id : prefix + "/" + id;
    Operation op;
    op.polls_left = options.operation_polls;
    op.response = std::move(response);
    ApplyScript(op);
    op.record = {{"name", name}, {"done", false}, {"status", "RUNNING"}};
    if (!metadata.is_null()) op.record["metadata"] = std::move(metadata);
    if (op.polls_left == 0 && !op.never) FinishOperation(op);
    operations[id] = op;
    return op.record;
  }

  // Under mu: a compute operation on the object at `path` (its API base
  // `base`), zonal, regional or global by the object's path.
  json MakeComputeOperation(const std::string& base, const std::string& path, const std::string& target) {
    std::string id = "operation-fake-" + std::to_string(next_op++);
    std::string rel = path.substr(std::min(base.size(), path.size()));
    std::vector<std::string> seg = Split(rel, '/');
    std::string root = owner->URL() + base;
    std::string scope = "global";
    Operation op;
    op.compute = true;
    op.polls_left = options.operation_polls;
    ApplyScript(op);
    op.record = {{"kind", "compute#operation"}, {"id", std::to_string(next_id++)}, {"name", id},
                 {"status", "RUNNING"}, {"targetLink", target}};
    if (seg.size() >= 4 && seg[0] == "projects") {
      std::string project = "projects/" + seg[1];
      if (seg[2] == "zones") {
        op.record["zone"] = root + project + "/zones/" + seg[3];
        scope = "zones/" + seg[3];
      } else if (seg[2] == "regions") {
        op.record["region"] = root + project + "/regions/" + seg[3];
        scope = "regions/" + seg[3];
      }
      op.record["selfLink"] = root + project + "/" + scope + "/operations/" + id;
    }
    if (op.polls_left == 0 && !op.never) FinishOperation(op);
    operations[id] = op;
    return op.record;
  }

  // Under mu: the answer of a write through a route.
  Answer RouteDone(const ResourceRoute& route, const std::string& path, const json& resource, bool create = false) {
    switch (route.operations) {
      case ResourceRoute::Operations::kCompute:
        return Answer::JSON(MakeComputeOperation(route.base, path, owner->URL() + path));
      case ResourceRoute::Operations::kRest: {
        const std::string rel = path.substr(std::min(route.base.size(), path.size()));
        json metadata = nullptr;
        if (create && !route.metadata_name_member.empty()) metadata = {{route.metadata_name_member, rel}};
        return Answer::JSON(MakeOperation(OperationPrefix(rel), resource, std::move(metadata)));
      }
      case ResourceRoute::Operations::kNone:
        break;
    }
    if (create && (!route.answer_secrets.empty() || !route.metadata_name_member.empty())) {
      json answer = route.metadata_name_member.empty() ? resource : json{{"metadata", resource}};
      for (const std::string& m : route.answer_secrets) answer[m] = "secret-" + std::to_string(next_id++);
      return Answer::JSON(answer);
    }
    return Answer::JSON(resource);
  }

  // Under mu: fresh server-set members (fingerprints on every write, the
  // others on create).
  void SetServerFields(const ResourceRoute& route, const std::string& path, json& resource, bool create,
                       bool labelsChanged = false) {
    if (!resource.is_object()) resource = json::object();
    const std::string n = std::to_string(next_id++);
    for (const std::string& f : route.server_fields) {
      if (f == "fingerprint" || f == "etag" || (f == "labelFingerprint" && (create || labelsChanged))) {
        resource[f] = "fp-" + n;
      } else if (f == "updated") {
        resource[f] = platform::FormatRFC3339Nano(Clock().Now(), 0);
      } else if (!create) {
        continue;
      } else if (f == "selfLink") {
        resource[f] = owner->URL() + path;
      } else if (f == "id") {
        resource[f] = n;
      } else if (f == "creationTimestamp") {
        resource[f] = "2024-01-02T03:04:05.678-07:00";
      } else if (f == "timeCreated") {
        resource[f] = platform::FormatRFC3339Nano(Clock().Now(), 0);
      } else if (f == "creationRecord") {
        resource[f] = {{"mutateTime", platform::FormatRFC3339Nano(Clock().Now(), 0)}, {"mutatedBy", kCaller}};
      } else if (f == "name") {
        resource[f] = path.substr(std::min(route.base.size(), path.size()));
      } else if (f == "zone" || f == "region") {
        // The link of the zone or region the object's path lies in.
        const std::string word = "/" + f + "s/";
        if (size_t at = path.find(word); at != std::string::npos) {
          size_t end = path.find('/', at + word.size());
          resource[f] = owner->URL() + path.substr(0, end);
        }
      }
    }
    // A served document (an apiVersion and a metadata object) gets a new
    // resource version and the next generation on every write.
    if (resource.contains("apiVersion") && resource.contains("metadata") && resource["metadata"].is_object()) {
      json& meta = resource["metadata"];
      std::int64_t generation = 0;
      if (auto g = meta.find("generation"); g != meta.end()) {
        if (g->is_number_integer()) {
          generation = g->get<std::int64_t>();
        } else if (g->is_string()) {
          generation = std::strtoll(g->get<std::string>().c_str(), nullptr, 10);
        }
      }
      meta["resourceVersion"] = "rv-" + n;
      meta["generation"] = generation + 1;
    }
  }

  // Under mu: the service's own values for what a create or an update left
  // out of the object.
  void FillDefaults(const ResourceRoute& route, const Recorded& r, json& resource) {
    for (const ResourceRoute::DefaultRule& rule : route.default_rules) {
      if (const json* held = Dotted(resource, rule.member); held && !held->is_null()) continue;
      if (!rule.when.empty()) {
        const json* when = Dotted(resource, rule.when);
        if (!when || when->is_null() || (!rule.equals.is_null() && *when != rule.equals)) continue;
      }
      if (!rule.query.empty()) {
        auto q = r.query.find(rule.query);
        if (q == r.query.end() || q->second != rule.query_equals) continue;
      }
      DottedMade(resource, rule.member) = Fresh(rule.value, next_id);
    }
    if (route.defaults.is_object()) {
      for (auto m = resource.begin(); m != resource.end();) m = m->is_null() ? resource.erase(m) : std::next(m);
      for (auto d = route.defaults.begin(); d != route.defaults.end(); ++d)
        if (!resource.contains(d.key())) resource[d.key()] = *d;
    }
  }

  // Under mu: names for the elements of the object's named lists that have none.
  void NameElements(const ResourceRoute& route, const std::string& path, json& resource) {
    const std::string rel = path.substr(std::min(route.base.size(), path.size()));
    for (const auto& [member, word] : route.element_names) {
      if (!resource.is_object()) return;
      auto list = resource.find(member);
      if (list == resource.end() || !list->is_array()) continue;
      for (json& e : *list)
        if (e.is_object() && !(e.contains("name") && e["name"].is_string() && !e["name"].get<std::string>().empty()))
          e["name"] = rel + "/" + word + "/" + std::to_string(next_id++);
    }
  }

  // Under mu: the members the service gives the elements of the object's
  // lists that lack them (`params`: the object path's placeholders).
  void FillElements(const ResourceRoute& route, const Params& params, json& resource) {
    for (const ResourceRoute::ElementDefault& d : route.element_defaults) {
      // Each element of the (nested) list, with its index in its own list.
      std::vector<std::pair<json*, std::size_t>> level = {{&resource, 0}};
      for (const std::string& seg : Split(d.list, '.')) {
        std::vector<std::pair<json*, std::size_t>> next;
        for (auto [holder, unused] : level) {
          if (!holder->is_object()) continue;
          auto list = holder->find(seg);
          if (list == holder->end() || !list->is_array()) continue;
          for (std::size_t i = 0; i < list->size(); ++i) next.emplace_back(&(*list)[i], i);
        }
        level = std::move(next);
      }
      for (auto [e, index] : level) {
        if (!e->is_object()) continue;
        if (auto held = e->find(d.member); held != e->end() && !held->is_null()) continue;
        if (!d.when.empty()) {
          auto when = e->find(d.when);
          if (when == e->end() || *when != d.equals) continue;
        }
        json value = d.value;
        if (value.is_string()) {
          std::string text = value.get<std::string>();
          for (size_t at; (at = text.find("{i}")) != std::string::npos;) text.replace(at, 3, std::to_string(index));
          for (const auto& [k, v] : params)
            for (size_t at; (at = text.find("{" + k + "}")) != std::string::npos;) text.replace(at, k.size() + 2, v);
          value = Fresh(text, next_id);
        }
        (*e)[d.member] = std::move(value);
      }
    }
  }

  // Under mu: the objects the service makes with the new object at `key`.
  void MakeObjects(const ResourceRoute& route, const Params& params, const std::string& key, const json& resource) {
    for (const ResourceRoute::MadeObject& m : route.made_objects) {
      auto list = resource.is_object() ? resource.find(m.list) : resource.end();
      if (!resource.is_object() || list == resource.end() || !list->is_array()) continue;
      for (const json& e : *list) {
        if (!e.is_object() || !e.contains(m.from) || !e[m.from].is_object() || !e.contains(m.path) ||
            !e[m.path].is_string())
          continue;
        const std::string path = e[m.path].get<std::string>();
        const std::string at = StoreKey(route.base + path.substr(path.find("projects/") == std::string::npos
                                                                      ? 0
                                                                      : path.find("projects/")));
        if (resources.contains(at)) continue;
        json made = {{"name", path.substr(path.rfind('/') + 1)}};
        for (const auto& [from, to] : m.members)
          if (auto v = e[m.from].find(from); v != e[m.from].end() && !v->is_null()) made[to] = *v;
        if (m.defaults.is_object())
          for (auto d = m.defaults.begin(); d != m.defaults.end(); ++d) {
            if (made.contains(d.key())) continue;
            json value = *d;
            if (value.is_string()) {
              std::string text = value.get<std::string>();
              for (const auto& [k, v] : params)
                for (size_t p; (p = text.find("{" + k + "}")) != std::string::npos;) text.replace(p, k.size() + 2, v);
              value = text;
            }
            made[d.key()] = std::move(value);
          }
        resources[at] = std::move(made);
        if (!m.with.empty() && e.value(m.with, json()) == json(true)) made_with[key].push_back(at);
      }
    }
  }

  // Under mu: the lists the service keeps in its own order, sorted.
  // The members that count a list member's elements.
  static void CountMembers(const ResourceRoute& route, json& resource) {
    if (!resource.is_object()) return;
    for (const auto& [member, list] : route.counts) {
      const json* held = Dotted(resource, list);
      DottedMade(resource, member) = held && held->is_array() ? held->size() : 0;
    }
  }

  static void SortMembers(const ResourceRoute& route, json& resource) {
    for (const std::string& member : route.sorted_members) {
      const std::vector<std::string> segments = Split(member, '.');
      std::vector<json*> level = {&resource};
      for (std::size_t n = 0; n < segments.size(); ++n) {
        std::vector<json*> next;
        for (json* holder : level) {
          if (!holder->is_object()) continue;
          auto it = holder->find(segments[n]);
          if (it == holder->end()) continue;
          // A list on the way holds the objects the rest of the path is in.
          if (it->is_array() && n + 1 < segments.size())
            for (json& e : *it) next.push_back(&e);
          else
            next.push_back(&*it);
        }
        level = std::move(next);
      }
      for (json* list : level)
        if (list->is_array()) std::sort(list->begin(), list->end());
    }
  }

  // Under mu: the members the object shares with others, copied to them.
  void ShareMembers(const ResourceRoute& route, const Params& params, const json& resource) {
    for (const auto& [member, tmpl] : route.shared_members) {
      auto other = resources.find(StoreKey(FillPath(tmpl, params)));
      if (other == resources.end() || !other->second.is_object()) continue;
      if (resource.is_object() && resource.contains(member))
        other->second[member] = resource[member];
      else
        other->second.erase(member);
    }
  }

  // Under mu: the refusal of a compute write whose body names, as a
  // reference (a link, a relative path, or a bare name of a member whose
  // collection is known), an object of a collection the fake serves that it
  // does not hold: the service answers 404 for the object named. A
  // collection no route serves is one the fake knows nothing of, so its
  // references are taken as they are. `objectPath` is the written object's
  // path ("compute/beta/projects/p/global/backendServices/b").
  std::optional<Answer> MissingReference(const std::string& objectPath, const json& body) const {
    if (!objectPath.starts_with("compute/")) return std::nullopt;
    const size_t version = objectPath.find('/', 8);
    if (version == std::string::npos) return std::nullopt;
    const std::string base = objectPath.substr(0, version + 1);
    const std::string object = StoreKey(objectPath);
    std::optional<Answer> refused;
    auto check = [&](const std::string& member, const json& value) {
      // A self link names the object itself; its users are written by the
      // service alone, as the instances attach it.
      if (refused || !value.is_string() || member == "selfLink" || member == "users") return;
      const std::string rel = ComputeRelativePath(member, value.get<std::string>(), object, &resources);
      if (rel.empty() || rel == object || resources.contains(rel)) return;
      const auto served = ResolveRoute("GET", base + rel);
      if (served && served->kind == Resolved::kGet)
        refused = Answer::Error(404, "The resource '" + rel + "' was not found", "notFound");
    };
    std::function<void(const json&)> walk = [&](const json& v) {
      if (v.is_array()) {
        for (const json& e : v) walk(e);
        return;
      }
      if (!v.is_object()) return;
      for (auto it = v.begin(); it != v.end() && !refused; ++it) {
        if (it->is_string() && IsComputeLinkMember(it.key())) {
          check(it.key(), *it);
        } else if (it->is_array() && IsComputeLinkMember(it.key()) &&
                   std::all_of(it->begin(), it->end(), [](const json& e) { return e.is_string(); })) {
          for (const json& e : *it) check(it.key(), e);
        } else {
          walk(*it);
        }
      }
    };
    walk(body);
    return refused;
  }

  // The refusal of an object that lacks what the service requires.
  static std::optional<Answer> Refused(const ResourceRoute& route, const json& resource) {
    for (const ResourceRoute::Requirement& need : route.requirements)
      if (std::none_of(need.one_of.begin(), need.one_of.end(), [&](const std::string& m) {
            const json* v = Dotted(resource, m);
            // An empty object is present: its presence is the setting.
            return v && !v->is_null() && !((v->is_string() || v->is_array()) && v->empty());
          }))
        return Answer::Error(400, need.message, "invalid");
    auto number = [&](const std::string& member) -> std::optional<double> {
      const json* v = Dotted(resource, member);
      if (!v && route.defaults.is_object()) v = Dotted(route.defaults, member);
      if (v && v->is_number()) return v->get<double>();
      // Numbers of 64 bits travel as decimal texts.
      if (v && v->is_string()) {
        double out = 0;
        const std::string text = v->get<std::string>();
        if (std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc()) return out;
      }
      return std::nullopt;
    };
    for (const ResourceRoute::Bound& bound : route.bounds) {
      const auto value = number(bound.member), limit = number(bound.at_most);
      if (value && limit && *value > *limit) return Answer::Error(400, bound.message, "invalid");
    }
    return std::nullopt;
  }

  // A served document's write that names another resource version than the
  // one held.
  static std::optional<Answer> VersionConflict(const json& current, const json& body) {
    const json* held = Dotted(current, "metadata.resourceVersion");
    const json* sent = Dotted(body, "metadata.resourceVersion");
    if (!current.contains("apiVersion") || !held || !sent || !sent->is_string() || *sent == *held) return std::nullopt;
    return Answer::Error(409,
                         "Operation cannot be fulfilled: the object has been modified; please apply your changes to "
                         "the latest version and try again",
                         "conflict");
  }

  // What a request to the generic store does; found without side effects,
  // so that a script can answer in its place.
  struct Resolved {
    enum Kind { kPoll, kVerb, kCreate, kGet, kList, kDelete, kPatch, kPut, kRefused, kPolicyRead, kPolicyWrite } kind =
        kRefused;
    const ResourceRoute* route = nullptr;
    const ResourceRoute::ListVerb* list_verb = nullptr;  // kVerb on a list member
    const ResourceRoute::MemberVerb* member_verb = nullptr;  // kVerb on one part
    std::string verb;                                    // kVerb: "/setLabels"
    Params params;
    bool from_collection = false;
    std::string method;  // the recorded method name ("networks.create")
  };

  // Under mu.
  std::optional<Resolved> ResolveRoute(const std::string& http_method, const std::string& path) const {
    if (options.routes.empty()) return std::nullopt;
    Resolved out;
    std::vector<std::string> seg = Split(path, '/');
    if (http_method == "GET" && seg.size() >= 2 && seg[seg.size() - 2] == "operations" &&
        operations.contains(seg.back())) {
      out.kind = Resolved::kPoll;
      out.method = "operations.get";
      return out;
    }
    for (const ResourceRoute& route : options.routes) {
      if (route.reads_only) continue;
      const std::string word = CollectionWord(route.collection);
      out.route = &route;
      if (!route.policy_read.empty() || !route.policy_write.empty()) {
        Params p;
        const bool write = http_method != "GET" && !route.policy_write.empty() &&
                           platform::rest::MatchPath(route.object + route.policy_write, path, &p);
        if (write || ((http_method == "GET" || http_method == "POST") && !route.policy_read.empty() &&
                      platform::rest::MatchPath(route.object + route.policy_read, path, &p))) {
          out.kind = write ? Resolved::kPolicyWrite : Resolved::kPolicyRead;
          out.params = std::move(p);
          out.method = (route.collection.empty() ? std::string("policies") : word) +
                       (write ? ".setIamPolicy" : ".getIamPolicy");
          return out;
        }
        // A holder of policies alone serves nothing else.
        if (route.collection.empty()) continue;
      }
      for (const std::string& verb : route.verbs) {
        Params p;
        auto matches = [&](const std::string& object) {
          return platform::rest::MatchPath(object + verb, path, &p);
        };
        if (http_method != "POST" ||
            (!matches(route.object) && std::none_of(route.object_aliases.begin(), route.object_aliases.end(), matches)))
          continue;
        out.kind = Resolved::kVerb;
        out.params = std::move(p);
        out.verb = verb;
        out.method = word + "." + verb.substr(1);
        return out;
      }
      for (const ResourceRoute::MemberVerb& mv : route.member_verbs) {
        Params p;
        if (http_method != mv.http_method || !platform::rest::MatchPath(route.object + mv.verb, path, &p)) continue;
        out.kind = Resolved::kVerb;
        out.params = std::move(p);
        out.member_verb = &mv;
        out.verb = mv.verb;
        // A write of the object's own path that sets only the body's members.
        out.method = word + "." + (mv.verb.empty() ? std::string("update") : mv.verb.substr(1));
        return out;
      }
      for (const ResourceRoute::ListVerb& lv : route.list_verbs) {
        Params p;
        if (http_method != lv.http_method || !platform::rest::MatchPath(route.object + lv.verb, path, &p)) continue;
        out.kind = Resolved::kVerb;
        out.params = std::move(p);
        out.list_verb = &lv;
        out.verb = lv.verb;
        out.method = word + "." + lv.verb.substr(1);
        return out;
      }
      Params cp, op;
      const bool isCollection = platform::rest::MatchPath(route.collection, path, &cp);
      const bool isObject = platform::rest::MatchPath(route.object, path, &op);
      if (!isCollection && !isObject) continue;
      const bool stored = isObject && resources.contains(StoreKey(path));
      if (http_method == route.create_method &&
          ((isCollection && route.naming != ResourceRoute::Naming::kPath) ||
           (isObject && route.naming == ResourceRoute::Naming::kPath &&
            (!stored || route.put_creates_only || (route.create_replaces && http_method == "POST"))))) {
        out.kind = Resolved::kCreate;
        out.from_collection = isCollection && route.naming != ResourceRoute::Naming::kPath;
        out.params = out.from_collection ? std::move(cp) : std::move(op);
        // A create that replaces a stored object is the object's update.
        out.method = word + (stored && !route.put_creates_only ? ".update" : ".create");
        return out;
      }
      // A singleton whose path is its collection's (a project's one agent)
      // is read, changed and deleted there, held or not: nothing lists it.
      if (isObject && (stored || !isCollection || route.collection == route.object)) {
        out.params = std::move(op);
        if (http_method == "GET") {
          out.kind = Resolved::kGet;
          out.method = word + ".get";
        } else if (http_method == route.delete_method) {
          out.kind = Resolved::kDelete;
          out.method = word + ".delete";
        } else if (http_method == "PUT") {
          out.kind = Resolved::kPut;
          out.method = word + ".update";
        } else if (http_method == "PATCH" || http_method == route.update_method) {
          out.kind = Resolved::kPatch;
          out.method = word + ".patch";
        } else {
          out.kind = Resolved::kRefused;
        }
        return out;
      }
      if (isCollection && http_method == "GET") {
        out.params = std::move(cp);
        out.kind = Resolved::kList;
        out.method = word + ".list";
        return out;
      }
      out.kind = Resolved::kRefused;
      return out;
    }
    // The reads that no route above serves.
    for (const ResourceRoute& route : options.routes) {
      Params op;
      if (!route.reads_only || http_method != "GET" || !platform::rest::MatchPath(route.object, path, &op)) continue;
      out.route = &route;
      out.params = std::move(op);
      out.kind = Resolved::kGet;
      out.method = CollectionWord(route.collection) + ".get";
      return out;
    }
    return std::nullopt;
  }

  // Under mu: the answer of a resolved request.
  Answer ServeRoute(const Resolved& res, Recorded& r, const std::string& path) {
    if (res.kind == Resolved::kPoll) return Answer::JSON(PollOperation(operations[Split(path, '/').back()]));
    const ResourceRoute& route = *res.route;
    if (res.kind == Resolved::kRefused)
      return Answer::Error(405, "No route serves " + r.http_method + " " + r.path, "badRequest");
    json body = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
    if (body.is_discarded()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    const bool compute = route.operations == ResourceRoute::Operations::kCompute || path.starts_with("compute/");
    const bool storage = path.starts_with("storage/");
    if (res.kind == Resolved::kCreate) {
      // A create below an object the service does not hold is refused,
      // unless the create makes it. A PUT or POST to the object's own path
      // names the new object there; a PATCH writes a part of one held.
      std::string collection = route.collection;
      if (collection == route.object && route.create_method != "PATCH" && collection.ends_with('}'))
        collection.erase(collection.rfind('{'));
      std::vector<std::string> made;
      for (const std::string& parent : route.made_parents) made.push_back(StoreKey(FillPath(parent, res.params)));
      if (auto missing = MissingParent(collection, res.params, compute, storage, made)) return *missing;
      return Create(route, r, body, res.params, res.from_collection);
    }
    if (res.kind == Resolved::kList) {
      // A list below an object the service does not hold is refused.
      if (auto missing = MissingParent(route.collection, res.params, compute, storage)) return *missing;
      return List(r, path, route.list_member, route.list_filter);
    }
    const std::string objectPath = FillPath(route.object, res.params);
    if (res.kind == Resolved::kPolicyRead || res.kind == Resolved::kPolicyWrite) {
      // The policy of an object the service does not hold is refused.
      if (auto missing = MissingParent(route.object, res.params, compute, storage)) return *missing;
      return ServePolicy(res.kind == Resolved::kPolicyWrite, body, objectPath);
    }
    const std::string key = StoreKey(objectPath);
    auto it = resources.find(key);
    if (it == resources.end()) return Answer::Error(404, "The resource '" + key + "' was not found", "notFound");
    json& current = it->second;
    switch (res.kind) {
      case Resolved::kGet:
        if (auto u = unseen.find(key); u != unseen.end()) {
          if (--u->second <= 0) unseen.erase(u);
          return Answer::Error(404, "The resource '" + key + "' was not found", "notFound");
        }
        if (auto m = moving.find(key); m != moving.end()) {
          ++m->second.reads;
          MoveStatus(key, current);
        }
        return Answer::JSON(current);
      case Resolved::kDelete:
        resources.erase(it);
        moving.erase(key);
        unseen.erase(key);
        if (auto made = made_with.find(key); made != made_with.end()) {
          for (const std::string& k : made->second) resources.erase(k);
          made_with.erase(made);
        }
        if (route.removes_below) {
          const std::string prefix = key + "/";
          for (auto below = resources.lower_bound(prefix); below != resources.end() && below->first.starts_with(prefix);)
            below = resources.erase(below);
        }
        return RouteDone(route, objectPath, json::object());
      case Resolved::kVerb:
      case Resolved::kPatch:
      case Resolved::kPut: {
        if (res.member_verb) {
          if (auto bad = ApplyMemberVerb(route, *res.member_verb, r, body, key, current)) return *bad;
          FillElements(route, res.params, current);
          SortMembers(route, current);
          CountMembers(route, current);
          ShareMembers(route, res.params, current);
          if (std::find(route.server_fields.begin(), route.server_fields.end(), "updated") != route.server_fields.end())
            current["updated"] = platform::FormatRFC3339Nano(Clock().Now(), 0);
          return RouteDone(route, objectPath, current);
        }
        if (res.list_verb && !res.list_verb->within.empty()) {
          json* part = Within(current, res.list_verb->within, res.list_verb->within_key, r, res.list_verb->within_query);
          if (!part) return Answer::Error(400, "No " + res.list_verb->within + " element named by the request", "invalid");
          if (auto refused = ApplyListVerb(*res.list_verb, r, body, *part, compute ? key : "")) return *refused;
          FillElements(route, res.params, current);
          SortMembers(route, current);
          CountMembers(route, current);
          ShareMembers(route, res.params, current);
          return RouteDone(route, objectPath, current);
        }
        if (auto bad = FingerprintMismatch(current, body)) return *bad;
        if (auto conflict = VersionConflict(current, body)) return *conflict;
        if (!res.list_verb)
          if (auto missing = MissingReference(objectPath, body)) return *missing;
        const bool masked = r.query.contains("updateMask") ||
                            (!route.mask_member.empty() && body.is_object() && body.contains(route.mask_member));
        if (res.kind == Resolved::kPut || (res.kind == Resolved::kPatch && route.patch_replaces_object && !masked)) {
          json replaced = body.is_object() ? body : json::object();
          if (auto refused = Refused(route, replaced)) return *refused;
          for (const char* kept : {"selfLink", "id", "creationTimestamp", "timeCreated", "creationRecord"})
            if (current.contains(kept)) replaced[kept] = current[kept];
          for (const std::string& f : route.server_fields)
            if (f == "name" && current.contains("name")) replaced["name"] = current["name"];
          for (const std::string& m : route.put_keeps)
            if (const json* held = Dotted(current, m)) DottedMade(replaced, m) = *held;
          current = std::move(replaced);
        } else if (res.list_verb && !res.list_verb->answer.empty()) {
          const json* list = current.is_object() && current.contains(res.list_verb->member)
                                 ? &current[res.list_verb->member]
                                 : nullptr;
          return Answer::JSON(json{{res.list_verb->answer, list ? *list : json::array()}});
        } else if (res.list_verb) {
          if (auto refused = ApplyListVerb(*res.list_verb, r, body, current, compute ? key : "")) return *refused;
        } else if (res.kind == Resolved::kVerb) {
          // A verb sets the members it is given; setLabels replaces the
          // labels, so a body without them clears them.
          if (body.is_object())
            for (auto m = body.begin(); m != body.end(); ++m)
              if (m.key() != "fingerprint" && m.key() != "labelFingerprint") current[m.key()] = *m;
          if (IsSetLabels(res.verb) && !(body.is_object() && body.contains("labels"))) current.erase("labels");
          if (auto vm = route.verb_members.find(res.verb); vm != route.verb_members.end())
            for (const std::string& member : vm->second)
              if (!(body.is_object() && body.contains(member))) current.erase(member);
        } else if (res.kind == Resolved::kPatch && !route.mask_member.empty() && body.is_object() &&
                   body.contains(route.mask_member) && body[route.mask_member].is_string()) {
          // The mask travels in the body, beside the (wrapped) object.
          const json inner = route.wrapper.empty() ? body : body.value(route.wrapper, json::object());
          ApplyMask(current, inner, body[route.mask_member].get<std::string>());
        } else if (auto mask = r.query.find("updateMask"); res.kind == Resolved::kPatch && mask != r.query.end()) {
          if (route.update_wrapper.empty()) {
            ApplyMask(current, body, mask->second);
          } else {
            // A member the wrapped object holds as null is removed.
            json inner = body.is_object() ? body.value(route.update_wrapper, json::object()) : json::object();
            if (inner.is_object())
              for (auto m = inner.begin(); m != inner.end();) m = m->is_null() ? inner.erase(m) : std::next(m);
            const bool keptWrapped = current.is_object() && current.contains(route.update_wrapper) &&
                                     current[route.update_wrapper].is_object();
            ApplyMask(keptWrapped ? current[route.update_wrapper] : current, inner, mask->second);
          }
        } else if (body.is_object()) {
          json patch = body;
          patch.erase("fingerprint");
          patch.erase("labelFingerprint");
          // A member sent as the empty object clears what it held (a merge
          // alone would keep the stored members).
          for (auto m = patch.begin(); m != patch.end(); ++m)
            if (m->is_object() && m->empty()) current[m.key()] = json::object();
          current.merge_patch(patch);
        }
        SetServerFields(route, objectPath, current, false,
                        (body.is_object() && body.contains("labels")) || IsSetLabels(res.verb));
        // The service's defaults hold after every update of the object.
        if (res.kind == Resolved::kPut || res.kind == Resolved::kPatch) FillDefaults(route, r, current);
        NameElements(route, objectPath, current);
        FillElements(route, res.params, current);
          SortMembers(route, current);
          CountMembers(route, current);
        ShareMembers(route, res.params, current);
        // A changed object is read as new: a status that moves with reads
        // starts again. So does that of an object the fake was given (a
        // test's seed), whose time steps are long past.
        if (auto m = moving.find(key); m != moving.end()) {
          m->second.reads = 0;
          MoveStatus(key, current);
        } else if (std::any_of(route.statuses.begin(), route.statuses.end(),
                               [](const ResourceRoute::StatusStep& st) { return st.reads > 0; })) {
          Moving fresh{.born = platform::TimePoint{}, .steps = route.statuses, .member = route.status_member};
          std::stable_sort(fresh.steps.begin(), fresh.steps.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
          moving[key] = std::move(fresh);
          MoveStatus(key, current);
        }
        return RouteDone(route, objectPath, current);
      }
      default:
        break;
    }
    return Answer::Error(405, "No route serves " + r.http_method + " " + r.path, "badRequest");
  }

  // Under mu: the access policy of the object at `objectPath`, kept beside
  // it under its path and ":iamPolicy".
  Answer ServePolicy(bool write, const json& body, const std::string& objectPath) {
    const std::string key = StoreKey(objectPath) + ":iamPolicy";
    auto held = resources.find(key);
    json policy = held != resources.end() ? held->second : json{{"etag", PolicyEtag(key)}};
    if (!write) return Answer::JSON(policy);
    const json given = body.is_object() && body.contains("policy") ? body["policy"] : body;
    if (!given.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    if (given.contains("etag") && given["etag"] != policy["etag"])
      return Answer::Error(409,
                           "There were concurrent policy changes. Please retry the whole read-modify-write with "
                           "exponential backoff.",
                           "aborted");
    if (body.is_object() && body.contains("updateMask") && body["updateMask"].is_string())
      ApplyMask(policy, given, body["updateMask"].get<std::string>());
    else
      policy = given;
    if (auto b = policy.find("bindings"); b != policy.end() && b->is_array()) {
      json kept = json::array();
      for (const json& binding : *b)
        if (binding.is_object() && binding.contains("members") && !binding["members"].empty()) kept.push_back(binding);
      if (kept.empty())
        policy.erase("bindings");
      else
        *b = std::move(kept);
    }
    if (auto a = policy.find("auditConfigs"); a != policy.end() && a->empty()) policy.erase(a);
    ++policy_writes[key];
    policy["etag"] = PolicyEtag(key);
    if (policy.contains("bindings") || policy.contains("auditConfigs"))
      resources[key] = policy;
    else
      resources.erase(key);
    return Answer::JSON(policy);
  }
  std::string PolicyEtag(const std::string& key) const {
    auto n = policy_writes.find(key);
    return "BwY" + std::to_string(n == policy_writes.end() ? 0 : n->second) + "=";
  }

  static bool IsSetLabels(std::string_view verb) { return verb == "/setLabels" || verb == ":setLabels"; }

  // The element of current[list] whose `key` equals the query parameter, or null.
  static json* Within(json& current, const std::string& list, const std::string& key, const Recorded& r,
                      const std::string& query) {
    auto q = r.query.find(query);
    if (q == r.query.end() || !current.is_object() || !current.contains(list) || !current[list].is_array())
      return nullptr;
    for (json& e : current[list])
      if (e.is_object() && e.contains(key) && e[key] == q->second) return &e;
    return nullptr;
  }

  // Under mu: a verb that writes one part of the object; an answer when refused.
  std::optional<Answer> ApplyMemberVerb(const ResourceRoute& route, const ResourceRoute::MemberVerb& mv,
                                        const Recorded& r, const json& body, const std::string& key, json& current) {
    json* part = &current;
    if (!mv.within.empty()) {
      part = Within(current, mv.within, mv.within_key, r, mv.within_query);
      if (!part) return Answer::Error(400, "No " + mv.within + " element named by the request", "invalid");
    }
    // A dotted member ("specificReservation.count") is set inside its objects.
    json* parent = part;
    std::string leaf = mv.member;
    for (auto dot = leaf.find('.'); dot != std::string::npos; dot = leaf.find('.')) {
      parent = &(*parent)[leaf.substr(0, dot)];
      leaf.erase(0, dot + 1);
    }
    json* target = mv.member.empty() ? part : &(*parent)[leaf];
    if (mv.fingerprint && target->is_object() && target->contains("fingerprint")) {
      const json sent = body.is_object() && body.contains("fingerprint") ? body["fingerprint"] : json();
      if (sent != (*target)["fingerprint"])
        return Answer::Error(412, "Supplied fingerprint does not match current metadata fingerprint.",
                             "conditionNotMet");
    }
    if (mv.ignore_body) {
      // Only the status moves.
    } else if (!mv.member.empty() && mv.empty_clears &&
               (!body.is_object() || std::all_of(body.begin(), body.end(), [](const json& v) {
                 return v.is_null() || (v.is_string() && v.get<std::string>().empty()) ||
                        ((v.is_array() || v.is_object()) && v.empty());
               }))) {
      parent->erase(leaf);
    } else if (!mv.query.empty()) {
      auto q = r.query.find(mv.query);
      const std::string v = q == r.query.end() ? "" : q->second;
      *target = v == "true" ? json(true) : v == "false" ? json(false) : json(v);
    } else if (!mv.member.empty() && !mv.from.empty()) {
      if (body.is_object() && body.contains(mv.from))
        *target = body[mv.from];
      else
        parent->erase(leaf);
    } else if (!mv.member.empty()) {
      *target = mv.as_list ? json::array({body}) : body;
    } else if (body.is_object()) {
      for (auto m = body.begin(); m != body.end(); ++m) (*target)[m.key()] = *m;
    }
    if (mv.fingerprint) {
      if (!target->is_object()) *target = json::object();
      (*target)["fingerprint"] = "fp-" + std::to_string(next_id++);
    }
    if (!mv.status.empty()) {
      moving.erase(key);
      current[route.status_member] = mv.status;
    }
    return std::nullopt;
  }

  // Under mu: a verb that adds elements to a list member or removes them.
  // A refusal leaves the object as it was. An element of a compute object's
  // list is matched whatever the form of its links (`computeObject`: the
  // object's path from "projects/" on; "" for other services).
  static std::optional<Answer> ApplyListVerb(const ResourceRoute::ListVerb& lv, const Recorded& r, const json& body,
                                             json& current, const std::string& computeObject) {
    // A dotted member ("cdnPolicy.signedUrlKeyNames") is a list inside the
    // object's objects, made when missing.
    json* holder = &current;
    std::string leaf = lv.member;
    for (std::size_t dot; (dot = leaf.find('.')) != std::string::npos; leaf = leaf.substr(dot + 1)) {
      json& next = (*holder)[leaf.substr(0, dot)];
      if (!next.is_object()) next = json::object();
      holder = &next;
    }
    json& list = (*holder)[leaf];
    if (!list.is_array()) list = json::array();
    if (!lv.query.empty()) {
      auto q = r.query.find(lv.query);
      const std::string wanted = q == r.query.end() ? "" : q->second;
      auto named = [&](const json& e) {
        // Without a key the elements are the names themselves.
        if (lv.key.empty()) return e == wanted || (e.is_number() && e.dump() == wanted);
        if (!e.is_object()) return false;
        // The service holds a key sent as its zero value (left out) as that
        // zero: a rule of priority 0 is named by "0".
        if (!e.contains(lv.key)) return q != r.query.end() && (wanted == "0" || wanted == "false");
        const json& k = e[lv.key];
        return k == wanted || (k.is_number() && k.dump() == wanted);
      };
      if (lv.merge) {
        auto at = std::find_if(list.begin(), list.end(), named);
        if (at == list.end()) return Answer::Error(404, "There is no entry " + wanted + " in " + lv.member, "notFound");
        if (body.is_object()) {
          if (lv.replace)
            *at = body;
          else
            at->merge_patch(body);
        }
        return std::nullopt;
      }
      json kept = json::array();
      for (const json& e : list)
        if (!(lv.remove && named(e))) kept.push_back(e);
      list = std::move(kept);
      if (lv.key.empty() && list.empty()) holder->erase(leaf);
      return std::nullopt;
    }
    if (!lv.key.empty()) {
      const json element = lv.element.empty() ? body : body.is_object() ? body.value(lv.element, json()) : json();
      const json wanted = element.is_object() ? element.value(lv.key, json()) : json();
      auto at = std::find_if(list.begin(), list.end(), [&](const json& e) {
        if (!e.is_object()) return false;
        const json held = e.value(lv.key, json());
        return held == wanted || (IsZeroMember(&held) && IsZeroMember(&wanted));
      });
      std::optional<Answer> refused;
      if (lv.remove || lv.merge) {
        if (at == list.end())
          refused = Answer::Error(404, "There is no entry " + wanted.dump() + " in " + lv.member, "notFound");
        else if (lv.remove)
          list.erase(at);
        else if (lv.replace)
          *at = element;
        else
          at->merge_patch(element);
      } else if (at != list.end()) {
        refused = Answer::Error(400, "An entry " + wanted.dump() + " already exists in " + lv.member, "invalid");
      } else if (element.is_object()) {
        list.push_back(element);
      }
      if (list.empty()) holder->erase(leaf);
      return refused;
    }
    json elements = json::array();
    if (!lv.element.empty() && body.is_object() && body.contains(lv.element)) {
      elements.push_back(body[lv.element]);
    } else if (body.is_object() && body.contains(lv.member) && body[lv.member].is_array()) {
      elements = body[lv.member];
    } else if (!body.is_null() && !(body.is_object() && body.empty())) {
      // A verb's empty body names no element: it adds and removes nothing.
      elements.push_back(body);
    }
    if (!lv.item.empty())
      for (json& e : elements)
        if (e.is_object() && e.contains(lv.item)) e = json(e[lv.item]);
    for (json& e : elements) {
      if (!lv.remove && !lv.fill.empty() && e.is_object() && !e.contains(lv.fill)) {
        auto taken = [&](const std::string& name) {
          return std::any_of(list.begin(), list.end(),
                             [&](const json& x) { return x.is_object() && x.value(lv.fill, json()) == name; });
        };
        int n = 0;
        while (taken(lv.fill_prefix + std::to_string(n))) ++n;
        e[lv.fill] = lv.fill_prefix + std::to_string(n);
      }
      auto at = std::find_if(list.begin(), list.end(),
                             [&](const json& held) { return SameElement(held, e, computeObject); });
      if (lv.remove && at != list.end()) list.erase(at);
      if (!lv.remove && at == list.end()) list.push_back(e);
    }
    if (list.empty()) holder->erase(leaf);
    return std::nullopt;
  }

  // Under mu: PATCH with a mask: each masked member takes the body's value,
  // or is removed when the body lacks it.
  static void ApplyMask(json& current, const json& body, const std::string& mask) {
    for (const std::string& p : Split(mask, ',')) {
      std::vector<std::string> path;
      for (const std::string& seg : Split(p, '.')) path.push_back(CamelCase(seg));
      if (path.empty()) continue;
      const json* from = &body;
      for (const std::string& seg : path) {
        if (!from || !from->is_object() || !from->contains(seg)) {
          from = nullptr;
          break;
        }
        from = &(*from)[seg];
      }
      json* at = &current;
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (!at->is_object()) *at = json::object();
        at = &(*at)[path[i]];
      }
      if (!at->is_object()) *at = json::object();
      if (from) {
        (*at)[path.back()] = *from;
      } else {
        at->erase(path.back());
      }
    }
  }

  // Under mu.
  Answer Create(const ResourceRoute& route, Recorded& r, const json& body, const Params& matched, bool fromCollection) {
    Params params = matched;
    std::string name;
    // The object's own placeholder: the one the collection does not have.
    std::pair<std::string, bool> own{"name", false};
    for (const auto& ph : Placeholders(route.object)) {
      bool inCollection = false;
      for (const auto& c : Placeholders(route.collection)) inCollection = inCollection || c.first == ph.first;
      if (!inCollection) own = ph;
    }
    switch (route.naming) {
      case ResourceRoute::Naming::kBody:
        if (body.is_object()) {
          // A dotted member ("metadata.name") names a member of an object.
          const json* at = &body;
          for (size_t from = 0; at && at->is_object();) {
            const size_t dot = route.name_member.find('.', from);
            auto it = at->find(route.name_member.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
            at = it == at->end() ? nullptr : &*it;
            if (dot == std::string::npos) break;
            from = dot + 1;
          }
          if (at && at->is_string()) name = at->get<std::string>();
        }
        if (!own.second && name.find('/') != std::string::npos) {
          name = name.substr(name.rfind('/') + 1);
        } else if (own.second) {
          // A name of several segments given as the full relative name
          // ("projects/p/repos/a/b"): the part below the collection.
          std::string collection = FillPath(route.collection, params);
          collection = collection.substr(std::min(route.base.size(), collection.size())) + "/";
          if (name.starts_with(collection) && name.size() > collection.size()) name = name.substr(collection.size());
        }
        break;
      case ResourceRoute::Naming::kQuery:
        if (auto it = r.query.find(route.name_member); it != r.query.end()) name = it->second;
        break;
      case ResourceRoute::Naming::kPath:
        if (!fromCollection) name = params[own.first];
        break;
      case ResourceRoute::Naming::kServer:
        // A service that names its objects takes a name the body gives
        // under the id member (a firewall rule's priority).
        if (body.is_object() && !route.id_member.empty())
          if (auto it = body.find(route.id_member); it != body.end()) {
            if (it->is_string()) name = it->get<std::string>();
            if (it->is_number_integer()) name = std::to_string(it->get<std::int64_t>());
          }
        break;
      case ResourceRoute::Naming::kStatement:
        // "CREATE DATABASE `orders`": the statement's last word.
        if (body.is_object())
          if (auto it = body.find(route.name_member); it != body.end() && it->is_string()) {
            std::string text = it->get<std::string>();
            while (!text.empty() && (text.back() == ' ' || text.back() == '`')) text.pop_back();
            size_t at = text.find_last_of(" `");
            name = at == std::string::npos ? text : text.substr(at + 1);
          }
        break;
    }
    // A nameless create gets a fresh name of its own; a "{+name}" object is
    // named by its relative name below the collection.
    // A fresh name skips the names of objects a test put there.
    const bool fresh = name.empty();
    const std::string given = name;
    std::string path, key, previous;
    for (;;) {
      name = fresh ? std::to_string(next_id++) : given;
      // A "{+name}" that is the whole path below the base holds the
      // relative name; one right below the collection ("repos/{+name}")
      // holds the name alone.
      const bool belowCollection = route.object.starts_with(route.collection + "/{+");
      if (own.second && !belowCollection && name.find('/') == std::string::npos) {
        std::string collection = FillPath(route.collection, params);
        collection = collection.substr(std::min(route.base.size(), collection.size()));
        // A collection whose URL ends in "/" (".../intents/") is not doubled.
        name = collection + (collection.ends_with('/') ? "" : "/") + name;
      }
      params[own.first] = name;
      path = FillPath(route.object, params);
      key = StoreKey(path);
      // An object path without the name (a verb on the parent that makes
      // it, ".../projects/{project}:addThing") is the same for every name.
      if (!fresh || !resources.contains(key) || path == previous) break;
      previous = path;
    }
    if (resources.contains(key) && !route.create_replaces)
      return Answer::Error(409, "Requested entity already exists", "alreadyExists");
    json resource = body.is_object() ? body : json::object();
    // A wrapped create: the object is the wrapper member.
    if (!route.wrapper.empty()) resource = resource.value(route.wrapper, json::object());
    if (!resource.is_object()) resource = json::object();
    for (const auto& [member, base] : route.references) {
      auto it = resource.find(member);
      if (it == resource.end() || !it->is_string()) continue;
      const std::string named = base + it->get<std::string>();
      if (!resources.contains(StoreKey(named))) return Answer::Error(404, "Resource not found (resource=" + it->get<std::string>() + ").", "notFound");
    }
    for (const std::string& member : route.family_members) {
      auto it = resource.find(member);
      if (it == resource.end() || !it->is_string()) continue;
      auto image = ImageOfFamily(it->get<std::string>(), path);
      if (!image) return Answer::Error(404, "The resource '" + it->get<std::string>() + "' was not found", "notFound");
      if (!image->empty()) *it = *image;
    }
    if (auto refused = Refused(route, resource)) return *refused;
    if (auto missing = MissingReference(path, resource)) return *missing;
    FillDefaults(route, r, resource);
    SetServerFields(route, path, resource, true);
    NameElements(route, path, resource);
    FillElements(route, params, resource);
    SortMembers(route, resource);
    CountMembers(route, resource);
    for (const std::string& parent : route.made_parents) {
      const std::string at = FillPath(parent, params);
      if (resources.contains(StoreKey(at))) continue;
      const std::string rel = at.substr(std::min(route.base.size(), at.size()));
      resources[StoreKey(at)] = {{"name", rel}, {"id", rel.substr(rel.rfind('/') + 1)}};
    }
    if (route.unseen_reads > 0) unseen[key] = route.unseen_reads;
    if (!route.id_member.empty()) resource[route.id_member] = path.substr(path.rfind('/') + 1);
    MakeObjects(route, params, key, resource);
    resources[key] = resource;
    ShareMembers(route, params, resource);
    if (!route.statuses.empty()) {
      Moving m{.born = Clock().Now(), .steps = route.statuses, .member = route.status_member};
      std::stable_sort(m.steps.begin(), m.steps.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
      moving[key] = std::move(m);
      MoveStatus(key, resources[key]);
      resource = resources[key];
    }
    return RouteDone(route, path, resource, true);
  }

  // Under mu: the image a text names when it names an image family (a
  // family without a project is in the project of `object`, the path of
  // the object that names it): the relative path of the family's newest
  // image that is not deprecated (the latest creation time, then the
  // greatest name), nullopt when it has none; "" for a text that names no
  // family.
  std::optional<std::string> ImageOfFamily(const std::string& text, const std::string& object) const {
    std::string rel = text;
    if (rel.find("://") != std::string::npos) {
      const size_t at = rel.find("/projects/");
      if (at == std::string::npos) return std::string();
      rel = rel.substr(at + 1);
    }
    std::string project, family;
    static const RE2 full("projects/([^/]+)/global/images/family/([^/]+)");
    static const RE2 own("global/images/family/([^/]+)");
    if (!RE2::FullMatch(rel, full, &project, &family)) {
      if (!RE2::FullMatch(rel, own, &family)) return std::string();
      static const RE2 of("(?:^|/)projects/([^/]+)(?:/|$)");
      if (!RE2::PartialMatch(object, of, &project)) return std::string();
    }
    const std::string prefix = "projects/" + project + "/global/images/";
    auto text_of = [](const json& o, const char* member) {
      auto it = o.find(member);
      return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::optional<std::pair<std::string, std::string>> newest;  // creation time, name
    for (auto it = resources.lower_bound(prefix); it != resources.end() && it->first.starts_with(prefix); ++it) {
      const json& image = it->second;
      const std::string name = it->first.substr(prefix.size());
      if (name.find('/') != std::string::npos || !image.is_object() || text_of(image, "family") != family) continue;
      const json deprecated = image.value("deprecated", json::object());
      const std::string state = deprecated.is_object() ? text_of(deprecated, "state") : "";
      if (state == "DEPRECATED" || state == "OBSOLETE" || state == "DELETED") continue;
      std::pair<std::string, std::string> rank{text_of(image, "creationTimestamp"), name};
      if (!newest || rank > *newest) newest = std::move(rank);
    }
    if (newest) return prefix + newest->second;
    return std::nullopt;
  }

  // Under mu: a page of the objects directly below `path`.
  Answer List(const Recorded& r, const std::string& path, const std::string& member, const std::string& filter = "") {
    std::vector<json> items;
    // A collection path may end in "/" (".../overrides/").
    std::string prefix = StoreKey(path);
    if (!prefix.ends_with('/')) prefix += '/';
    auto f = r.query.find("filter");
    for (const auto& [k, v] : resources)
      if (k.starts_with(prefix) && k.find('/', prefix.size()) == std::string::npos &&
          (filter != "compute" || f == r.query.end() || ComputeFilterKeeps(v, f->second)))
        items.push_back(v);
    return Page(r, items, member);
  }

  Answer Page(const Recorded& r, const std::vector<json>& items, const std::string& member) {
    size_t start = 0, size = items.size();
    auto number = [](const std::string& text, size_t fallback) {
      size_t v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      return ec == std::errc() && end == text.data() + text.size() ? v : fallback;
    };
    if (auto t = r.query.find("pageToken"); t != r.query.end()) start = number(t->second, items.size());
    for (const char* key : {"pageSize", "maxResults"})
      if (auto q = r.query.find(key); q != r.query.end()) size = number(q->second, size);
    if (options.page_size > 0 && r.query.find("pageSize") == r.query.end() &&
        r.query.find("maxResults") == r.query.end())
      size = options.page_size;
    json page = json::object();
    page[member] = json::array();
    for (size_t i = start; i < items.size() && i < start + size; ++i) page[member].push_back(items[i]);
    if (start + size < items.size()) page["nextPageToken"] = std::to_string(start + size);
    return Answer::JSON(page);
  }

  // The name prefix of operations for a request path: the
  // "projects/P/locations/L" or "projects/P" part, else "operations".
  static std::string OperationPrefix(const std::string& path) {
    std::vector<std::string> seg;
    size_t i = 0;
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      seg.push_back(path.substr(i, j - i));
      i = j + 1;
    }
    for (size_t k = 0; k + 1 < seg.size(); ++k) {
      if (seg[k] != "projects") continue;
      std::string p = "projects/" + seg[k + 1];
      if (k + 3 < seg.size() && (seg[k + 2] == "locations" || seg[k + 2] == "zones" || seg[k + 2] == "regions"))
        p += "/" + seg[k + 2] + "/" + seg[k + 3];
      size_t colon = p.find(':');
      if (colon != std::string::npos) p.resize(colon);
      return p + "/operations";
    }
    // Application hosting names its operations under the application.
    for (size_t k = 0; k + 1 < seg.size(); ++k)
      if (seg[k] == "apps" && !seg[k + 1].empty()) return "apps/" + seg[k + 1] + "/operations";
    return "operations";
  }

  // Under mu: the generic answer of a routed request.
  Answer Generic(const Service* s, const Method& m, const Recorded& r, const std::string& path) {
    std::string verb = LastSegment(m.id);
    json body = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
    if (body.is_discarded()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    bool lro = m.long_running;
    // The managed-Kubernetes service names an operation by its id alone; its
    // clients make the full name from the project and the location.
    const std::string prefix = s && s->name == "container" ? std::string() : OperationPrefix(path);
    auto done = [&](json resource) {
      return lro ? Answer::JSON(MakeOperation(prefix, std::move(resource))) : Answer::JSON(resource);
    };
    if (EndsWith(m.id, "perations.get")) {
      std::string id = path.substr(path.rfind('/') + 1);
      auto it = operations.find(id);
      if (it == operations.end()) return Answer::Error(404, "Operation not found.", "notFound");
      return Answer::JSON(PollOperation(it->second));
    }
    if (verb == "get") {
      auto it = resources.find(path);
      if (it == resources.end())
        return Answer::Error(404, "The resource '" + path + "' was not found", "notFound");
      return Answer::JSON(it->second);
    }
    if (verb == "list" || verb == "aggregatedList") {
      std::vector<json> items;
      std::string prefix = path + "/";
      for (const auto& [k, v] : resources)
        if (k.starts_with(prefix) && k.find('/', prefix.size()) == std::string::npos) items.push_back(v);
      return Page(r, items, m.items.empty() ? "items" : std::string(m.items));
    }
    if (verb == "create" || verb == "insert") {
      json resource = body;
      // The body wraps the resource when the method's collection says so:
      // {"cluster": {...}} for "...clusters.create".
      if (std::string wrapper = WrapperMember(m); !wrapper.empty() && body.is_object() && body.size() == 1 &&
                                                  body.contains(wrapper) && body[wrapper].is_object())
        resource = body[wrapper];
      std::string name = resource.is_object() && resource.contains("name") && resource["name"].is_string()
                             ? resource["name"].get<std::string>()
                             : "";
      std::string key;
      std::string version(s->version);
      size_t at = path.find(version + "/");
      if (name.find('/') != std::string::npos && at != std::string::npos) {
        key = path.substr(0, at + version.size()) + "/" + name;
      } else {
        // A nameless create gets a fresh name of its own.
        key = path + "/" + (name.empty() ? "fake-" + std::to_string(next_id++) : name);
      }
      if (resources.contains(key)) return Answer::Error(409, "Requested entity already exists", "alreadyExists");
      resources[key] = resource;
      return done(resource);
    }
    if (verb == "update" || verb == "patch") {
      auto it = resources.find(path);
      if (it == resources.end()) return Answer::Error(404, "The resource '" + path + "' was not found", "notFound");
      if (body.is_object()) it->second.merge_patch(body);
      return done(it->second);
    }
    if (verb == "delete") {
      if (!resources.erase(path)) return Answer::Error(404, "The resource '" + path + "' was not found", "notFound");
      return done(json::object());
    }
    return done(json::object());
  }

  // Under mu: a served answer in the services' form (answer_rules.h).
  void ShapeServed(Answer& answer, const std::optional<Resolved>& routed, const Service* service, const Method* method,
                   const std::string& path) const {
    if (options.echo || answer.status < 200 || answer.status >= 300 || answer.body.empty()) return;
    if (routed && routed->route && routed->route->echo) return;
    for (const auto& [k, v] : answer.headers)
      if (platform::http::EqualFold(k, "Content-Type") && v.find("json") == std::string::npos) return;
    json body = json::parse(answer.body, nullptr, false);
    if (body.is_discarded() || !(body.is_object() || body.is_array())) return;
    AnswerContext c{.root = owner->URL(), .path = path, .store = &resources};
    const ResourceRoute* route = routed ? routed->route : nullptr;
    if (path.starts_with("compute/")) {
      c.compute = true;
      const size_t slash = path.find('/', 8);
      c.compute_base = slash == std::string::npos ? path + "/" : path.substr(0, slash + 1);
    } else {
      // The compute API served from the fake's root (a method table's clients).
      c.compute = service && service->name == "compute";
    }
    c.storage = (service && service->name == "storage") || path.starts_with("storage/v1/");
    if (routed) {
      c.object = routed->kind == Resolved::kGet;
      c.list = routed->kind == Resolved::kList;
      if (route) {
        c.list_member = route->list_member;
        c.zero_members = route->zero_members;
      }
    } else if (method) {
      const std::string verb = LastSegment(method->id);
      c.object = verb == "get" && method->http_method == "GET";
      c.list = verb == "list" || verb == "aggregatedList";
      if (!method->items.empty()) c.list_member = std::string(method->items);
    }
    ShapeAnswer(body, c);
    answer.body = body.dump();
  }
  void Serve(const httplib::Request& hreq, httplib::Response& hres) {
    Recorded r;
    r.http_method = hreq.method;
    r.path = hreq.path;
    r.target = hreq.target;
    for (const auto& [k, v] : hreq.params) r.query.emplace(k, v);
    for (const auto& [k, v] : hreq.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") r.header.Add(k, v);
    r.body = hreq.body;
    r.at = Clock().Now();
    // The request's path comes decoded once, as the service reads it.
    std::string rel = StoreKey(r.path.size() > 1 ? r.path.substr(1) : "");
    // The generic store routes the path as the service does: an escaped "/"
    // stays inside its segment ("b/bk/o/dir%2Fa.txt" is the object
    // "dir%2Fa.txt" of the store), every other escape is undone.
    std::string routePath = UnescapedButSlashes(r.target.substr(0, r.target.find('?')));
    if (routePath.starts_with('/')) routePath.erase(0, 1);
    // An update to a collection that names its object in the query goes to
    // the object.
    std::unique_lock routes_lock(mu);
    for (const ResourceRoute& route : options.routes) {
      if (route.update_query.empty() || r.http_method != route.update_method) continue;
      platform::rest::Params p;
      auto named = r.query.find(route.update_query);
      if (named != r.query.end() && platform::rest::MatchPath(route.collection, routePath, &p)) {
        routePath += "/" + named->second;
        break;
      }
    }
    routes_lock.unlock();
    // Placeholders are matched on the path as sent, each value unescaped
    // once as it is matched, so that a one-segment value may hold an escaped
    // "/" ("b/bk/o/dir%2Fa.txt").
    std::string sent = r.target.substr(0, r.target.find('?'));
    if (sent.starts_with('/')) sent.erase(0, 1);
    auto [service, method] = Route(r.http_method, sent, &r.params);
    if (method) r.method = std::string(method->id);

    Answer answer;
    Handler handler;
    bool scripted = false;
    std::optional<Resolved> routed;
    {
      std::lock_guard l(mu);
      MoveStatuses();
      // The generic store's routes come before the method tables; a script
      // still answers in their place.
      routed = ResolveRoute(r.http_method, routePath);
      // A route that only reads comes after the method tables too.
      if (routed && routed->route && routed->route->reads_only && method) routed.reset();
      if (routed) r.method = routed->method;
      requests.push_back(r);
      for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        const Match& mt = it->match;
        if ((!mt.method.empty() && mt.method != r.method) || (!mt.http_method.empty() && mt.http_method != r.http_method) ||
            (!mt.path.empty() && mt.path != r.path))
          continue;
        answer = it->answer;
        if (--it->times <= 0) scripts.erase(it);
        scripted = true;
        break;
      }
      if (!scripted && !r.method.empty()) {
        auto h = handlers.find(r.method);
        if (h != handlers.end()) handler = h->second;
      }
      if (!scripted && !handler) {
        if (routed)
          answer = ServeRoute(*routed, r, routePath);
        else if (auto missing = method ? MissingParentOf(*service, *method, r.params) : std::nullopt)
          answer = *missing;
        else if (method)
          answer = Generic(service, *method, r, rel);
        else
          answer = Answer::Error(404, "No method serves " + r.http_method + " " + r.path, "notFound");
      }
    }
    if (options.on_request) options.on_request(r);
    if (handler) answer = handler(r, *owner);
    if (!scripted) {
      std::lock_guard l(mu);
      ShapeServed(answer, routed, service, method, routePath);
    }
    if (answer.delay.count() > 0) {
      std::unique_lock l(mu);
      stopping_cv.wait_for(l, answer.delay, [&] { return stopping; });
    }
    hres.status = answer.status;
    std::string content_type = "application/json; charset=UTF-8";
    for (const auto& [k, v] : answer.headers) {
      if (platform::http::EqualFold(k, "Content-Type"))
        content_type = v;
      else
        hres.set_header(k, v);
    }
    if (answer.drop) {
      size_t length = answer.body.empty() ? 64 : answer.body.size();
      hres.set_content_provider(length, content_type,
                                [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    hres.set_content(answer.body, content_type);
  }

  FakeCloud* owner = nullptr;
};

FakeCloud::FakeCloud(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

FakeCloud::~FakeCloud() { Stop(); }

platform::Result<std::unique_ptr<FakeCloud>> FakeCloud::Start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  TV_TRY(impl->ca, SharedTestCA());
  TV_TRY(impl->server, NewLoopbackServer(*impl->ca, "fake cloud"));
  std::unique_ptr<FakeCloud> cloud(new FakeCloud(std::move(impl)));
  Impl* p = cloud->impl_.get();
  // Every path of every method comes to Serve, with its body read.
  auto serve = [p](const httplib::Request& req, httplib::Response& res) { p->Serve(req, res); };
  const std::string any = ".*";
  p->server->Get(any, serve);
  p->server->Post(any, serve);
  p->server->Put(any, serve);
  p->server->Patch(any, serve);
  p->server->Delete(any, serve);
  TV_TRY(p->port, ServeInBackground(*p->server, p->thread, "fake cloud", p->options.keep_alive));
  return cloud;
}

void FakeCloud::Stop() {
  if (impl_) StopLoopbackServer(impl_->server, impl_->thread, impl_->mu, impl_->stopping, impl_->stopping_cv);
}

std::string FakeCloud::URL() const { return "https://127.0.0.1:" + std::to_string(impl_->port) + "/"; }
int FakeCloud::Port() const { return impl_->port; }
std::string FakeCloud::CAFile() const { return impl_->ca->ca_file; }

void FakeCloud::Put(const std::string& path, json resource) {
  std::lock_guard l(impl_->mu);
  impl_->resources[StoreKey(path)] = std::move(resource);
}

std::optional<Answer> FakeCloud::MissingParent(const Recorded& request) const {
  std::string sent = request.target.substr(0, request.target.find('?'));
  if (sent.starts_with('/')) sent.erase(0, 1);
  std::lock_guard l(impl_->mu);
  Params params;
  auto [service, method] = impl_->Route(request.http_method, sent, &params);
  if (!method) return std::nullopt;
  return impl_->MissingParentOf(*service, *method, request.params);
}

std::optional<json> FakeCloud::Resource(const std::string& path) const {
  std::lock_guard l(impl_->mu);
  impl_->MoveStatuses();
  auto it = impl_->resources.find(StoreKey(path));
  if (it == impl_->resources.end()) return std::nullopt;
  return it->second;
}

void FakeCloud::Remove(const std::string& path) {
  std::lock_guard l(impl_->mu);
  impl_->resources.erase(StoreKey(path));
  impl_->moving.erase(StoreKey(path));
}

void FakeCloud::Script(Match match, Answer answer, int times) {
  std::lock_guard l(impl_->mu);
  impl_->scripts.push_back({std::move(match), std::move(answer), times});
}

void FakeCloud::Handle(const std::string& method, Handler handler) {
  std::lock_guard l(impl_->mu);
  impl_->handlers[method] = std::move(handler);
}

void FakeCloud::SetOperationPolls(int n) {
  std::lock_guard l(impl_->mu);
  impl_->options.operation_polls = n;
}

void FakeCloud::AddRoute(ResourceRoute route) {
  std::lock_guard l(impl_->mu);
  impl_->options.routes.push_back(std::move(route));
}

void FakeCloud::ScriptOperation(OperationScript script) {
  std::lock_guard l(impl_->mu);
  impl_->operation_scripts.push_back(std::move(script));
}

json ResourceRoute::ToJSON() const {
  auto naming_text = [&] {
    switch (naming) {
      case Naming::kBody: return "body";
      case Naming::kQuery: return "query";
      case Naming::kPath: return "path";
      case Naming::kServer: return "server";
      case Naming::kStatement: return "statement";
    }
    return "body";
  };
  auto ops_text = [&] {
    switch (operations) {
      case Operations::kNone: return "none";
      case Operations::kCompute: return "compute";
      case Operations::kRest: return "rest";
    }
    return "none";
  };
  return {{"collection", collection}, {"object", object},     {"naming", naming_text()},
          {"name_member", name_member}, {"create_method", create_method}, {"update_method", update_method},
          {"delete_method", delete_method}, {"operations", ops_text()}, {"base", base},
          {"server_fields", server_fields}, {"id_member", id_member},
          {"metadata_name_member", metadata_name_member}, {"answer_secrets", answer_secrets}, {"verbs", verbs}, {"verb_members", verb_members},
          {"object_aliases", object_aliases}, {"list_member", list_member},
          {"list_verbs", [&] {
             json out = json::array();
             for (const ListVerb& lv : list_verbs)
               out.push_back({{"verb", lv.verb}, {"member", lv.member}, {"remove", lv.remove}, {"query", lv.query},
                              {"key", lv.key}, {"http_method", lv.http_method}, {"element", lv.element},
                              {"merge", lv.merge}, {"replace", lv.replace}, {"answer", lv.answer}, {"within", lv.within},
                              {"within_key", lv.within_key}, {"within_query", lv.within_query}, {"item", lv.item},
                              {"fill", lv.fill}, {"fill_prefix", lv.fill_prefix}});
             return out;
           }()},
          {"member_verbs", [&] {
             json out = json::array();
             for (const MemberVerb& mv : member_verbs)
               out.push_back({{"verb", mv.verb}, {"http_method", mv.http_method}, {"member", mv.member},
                              {"as_list", mv.as_list}, {"query", mv.query}, {"fingerprint", mv.fingerprint},
                              {"status", mv.status}, {"within", mv.within}, {"within_key", mv.within_key},
                              {"within_query", mv.within_query}, {"from", mv.from},
                              {"empty_clears", mv.empty_clears}, {"ignore_body", mv.ignore_body}});
             return out;
           }()},
          {"statuses", [&] {
             json out = json::array();
             for (const StatusStep& step : statuses)
               out.push_back(
                   {{"status", step.status}, {"at_ms", step.at.count()}, {"value", step.value}, {"reads", step.reads}});
             return out;
           }()},
          {"status_member", status_member},
          {"update_query", update_query},
          {"wrapper", wrapper},
          {"mask_member", mask_member},
          {"create_replaces", create_replaces},
          {"update_wrapper", update_wrapper},
          {"put_creates_only", put_creates_only},
          {"patch_replaces_object", patch_replaces_object},
          {"defaults", defaults},
          {"references", references},
          {"family_members", family_members},
          {"default_rules", [&] {
             json out = json::array();
             for (const DefaultRule& d : default_rules)
               out.push_back({{"member", d.member}, {"value", d.value}, {"when", d.when}, {"equals", d.equals},
                              {"query", d.query}, {"query_equals", d.query_equals}});
             return out;
           }()},
          {"element_names", element_names},
          {"shared_members", shared_members},
          {"element_defaults", [&] {
             json out = json::array();
             for (const ElementDefault& d : element_defaults)
               out.push_back({{"list", d.list}, {"member", d.member}, {"value", d.value}, {"when", d.when},
                              {"equals", d.equals}});
             return out;
           }()},
          {"requirements", [&] {
             json out = json::array();
             for (const Requirement& need : requirements)
               out.push_back({{"one_of", need.one_of}, {"message", need.message}});
             return out;
           }()},
          {"bounds", [&] {
             json out = json::array();
             for (const Bound& b : bounds)
               out.push_back({{"member", b.member}, {"at_most", b.at_most}, {"message", b.message}});
             return out;
           }()},
          {"counts", counts},
          {"list_filter", list_filter},
          {"made_parents", made_parents},
          {"made_objects", [&] {
             json out = json::array();
             for (const MadeObject& m : made_objects)
               out.push_back({{"list", m.list}, {"path", m.path}, {"from", m.from}, {"members", m.members},
                              {"defaults", m.defaults}, {"with", m.with}});
             return out;
           }()},
          {"removes_below", removes_below},
          {"reads_only", reads_only},
          {"unseen_reads", unseen_reads},
          {"policy_read", policy_read},
          {"policy_write", policy_write},
          {"zero_members", zero_members}, {"put_keeps", put_keeps}, {"sorted_members", sorted_members},
          {"echo", echo}};
}

platform::Result<ResourceRoute> ResourceRoute::FromJSON(const json& j) {
  if (!j.is_object()) return platform::Fail("a route must be a JSON object");
  ResourceRoute r;
  try {
    r.collection = j.value("collection", "");
    r.object = j.value("object", "");
    std::string naming = j.value("naming", "body");
    if (naming == "body") r.naming = Naming::kBody;
    else if (naming == "query") r.naming = Naming::kQuery;
    else if (naming == "path") r.naming = Naming::kPath;
    else if (naming == "server") r.naming = Naming::kServer;
    else if (naming == "statement") r.naming = Naming::kStatement;
    else return platform::Fail(platform::Sprintf("unknown naming %q of a route", naming));
    r.name_member = j.value("name_member", "name");
    r.create_method = j.value("create_method", "POST");
    r.update_method = j.value("update_method", "PATCH");
    r.delete_method = j.value("delete_method", "DELETE");
    std::string ops = j.value("operations", "none");
    if (ops == "none") r.operations = Operations::kNone;
    else if (ops == "compute") r.operations = Operations::kCompute;
    else if (ops == "rest") r.operations = Operations::kRest;
    else return platform::Fail(platform::Sprintf("unknown operations %q of a route", ops));
    r.base = j.value("base", "");
    r.server_fields = j.value("server_fields", std::vector<std::string>{});
    r.id_member = j.value("id_member", "");
    r.metadata_name_member = j.value("metadata_name_member", "");
    r.answer_secrets = j.value("answer_secrets", std::vector<std::string>{});
    r.verbs = j.value("verbs", std::vector<std::string>{});
    r.verb_members = j.value("verb_members", std::map<std::string, std::vector<std::string>>{});
    r.object_aliases = j.value("object_aliases", std::vector<std::string>{});
    r.list_member = j.value("list_member", "items");
    if (auto lvs = j.find("list_verbs"); lvs != j.end() && lvs->is_array())
      for (const json& lv : *lvs)
        r.list_verbs.push_back({.verb = lv.value("verb", ""),
                                .member = lv.value("member", ""),
                                .remove = lv.value("remove", false),
                                .query = lv.value("query", ""),
                                .key = lv.value("key", ""),
                                .http_method = lv.value("http_method", "POST"),
                                .element = lv.value("element", ""),
                                .merge = lv.value("merge", false),
                                .replace = lv.value("replace", false),
                                .answer = lv.value("answer", ""),
                                .within = lv.value("within", ""),
                                .within_key = lv.value("within_key", "name"),
                                .within_query = lv.value("within_query", ""),
                                .item = lv.value("item", ""),
                                .fill = lv.value("fill", ""),
                                .fill_prefix = lv.value("fill_prefix", "")});
    if (auto mvs = j.find("member_verbs"); mvs != j.end() && mvs->is_array())
      for (const json& mv : *mvs)
        r.member_verbs.push_back({.verb = mv.value("verb", ""),
                                  .http_method = mv.value("http_method", "POST"),
                                  .member = mv.value("member", ""),
                                  .as_list = mv.value("as_list", false),
                                  .query = mv.value("query", ""),
                                  .fingerprint = mv.value("fingerprint", false),
                                  .status = mv.value("status", ""),
                                  .within = mv.value("within", ""),
                                  .within_key = mv.value("within_key", "name"),
                                  .within_query = mv.value("within_query", ""),
                                  .from = mv.value("from", ""),
                                  .empty_clears = mv.value("empty_clears", false),
                                  .ignore_body = mv.value("ignore_body", false)});
    if (auto steps = j.find("statuses"); steps != j.end() && steps->is_array())
      for (const json& step : *steps)
        r.statuses.push_back({.status = step.value("status", ""),
                              .at = std::chrono::milliseconds(step.value("at_ms", std::int64_t{0})),
                              .value = step.value("value", json()),
                              .reads = step.value("reads", 0)});
    r.status_member = j.value("status_member", "status");
    r.update_query = j.value("update_query", "");
    r.wrapper = j.value("wrapper", "");
    r.mask_member = j.value("mask_member", "");
    r.create_replaces = j.value("create_replaces", false);
    r.update_wrapper = j.value("update_wrapper", "");
    r.put_creates_only = j.value("put_creates_only", false);
    r.patch_replaces_object = j.value("patch_replaces_object", false);
    r.defaults = j.value("defaults", json());
    r.references = j.value("references", std::map<std::string, std::string>{});
    r.family_members = j.value("family_members", std::vector<std::string>{});
    if (auto rules = j.find("default_rules"); rules != j.end() && rules->is_array())
      for (const json& d : *rules)
        r.default_rules.push_back({.member = d.value("member", ""),
                                   .value = d.value("value", json()),
                                   .when = d.value("when", ""),
                                   .equals = d.value("equals", json()),
                                   .query = d.value("query", ""),
                                   .query_equals = d.value("query_equals", "")});
    r.element_names = j.value("element_names", std::map<std::string, std::string>{});
    r.shared_members = j.value("shared_members", std::map<std::string, std::string>{});
    if (auto ds = j.find("element_defaults"); ds != j.end() && ds->is_array())
      for (const json& d : *ds)
        r.element_defaults.push_back({.list = d.value("list", ""),
                                      .member = d.value("member", ""),
                                      .value = d.value("value", json()),
                                      .when = d.value("when", ""),
                                      .equals = d.value("equals", json())});
    if (auto needs = j.find("requirements"); needs != j.end() && needs->is_array())
      for (const json& need : *needs)
        r.requirements.push_back(
            {.one_of = need.value("one_of", std::vector<std::string>{}), .message = need.value("message", "")});
    if (auto bounds = j.find("bounds"); bounds != j.end() && bounds->is_array())
      for (const json& b : *bounds)
        r.bounds.push_back({.member = b.value("member", ""), .at_most = b.value("at_most", ""),
                            .message = b.value("message", "")});
    r.counts = j.value("counts", std::map<std::string, std::string>{});
    r.list_filter = j.value("list_filter", "");
    if (!r.list_filter.empty() && r.list_filter != "compute")
      return platform::Fail(platform::Sprintf("unknown list filter %q of a route", r.list_filter));
    r.made_parents = j.value("made_parents", std::vector<std::string>{});
    if (auto made = j.find("made_objects"); made != j.end() && made->is_array())
      for (const json& m : *made)
        r.made_objects.push_back({.list = m.value("list", ""),
                                  .path = m.value("path", ""),
                                  .from = m.value("from", ""),
                                  .members = m.value("members", std::map<std::string, std::string>{}),
                                  .defaults = m.value("defaults", json()),
                                  .with = m.value("with", "")});
    r.removes_below = j.value("removes_below", false);
    r.reads_only = j.value("reads_only", false);
    r.unseen_reads = j.value("unseen_reads", 0);
    r.policy_read = j.value("policy_read", "");
    r.policy_write = j.value("policy_write", "");
    r.zero_members = j.value("zero_members", std::vector<std::string>{});
    r.put_keeps = j.value("put_keeps", std::vector<std::string>{});
    r.sorted_members = j.value("sorted_members", std::vector<std::string>{});
    r.echo = j.value("echo", false);
  } catch (const json::exception& e) {
    return platform::Fail(platform::Sprintf("a route does not read: %s", e.what()));
  }
  // A holder of policies alone needs no collection.
  if ((r.collection.empty() && r.policy_read.empty() && r.policy_write.empty()) || r.object.empty())
    return platform::Fail("a route needs a collection and an object");
  return r;
}

ResourceRoute ComputeInstancesRoute(const std::string& base, std::vector<ResourceRoute::StatusStep> statuses) {
  return {.collection = base + "projects/{project}/zones/{zone}/instances",
          .object = base + "projects/{project}/zones/{zone}/instances/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = base,
          .server_fields = {"selfLink", "id", "creationTimestamp", "labelFingerprint"},
          .verbs = {"/setLabels"},
          .list_verbs = {{.verb = "/attachDisk", .member = "disks", .fill = "deviceName", .fill_prefix = "persistent-disk-"},
                         {.verb = "/detachDisk", .member = "disks", .remove = true, .query = "deviceName",
                          .key = "deviceName"},
                         {.verb = "/addAccessConfig", .member = "accessConfigs", .within = "networkInterfaces",
                          .within_query = "networkInterface"},
                         {.verb = "/deleteAccessConfig", .member = "accessConfigs", .remove = true,
                          .query = "accessConfig", .key = "name", .within = "networkInterfaces",
                          .within_query = "networkInterface"}},
          .member_verbs = {{.verb = "/stop", .status = "TERMINATED"},
                           {.verb = "/start", .status = "RUNNING"},
                           {.verb = "/startWithEncryptionKey", .status = "RUNNING", .ignore_body = true},
                           {.verb = "/setMetadata", .member = "metadata", .fingerprint = true},
                           {.verb = "/setTags", .member = "tags", .fingerprint = true},
                           {.verb = "/setScheduling", .member = "scheduling"},
                           {.verb = "/setServiceAccount", .member = "serviceAccounts", .as_list = true,
                            .empty_clears = true},
                           {.verb = "/setMachineType"},
                           {.verb = "/setMinCpuPlatform"},
                           {.verb = "/setDeletionProtection", .member = "deletionProtection",
                            .query = "deletionProtection"},
                           {.verb = "/updateDisplayDevice", .http_method = "PATCH", .member = "displayDevice"},
                           {.verb = "/updateShieldedVmConfig", .http_method = "PATCH", .member = "shieldedVmConfig"},
                           {.verb = "/updateNetworkInterface", .http_method = "PATCH", .fingerprint = true,
                            .within = "networkInterfaces", .within_query = "networkInterface"}},
          .statuses = std::move(statuses),
          // A new instance runs; its boot disk is made after it, its
          // interfaces and their external addresses are named and given an
          // ephemeral address of the premium tier.
          .default_rules = {{.member = "status", .value = "RUNNING"}},
          .element_defaults = {{.list = "disks", .member = "source",
                                .value = "projects/{project}/zones/{zone}/disks/{name}", .when = "boot",
                                .equals = true},
                               {.list = "disks", .member = "deviceName", .value = "persistent-disk-{i}"},
                               {.list = "networkInterfaces", .member = "name", .value = "nic{i}"},
                               {.list = "networkInterfaces.accessConfigs", .member = "name", .value = "external-nat"},
                               {.list = "networkInterfaces.accessConfigs", .member = "natIP",
                                .value = "203.0.113.{octet}"},
                               {.list = "networkInterfaces.accessConfigs", .member = "networkTier",
                                .value = "PREMIUM"}},
          // The boot disk is made from its initialize parameters (of 10 GB
          // and the standard type where they give neither), and goes with
          // the instance when it is to be deleted with it.
          .made_objects = {{.list = "disks",
                            .path = "source",
                            .from = "initializeParams",
                            .members = {{"sourceImage", "sourceImage"},
                                        {"diskSizeGb", "sizeGb"},
                                        {"diskType", "type"},
                                        {"labels", "labels"}},
                            .defaults = {{"sizeGb", "10"},
                                         {"type", "projects/{project}/zones/{zone}/diskTypes/pd-standard"},
                                         {"zone", "projects/{project}/zones/{zone}"}},
                            .with = "autoDelete"}}};
}

json FakeCloud::NewOperation(const std::string& name_prefix, json response) {
  std::lock_guard l(impl_->mu);
  return impl_->MakeOperation(name_prefix, std::move(response));
}

std::map<std::string, json> FakeCloud::Resources() const {
  std::lock_guard l(impl_->mu);
  impl_->MoveStatuses();
  return {impl_->resources.begin(), impl_->resources.end()};
}

std::vector<Recorded> FakeCloud::Requests() const {
  std::lock_guard l(impl_->mu);
  return impl_->requests;
}

platform::TimePoint FakeCloud::Now() const { return impl_->Clock().Now(); }

void FakeCloud::ClearRequests() {
  std::lock_guard l(impl_->mu);
  impl_->requests.clear();
}

}  // namespace torvane_testing::fakecloud
