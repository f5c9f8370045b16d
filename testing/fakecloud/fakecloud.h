// A loopback fake of the cloud's REST APIs for tests: an HTTPS server on
// 127.0.0.1 (a fresh port, the shared test CA) that routes requests through
// the same method tables the clients use.
//
//   TV_TRY(auto cloud, FakeCloud::Start({.services = {&kSourceRepo}}));
//   cloud->Put("v1/projects/p/repos/r", {{"name", "projects/p/repos/r"}});
//   cloud->Script({.method = "projects.repos.get"}, {.status = 503});
//   ... point a client at cloud->URL() with cloud->CAFile() trusted ...
//   EXPECT_EQ(cloud->Requests()[0].header.Get("User-Agent"), "torvanecli/beta");
//
// Generic behaviour by method id: "...get" reads the resource at the request
// path, "...list" lists the resources directly below it (paged with
// pageSize/pageToken and nextPageToken), "...create"/"...insert" stores the
// body under the collection path and its "name", "...update"/"...patch"
// merges the body, "...delete" removes. Methods marked long-running answer
// with an operation record that is done after `operation_polls` reads of it
// through the service's "...operations.get"-style method. Anything else
// answers {} unless a handler or script says otherwise.
//
// A method with a media upload path (Method::media_upload) also takes the
// POST of an upload and the PUT of a resumable session's chunk at that path,
// from the root; its handler tells them apart.
//
// Compute takes both base-path forms: ".../compute/<version>/" with templates
// "projects/{project}/..." and ".../compute/<version>/projects/" with
// templates "{project}/...", whichever the served table uses; compute
// resources are stored without their "compute/<version>/" part.
//
// Generic resource store: a ResourceRoute (derived from a resource type's
// URL templates, see provider/core/engine_test_support.h) serves one
// collection of a REST API without hand-written handlers: creates that name
// the object in the path (PUT), in a query parameter ("?topicId="), in the
// body or by the statement it carries, or leave it to the server; bodies
// that wrap the object ({"instance": {...}, "instanceId": "i"}); reads,
// lists (paged), PATCH that honours "updateMask" or a mask in the body (a
// masked member absent from the body is cleared), PUT that
// replaces, POST verbs on the object (".../setLabels") that set members
// (setLabels replaces the labels: a body without them clears them) or add
// elements to a list member, merge into or remove them (by a key member
// when the route says so), answer the list (a POST list call), deletes;
// server-set fields (selfLink, id, creationTimestamp, fingerprints, whose
// mismatch on a write answers 412); compute or REST operations polled at
// their own paths, done after the configured polls, failing or never
// finishing when scripted (ScriptOperation); a status that moves on the
// fake's clock or with reads (ResourceRoute::statuses); the service's own
// defaults, element names and refusals (ResourceRoute::default_rules,
// element_names, requirements); a served document (an apiVersion and a
// metadata object) whose write names another resourceVersion than the one
// held answers 409. Routes are tried before the method tables. Path
// placeholders are matched on the path as sent, then unescaped, so a
// single-segment value may hold "/" ("b/bk/o/dir%2Fa.txt").
//
// A create or an access-policy call below an object the fake does not hold
// answers 404 in the service's error form, through a route or a method table
// alike: the objects a request lies below are read from its template (each
// placeholder of a route's collection, of a policy call's object, of a
// method table's create but the new object's own), and projects, locations,
// organizations, folders, billing accounts and the like are taken as
// existing (MissingParent; ResourceRoute::made_parents). The elements of a
// compute object's list verbs are matched whatever the form of their links.
//
// Answers take the services' form whatever the store holds (answer_rules.h):
// zero members left out, compute references and self links as full links of
// the base path the request used. Scripted answers go out as written.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/rest/service.h"
#include "testing/fakecloud/answer_rules.h"

namespace torvane_testing::fakecloud {

// A scripted answer.
struct Answer {
  int status = 200;
  std::string body = "";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Held back this long (ends early when the server stops).
  std::chrono::milliseconds delay{0};
  // Send the status line and headers, then close the connection before the
  // body: the client sees the answer end early.
  bool drop = false;

  // {"error": {"code": status, "message": message, "errors": [{"reason": reason, ...}]}}
  static Answer Error(int status, std::string message, std::string reason = "");
  static Answer JSON(const nlohmann::json& body, int status = 200);
};

// Which requests a script answers: by method id, or by HTTP method and path
// (without the query); empty fields match anything.
struct Match {
  std::string method = "";      // method id, "projects.repos.get"
  std::string http_method = ""; // "GET"
  std::string path = "";        // "/v1/projects/p/repos/r"
};

struct Recorded {
  std::string http_method;
  std::string path;  // without the query, starting with "/"
  std::string target;  // the request line's target as sent: path and query, still escaped
  std::multimap<std::string, std::string> query;
  platform::http::Header header;
  std::string body;
  std::string method;  // the method id it was routed to ("" when none)
  platform::rest::Params params;
  // When it came, on the fake's clock.
  platform::TimePoint at{};
};

// One collection of the generic store. Paths are relative to the fake's
// root, with "{x}" (one segment) and "{+x}" (several) placeholders.
struct ResourceRoute {
  enum class Naming { kBody, kQuery, kPath, kServer, kStatement };
  enum class Operations { kNone, kCompute, kRest };

  std::string collection = "";  // "compute/v1/projects/{project}/global/networks"
  std::string object = "";      // "compute/v1/projects/{project}/global/networks/{name}"
  // Where a create names the object: the body member or query parameter
  // `name_member` ("name", "topicId"), the object path (a PUT or POST to
  // the object), the server (a fresh id), or the last word of the statement
  // in the body member `name_member`, backquotes dropped
  // ("CREATE DATABASE `orders`").
  Naming naming = Naming::kBody;
  std::string name_member = "name";
  std::string create_method = "POST";
  std::string update_method = "PATCH";
  std::string delete_method = "DELETE";
  Operations operations = Operations::kNone;
  // The part of the paths that is the API's base ("compute/v1/"): relative
  // names ("name" as a server-set field) start after it.
  std::string base = "";
  // Members the server sets: "selfLink", "id", "creationTimestamp",
  // "fingerprint", "labelFingerprint", "etag", "name" (the relative name), "zone"
  // and "region" (the link of the zone or region in the object's path),
  // "timeCreated" and "creationRecord" (on create: the time, and the time
  // with the caller), "updated" (the time of every write).
  std::vector<std::string> server_fields = {};
  // A member that a create sets to the object's own name, the last segment
  // of its path, as services that name the object report its id
  // ("indexId").
  std::string id_member = "";
  // A REST operation that a create starts carries the object's relative
  // name in its metadata under this member ("index").
  std::string metadata_name_member = "";
  // Members that only the create's answer carries, each a fresh text (a
  // key's secret, which the service shows once); with `metadata_name_member`
  // and no operations, that answer holds the object under "metadata".
  std::vector<std::string> answer_secrets = {};
  // POST to the object followed by a verb ("/setLabels", ":setMetadata")
  // sets the body's members on the object.
  std::vector<std::string> verbs = {};
  // The members a verb of `verbs` writes whole ("/setSslPolicy" ->
  // "sslPolicy"): one its body lacks is cleared, as setLabels clears the
  // labels.
  std::map<std::string, std::vector<std::string>> verb_members = {};
  // Other paths of the same object, with the object's placeholders, that
  // the verbs are also posted to ("compute/v1/projects/{project}/things/
  // {name}" for a verb the service serves without "global/").
  std::vector<std::string> object_aliases = {};
  // The member of a list answer that holds the items.
  std::string list_member = "items";
  // POST to the object followed by a verb that adds elements to one of its
  // list members or removes them ("/addResourcePolicies", "/detachDisk").
  struct ListVerb {
    std::string verb;    // "/detachDisk"
    std::string member;  // the object's list member, "disks" (dotted: inside its objects)
    bool remove = false;
    // The elements: the body's `member` list, else the body itself. With
    // `query`, the elements of the list whose member `key` equals that
    // query parameter (a removal by key; with `merge`, the one entry the
    // body merges into, 404 when there is none), or without `key` the
    // elements equal to it; a number matches its decimal text.
    std::string query = "";
    std::string key = "";
    // The verb's HTTP method ("PATCH" for an update verb).
    std::string http_method = "POST";
    // The element is the body's member of this name, one object
    // ({"networkPeering": {...}}), instead of the body's `member` list.
    std::string element = "";
    // With `key` (and no `query`): elements are matched by their member
    // `key` instead of as a whole; an added element whose key is taken
    // merges into that entry when `merge`, and is refused (400) otherwise; a
    // merge or a removal that finds no entry answers 404.
    bool merge = false;
    // With `merge`: the element replaces the entry whole, members it lacks
    // gone (a rule patched at its priority is the rule sent).
    bool replace = false;
    // The verb changes nothing and answers {answer: the member's list}
    // (a list call that is a POST to the object).
    std::string answer = "";
    // With `within`: the list member of the element of the object's list
    // `within` whose `within_key` equals the query parameter `within_query`
    // ("networkInterfaces" by "name" from "networkInterface").
    std::string within = "";
    std::string within_key = "name";
    std::string within_query = "";
    // Each entry of the body's list wraps its element in this member
    // ({"instance": link} adds or removes the link itself).
    std::string item = "";
    // An added element without this member gets `fill_prefix` and the
    // first number no element of the list holds, as the service names the
    // device of a disk attached without one ("persistent-disk-1").
    std::string fill = "";
    std::string fill_prefix = "";
  };
  std::vector<ListVerb> list_verbs = {};
  // A verb that writes one part of the object (`http_method` to the object
  // followed by `verb`): the member `member` (dotted: inside its objects) takes the body (as the one
  // element of a list with `as_list`) or, with `query`, that query
  // parameter's value ("true" and "false" as booleans); without a member the
  // body's members are set. With `within` the part is an element of a list
  // member, chosen as for list verbs. With `fingerprint` the body's
  // "fingerprint" must equal the one held (the member's, else the part's;
  // 412 otherwise) and the write gives a fresh one. With `status` the
  // object's status member becomes that text and stops moving.
  struct MemberVerb {
    std::string verb;  // "/setMetadata"; "" is the object's own path (a PUT of some members)
    std::string http_method = "POST";
    std::string member = "";
    bool as_list = false;
    std::string query = "";
    bool fingerprint = false;
    std::string status = "";
    std::string within = "";
    std::string within_key = "name";
    std::string within_query = "";
    // With `member`: the member takes the body's member of this name, and a
    // body without it clears the member ("/setBackup": "target").
    std::string from = "";
    // With `member`: a body whose members are all empty ("", [], {} or
    // absent) clears the member (a service account set to no email and no
    // scopes leaves the instance without one).
    bool empty_clears = false;
    // The body is read, not stored: the verb only moves the status (a start
    // that passes the disks' keys leaves the disks as they are).
    bool ignore_body = false;
  };
  std::vector<MemberVerb> member_verbs = {};
  // A status that moves with time: an object the route creates holds each
  // step's status from `at` after its creation (on the fake's clock) until
  // the next step's time, the last one for good. Reads show the status
  // reached in `status_member`; a step at 0 is the status the create answers
  // with. No steps: the member is what was written. A dotted member
  // ("status.isStable") is set inside its objects, made when missing; a step
  // with a `value` sets that JSON value in place of the `status` text. A
  // step with `reads` is reached only from that read of the object on,
  // counted from its creation or its last update (a service that becomes
  // ready after polls, and again after each change); an object the fake was
  // given (a seed) moves so from its first update, its time steps passed.
  struct StatusStep {
    std::string status;
    std::chrono::milliseconds at{0};
    nlohmann::json value = nullptr;
    int reads = 0;
  };
  std::vector<StatusStep> statuses = {};
  std::string status_member = "status";
  // An update (`update_method`) to the collection whose query parameter of
  // this name names the object ("?autoscaler=a") is an update of that object.
  std::string update_query = "";
  // Create and update bodies that carry the object under this member
  // ({"instance": {...}, "instanceId": "i"}): the object is the member, and
  // the body's other members name it (`name_member`) or hold the update's
  // mask (`mask_member`).
  std::string wrapper = "";
  // The body member of an update that holds its mask ("fieldMask"), in
  // place of the "updateMask" query parameter.
  std::string mask_member = "";
  // A create of an object that exists replaces it (a service that
  // redeploys a version by posting it to its collection again, or that
  // sets a singleton whole by posting it to its own path).
  bool create_replaces = false;
  // Update bodies (only) that carry the object under this member
  // ({"topic": {...}} with "?updateMask=labels"): each masked member is
  // replaced from it, or removed when it lacks the member or holds null. An
  // object stored with that member as an object (a create that sent the
  // wrapped object, {"budget": {...}}, kept as sent) has the mask applied
  // inside it.
  std::string update_wrapper = "";
  // A PUT to the object's path only creates it: one that exists answers 409.
  bool put_creates_only = false;
  // A PATCH without a mask carries the whole object, not a difference: the
  // service takes it as a PUT (the object's server fields kept, a member
  // left out gone), where the generic store merges it into what it holds.
  bool patch_replaces_object = false;
  // Members (dotted paths) that only the object's own verbs write: a PUT of
  // the object keeps them as held ("cdnPolicy.signedUrlKeyNames", which
  // the signed URL key verbs add to and remove from).
  std::vector<std::string> put_keeps = {};
  // Members a create stores when its body lacks them or sends null, as the
  // service's own defaults ({"ackDeadlineSeconds": 10}), and that an update
  // (PATCH or PUT) leaving them out gets back; with it, a member sent as
  // null is not stored.
  nlohmann::json defaults = nullptr;
  // Members of a create body that name another object: a text naming no
  // object stored under the member's base ("topic" -> "pubsub/v1/", the
  // text "projects/p/topics/t") answers 404.
  std::map<std::string, std::string> references = {};
  // Members of a create body that may name an image family
  // ("projects/p/global/images/family/f", "global/images/family/f" in the
  // object's project, or a link of either): the object keeps the relative
  // path of the family's newest image that is not deprecated, as a disk made
  // from a family does; a family with no such image answers 404.
  std::vector<std::string> family_members = {};
  // Members the server fills in where a create or an update leaves them
  // out, each by the first rule that applies (before `defaults`): the
  // member (dotted: inside its objects, made when missing) takes `value`,
  // whose text has "{n}" replaced by a fresh number. A rule
  // with `when` applies only while that (dotted) member is present and, with
  // `equals`, equal to it; one with `query` only while the request's query
  // parameter of that name is `query_equals` (a sink that asks for a writer
  // identity of its own).
  struct DefaultRule {
    std::string member;
    nlohmann::json value = nullptr;
    std::string when = "";
    nlohmann::json equals = nullptr;
    std::string query = "";
    std::string query_equals = "";
  };
  std::vector<DefaultRule> default_rules = {};
  // List members whose elements the server names, by member: an element
  // without "name" gets the object's relative name, "/", the word and a
  // fresh number ("conditions" -> "projects/p/alertPolicies/3/conditions/4"),
  // on create and on every update.
  std::map<std::string, std::string> element_names = {};
  // Members the server gives the elements of a list member that lack them,
  // on create and after every write of the object (its verbs included): in
  // each element of `list` (dotted: "networkInterfaces.accessConfigs" is the
  // list inside each element of the first), `member` takes `value`, whose
  // text has "{i}" replaced by the element's index in its list, "{n}" by a
  // fresh number, "{octet}" by a fresh number of 1 to 254 and "{x}" by the object path's placeholder x ("nic{i}",
  // "projects/{project}/zones/{zone}/disks/{name}"). With `when`, only in the
  // elements whose member `when` equals `equals`.
  struct ElementDefault {
    std::string list;
    std::string member;
    nlohmann::json value = nullptr;
    std::string when = "";
    nlohmann::json equals = nullptr;
  };
  std::vector<ElementDefault> element_defaults = {};
  // Members the object shares with another object, by member, the other's
  // path with this object's placeholders: after each write of this object
  // the member is copied there (or removed there when this object has none),
  // when that object is held (a group manager's named ports are those of
  // its instance group, which setNamedPorts changes on the group).
  std::map<std::string, std::string> shared_members = {};
  // A create or a PUT whose object holds none of the members of `one_of`
  // (dotted paths; a member holding null, "" or [] is none, {} is one) answers 400
  // with `message` (a URL map with neither a default service nor a default
  // redirect, a lien that restricts nothing).
  struct Requirement {
    std::vector<std::string> one_of;
    std::string message;
  };
  std::vector<Requirement> requirements = {};
  // A create or a PUT whose number `member` exceeds the number `at_most`
  // (dotted paths) answers 400 with
  // `message` (a health check's time-out longer than its interval); a member
  // the object lacks takes its value from `defaults`, and without one the
  // bound is not checked.
  struct Bound {
    std::string member;
    std::string at_most;
    std::string message;
  };
  std::vector<Bound> bounds = {};
  // How a list applies its "filter" query parameter: "" ignores it,
  // "compute" keeps the objects that match every "FIELD eq VALUE" or
  // "FIELD ne VALUE" term ("(region eq LINK) (status eq UP)"; the value a
  // regular expression matched whole, links compared from "projects/" on),
  // and every 'FIELD="VALUE"', 'FIELD!="VALUE"' or "FIELD:VALUE" term, as
  // the compute, monitoring and resource manager lists take them
  // ('display_name="x" AND type="email"', "labels.env:prod").
  std::string list_filter = "";
  // Objects, by paths with the object's placeholders, that a create makes
  // when missing ({"name": relative name, "id": last segment}): the parent a
  // service makes with its first child (an application's service, with its
  // first version), which the create's parent check takes as held.
  std::vector<std::string> made_parents = {};
  // Objects the service makes with a new object, one for each element of
  // `list` that holds the object `from` and whose member `path` names (below
  // the route's base) an object the fake does not hold: its "name" is the
  // path's last segment, each member of `members` (a member of the
  // element's `from` -> the new object's member) is copied, and `defaults`
  // fill what is still missing ("{x}" is the object path's placeholder x).
  // A delete of the object takes with it those made for an element whose
  // member `with` held true (a boot disk deleted with its instance).
  struct MadeObject {
    std::string list;
    std::string path;
    std::string from;
    std::map<std::string, std::string> members = {};
    nlohmann::json defaults = nullptr;
    std::string with = "";
  };
  std::vector<MadeObject> made_objects = {};
  // A delete takes the objects stored below the object with it.
  bool removes_below = false;
  // The route only reads its objects, and only a GET that no other route
  // or method table serves: the parent a create is made in, which a type's
  // plan reads, and which a test or case holds (a parent whose name spans
  // segments, a bucket "b/{+bucket}", would otherwise take the paths of the
  // objects below it).
  bool reads_only = false;
  // An eventually consistent service: the first reads of a new object
  // answer 404, this many of them.
  int unseen_reads = 0;
  // The object's access policy: a GET or POST of the object followed by
  // `policy_read` (":getIamPolicy", "/getIamPolicy", "/iam") answers the
  // policy held (an etag alone while none is), a POST or PUT followed by
  // `policy_write` (":setIamPolicy", "/iam") replaces it with the body's
  // "policy", else the body (only the members its "updateMask" names when
  // it has one). A policy whose etag is not the one held answers 409; each
  // write gives a fresh etag. Bindings without members go, and a policy
  // left without bindings and audit configurations is held no more. A route
  // without a collection holds policies only.
  std::string policy_read = "";
  std::string policy_write = "";
  // Members (dotted paths) the service answers even when they hold false,
  // 0, "", [] or {} (testing/fakecloud/answer_rules.h).
  std::vector<std::string> zero_members = {};
  // List members (dotted paths) whose elements the service keeps in an
  // order of its own, whatever order a write gave: each write stores them
  // sorted (record data, the members of a group).
  std::vector<std::string> sorted_members = {};
  // Members the server sets to the number of elements of a list member
  // after every write ("size" -> "instances": a group counts its members).
  std::map<std::string, std::string> counts = {};
  // The route's answers go out as the store holds them, without the
  // services' answer rules: for a unit test that needs the old echo. The
  // sweep refuses a route that sets it.
  bool echo = false;

  nlohmann::json ToJSON() const;
  static platform::Result<ResourceRoute> FromJSON(const nlohmann::json& j);
};

// The compute instances of a zone below `base` ("compute/v1/"): compute
// operations, server-set links, ids and fingerprints; attachDisk appends its
// body to the instance's "disks", detachDisk removes the disk whose
// "deviceName" the query names (an attach without a device name gets
// "persistent-disk-N", N the first number free). A created instance is
// RUNNING, its boot disk the zone's disk of the instance's name, its disks'
// devices "persistent-disk-N" by position, its interfaces "nicN", and each
// external address of no IP (on create or added later) gets an ephemeral one,
// the name "external-nat" and the premium tier. With `statuses`, a created
// instance's "status" moves through them. The instance verbs: stop
// (TERMINATED), start and startWithEncryptionKey (RUNNING; the keys change no
// disk), setMetadata and updateNetworkInterface (fingerprinted), setTags,
// setScheduling, setServiceAccount (no email and no scopes: none),
// setMachineType,
// setMinCpuPlatform, setDeletionProtection (query), updateDisplayDevice,
// updateShieldedVmConfig, addAccessConfig and deleteAccessConfig on the
// interface the query names.
ResourceRoute ComputeInstancesRoute(const std::string& base, std::vector<ResourceRoute::StatusStep> statuses = {});

// How the next operation that the generic store starts ends.
struct OperationScript {
  // Polls until done; -1: the configured number.
  int polls = -1;
  // The operation's failure: a REST operation's "error" ({"code", "message"})
  // or a compute operation's ({"errors": [{"code", "message"}]}).
  nlohmann::json error = nullptr;
  // It never finishes.
  bool never = false;
};

class FakeCloud {
 public:
  struct Options {
    std::vector<const platform::rest::Service*> services = {};
    int operation_polls = 0;
    int page_size = 0;  // 0: everything on one page unless the request asks
    std::vector<ResourceRoute> routes = {};
    // Called with every request as it is recorded (on the serving thread).
    std::function<void(const Recorded&)> on_request = nullptr;
    // The time of requests and of moving statuses (nullptr: the system clock).
    platform::Clock* clock = nullptr;
    // Every answer goes out as the store or the handler made it, without
    // the services' answer rules (answer_rules.h): for a unit test that
    // needs the old echo; the standalone fake never sets it.
    bool echo = false;
    // Connections serve more than one request (for a client in this
    // process that keeps them: a handshake per request is most of a
    // request's cost); Stop then waits up to a second for idle ones.
    bool keep_alive = false;
  };
  using Handler = std::function<Answer(const Recorded& request, FakeCloud& cloud)>;

  static platform::Result<std::unique_ptr<FakeCloud>> Start(Options options);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // "https://127.0.0.1:PORT/"
  std::string URL() const;
  int Port() const;
  // The CA file that clients must trust.
  std::string CAFile() const;
  void Stop();

  // Resources by path relative to the root, such as "v1/projects/p/repos/r".
  void Put(const std::string& path, nlohmann::json resource);
  std::optional<nlohmann::json> Resource(const std::string& path) const;
  void Remove(const std::string& path);
  // Every stored resource by path.
  std::map<std::string, nlohmann::json> Resources() const;

  // The next `times` requests that match get the answer, in the order the
  // scripts were added.
  void Script(Match match, Answer answer, int times = 1);
  // Replaces the generic behaviour of one method.
  void Handle(const std::string& method, Handler handler);
  // The refusal (404, in the service's form) of a create or an access-policy
  // call of a method table below an object the fake does not hold, as the
  // generic behaviour refuses it: for the handlers of the services that keep
  // children. Projects, locations, organizations, folders, billing accounts
  // and the like (and what is named by one of them) are taken as existing.
  std::optional<Answer> MissingParent(const Recorded& request) const;
  void SetOperationPolls(int n);
  // Adds a collection to the generic store.
  void AddRoute(ResourceRoute route);
  // The next operation the generic store starts ends as scripted (scripts
  // are used in the order they were added).
  void ScriptOperation(OperationScript script);

  // A new pending operation (done after the configured polls) that ends
  // with `response`; returns its JSON record.
  nlohmann::json NewOperation(const std::string& name_prefix, nlohmann::json response);

  std::vector<Recorded> Requests() const;
  void ClearRequests();
  // The time on the fake's clock (the one its requests are recorded at).
  platform::TimePoint Now() const;

  struct Impl;

 private:
  explicit FakeCloud(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace torvane_testing::fakecloud
