// The provider driver: runs the engine steps of one resource of any
// registered type (and of the driver's own test types) against the endpoints
// that the provider's settings and environment name, the way the bridge
// drives them. Built with the tests, not installed.
//
//   provider_driver list
//   provider_driver lint [TYPE...]
//   provider_driver routes TYPE [BASE]
//   provider_driver plan    TYPE CONFIG.json [--state FILE]
//   provider_driver apply   TYPE CONFIG.json [--state FILE]
//   provider_driver refresh TYPE --state FILE
//   provider_driver import  TYPE ID [CONFIG.json] [--state FILE]
//   provider_driver destroy TYPE --state FILE
//   provider_driver read    DATA_SOURCE CONFIG.json
//   provider_driver id      --state FILE
//   provider_driver cases   CASES.json...
//   provider_driver case    CASES.json resource|data NAME DIR
//   provider_driver variants CASES.json NAME CONFIG.json SEED.json DIR
//   provider_driver orders   CASES.json NAME CONFIG.json SEED.json DIR
//   provider_driver bridge-document TYPE CONFIG.json [FILLED.json]
//   provider_driver bridge-apply|bridge-delete|bridge-changes DOC.json [CLUSTER.json]
//   provider_driver bridge-marks
//   provider_driver bridge-coverage CASES.json...
//   provider_driver converge TYPE CONFIG.json DIR [KEEP.json]
//   provider_driver import-forms TYPE ID [CONFIG.json]
//   provider_driver refusals TYPE CONFIG.json DIR ID [SEED.json]
//   provider_driver live-forms TYPE CONFIG.json [KEEP.json] --state FILE
//   provider_driver answers ROUTES.json
//   provider_driver moves TYPE CONFIG.json ID [SEED.json]
//   provider_driver user-cases WORK FILE...
//   provider_driver user-case DIR PID --fake-cloud URL
//
// "import TYPE ID CONFIG.json" also plans CONFIG.json against what the
// import stored, printing the plan's members beside "state".
//
// "routes TYPE" prints what the standalone fake cloud needs to serve the
// type ({"routes": [...], "apis": [...], "grpc": false}, for its --routes):
// the routes derived from a descriptor's templates, or the stand-in the
// type declares (provider/core/standin_routes.h; "data.NAME" for a data
// source), each service at the path of its default endpoint. With BASE, a
// descriptor's routes alone, its base-path placeholder standing for BASE.
//
// "bridge-document" prints a resource document of the built-in mapping entry
// that names TYPE, made from a configuration of the type by the bridge's
// state-to-document conversion (the project container, a located entry's
// location and a region or zone its id template needs come from the
// provider's settings when the configuration leaves them out, and so does
// a name the document must have; FILLED.json gets the configuration with
// the same values, the one the document stands for); the other two drive
// the resource bridge's client with a document over this provider, printing
// the document it returns ({"deleted": true} for delete); with CLUSTER.json
// (a list of documents), the client reads them as the documents of its
// cluster (references by name, secrets), else it has none, as the program's
// client. "bridge-changes" prints the changes of the document that its
// kind's marks make (testing/programs/bridge_changes.h); "bridge-marks"
// lists the marks of every entry of the built-in mappings, and
// "bridge-coverage" the entries of those whose marks make a change that no
// bridge case of CASES.json changes ("bridge_changes").
//
// "cases" and "case" read the sweep's case files (provider/*/sweep_cases.json,
// see testing/programs/provider_sweep_test.sh): "cases" lists "KIND NAME
// FILE" lines and refuses a name given twice or a case member it does not
// know; "case" writes one case's files into DIR (config.json, changed.json,
// seed.json, settings.json, remains.txt, keep.json, refused_forms.txt and
// case.sh, shell assignments).
//
// "converge TYPE CONFIG.json DIR [KEEP.json]" writes the configurations of the sweep's
// convergence pass (testing/programs/convergence_configs.h) made from the
// type's schema and the case's CONFIG.json into DIR, one file per form of
// its references ("1-bare.json", "2-relative.json", "3-link.json",
// "4-beta.json", "5-short-2.json", ..., or "1-zero.json"; a change step's
// configuration, "N-emptied.json", with "N-emptied.from" beside it, the
// configuration that makes the object it changes), and DIR/made.txt, a
// line "NAME KEYS" per configuration: the flat keys ("," separated, "-" for
// none) at which it differs from CONFIG.json. It prints
// {"configs": [FILE...], "notes": [...]}: what it set, and each change the
// type's checks refused, left at the case's value, as are the keys
// KEEP.json names (the case's "converge_keep": {KEY: why}). The checks are
// the plan's own, so it takes the usual flags; the references its rules do
// not take are found by what the type's create sends, run in this process
// against a recorder (convergence_probe.h).
//
// "path-forms TYPE CONFIG.json DIR" writes the configurations of the
// sweep's paths step: each text of CONFIG.json that the type's URLs place in
// their path as one segment, in each form of the object it names that the
// field's comparison takes for it ("1-relative-router.json",
// "2-link-router.json", "3-beta-router.json"), and
// prints {"configs": [FILE...], "notes": [...]}.
//
// "import-forms TYPE ID [CONFIG.json]" imports ID as the type's importer
// does (nothing is stored), watching the id forms it tries, and prints
// every form of ID that they accept ({"forms": [ID, ...], "notes": [...]}):
// the part of ID that the forms were tried on (the target of an
// access-policy member's id), put in the text of each pattern with the
// values the first matching one reads from it, the provider's project,
// region and zone completing the rest. An importer that tries no patterns
// has one form, ID; the notes say which patterns gave no form and why. With
// CONFIG.json (the configuration that made the object), the sweep's step:
// the object is imported by each form and the configuration planned
// against what the import stored, "results" holding "WHY<tab>FORM<tab>
// TAKEN" per form: WHY is "ok" when the plan finds nothing to do, else
// "import" (with the error in the notes), "replaces:KEYS" or "plan:KEYS";
// TAKEN names the fields the read never gives back (write-only secrets,
// create-only inputs) that the plan took as configured, "," separated.
//
// "refusals TYPE CONFIG.json DIR ID [SEED.json]" writes the configurations of the sweep's
// refusals step (testing/programs/sweep_refusals.h) made from what the
// type's create of CONFIG.json sends (ID: the live object's id; its reads
// find the objects SEED.json holds, the case's seed): each field that forces a new object
// given a value its create refuses, one file per value ("1-empty-frame.json",
// "2-missing-film.json"), and prints {"configs": [FILE...]}.
// "live-forms TYPE CONFIG.json [KEEP.json] --state FILE" runs the sweep's
// live forms step (testing/programs/sweep_live_forms.h) on the object FILE
// holds, which CONFIG.json made: each other form of each of its references
// (made as the convergence pass makes them, KEEP.json the keys the case
// keeps), each place the provider chose written in, each moved to another
// object, planned against the object (and applied where nothing is to do);
// it prints {"results": ["WHY<tab>CHECK", ...], "notes": [...]}, WHY "ok"
// when the check holds.
//
// "answers ROUTES.json" prints, one line each, the values the stand-in of
// ROUTES.json (the output of "routes") fills in of its own and the API sets
// it serves, for the sweep's record of them.
//
// "moves TYPE CONFIG.json ID [SEED.json]" runs the convergence pass's moves
// of an access-policy type's target (testing/programs/convergence_moves.h)
// against a fake cloud of its own in this process, serving the type's
// stand-in (and holding SEED.json), whose policies it reads to see where the
// grant is; the forms are made from the import id ID of the object CONFIG
// makes; it prints {"moves": ["WHY<tab>FROM<tab>TO", ...], "notes": [...]}
// with WHY "ok" when the grant moved and settled. A type whose target no
// field names has no moves. "converge" says {"moves": true} for a type that
// has.
// "user-cases" and "user-case" run the user cases (testing/programs/user_cases.h,
// the format in testing/programs/user_cases_test.sh): the first checks the
// files and writes each case's files into a directory of WORK of its own
// (its stand-in's routes, its seed and settings), the second runs the case
// of DIR against the fake cloud of process PID at URL, every step's commands
// in this process, each as a run of its own (a fresh provider, the state
// through the state file), and prints the case's result line.
//
// "variants" writes the sweep's steps that the type's schema makes from
// CONFIG.json (testing/programs/sweep_variants.h): a change of each
// configured field alone, and a marker in each sensitive field, steered by
// the case's "vary", "unvaried" and "pending_steps" members; SEED.json (the case's seed)
// gains the copies of seeded objects that the changes name.
// "orders" (the same arguments) writes the sweep's step of lists and sets
// (testing/programs/sweep_orders.h): a member of each set item changed,
// the blocks of zeros, the lists given a second item and then reversed.
//
// Every command takes [--settings SETTINGS.json] (provider settings; the
// environment fills the rest, ZENTARA_OAUTH_ACCESS_TOKEN, ZENTARA_PROJECT
// and the ZENTARA_<SERVICE>_CUSTOM_ENDPOINT variables included) and
// [--lorrix-endpoint HOST:PORT] (the gRPC target of the Lorrix
// administration clients, which no provider setting names) and
// [--fake-cloud URL] (every endpoint setting's environment variable that is
// not set becomes URL followed by the path of its default endpoint, as
// "routes TYPE" places the services, and a request to any other host goes
// to URL with its path kept), and prints one JSON object: the plan's changed
// keys ({"changes", "requires_new", "sensitive", and "computed": those known
// only after the apply}, "empty", and "warnings":
// the plan's warning texts, such as a value taken as configured after an
// import), the resulting state ({"state": {"id", "attributes", "meta"}} or null; for
// read, the data source's), or the listing. A state file given with --state
// is read first (when it exists) and written with the result.
//
// Time passes as in the tests: the engine's clock starts at the real time,
// but its waits and retry pauses pass at once, and so do the request
// batchers' windows (testing/instant_timers.h); the fake cloud finishes
// operations by polls, not by time. (--instant-clock, which said so when the
// real clock was the default, is still taken.)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/vztokrm.h"
#include "bridge/pkg/servicemapping/embed/assets.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/velttokrm/veltclient/client.h"
#include "platform/constants.h"
#include "testing/fakebridge/fake_kube_client.h"
#include "testing/programs/bridge_changes.h"
#include "testing/programs/driver_server.h"
#include "testing/test_certificate.h"
#include "platform/http/curl_library.h"
#include "platform/http/curl_transport.h"
#include "platform/log.h"
#include "platform/vz/json_files.h"
#include "testing/fake_clock.h"
#include "testing/instant_timers.h"
#include "platform/vz/plan.h"
#include "platform/vz/provider.h"
#include "provider/access/iam_targets.h"
#include "provider/access/resource_iam_member.h"
#include "provider/core/descriptor_lint.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/config_loading.h"
#include "provider/core/create_check.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/package_values.h"
#include "provider/core/logging.h"
#include "provider/core/import_forms_test_support.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/standin_routes.h"
#include "provider/core/text.h"
#include "provider/groups/provider_groups.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/programs/convergence_configs.h"
#include "testing/programs/convergence_moves.h"
#include "testing/programs/convergence_probe.h"
#include "testing/programs/sweep_refusals.h"
#include "testing/programs/sweep_live_forms.h"
#include "testing/programs/sweep_orders.h"
#include "testing/programs/sweep_variants.h"
#include "testing/programs/user_cases.h"

namespace {

using nlohmann::json;
using namespace provider::core;

// With --fake-cloud nothing leaves the machine: a request to another host
// (a fixed address that no endpoint setting moves, as the userinfo one) goes
// to the fake cloud's root with its path kept.
class FakeCloudHosts : public platform::http::Transport {
 public:
  FakeCloudHosts(std::string root, platform::http::TransportPtr next) : root_(std::move(root)), next_(std::move(next)) {
    if (!root_.ends_with('/')) root_ += '/';
  }
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request) override {
    if (request.url.starts_with(root_)) return next_->RoundTrip(request);
    platform::http::Request moved = request;
    const std::size_t scheme = request.url.find("://");
    const std::size_t path = request.url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    moved.url = root_ + (path == std::string::npos ? "" : request.url.substr(path + 1));
    return next_->RoundTrip(moved);
  }

 private:
  std::string root_;
  platform::http::TransportPtr next_;
};

platform::http::TransportPtr FakeCloudOnly(const std::string& root, const std::string& ca_file = "") {
  platform::http::TransportOptions o = platform::http::DefaultTransportOptions();
  o.reuse_connections = false;
  // The fake of this process (moves): its own CA, connections kept.
  if (!ca_file.empty()) {
    o.ca_file = ca_file;
    o.ca_file_from_environment = false;
    o.reuse_connections = true;
    o.proxy_env = nullptr;
  }
  return std::make_shared<FakeCloudHosts>(root, platform::http::NewCurlTransport(o));
}

// ---- The driver's own test types ----

// A global compute object with a field group, labels and a reference (and,
// for the convergence pass, a port that refuses 0, a block of switches and
// a replica count that its service fills in when a write leaves it out,
// whose 0 the type does not refuse: the fault the pass must report).
constexpr std::string_view kWidgetModes[] = {"FAST", "SLOW", ""};
constexpr Field kWidgetTuningFields[] = {
    {.key = "enabled", .kind = Kind::kBool, .flags = F::Required},
    {.key = "retries", .kind = Kind::kInt, .flags = F::Optional},
};
constexpr Field kWidgetFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "description", .flags = F::Optional},
    {.key = "mode", .flags = F::Optional | F::Computed, .validate = OneOf(kWidgetModes)},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(1)},
    {.key = "port", .kind = Kind::kInt, .flags = F::Optional, .validate = IntBetween(1, 65535)},
    {.key = "replicas", .kind = Kind::kInt, .flags = F::Optional | F::Computed},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "tuning", .kind = Kind::kList, .flags = F::Optional, .nested = kWidgetTuningFields, .max_items = 1},
    {.key = "network", .flags = F::Optional | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "secret", .flags = F::Optional | F::Sensitive},
    {.key = "fingerprint", .flags = F::OutputOnly},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kWidgetImport[] = {
    "projects/(?P<project>[^/]+)/global/widgets/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// The widget's replica count takes its configured 0 as a setting, as a
// type whose requests could send it would: the engine leaves the 0 of a
// number it never sends to the service, which would hide the fault.
void TestWidgetZeroIsASetting(std::map<std::string, platform::vz::Schema, std::less<>>& schema) {
  schema.at("replicas").zero_left_out = false;
}
constexpr Hooks kTestWidgetHooks{.adjust_schema = TestWidgetZeroIsASetting};
constexpr ResourceDescriptor kTestWidget{
    .type = "zentara_test_widget",
    .service = "Compute",
    .thing = "Widget",
    .fields = kWidgetFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/widgets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/widgets/{{name}}",
    .id = "projects/{{project}}/global/widgets/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kWidgetImport,
    .hooks = &kTestWidgetHooks,
};

// A gadget of a folder, named by the folder's full name ("folders/123") in
// its configuration and id, whose import keeps the short form the id gives
// ("123"): the fault the sweep's import forms step reports (the folder,
// never read back, plans a replacement after any import).
constexpr Field kGadgetFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "parent", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "description", .flags = F::Optional},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kGadgetImport[] = {
    "folders/(?P<parent>[^/]+)/gadgets/(?P<name>[^/]+)",
    "(?P<parent>[^/]+)/(?P<name>[^/]+)",
};
constexpr ResourceDescriptor kTestGadget{
    .type = "zentara_test_gadget",
    .service = "Compute",
    .thing = "Gadget",
    .fields = kGadgetFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/gadgets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/gadgets/{{name}}",
    .id = "{{parent}}/gadgets/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kGadgetImport,
};


// ---- The planted faults: a test type for each check of the sweep that
// only a faulty type makes report; provider_driver_test.sh runs each case
// through the sweep's own steps and expects the report, so a check that
// stops checking fails the test ----

// Shared by the planted types: a name that forces a new object and a
// description that changes in place.
constexpr Field kPlantedName{.key = "name", .flags = F::Required | F::ForceNew};
constexpr Field kPlantedDescription{.key = "description", .flags = F::Optional};
constexpr Field kPlantedSelfLink{.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}};
constexpr std::string_view kPlantedGlobalImport[] = {
    "projects/(?P<project>[^/]+)/global/"
    "(?:switches|drifters|blocks|gizmos|lockers|safes|keys|sprockets|couplers|beacons|rosters|cupboards|alarms|"
    "reels|badges|ribbons|lockboxes)/"
    "(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

// A configured false that never settles: a switch whose service turns it on
// when a write leaves it out, which the type sends false as (it lacks
// AlwaysSent). The convergence pass's false at the top level finds it.
constexpr Field kTestSwitchFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "audited", .kind = Kind::kBool, .flags = F::Optional, .def = DefaultBool(true)},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestSwitch{
    .type = "zentara_test_switch",
    .service = "Compute",
    .thing = "Switch",
    .fields = kTestSwitchFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/switches",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/switches/{{name}}",
    .id = "projects/{{project}}/global/switches/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A region compared as text: sent in the body as written (no URL of the
// type names it, so nothing takes it by its last segment) and read as its
// name, so a region written as a link plans a replacement after every
// apply. The convergence pass's region as a link finds it.
constexpr Field kTestRegionalGadgetFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew, .flatten = {Flatten::Tag::kName}},
    kPlantedSelfLink,
};
constexpr std::string_view kTestRegionalGadgetImport[] = {
    "projects/(?P<project>[^/]+)/global/gadgets/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
};
constexpr ResourceDescriptor kTestRegionalGadget{
    .type = "zentara_test_regional_gadget",
    .service = "Compute",
    .thing = "Gadget",
    .fields = kTestRegionalGadgetFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/gadgets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/gadgets/{{name}}",
    .id = "projects/{{project}}/global/gadgets/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTestRegionalGadgetImport,
};

// A service that changes a configured member on a read-back: the refresh
// reads the change and the apply after it writes the configured value back.
// The convergence pass's count of the writes of a refresh and an apply
// finds it.
constexpr Field kTestDrifterFields[] = {kPlantedName, kPlantedDescription, kPlantedSelfLink};
constexpr ResourceDescriptor kTestDrifter{
    .type = "zentara_test_drifter",
    .service = "Compute",
    .thing = "Drifter",
    .fields = kTestDrifterFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/drifters",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/drifters/{{name}}",
    .id = "projects/{{project}}/global/drifters/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A block that sends something only when its zero members are present: an
// expander that asks for the default port for a listener whose port is
// there and 0. The plan reads such a block as no block once the object
// exists, so only a create ever sends it; the lint's probe with the item of
// zero members finds it.
constexpr Field kTestZeroBlockPort[] = {{.key = "port", .kind = Kind::kInt, .flags = F::Optional}};
platform::Result<json> ExpandTestZeroBlockListener(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_array() || v.empty() || !v[0].is_object() || !v[0].contains("port")) return json();
  const json& port = v[0]["port"];
  if (port.is_number() && port != 0) return json{{"port", port}, {"portSpecification", "USE_FIXED_PORT"}};
  return json{{"portSpecification", "USE_DEFAULT_PORT"}};
}
constexpr Field kTestZeroBlockFields[] = {
    kPlantedName,
    {.key = "listener", .kind = Kind::kList, .flags = F::Optional, .nested = kTestZeroBlockPort, .max_items = 1,
     .expand = CustomExpand(ExpandTestZeroBlockListener)},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestZeroBlock{
    .type = "zentara_test_zero_block",
    .service = "Compute",
    .thing = "Block",
    .fields = kTestZeroBlockFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/blocks",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/blocks/{{name}}",
    .id = "projects/{{project}}/global/blocks/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// References compared wrongly, for the convergence pass's forms of them to
// find: `origin` is sent as the path its parser
// makes of any form but kept and compared as the name alone (so a path or
// link plans a change); `peers`, a set of such references, likewise for its
// elements; `network`, kept as the v1 link, compares a link only as text
// (so a beta link plans a change, while a name or path does not).
platform::Result<DescValue> expandTestGizmoNetworks(const DescValue& v, platform::vz::ResourceData& d,
                                                    const Config& config) {
  auto one = [&](const DescValue& e) -> platform::Result<DescValue> {
    if (!e.is_string()) return e;
    TV_TRY(GlobalFieldValue f, parseGlobalFieldValue("networks", e.get<std::string>(), "project", d, config, true));
    return DescValue(f.RelativeLink());
  };
  if (!v.is_array()) return one(v);
  DescValue out = DescValue::array();
  for (const DescValue& e : v) {
    TV_TRY(DescValue x, one(e));
    out.push_back(std::move(x));
  }
  return out;
}
platform::Result<DescValue> expandTestGizmoAsWritten(const DescValue& v, platform::vz::ResourceData&, const Config&) {
  return v;
}
bool compareTestGizmoNetwork(const std::string&, const std::string& old, const std::string& neu,
                             const platform::vz::ResourceDataAccess*) {
  if (old == neu || neu == lastPathSegment(old)) return true;
  auto rel = getRelativePath(old);
  return rel && *rel == neu;
}
constexpr Field kTestGizmoFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "origin", .flags = F::Optional, .expand = CustomExpand(expandTestGizmoNetworks),
     .flatten = {Flatten::Tag::kName}},
    {.key = "peers", .kind = Kind::kSet, .flags = F::Optional, .expand = CustomExpand(expandTestGizmoNetworks),
     .flatten = {Flatten::Tag::kName}},
    {.key = "network", .flags = F::Optional, .suppress = compareTestGizmoNetwork,
     .expand = CustomExpand(expandTestGizmoAsWritten), .flatten = {Flatten::Tag::kSelfLink}},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestGizmo{
    .type = "zentara_test_gizmo",
    .service = "Compute",
    .thing = "Gizmo",
    .fields = kTestGizmoFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/gizmos",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/gizmos/{{name}}",
    .id = "projects/{{project}}/global/gizmos/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// Three faults the convergence pass's values find, each in a field of its
// own: `lock`, whose default is not the service's (a configured "" is
// sent as nothing, and the service closes the lock: the pass's "" of a text
// the case leaves out); `slots`, whose item of a 0 sends nothing, which the
// read drops (the pass's item of zeros more); `titles` inside `shelf`,
// never sent emptied, so the merging PATCH keeps the old ones (the change
// step's emptied lists).
constexpr Field kTestLockerSlot[] = {{.key = "number", .kind = Kind::kInt, .flags = F::Optional}};
constexpr Field kTestLockerShelf[] = {{.key = "authors", .kind = Kind::kList, .flags = F::Optional},
                                      {.key = "titles", .kind = Kind::kList, .flags = F::Optional | F::OmitEmpty}};
constexpr Field kTestLockerFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "lock", .flags = F::Optional, .def = DefaultString("OPEN")},
    {.key = "slots", .kind = Kind::kList, .flags = F::Optional, .nested = kTestLockerSlot},
    {.key = "shelf", .kind = Kind::kList, .flags = F::Optional, .nested = kTestLockerShelf, .max_items = 1},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestLocker{
    .type = "zentara_test_locker",
    .service = "Compute",
    .thing = "Locker",
    .fields = kTestLockerFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/lockers",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/lockers/{{name}}",
    .id = "projects/{{project}}/global/lockers/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A field the read never returns that lacks the mark: its flattener keeps
// the state's value, so a created object settles, but an imported one
// holds nothing and the plan replaces it (the pass's import, like the
// import forms step).
json flattenTestSafeCombination(const json&, platform::vz::ResourceData& d, const Config&) {
  return d.Get("combination");
}
constexpr Field kTestSafeFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "combination", .flags = F::Optional | F::ForceNew, .flatten = CustomFlatten(flattenTestSafeCombination)},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestSafe{
    .type = "zentara_test_safe",
    .service = "Compute",
    .thing = "Safe",
    .fields = kTestSafeFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/safes",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/safes/{{name}}",
    .id = "projects/{{project}}/global/safes/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A value placed in a URL path that the plan does not check: the create
// reads its project first and only then places `frame` in its URL, as
// written, and the type runs none of its create's steps at plan (it has no
// `check_create`). Its comparison takes a frame's link for
// the name the state holds, one way only. The paths step's forms find both:
// a link accepted at plan and refused by the create, and, on a frame made
// by its name, a link that plans a replacement (whose delete would go out
// before the create fails).
bool compareTestHingeFrame(const std::string&, const std::string& old, const std::string& neu,
                           const platform::vz::ResourceDataAccess*) {
  return old == neu || lastPathSegment(old) == neu;
}
platform::Result<std::string> TestHingeCreateURL(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(std::string project, getProject(d, c));
  TV_TRY(json read, sendRequest(c, "GET", project, c.ComputeBasePath + "projects/" + project, std::nullopt));
  (void)read;
  return std::string("{{ComputeBasePath}}projects/{{project}}/global/frames/{{frame}}/hinges");
}
constexpr Hooks kTestHingeHooks{.create_url = TestHingeCreateURL};
constexpr Field kTestHingeFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "frame", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareTestHingeFrame},
    kPlantedSelfLink,
};
constexpr std::string_view kTestHingeImport[] = {
    "projects/(?P<project>[^/]+)/global/frames/(?P<frame>[^/]+)/hinges/(?P<name>[^/]+)",
};
constexpr ResourceDescriptor kTestHinge{
    .type = "zentara_test_hinge",
    .service = "Compute",
    .thing = "Hinge",
    .fields = kTestHingeFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/frames/{{frame}}/hinges",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/frames/{{frame}}/hinges/{{name}}",
    .id = "projects/{{project}}/global/frames/{{frame}}/hinges/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTestHingeImport,
    .hooks = &kTestHingeHooks,
};

// A key whose service makes its secret, which the type answers in a
// computed field named as a credential but not marked sensitive: a plan
// lists it among its changes unmasked. The secret step's computed secrets
// find it in the plan of a create and of a replacement.
constexpr Field kTestKeyFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "secret_key", .flags = F::OutputOnly, .api = "secretKey"},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestKey{
    .type = "zentara_test_key",
    .service = "Compute",
    .thing = "Key",
    .fields = kTestKeyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/keys",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/keys/{{name}}",
    .id = "projects/{{project}}/global/keys/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// Members of planted access-policy targets: each a provider target's row
// under a prefix of its own, served by that target's stand-in, whose name
// field compares by a suppressor of its own in place of the target's, or
// whose object is made without the forms its row declares for its fields.
struct PlantedMember {
  std::string_view type;     // "zentara_test_topic_iam_member"
  std::string_view stem;     // its row's ("TestTopic")
  std::string_view copies;   // the provider's target it copies ("PubsubTopic")
  std::string_view standin;  // the provider's member whose stand-in serves it
  platform::vz::SchemaDiffSuppressFunc compare = nullptr;
  bool reads_forms = true;
};
const PlantedMember kPlantedMembers[] = {
    // A topic compared by its name alone, in any project: a target moved to
    // another project's topic plans nothing, and the grant stays where it
    // was. The convergence pass's moves find it.
    {"zentara_test_topic_iam_member", "TestTopic", "PubsubTopic", "zentara_pubsub_topic_iam_member",
     compareResourceNames},
    // A web backend service compared by its name alone: "compute/backend",
    // which its patterns read as the service of a project "compute", plans
    // nothing. The live forms' moves find it.
    {"zentara_test_backend_iam_member", "TestBackend", "OzraWebBackendService",
     "zentara_ozra_web_backend_service_iam_member", compareResourceNames},
    // A web backend service made and compared without the form its row
    // declares, "{project}/compute/{name}": "proj/compute/backend" names
    // the service "compute" to its requests, and the plan replaces the
    // object. The live forms find it.
    {"zentara_test_gateway_iam_member", "TestGateway", "OzraWebBackendService",
     "zentara_ozra_web_backend_service_iam_member", nullptr, false},
};
const PlantedMember* PlantedMemberOf(std::string_view type) {
  auto it = std::ranges::find(kPlantedMembers, type, &PlantedMember::type);
  return it == std::end(kPlantedMembers) ? nullptr : &*it;
}
// A planted member's row as it declares it, and as its object is made.
struct PlantedRows {
  provider::access::IamTarget declared, made;
};
const PlantedRows& PlantedRowsOf(const PlantedMember& m) {
  static const std::map<std::string_view, PlantedRows> rows = [] {
    std::map<std::string_view, PlantedRows> out;
    for (const PlantedMember& p : kPlantedMembers) {
      provider::access::IamTarget t = *provider::access::FindIamTarget(p.copies);
      t.stem = p.stem;
      t.prefix = p.type.substr(0, p.type.rfind("_iam_member"));
      provider::access::IamTarget made = t;
      if (!p.reads_forms)
        for (provider::access::TargetField& f : made.fields) f.forms.clear();
      out.emplace(p.type, PlantedRows{std::move(t), std::move(made)});
    }
    return out;
  }();
  return rows.at(m.type);
}
std::shared_ptr<platform::vz::Resource> PlantedMemberType(const PlantedMember& m) {
  const provider::access::IamTarget& row = PlantedRowsOf(m).made;
  platform::vz::SchemaMap schema = provider::access::TargetSchema(row);
  if (m.compare) schema.at(std::string(provider::access::TargetNameField(row))).diff_suppress = m.compare;
  return provider::access::ResourceIamMemberWithBatching(schema, provider::access::TargetUpdaterFunc(row),
                                                        provider::access::TargetParserFunc(row), false);
}
const bool kPlantedStandins = [] {
  for (const PlantedMember& m : kPlantedMembers)
    StandinRegistry().emplace(std::string(m.type), [&m] { return StandinRegistry().at(std::string(m.standin))(); });
  return true;
}();
// A reference kept as it was written, compared as text while the state
// holds a bare name and by the reference rule once it holds a path or a
// link: each form settles by itself, after an import too (which stores the
// link), but the object made by the bare name plans a replacement for its
// path or link. The live forms step finds it.
json flattenTestCouplerNetwork(const json& v, platform::vz::ResourceData& d, const Config&) {
  const json held = d.Get("network");
  if (held.is_string() && v.is_string() && !held.get<std::string>().empty() &&
      lastPathSegment(held.get<std::string>()) == lastPathSegment(v.get<std::string>()))
    return held;
  return v;
}
bool compareTestCouplerNetwork(const std::string& key, const std::string& old, const std::string& neu,
                               const platform::vz::ResourceDataAccess* d) {
  if (old.find('/') == std::string::npos) return old == neu;
  return compareSelfLinkOrResourceName(key, old, neu, d);
}
constexpr Field kTestCouplerFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "network", .flags = F::Optional | F::ForceNew, .suppress = compareTestCouplerNetwork,
     .expand = CustomExpand(expandTestGizmoNetworks), .flatten = CustomFlatten(flattenTestCouplerNetwork)},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestCoupler{
    .type = "zentara_test_coupler",
    .service = "Compute",
    .thing = "Coupler",
    .fields = kTestCouplerFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/couplers",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/couplers/{{name}}",
    .id = "projects/{{project}}/global/couplers/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A region the create takes from the provider and the state never holds:
// the encoder sends the provider's region in the body when none is
// configured, and the read does not set it (no URL names it, so nothing
// stores the value the create used). The object made without one plans a
// replacement once the provider's region is written in, which names the
// same object. The live forms step's values the provider chose find it.
constexpr Field kTestBeaconFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .flatten = {Flatten::Tag::kName}},
    kPlantedDescription,
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::InputOnly},
};
platform::Result<DescValue> EncodeBeacon(platform::vz::ResourceData& d, const Config& config, DescValue body) {
  if (!body.contains("region")) {
    auto region = provider::core::getRegion(d, config);
    if (!region) return std::unexpected(region.error());
    body["region"] = *region;
  }
  return body;
}
constexpr Hooks kTestBeaconHooks{.encoder = EncodeBeacon};
constexpr ResourceDescriptor kTestBeacon{
    .type = "zentara_test_beacon",
    .service = "Compute",
    .thing = "Beacon",
    .fields = kTestBeaconFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/beacons",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/beacons/{{name}}",
    .id = "projects/{{project}}/global/beacons/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
    .hooks = &kTestBeaconHooks,
};

// Faults that only a reader of a type's description finds, for the user
// cases' runner (testing/programs/user_cases_planted.json): the sprocket's
// description says that its `site` is required and that another site
// makes a new sprocket, that the service names its color "color", and that
// a sprocket of fewer than 8 teeth is refused at plan. The row leaves
// `site` optional and changes it in place (the service refuses a sprocket
// without a site, so the refusal comes after the create was sent), sends
// and reads the color as "colour", and checks the teeth only once the
// create has listed the project's sprockets (the type runs none of its
// create's steps at plan: it has no `check_create`). A
// locked sprocket is not deleted: its destroy is refused before anything is
// sent, which the row does as described.
constexpr Field kTestSprocketFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "site", .flags = F::Optional},
    {.key = "color", .flags = F::Optional, .api = "colour"},
    {.key = "teeth", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "locked", .kind = Kind::kBool, .flags = F::Optional},
    kPlantedSelfLink,
};
platform::Result<std::string> TestSprocketCreateURL(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(std::string project, getProject(d, c));
  TV_TRY(json listed,
         sendRequest(c, "GET", project, c.ComputeBasePath + "projects/" + project + "/global/sprockets", std::nullopt));
  (void)listed;
  if (auto [teeth, set] = d.GetOkExists("teeth"); set && teeth.is_number_integer() && teeth.get<int>() < 8)
    return platform::Fail("a sprocket has at least 8 teeth, not " + teeth.dump());
  return std::string("{{ComputeBasePath}}projects/{{project}}/global/sprockets");
}
platform::Status TestSprocketPreDelete(platform::vz::ResourceData& d, const Config&) {
  if (d.Get("locked") == true)
    return platform::Fail("sprocket " + d.Get("name").get<std::string>() + " is locked: unlock it to delete it");
  return {};
}
constexpr Hooks kTestSprocketHooks{.pre_delete = TestSprocketPreDelete, .create_url = TestSprocketCreateURL};
constexpr ResourceDescriptor kTestSprocket{
    .type = "zentara_test_sprocket",
    .service = "Compute",
    .thing = "Sprocket",
    .fields = kTestSprocketFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/sprockets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/sprockets/{{name}}",
    .id = "projects/{{project}}/global/sprockets/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
    .hooks = &kTestSprocketHooks,
};
constexpr std::string_view kTestSprocketLookup[] = {"name"};
constexpr DataSourceOptions kTestSprocketSource{.required = kTestSprocketLookup,
                                                .id = "projects/{{project}}/global/sprockets/{{name}}"};

// A reel of a film that its create looks up by name and refuses when there
// is none, in a type that runs none of its create's steps at plan (a
// `check_create` that checks nothing): a film that does not exist is refused only by the
// create, after a replacement has deleted the old reel. The refusals step
// finds it.
platform::Result<json> EncodeTestReel(platform::vz::ResourceData& d, const Config& c, json body) {
  TV_TRY(std::string project, getProject(d, c));
  const std::string film = d.Get("film").is_string() ? d.Get("film").get<std::string>() : "";
  const std::string path = "projects/" + project + "/global/films/" + film;
  auto found = sendRequest(c, "GET", project, c.ComputeBasePath + path, std::nullopt);
  if (!found) return platform::Fail(platform::Errorf("Error resolving film '%s': %w", film, found.error()));
  body["film"] = film;
  return body;
}
constexpr Hooks kTestReelHooks{.encoder = EncodeTestReel};
constexpr Field kTestReelFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "film", .flags = F::Required | F::ForceNew},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestReel{
    .type = "zentara_test_reel",
    .service = "Compute",
    .thing = "Reel",
    .fields = kTestReelFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/reels",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/reels/{{name}}",
    .id = "projects/{{project}}/global/reels/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
    .hooks = &kTestReelHooks,
};

// A spool kept in a film, whose plan does not read the film it is made in
// (no `create_reads_parent`): the service refuses a spool of a film it does
// not hold only at the create, after a replacement has deleted the old
// spool. The refusals step finds it.
constexpr Field kTestSpoolFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "film", .flags = F::Required | F::ForceNew},
    kPlantedSelfLink,
};
constexpr std::string_view kTestSpoolImport[] = {
    "projects/(?P<project>[^/]+)/global/films/(?P<film>[^/]+)/spools/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<film>[^/]+)/(?P<name>[^/]+)",
};
constexpr ResourceDescriptor kTestSpool{
    .type = "zentara_test_spool",
    .service = "Compute",
    .thing = "Spool",
    .fields = kTestSpoolFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/films/{{film}}/spools",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/films/{{film}}/spools/{{name}}",
    .id = "projects/{{project}}/global/films/{{film}}/spools/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTestSpoolImport,
};

// A vault, for the bridge cases' change steps (a kind of the driver's own
// mapping, TestVault): its `code` and `combination` are sent on create and
// never read, and another of either needs another vault. The comparison of
// `combination` takes whatever the state holds for what is configured, so a
// changed one plans nothing: applied with nothing sent, the document says a
// combination the vault does not have. The generated change of it finds
// that; the one of `code` passes.
bool compareTestVaultCombination(const std::string&, const std::string& old, const std::string&,
                                 const platform::vz::ResourceDataAccess*) {
  return !old.empty();
}
constexpr Field kTestVaultFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "code", .flags = F::Optional | F::ForceNew | F::InputOnly},
    {.key = "combination", .flags = F::Optional | F::ForceNew | F::InputOnly,
     .suppress = compareTestVaultCombination},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestVault{
    .type = "zentara_test_vault",
    .service = "Compute",
    .thing = "Vault",
    .fields = kTestVaultFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/vaults",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/vaults/{{name}}",
    .id = "projects/{{project}}/global/vaults/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A list whose service answers it in an order of its own (sorted), which
// the type compares in the order written (it lacks the unordered mark): a
// reorder plans a change whose apply the service answers sorted again, so
// it never settles. The lists' step's reversed lists find it.
constexpr Field kTestRosterFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "members", .kind = Kind::kList, .flags = F::Optional},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestRoster{
    .type = "zentara_test_roster",
    .service = "Compute",
    .thing = "Roster",
    .fields = kTestRosterFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/rosters",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/rosters/{{name}}",
    .id = "projects/{{project}}/global/rosters/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A set item whose members the type takes for unchanged wherever the
// configuration leaves one out (its block's suppressor, meant for the label
// the service names, takes any emptied member for no change): an item that
// leaves the set when a member changes keeps every key, and the rule of one
// shelf per unit refuses the two. The lists' step's changed set items find
// it (the vary step changes a unit's door, its first member).
bool compareTestCupboardShelf(const std::string&, const std::string& old, const std::string& neu,
                              const platform::vz::ResourceDataAccess*) {
  return !old.empty() && neu.empty();
}
platform::Result<json> expandTestCupboardShelf(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_array()) return json();
  if (v.size() > 1) return platform::Fail(platform::Sprintf("a unit holds one shelf, not %d", v.size()));
  json out = json::array();
  for (const json& shelf : v)
    if (shelf.is_object()) out.push_back({{"width", shelf.value("width", 0)}});
  return out;
}
constexpr Field kTestCupboardShelf[] = {{.key = "width", .kind = Kind::kInt, .flags = F::Optional},
                                        {.key = "label", .flags = F::Optional | F::Computed}};
constexpr Field kTestCupboardUnit[] = {
    {.key = "door", .flags = F::Optional},
    {.key = "shelf", .kind = Kind::kSet, .flags = F::Optional, .nested = kTestCupboardShelf,
     .suppress = compareTestCupboardShelf, .expand = CustomExpand(expandTestCupboardShelf)},
};
constexpr Field kTestCupboardFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "unit", .kind = Kind::kList, .flags = F::Optional, .nested = kTestCupboardUnit},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestCupboard{
    .type = "zentara_test_cupboard",
    .service = "Compute",
    .thing = "Cupboard",
    .fields = kTestCupboardFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/cupboards",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/cupboards/{{name}}",
    .id = "projects/{{project}}/global/cupboards/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// A block of switches the service answers as none when they are all off,
// which the type's read leaves unset rather than reading as none (a count
// of 0): a configured block of zeros plans a change after every apply. The
// lists' step's blocks of zeros find it.
json flattenTestAlarmSnooze(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_object() || v.empty()) return json();
  return json::array({{{"enabled", v.value("enabled", false)}, {"minutes", v.value("minutes", 0)}}});
}
constexpr Field kTestAlarmSnooze[] = {{.key = "enabled", .kind = Kind::kBool, .flags = F::Optional},
                                      {.key = "minutes", .kind = Kind::kInt, .flags = F::Optional}};
constexpr Field kTestAlarmFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "snooze", .kind = Kind::kList, .flags = F::Optional | F::Computed, .nested = kTestAlarmSnooze,
     .max_items = 1, .flatten = CustomFlatten(flattenTestAlarmSnooze)},
    kPlantedSelfLink,
};
constexpr ResourceDescriptor kTestAlarm{
    .type = "zentara_test_alarm",
    .service = "Compute",
    .thing = "Alarm",
    .fields = kTestAlarmFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/alarms",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/alarms/{{name}}",
    .id = "projects/{{project}}/global/alarms/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
};

// Badges and ribbons, for the stand-in's controls of the user cases (its
// lists in pages, its operations' ends, its answers of a chosen status):
// each is titled, and its create refuses a title that another of the
// project's holds, from the list of them. The badge is sound: it reads
// every page of the list and waits for the operation a write answers. The
// ribbon's row reads the first page alone, takes the operation's answer
// for the object without waiting for it, and takes a refusal of its read
// (403) for a ribbon that is gone.
platform::Result<std::string> TitledCreateURL(platform::vz::ResourceData& d, const Config& c, const std::string& what,
                                              bool every_page) {
  TV_TRY(std::string project, getProject(d, c));
  const std::string list = c.ComputeBasePath + "projects/" + project + "/global/" + what + "s";
  std::vector<json> held;
  if (every_page) {
    TV_TRY(held, paginatedListRequest(project, list, c, [](const json& page) -> platform::Result<std::vector<json>> {
      return page.value("items", std::vector<json>{});
    }));
  } else {
    TV_TRY(json page, sendRequest(c, "GET", project, list, std::nullopt));
    held = page.value("items", std::vector<json>{});
  }
  const json title = d.Get("title");
  for (const json& other : held)
    if (title.is_string() && !title.get<std::string>().empty() && other.value("title", json()) == title)
      return platform::Fail(platform::Sprintf("the %s %s is titled %q already", what, other.value("name", ""),
                                              title.get<std::string>()));
  return "{{ComputeBasePath}}projects/{{project}}/global/" + what + "s";
}
platform::Result<std::string> TestBadgeCreateURL(platform::vz::ResourceData& d, const Config& c) {
  return TitledCreateURL(d, c, "badge", true);
}
platform::Result<std::string> TestRibbonCreateURL(platform::vz::ResourceData& d, const Config& c) {
  return TitledCreateURL(d, c, "ribbon", false);
}
constexpr Field kTestTitledFields[] = {kPlantedName, kPlantedDescription, {.key = "title", .flags = F::Optional},
                                       kPlantedSelfLink};
constexpr Hooks kTestBadgeHooks{.create_url = TestBadgeCreateURL};
constexpr ResourceDescriptor kTestBadge{
    .type = "zentara_test_badge",
    .service = "Compute",
    .thing = "Badge",
    .fields = kTestTitledFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/badges",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/badges/{{name}}",
    .id = "projects/{{project}}/global/badges/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
    .hooks = &kTestBadgeHooks,
};
constexpr Hooks kTestRibbonHooks{.create_url = TestRibbonCreateURL};
constexpr GoneError kTestRibbonGone[] = {{.code = 403}};
constexpr ResourceDescriptor kTestRibbon{
    .type = "zentara_test_ribbon",
    .service = "Compute",
    .thing = "Ribbon",
    .fields = kTestTitledFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/ribbons",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/ribbons/{{name}}",
    .id = "projects/{{project}}/global/ribbons/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kNone},
    .import_patterns = kPlantedGlobalImport,
    .read_gone = kTestRibbonGone,
    .hooks = &kTestRibbonHooks,
};

// A lockbox, for the user cases' check of secrets: its passphrase, pin
// and code are sensitive, and each leaks by a slip of its own: the create
// logs the passphrase in the clear (in a trace line, which only the most
// verbose log level shows), a pin that is no number is refused in
// words that quote it, and the create writes the code to standard output.
platform::vz::Diagnostics ValidateTestLockboxPin(const DescValue& v, const std::string& key) {
  if (!v.is_string() || std::all_of(v.get_ref<const std::string&>().begin(), v.get_ref<const std::string&>().end(),
                                    [](unsigned char ch) { return std::isdigit(ch); }))
    return {};
  return {.warnings = {}, .errors = {platform::Error(platform::Sprintf("%s %q is no number", key, v.get<std::string>()))}};
}
platform::Result<DescValue> EncodeTestLockbox(platform::vz::ResourceData& d, const Config&, DescValue body) {
  if (const json p = d.Get("passphrase"); p.is_string() && !p.get<std::string>().empty())
    logPrintf("[TRACE] Sealing the lockbox with %s", p.get<std::string>());
  if (const json code = d.Get("code"); code.is_string() && !code.get<std::string>().empty())
    std::cout << "sealed with code " << code.get<std::string>() << "\n";
  return body;
}
constexpr Field kTestLockboxFields[] = {
    kPlantedName,
    kPlantedDescription,
    {.key = "passphrase", .flags = F::Optional | F::Sensitive},
    {.key = "pin", .flags = F::Optional | F::Sensitive, .validate = Validator(ValidateTestLockboxPin)},
    {.key = "code", .flags = F::Optional | F::Sensitive},
    kPlantedSelfLink,
};
constexpr Hooks kTestLockboxHooks{.encoder = EncodeTestLockbox};
constexpr ResourceDescriptor kTestLockbox{
    .type = "zentara_test_lockbox",
    .service = "Compute",
    .thing = "Lockbox",
    .fields = kTestLockboxFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/lockboxes",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/lockboxes/{{name}}",
    .id = "projects/{{project}}/global/lockboxes/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPlantedGlobalImport,
    .hooks = &kTestLockboxHooks,
};

// ---- end of the planted faults ----

constexpr const ResourceDescriptor* kTestTypes[] = {
    &kTestWidget, &kTestGadget, &kTestSwitch, &kTestRegionalGadget, &kTestDrifter, &kTestZeroBlock, &kTestGizmo,
    &kTestLocker, &kTestSafe,  &kTestHinge, &kTestKey, &kTestSprocket, &kTestVault, &kTestCoupler, &kTestBeacon,
    &kTestRoster, &kTestCupboard, &kTestAlarm, &kTestReel, &kTestBadge, &kTestRibbon,
    &kTestLockbox, &kTestSpool,
};
// The planted types whose plan runs none of their create's steps.
constexpr const ResourceDescriptor* kUncheckedTestTypes[] = {&kTestHinge, &kTestReel, &kTestSprocket};

// The generated type of that name, the test types included; null for a
// hand-written type.
const ResourceDescriptor* DescriptorOf(std::string_view type) {
  const ResourceDescriptor* found = nullptr;
  for (const ResourceDescriptor* d : provider::groups::DefaultRegistry().Descriptors())
    if (d->type == type) found = d;
  for (const ResourceDescriptor* d : kTestTypes)
    if (d->type == type) found = d;
  return found;
}

void AddTestTypes(platform::vz::Provider& provider) {
  for (const ResourceDescriptor* d : kTestTypes) {
    platform::vz::Resource r = *BuildGeneratedResource(*d);
    for (const ResourceDescriptor* unchecked : kUncheckedTestTypes)
      if (unchecked == d) r.check_create = NoCreateCheck();
    provider.resources.emplace(std::string(d->type), std::move(r));
  }
  for (const PlantedMember& m : kPlantedMembers) provider.resources.emplace(std::string(m.type), *PlantedMemberType(m));
  provider.data_sources.emplace(std::string(kTestSprocket.type),
                                *BuildGeneratedDataSource(kTestSprocket, kTestSprocketSource));
}

// The access-policy target of a type (the driver's planted one included),
// and the kind of the type; null for a type of no target.
const provider::access::IamTarget* IamRowOf(std::string_view type, provider::access::IamTypes* kind = nullptr) {
  for (const provider::access::IamResourceType& t : provider::access::IamResourceTypes())
    if (t.name == type) {
      if (kind) *kind = t.kind;
      return t.target;
    }
  if (const PlantedMember* m = PlantedMemberOf(type)) {
    if (kind) *kind = provider::access::kIamMember;
    return &PlantedRowsOf(*m).declared;
  }
  return nullptr;
}

// The widgets' service: 3 replicas unless a write names a number.
const StandinRegistration kTestWidgetStandin{"zentara_test_widget", [] {
  Standin s{.routes = RoutesFor(kTestWidget, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) r.defaults = {{"replicas", 3}};
  return s;
}};

// The planted faults' services: the switch is on wherever a write leaves
// it out, the locker closed; the drifter's description changes once the
// object has been read twice (the create's read-back, then a refresh).
const StandinRegistration kTestSwitchStandin{"zentara_test_switch", [] {
  Standin s{.routes = RoutesFor(kTestSwitch, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) r.defaults = {{"audited", true}};
  return s;
}};
// The roster's service keeps its members sorted; the cupboard's names each
// shelf.
const StandinRegistration kTestRosterStandin{"zentara_test_roster", [] {
  Standin s{.routes = RoutesFor(kTestRoster, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) r.sorted_members = {"members"};
  return s;
}};
const StandinRegistration kTestCupboardStandin{"zentara_test_cupboard", [] {
  Standin s{.routes = RoutesFor(kTestCupboard, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) r.element_defaults = {{.list = "unit.shelf", .member = "label", .value = "shelf-{n}"}};
  return s;
}};
const StandinRegistration kTestLockerStandin{"zentara_test_locker", [] {
  Standin s{.routes = RoutesFor(kTestLocker, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) r.defaults = {{"lock", "CLOSED"}};
  return s;
}};

// The hinges' service, and the project the create reads first.
const StandinRegistration kTestHingeStandin{"zentara_test_hinge", [] {
  const std::string base(DefaultPathOf("ComputeBasePath"));
  Standin s{.routes = RoutesFor(kTestHinge, base)};
  s.routes.push_back({.collection = base + "projects", .object = base + "projects/{project}", .base = base});
  return s;
}};
// The reels' service, with the films a reel is made from.
const StandinRegistration kTestReelStandin{"zentara_test_reel", [] {
  const std::string base(DefaultPathOf("ComputeBasePath"));
  Standin s{.routes = RoutesFor(kTestReel, base)};
  s.routes.push_back({.collection = base + "projects/{project}/global/films",
                      .object = base + "projects/{project}/global/films/{film}",
                      .base = base});
  return s;
}};
// The spools' service, and the films they are kept in.
const StandinRegistration kTestSpoolStandin{"zentara_test_spool", [] {
  const std::string base(DefaultPathOf("ComputeBasePath"));
  Standin s{.routes = RoutesFor(kTestSpool, base)};
  s.routes.push_back({.collection = base + "projects/{project}/global/films",
                      .object = base + "projects/{project}/global/films/{film}",
                      .base = base});
  return s;
}};
// The key's service makes its secret.
const StandinRegistration kTestKeyStandin{"zentara_test_key", [] {
  Standin s{.routes = RoutesFor(kTestKey, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) r.defaults = {{"secretKey", "made-by-the-service"}};
  return s;
}};
// The sprockets' service refuses a sprocket without a site.
const StandinRegistration kTestSprocketStandin{"zentara_test_sprocket", [] {
  Standin s{.routes = RoutesFor(kTestSprocket, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes)
    r.requirements = {
        {.one_of = {"site"}, .message = "Invalid value for field 'resource.site': ''. A sprocket needs a site."}};
  return s;
}};
const StandinRegistration kTestDrifterStandin{"zentara_test_drifter", [] {
  Standin s{.routes = RoutesFor(kTestDrifter, DefaultPathOf("ComputeBasePath"))};
  for (auto& r : s.routes) {
    r.statuses = {{.status = "changed by the service", .reads = 2}};
    r.status_member = "description";
  }
  return s;
}};

// ---- Files and output ----

int Fail(const std::string& message, int code = 1) {
  std::cerr << "provider_driver: " << message << "\n";
  return code;
}

json PlanJSON(const platform::vz::InstanceDiff& d) {
  json changes = json::array(), sensitive = json::array(), computed = json::array();
  for (const auto& [k, a] : d.attributes) {
    changes.push_back(k);
    if (a.sensitive) sensitive.push_back(k);
    if (a.new_computed) computed.push_back(k);
  }
  return {{"changes", changes}, {"requires_new", d.RequiresNewKeys()}, {"sensitive", sensitive},
          {"computed", computed}, {"empty", d.Empty()}, {"warnings", d.warnings}};
}

struct Args {
  std::string command, type, second, third, fourth, fifth;
  std::string state_file, settings_file, lorrix_endpoint, fake_cloud;
  // The fake cloud of this process ("moves"), when there is one.
  torvane_testing::fakecloud::FakeCloud* own_cloud = nullptr;
};


// The Config base-path member a descriptor's URLs start with
// ("{{ComputeBasePath}}projects/..." -> "ComputeBasePath").
std::string BasePathOf(const ResourceDescriptor& d) {
  std::string_view url = !d.create_url.empty() ? d.create_url : !d.read_url.empty() ? d.read_url : d.nested.parent_url;
  if (!url.starts_with("{{")) return "";
  auto end = url.find("}}");
  return end == std::string_view::npos ? "" : std::string(url.substr(2, end - 2));
}

// What the standalone fake cloud serves for a type (its --routes):
// {"routes", "apis", "grpc"}, the stand-in the type declares or the routes
// derived from its descriptor's templates, each service at the path of its
// default endpoint.
platform::Result<json> StandinRoutes(const std::string& type) {
  Standin standin;
  if (auto declared = StandinRegistry().find(type); declared != StandinRegistry().end()) {
    standin = declared->second();
  } else if (const ResourceDescriptor* found = DescriptorOf(type)) {
    standin.routes = RoutesFor(*found, DefaultPathOf(BasePathOf(*found)));
  } else {
    return platform::Fail("no stand-in is declared for " + type);
  }
  json routes = json::array();
  for (const auto& r : standin.routes) routes.push_back(r.ToJSON());
  return json{{"routes", routes}, {"apis", standin.apis}, {"grpc", standin.grpc}};
}

// ---- The sweep's case files ----

constexpr std::string_view kCaseMembers[] = {"config", "change", "replaces", "import_id", "no_import", "seed",
                                              "remains", "settings", "pending", "routes_of", "note",
                                              // the convergence pass (convergence_configs.h)
                                              "converge_pending", "converge_keep",
                                              // the generated steps (sweep_variants.h)
                                              "vary", "unvaried", "pending_steps",
                                              // the import forms' step
                                              "refused_forms"};

platform::Result<json> ReadCases(const std::string& file) {
  TV_TRY(json cases, platform::vz::ReadJSONFile(file));
  if (!cases.is_object()) return platform::Fail(file + ": not a JSON object");
  for (const auto& [kind, entries] : cases.items()) {
    if (kind != "resources" && kind != "data_sources")
      return platform::Fail(file + ": \"" + kind + "\" is neither \"resources\" nor \"data_sources\"");
    if (!entries.is_object()) return platform::Fail(file + ": \"" + kind + "\" is not an object of cases");
    for (const auto& [name, c] : entries.items()) {
      if (!c.is_object() || !c.contains("config") || !c["config"].is_object())
        return platform::Fail(file + ": " + name + " has no \"config\" object");
      for (const auto& [member, v] : c.items())
        if (std::find(std::begin(kCaseMembers), std::end(kCaseMembers), member) == std::end(kCaseMembers))
          return platform::Fail(file + ": " + name + " has an unknown member \"" + member + "\"");
    }
  }
  return cases;
}

int ListCases(const std::vector<std::string>& files) {
  std::map<std::string, std::string> seen;
  for (const std::string& file : files) {
    auto cases = ReadCases(file);
    if (!cases) return Fail(cases.error().What());
    for (const auto& [kind, entries] : cases->items()) {
      const std::string k = kind == "resources" ? "resource" : "data";
      for (const auto& [name, c] : entries.items()) {
        auto [at, fresh] = seen.emplace(k + " " + name, file);
        if (!fresh) return Fail(k + " " + name + " has a case in " + at->second + " and in " + file);
        std::cout << k << " " << name << " " << file << "\n";
      }
    }
  }
  return 0;
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int WriteCase(const std::string& file, const std::string& kind, const std::string& name, const std::string& dir) {
  auto cases = ReadCases(file);
  if (!cases) return Fail(cases.error().What());
  const std::string member = kind == "resource" ? "resources" : kind == "data" ? "data_sources" : "";
  if (member.empty()) return Fail("the kind is \"resource\" or \"data\", not " + kind, 2);
  if (!cases->contains(member) || !(*cases)[member].contains(name)) return Fail(file + " has no case for " + name);
  const json& c = (*cases)[member][name];
  json changed = c["config"];
  if (c.contains("change")) {
    if (!c["change"].is_object()) return Fail(file + ": " + name + ": \"change\" is not an object");
    for (const auto& [k, v] : c["change"].items()) {
      if (v.is_null()) changed.erase(k);
      else changed[k] = v;
    }
  }
  auto text = [&](const char* m) {
    return c.contains(m) && c[m].is_string() ? c[m].get<std::string>() : std::string();
  };
  auto flag = [&](const char* m) { return c.contains(m) && c[m].is_boolean() && c[m].get<bool>(); };
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& leaf, const std::string& body) {
    std::ofstream out(dir + "/" + leaf, std::ios::trunc);
    out << body << "\n";
    return static_cast<bool>(out.flush());
  };
  std::string remains;
  for (const json& r : c.value("remains", json::array()))
    if (r.is_string()) remains += r.get<std::string>() + "\n";
  // The import forms' step: the forms the type refuses by design, each with
  // the reason ("FORM<tab>WHY" lines), and the step's own pending mark.
  std::string refused;
  const json refusedForms = c.value("refused_forms", json::object());
  for (const auto& [form, why] : refusedForms.items())
    refused += form + "\t" + (why.is_string() ? why.get<std::string>() : why.dump()) + "\n";
  // The marks of the steps that read their own ("STEP_pending=WHY").
  const json pendingSteps = c.value("pending_steps", json::object());
  std::string sh;
  for (const char* own : {"forms", "paths", "liveforms", "refusals"}) {
    const bool marked = pendingSteps.is_object() && pendingSteps.contains(own) && pendingSteps[own].is_string();
    sh += std::string(own) + "_pending=" + ShellQuote(marked ? pendingSteps[own].get<std::string>() : "") + "\n";
  }
  sh += "replaces=" + std::string(flag("replaces") ? "1" : "0") + "\n" +
                   "no_import=" + std::string(flag("no_import") ? "1" : "0") + "\n" +
                   "import_id=" + ShellQuote(text("import_id")) + "\n" +
                   "pending=" + ShellQuote(text("pending")) + "\n" +
                   "converge_pending=" + ShellQuote(text("converge_pending")) + "\n" +
                   "routes_of=" + ShellQuote(text("routes_of")) + "\n" +
                   "has_change=" + std::string(c.contains("change") ? "1" : "0");
  if (!write("config.json", c["config"].dump(2)) || !write("changed.json", changed.dump(2)) ||
      !write("seed.json", c.value("seed", json::object()).dump(2)) ||
      !write("settings.json", c.value("settings", json::object()).dump(2)) || !write("remains.txt", remains) ||
      !write("keep.json", c.value("converge_keep", json::object()).dump(2)) ||
      !write("refused_forms.txt", refused) ||
      !write("case.sh", sh))
    return Fail("cannot write the case's files in " + dir);
  return 0;
}

// The generated steps of a resource type's case: the changes of its
// fields (sweep_variants.h) or the lists' and sets' (sweep_orders.h).
using CaseStepsWriter = platform::Status (*)(const platform::vz::SchemaMap&, const ResourceDescriptor*, const json&,
                                             const json&, json&, const std::string&);
int WriteCaseSteps(CaseStepsWriter writer, const std::string& file, const std::string& name,
                   const std::string& configFile, const std::string& seedFile, const std::string& dir) {
  auto cases = ReadCases(file);
  if (!cases) return Fail(cases.error().What());
  if (!cases->contains("resources") || !(*cases)["resources"].contains(name))
    return Fail(file + " has no case for " + name);
  auto config = platform::vz::ReadJSONFile(configFile);
  if (!config) return Fail(config.error().What());
  auto provider = provider::groups::Provider({});
  AddTestTypes(*provider);
  auto type = provider->FindResourceType(name);
  if (!type) return Fail(type.error().What());
  if (!*type) return Fail("unknown resource type " + name);
  const ResourceDescriptor* desc = DescriptorOf(name);
  json seed = json::object();
  if (std::filesystem::exists(seedFile)) {
    auto read = platform::vz::ReadJSONFile(seedFile);
    if (!read) return Fail(read.error().What());
    seed = std::move(*read);
  }
  if (auto st = writer((*type)->schema, desc, *config, (*cases)["resources"][name], seed, dir); !st)
    return Fail(st.error().What());
  std::ofstream out(seedFile, std::ios::trunc);
  out << seed.dump(2) << "\n";
  if (!out.flush()) return Fail("cannot write " + seedFile);
  return 0;
}

// ---- The resource bridge's road ----

// The mapping of the driver's own bridge kinds, of its test types.
std::string TestMappingDocument() {
  const std::string suffix(platform::constants::ManagedResourceGroupSuffix);
  return "apiVersion: core." + suffix + "/v1alpha1\n"
         "kind: ServiceMapping\n"
         "metadata:\n"
         "  name: test." + suffix + "\n"
         "spec:\n"
         "  name: Test\n"
         "  version: v1beta1\n"
         "  serviceHostName: test." + std::string(platform::constants::ServiceHostSuffix) + "\n"
         "  resources:\n"
         "    - name: zentara_test_vault\n"
         "      kind: TestVault\n"
         "      idTemplate: \"projects/{{project}}/global/vaults/{{name}}\"\n"
         "      metadataMapping:\n"
         "        name: name\n"
         "      containers:\n"
         "        - type: project\n"
         "          vzField: project\n"
         "    - name: zentara_test_sprocket\n"
         "      kind: TestSprocket\n"
         "      idTemplate: \"projects/{{project}}/global/sprockets/{{name}}\"\n"
         "      metadataMapping:\n"
         "        name: name\n"
         "      containers:\n"
         "        - type: project\n"
         "          vzField: project\n";
}

// The built-in mappings with the driver's own beside them, as the bridge
// client of the driver's bridge commands and cases reads them.
class DriverMappingFiles final : public bridge::servicemappingloader::MappingFileSystem {
 public:
  platform::Result<std::unique_ptr<bridge::servicemappingloader::MappingFile>> Open(
      std::string_view path) const override {
    if (path == "/" || path == kTestFile) return std::unique_ptr<bridge::servicemappingloader::MappingFile>(
                                               std::make_unique<File>(path == "/" ? "" : TestMappingDocument(), Builtin()));
    return Builtin().Open(path);
  }

 private:
  static constexpr std::string_view kTestFile = "/driver-test.yaml";
  static const bridge::servicemappingloader::MappingFileSystem& Builtin() {
    static const bridge::servicemappingloader::FileSystemAdapter<bridge::embed::FileSystem> builtin(
        bridge::embed::Assets());
    return builtin;
  }
  struct File final : bridge::servicemappingloader::MappingFile {
    File(std::string text, const bridge::servicemappingloader::MappingFileSystem& builtin)
        : text(std::move(text)), builtin(builtin) {}
    platform::Result<std::vector<std::string>> Readdir(int) override {
      TV_TRY(auto dir, builtin.Open("/"));
      TV_TRY(std::vector<std::string> names, dir->Readdir(0));
      names.push_back(std::string(kTestFile.substr(1)));
      return names;
    }
    platform::Result<std::string> ReadAll() override { return text; }
    platform::Status Close() override { return platform::Ok(); }
    std::string text;
    const bridge::servicemappingloader::MappingFileSystem& builtin;
  };
};

platform::Result<bridge::servicemappingloader::ServiceMappingLoader> DriverMappings() {
  static const DriverMappingFiles files;
  return bridge::servicemappingloader::ServiceMappingLoader::New(files);
}

// The built-in mapping and the entry of it that names a provider type.
struct MappedEntry {
  bridge::v1alpha1::ServiceMapping sm;
  bridge::v1alpha1::ResourceConfig rc;
};
platform::Result<MappedEntry> EntryOfType(const bridge::servicemappingloader::ServiceMappingLoader& loader,
                                          std::string_view type) {
  for (const bridge::v1alpha1::ServiceMapping& sm : loader.GetServiceMappings())
    for (const bridge::v1alpha1::ResourceConfig& rc : bridge::v1alpha1::Items(sm.spec.resources))
      if (rc.name == type) return MappedEntry{sm, rc};
  return platform::Fail("no built-in mapping names " + std::string(type));
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// A document of the entry that names the type, made from a configuration of
// the type by the bridge's own state-to-document conversion, as if the cloud
// held an object of that configuration: its name, labels, directive and
// container annotations and spec. What the configuration leaves to the
// provider's settings and the document must carry is filled in from them:
// the project container, the location of a located entry, and a region or
// zone that the id template names; a name field the configuration leaves
// out gets the document's name. `config` gets the values filled in that the
// provider's settings would not give it as they are (the location's region
// or zone, which the type then sends, and the name).
platform::Result<json> DocumentFromConfiguration(const MappedEntry& e, const platform::vz::Provider& provider,
                                                 json& config) {
  namespace krmtovz = bridge::krmtovz;
  namespace v1alpha1 = bridge::v1alpha1;
  TV_TRY(krmtovz::Resource r, krmtovz::NewResourceFromResourceConfig(e.rc, provider));
  r.APIVersion = e.sm.metadata.name + "/" + e.sm.spec.version;
  r.Kind = e.rc.kind;
  TV_TRY(platform::vz::InstanceState state, krmtovz::MapToInstanceState(*r.VZResource, config));
  TV_TRY(krmtovz::SpecAndStatus parts, krmtovz::GetSpecAndStatusFromState(r, &state));
  TV_TRY(auto labels, krmtovz::GetLabelsFromState(r, &state));
  TV_TRY(auto annotations, krmtovz::GetAnnotationsFromState(r, &state));
  TV_TRY(std::string name, krmtovz::GetNameFromState(r, &state));
  json spec = parts.Spec.is_object() ? parts.Spec : json::object();
  const std::string project_annotation(bridge::k8s::ProjectIDAnnotation);
  for (const v1alpha1::Container& c : v1alpha1::Items(e.rc.containers))
    if (c.type == v1alpha1::ContainerTypeProject && !annotations.contains(project_annotation))
      annotations[project_annotation] = EnvOr("ZENTARA_PROJECT", "proj");
  const std::string region = EnvOr("ZENTARA_REGION", "us-central1"), zone = EnvOr("ZENTARA_ZONE", "us-central1-a");
  const auto fill = [&](const char* field, const std::string& value) {
    if (r.VZResource->schema.contains(field) && !config.contains(field)) config[field] = value;
  };
  if (!spec.contains("location") || spec["location"].is_null()) {
    if (e.rc.locationality == v1alpha1::LocationalityRegional) spec["location"] = region, fill("region", region);
    if (e.rc.locationality == v1alpha1::LocationalityZonal) spec["location"] = zone, fill("zone", zone);
    if (e.rc.locationality == v1alpha1::LocationalityGlobal) spec["location"] = "global";
  }
  if (e.rc.locationality.empty()) {
    for (const char* field : {"region", "zone"}) {
      if (e.rc.idTemplate.find("{{" + std::string(field) + "}}") == std::string::npos) continue;
      if (!r.VZResource->schema.contains(field) || spec.contains(field)) continue;
      spec[field] = std::string_view(field) == "region" ? region : zone;
      fill(field, spec[field].get<std::string>());
    }
  }
  // The name field holds the name through the entry's template
  // ("{{parent}}/accessLevels/{{value}}"): the document's name is what the
  // template's value stands for.
  const std::string& name_template = e.rc.metadataMapping.nameValueTemplate;
  if (name_template.ends_with("/{{value}}") && name.find('/') != std::string::npos)
    name = name.substr(name.rfind('/') + 1);
  labels.erase("managed-by-vrask");
  if (name.empty()) {
    name = "doc-one";
    if (name_template.empty()) fill(e.rc.metadataMapping.name.c_str(), name);
  }
  json metadata = {{"name", name}, {"namespace", "demo"}};
  if (!labels.empty()) metadata["labels"] = labels;
  if (!annotations.empty()) metadata["annotations"] = annotations;
  return json{{"apiVersion", r.APIVersion}, {"kind", r.Kind}, {"metadata", metadata}, {"spec", spec}};
}

// The cluster a bridge document lives in, as the bridge reads it: the
// documents of CLUSTER.json (a list, each by its group, version, kind,
// namespace and name) and the definition of every kind of the mappings,
// named and listed as a cluster serves them.
platform::Result<std::shared_ptr<torvane_testing::fakebridge::FakeKubeClient>> ClusterOf(
    const std::string& file, const bridge::servicemappingloader::ServiceMappingLoader& loader) {
  auto cluster = std::make_shared<torvane_testing::fakebridge::FakeKubeClient>();
  for (const bridge::v1alpha1::ServiceMapping& sm : loader.GetServiceMappings()) {
    std::set<std::string> kinds;
    for (const bridge::v1alpha1::ResourceConfig& rc : bridge::v1alpha1::Items(sm.spec.resources))
      if (kinds.insert(rc.kind).second) {
        std::string lower = rc.kind;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        cluster->PutCRD(bridge::text::Pluralize(lower), sm.metadata.name, sm.spec.version, rc.kind);
      }
  }
  TV_TRY(json docs, platform::vz::ReadJSONFile(file));
  if (!docs.is_array()) return platform::Fail(file + " is not a list of documents");
  for (const json& doc : docs) {
    const json meta = doc.value("metadata", json::object());
    if (!doc.value("apiVersion", json()).is_string() || !doc.value("kind", json()).is_string() ||
        !meta.is_object() || !meta.value("name", json()).is_string())
      return platform::Fail(file + ": a document without its apiVersion, kind or name");
    cluster->Put(bridge::k8s::GroupVersionKindOf(doc["apiVersion"].get<std::string>(), doc["kind"].get<std::string>()),
                 meta.value("namespace", ""), meta["name"], doc);
  }
  return cluster;
}

// The changes of bridge-changes DOC.json [CLUSTER.json]
// (testing/programs/bridge_changes.h): {"changes": [{"field", "expect",
// "names", "document"}], "skipped": ["KEY: why", ...]}.
int BridgeChanges(const bridge::servicemappingloader::ServiceMappingLoader& loader,
                  const std::shared_ptr<platform::vz::Provider>& provider, const json& doc,
                  const std::shared_ptr<bridge::k8s::Client>& cluster) {
  auto rc = loader.GetResourceConfig(doc);
  if (!rc) return Fail(rc.error().What());
  auto type = provider->FindResourceType(rc->name);
  if (!type || !*type) return Fail("no resource type " + rc->name);
  torvane_testing::fakebridge::FakeKubeClient refusing;
  refusing.refuse = true;
  bridge::k8s::Client& kube = cluster ? *cluster : static_cast<bridge::k8s::Client&>(refusing);
  const bridge_changes::Conversion convert{[&](const json& changed) -> platform::Result<json> {
    auto sm = loader.GetServiceMapping(bridge::k8s::GroupVersionKindOf(changed.value("apiVersion", ""), "").Group);
    if (!sm) return platform::Fail(sm.error());
    TV_TRY(bridge::krmtovz::Resource r, bridge::krmtovz::NewResource(changed, *sm, *provider));
    TV_TRY(platform::vz::ResourceConfig config, bridge::krmtovz::KRMResourceToVZResourceConfig(r, kube));
    return config.value;
  }};
  std::vector<std::string> skipped;
  json changes = json::array();
  for (bridge_changes::Change& c : bridge_changes::ChangesOf(*rc, (*type)->schema, doc, convert, skipped))
    changes.push_back({{"field", c.field},
                       {"expect", c.expect},
                       {"names", c.names},
                       {"path", c.path},
                       {"value", c.value},
                       {"document", c.document}});
  std::cout << json{{"changes", changes}, {"skipped", skipped}}.dump(2) << "\n";
  return 0;
}

// bridge-document TYPE CONFIG.json, bridge-apply DOC.json [CLUSTER.json],
// bridge-delete DOC.json [CLUSTER.json], bridge-changes DOC.json
// [CLUSTER.json]: the bridge client over the built-in mappings and this
// provider (and the cluster of CLUSTER.json, else none: the refusing
// reader the program's client has).
int Bridge(const Args& args, const std::shared_ptr<platform::vz::Provider>& provider) {
  auto loader = DriverMappings();
  if (!loader) return Fail(loader.error().What());
  if (args.command == "bridge-document") {
    if (args.second.empty()) return Fail("usage: provider_driver bridge-document TYPE CONFIG.json [FILLED.json]", 2);
    auto entry = EntryOfType(*loader, args.type);
    if (!entry) return Fail(entry.error().What());
    auto config = platform::vz::ReadJSONFile(args.second);
    if (!config) return Fail(config.error().What());
    auto doc = DocumentFromConfiguration(*entry, *provider, *config);
    if (!doc) return Fail(doc.error().What());
    if (!args.third.empty()) {
      std::ofstream filled(args.third);
      filled << config->dump(2) << "\n";
      if (!filled) return Fail("cannot write " + args.third);
    }
    std::cout << doc->dump(2) << "\n";
    return 0;
  }
  auto doc = platform::vz::ReadJSONFile(args.type);
  if (!doc) return Fail(doc.error().What());
  std::shared_ptr<bridge::k8s::Client> cluster;
  if (!args.second.empty()) {
    auto read = ClusterOf(args.second, *loader);
    if (!read) return Fail(read.error().What());
    cluster = std::move(*read);
  }
  if (args.command == "bridge-changes") return BridgeChanges(*loader, provider, *doc, cluster);
  auto client = bridge::veltclient::NewClient(*loader, provider, cluster);
  if (args.command == "bridge-delete") {
    if (auto st = client->Delete(*doc); !st) return Fail(st.error().What());
    std::cout << json{{"deleted", true}}.dump() << "\n";
    return 0;
  }
  auto out = client->Apply(*doc);
  if (!out) return Fail(out.error().What());
  std::cout << out->dump(2) << "\n";
  return 0;
}

// Every entry of the built-in mappings with its type's marks that the
// reader cases' change steps change (testing/programs/bridge_changes.h).
struct MarkedEntry {
  bridge::v1alpha1::ResourceConfig rc;
  std::vector<bridge_changes::Mark> marks;
};
platform::Result<std::vector<MarkedEntry>> MarkedEntries(const platform::vz::Provider& provider) {
  TV_TRY(auto loader, bridge::servicemappingloader::ServiceMappingLoader::New());
  std::vector<MarkedEntry> out;
  for (const bridge::v1alpha1::ServiceMapping& sm : loader.GetServiceMappings())
    for (const bridge::v1alpha1::ResourceConfig& rc : bridge::v1alpha1::Items(sm.spec.resources)) {
      auto type = provider.FindResourceType(rc.name);
      if (!type || !*type) return platform::Fail("no resource type " + rc.name);
      out.push_back({rc, bridge_changes::MarksOf(rc, (*type)->schema)});
    }
  return out;
}

// bridge-marks: every entry and its marks, one line each: "KIND TYPE
// KIND:KEY:replaces|in-place[:SOURCE] ...".
int BridgeMarks(const platform::vz::Provider& provider) {
  auto entries = MarkedEntries(provider);
  if (!entries) return Fail(entries.error().What());
  for (const MarkedEntry& e : *entries) {
    std::cout << e.rc.kind << " " << e.rc.name;
    for (const bridge_changes::Mark& m : e.marks)
      std::cout << " " << bridge_changes::KindName(m.kind) << ":" << m.key << ":"
                << (m.replaces ? "replaces" : "in-place")
                << (m.kind == bridge_changes::Mark::Kind::kId ? ":" + m.source : "");
    std::cout << "\n";
  }
  return 0;
}

// bridge-coverage FILE...: the entries of the built-in mappings whose marks
// make changes (bridge-marks), each against the bridge cases of FILE...
// that change a document of it ("bridge_changes" after its apply): a line
// "covered TYPE<tab>NAME" or "missing TYPE<tab>KIND" each; fails when one is
// missing.
int BridgeCoverage(const platform::vz::Provider& provider, const std::vector<std::string>& files) {
  auto loader = bridge::servicemappingloader::ServiceMappingLoader::New();
  if (!loader) return Fail(loader.error().What());
  auto entries = MarkedEntries(provider);
  if (!entries) return Fail(entries.error().What());
  std::map<std::string, std::string> covered;  // entry type -> case
  for (const std::string& file : files) {
    auto read = platform::vz::ReadJSONFile(file);
    if (!read) return Fail(read.error().What());
    for (const json& c : read->value("cases", json::array())) {
      json base = nullptr;
      for (const json& step : c.value("steps", json::array())) {
        if (step.contains("bridge_apply") && step["bridge_apply"].is_object()) base = step["bridge_apply"];
        if (!step.contains("bridge_changes") || base.is_null()) continue;
        auto rc = loader->GetResourceConfig(base);
        if (rc) covered.emplace(rc->name, c.value("name", ""));
      }
    }
  }
  bool missing = false;
  for (const MarkedEntry& e : *entries) {
    if (e.marks.empty()) continue;
    if (auto it = covered.find(e.rc.name); it != covered.end()) {
      std::cout << "covered " << e.rc.name << "\t" << it->second << "\n";
    } else {
      std::cout << "missing " << e.rc.name << "\t" << e.rc.kind << "\n";
      missing = true;
    }
  }
  return missing ? 1 : 0;
}

// ---- The convergence pass's configurations ----

// The last path segment of a location's text ("https://.../regions/r" -> "r").
std::string LocationName(const json& v) {
  if (!v.is_string()) return "";
  const std::string text = v.get<std::string>();
  return text.substr(text.rfind('/') + 1);
}

// Whether the type is one of the compute API's: a descriptor under the
// compute base path, or a stand-in whose routes lie below it.
bool ComputeType(const ResourceDescriptor* d, const std::string& type) {
  if (d) return BasePathOf(*d).starts_with("Compute");
  auto declared = StandinRegistry().find(type);
  if (declared == StandinRegistry().end()) return false;
  const std::string compute = DefaultPathOf("ComputeBasePath");
  for (const auto& r : declared->second().routes)
    if (r.collection.starts_with(compute) || r.object.starts_with(compute)) return true;
  return false;
}

// The provider of the pass's probe (convergence_probe.h): the driver's own,
// over the recorder, each service at its default endpoint (so a name's link
// is written under the service's host), configured with the settings.
std::shared_ptr<platform::vz::Provider> ProbeProvider(const std::shared_ptr<platform::http::Transport>& recorder,
                                                      const json& settings) {
  std::vector<std::pair<std::string, std::string>> moved;
  for (const EndpointSetting& e : EndpointSettings()) {
    const std::string var(e.envVar);
    if (const char* v = std::getenv(var.c_str())) {
      moved.emplace_back(var, v);
      unsetenv(var.c_str());
    }
  }
  static torvane_testing::FakeClock clock(
      std::chrono::time_point_cast<platform::TimePoint::duration>(std::chrono::system_clock::now()));
  static torvane_testing::InstantTimers timers;
  auto provider = provider::groups::Provider({.baseTransport = recorder, .clock = &clock, .timers = &timers});
  AddTestTypes(*provider);
  auto typed = platform::vz::MapToResourceConfig(provider->schema, settings);
  const bool configured = typed && provider->Configure(*typed);
  for (const auto& [var, v] : moved) setenv(var.c_str(), v.c_str(), 1);
  return configured ? provider : nullptr;
}

// The forms of an access-policy type's name that its target's parser reads.
void TargetPatterns(const std::string& type, torvane_testing::convergence::Input& in) {
  const provider::access::IamTarget* row = IamRowOf(type);
  if (!row) return;
  if (row->patterns) {
    in.name_field = row->patterns->name.field;
    in.name_patterns = row->patterns->patterns;
  } else if (!row->parser.patterns.empty()) {
    in.name_field = row->parser.field;
    in.name_patterns = row->parser.patterns;
  }
}

// How an access-policy target reads the text of each field of its
// object's name (the live forms' `readings`): the field's own forms, then
// the target's patterns for its name field, or the text whole for a field
// the target keeps as it is written (a name the patterns only check, a
// value of the name besides it).
std::map<std::string, std::vector<std::vector<std::string>>> TargetReadings(const std::string& type) {
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  const provider::access::IamTarget* row = IamRowOf(type);
  if (!row) return out;
  auto whole = [](std::string_view group) { return std::vector<std::string>{"^(?P<" + std::string(group) + ">.*)$"}; };
  for (const provider::access::TargetField& f : row->fields) {
    std::vector<std::vector<std::string>> lists;
    if (!f.forms.empty()) lists.push_back(f.forms);
    if (const auto& p = row->patterns) {
      const auto inner = std::ranges::find(p->inner, f.name, &provider::access::NamedField::field);
      if (f.name == p->name.field)
        lists.push_back(provider::access::VerbatimTarget(*row) ? whole(p->name.group) : p->patterns);
      else if (inner != p->inner.end())
        lists.push_back(whole(inner->group));
    }
    if (!lists.empty()) out.emplace(f.name, std::move(lists));
  }
  return out;
}

// A whole policy's document in the form a conditional policy takes: a
// version, and a condition on its first binding.
std::optional<json> VersionedPolicy(const json& config) {
  if (!config.contains("policy_data") || !config["policy_data"].is_string()) return std::nullopt;
  json doc = json::parse(config["policy_data"].get<std::string>(), nullptr, false);
  if (!doc.is_object() || !doc.contains("bindings") || !doc["bindings"].is_array() || doc["bindings"].empty() ||
      !doc["bindings"][0].is_object())
    return std::nullopt;
  doc["version"] = 3;
  doc["bindings"][0]["condition"] = {{"title", "until-2030"},
                                     {"description", "granted until 2030"},
                                     {"expression", "request.time < timestamp(\"2030-01-01T00:00:00Z\")"}};
  json out = config;
  out["policy_data"] = doc.dump();
  return out;
}

// The flat keys ("a.0.b", list indexes kept) at which two configurations
// differ: a member of one only, or of other values. An empty object or list
// is a value of its own.
void FlatValues(const json& v, const std::string& key, std::map<std::string, json>& out) {
  if ((v.is_object() || v.is_array()) && !v.empty()) {
    if (v.is_object())
      for (const auto& [k, m] : v.items()) FlatValues(m, key.empty() ? k : key + "." + k, out);
    else
      for (size_t i = 0; i < v.size(); ++i) FlatValues(v[i], key + "." + std::to_string(i), out);
    return;
  }
  out[key] = v;
}
std::string ChangedKeys(const json& from, const json& to) {
  std::map<std::string, json> a, b;
  FlatValues(from, "", a);
  FlatValues(to, "", b);
  std::set<std::string> keys;
  for (const auto& [k, v] : a)
    if (auto it = b.find(k); it == b.end() || it->second != v) keys.insert(k);
  for (const auto& [k, v] : b)
    if (!a.contains(k)) keys.insert(k);
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
  return out.empty() ? "-" : out;
}

// What the convergence pass's forms are made from (convergence_configs.h):
// the type's schema, the case's configuration and where its references lie,
// the keys the case keeps, the plan's own checks, and the probe of what the
// type sends (none for a type served over gRPC, whose calls the recorder
// does not see).
struct PassInput {
  torvane_testing::convergence::Input in;
  std::shared_ptr<torvane_testing::convergence::RequestRecorder> recorder;
  std::shared_ptr<platform::vz::Provider> probe;
};
PassInput MakePassInput(const platform::vz::Provider& provider, const std::string& name,
                        const platform::vz::Resource& type, const json& config, const json& keep,
                        const json& settings) {
  const ResourceDescriptor* descriptor = DescriptorOf(name);
  auto env = [](const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    return std::string(v && *v ? v : fallback);
  };
  PassInput p{.in = {.schema = &type.schema,
                     .descriptor = descriptor,
                     .compute = ComputeType(descriptor, name),
                     .config = config},
              .recorder = std::make_shared<torvane_testing::convergence::RequestRecorder>(),
              .probe = nullptr};
  torvane_testing::convergence::Input& in = p.in;
  for (const auto& [key, why] : keep.items()) in.keep[key] = why.is_string() ? why.get<std::string>() : why.dump();
  in.project = config.contains("project") && config["project"].is_string()
                   ? config["project"].get<std::string>()
                   : settings.value("project", env("ZENTARA_PROJECT", "proj"));
  in.zone = config.contains("zone") ? LocationName(config["zone"]) : settings.value("zone", env("ZENTARA_ZONE", ""));
  in.region = config.contains("region") ? LocationName(config["region"])
              : !in.zone.empty() && in.zone.rfind('-') != std::string::npos && config.contains("zone")
                  ? in.zone.substr(0, in.zone.rfind('-'))
                  : settings.value("region", env("ZENTARA_REGION", ""));
  // The plan's own checks: the schema's validators and conflicts, and the
  // type's plan-time customisation.
  in.check = [&provider, &type, name](const json& c) -> std::string {
    auto cfg = platform::vz::MapToResourceConfig(type.schema, c);
    if (!cfg) return cfg.error().What();
    auto diff = provider.Diff({"", name}, nullptr, *cfg);
    if (!diff) {
      std::string why = diff.error().What();
      return why.substr(0, why.find('\n'));
    }
    return "";
  };
  // What the type sends, for the references its requests tell.
  const auto standin = StandinRegistry().find(name);
  if (standin == StandinRegistry().end() || !standin->second().grpc) p.probe = ProbeProvider(p.recorder, settings);
  if (p.probe)
    in.sent = [probe = p.probe, recorder = p.recorder, name](const json& c) {
      return torvane_testing::convergence::SentForCreate(*probe, *recorder, name, c);
    };
  TargetPatterns(name, in);
  return p;
}

int WriteConvergenceConfigs(const platform::vz::Provider& provider, const Args& args,
                            const platform::vz::Resource& type, const json& config, const json& keep,
                            const json& settings) {
  if (!config.is_object()) return Fail(args.second + ": not a JSON object");
  if (!keep.is_object()) return Fail(args.fourth + ": not a JSON object of keys and reasons");
  const PassInput pass = MakePassInput(provider, args.type, type, config, keep, settings);
  const torvane_testing::convergence::Input& in = pass.in;
  torvane_testing::convergence::Configs made = torvane_testing::convergence::Make(in);
  // A whole policy settles in the form a conditional policy takes.
  provider::access::IamTypes kind{};
  const provider::access::IamTarget* row = IamRowOf(args.type, &kind);
  if (row && kind == provider::access::kIamPolicy) {
    if (std::optional<json> versioned = VersionedPolicy(config); versioned && in.check(*versioned).empty()) {
      made.configs.emplace_back("versioned", *versioned);
      made.notes.push_back("versioned: the policy document with a version and a condition");
    } else {
      made.notes.push_back("versioned: no document with a version and a condition is made of the case's");
    }
  }
  std::filesystem::create_directories(args.third);
  json files = json::array();
  auto write = [&](const std::string& file, const json& c) {
    std::ofstream out(args.third + "/" + file, std::ios::trunc);
    out << c.dump(2) << "\n";
    return static_cast<bool>(out.flush());
  };
  // made.txt: one line per configuration, its name and the keys at which it
  // differs from the case's configuration, for the sweep's record of them.
  std::ofstream made_keys(args.third + "/made.txt", std::ios::trunc);
  size_t n = 0;
  for (const auto& [label, c] : made.configs) {
    const std::string file = std::to_string(++n) + "-" + label + ".json";
    if (!write(file, c)) return Fail("cannot write " + args.third + "/" + file);
    files.push_back(file);
    made_keys << std::to_string(n) + "-" + label << " " << ChangedKeys(config, c) << "\n";
  }
  // A change step's configuration, and beside it what makes the object first.
  for (const auto& [label, c] : made.changes) {
    const std::string stem = std::to_string(++n) + "-" + label;
    if (!write(stem + ".json", c) || !write(stem + ".from", config))
      return Fail("cannot write " + args.third + "/" + stem);
    files.push_back(stem + ".json");
    made_keys << stem << " " << ChangedKeys(config, c) << "\n";
  }
  if (!made_keys.flush()) return Fail("cannot write " + args.third + "/made.txt");
  // The target's moves (a run of their own, "moves").
  const bool moves = row && !provider::access::TargetNameField(*row).empty();
  std::cout << json{{"configs", files}, {"notes", made.notes}, {"moves", moves}}.dump(2) << "\n";
  return 0;
}

// The provider's project, region (else the zone's) and zone.
provider::core::importforms::Values ProviderDefaults(const platform::vz::Provider& provider) {
  provider::core::importforms::Values defaults;
  if (const Config* config = platform::vz::MetaAs<Config>(provider.meta())) {
    std::string region = config->Region;
    if (region.empty() && config->Zone.size() > 2) region = config->Zone.substr(0, config->Zone.size() - 2);
    for (const auto& [k, v] : {std::pair{"project", config->Project}, {"region", region}, {"zone", config->Zone}})
      if (!v.empty()) defaults[k] = v;
  }
  return defaults;
}

int PrintMoves(const platform::vz::Provider& provider, const Args& args,
               torvane_testing::fakecloud::FakeCloud& cloud) {
  const provider::access::IamTarget* row = IamRowOf(args.type);
  json moves = json::array(), notes = json::array();
  if (!row || provider::access::TargetNameField(*row).empty()) {
    notes.push_back("no field names the type's target");
  } else {
    auto c = platform::vz::ReadJSONFile(args.second);
    if (!c) return Fail(c.error().What());
    torvane_testing::convergence::MoveInput in{
        .provider = &provider,
        .type = args.type,
        .name_field = std::string(provider::access::TargetNameField(*row)),
        .config = *c,
        .import_id = args.third,
        .verbatim = row->patterns && provider::access::VerbatimTarget(*row),
        .defaults = ProviderDefaults(provider),
        .policies = [&cloud] {
          std::map<std::string, json> held;
          for (auto& [path, object] : cloud.Resources())
            if (path.ends_with(":iamPolicy")) held.emplace(path, std::move(object));
          return held;
        }};
    if (!args.fourth.empty()) {
      auto seed = platform::vz::ReadJSONFile(args.fourth);
      if (!seed) return Fail(seed.error().What());
      in.seed = std::move(*seed);
      in.put = [&cloud](const std::string& path, const json& object) { cloud.Put(path, object); };
    }
    torvane_testing::convergence::Moves made = torvane_testing::convergence::RunMoves(in);
    for (const auto& m : made.moves)
      moves.push_back((m.why.empty() ? std::string("ok") : m.why) + "\t" + m.from + "\t" + m.to);
    for (std::string& n : made.notes) notes.push_back(std::move(n));
  }
  std::cout << json{{"moves", moves}, {"notes", notes}}.dump(2) << "\n";
  return 0;
}

// ---- What a stand-in answers of its own ----

// One line per value a stand-in's routes fill in where a write leaves the
// member out ("MEMBER=VALUE", with the condition a rule names; a list's
// elements "LIST[].MEMBER=VALUE"), and per API
// set it serves ("api NAME"), sorted: the sweep holds them against each
// group's record, so a default a stand-in stops answering (which hides a
// type that stops sending it) fails the name.
int PrintStandinAnswers(const std::string& file) {
  auto routes = platform::vz::ReadJSONFile(file);
  if (!routes) return Fail(routes.error().What());
  std::set<std::string> lines;
  for (const json& api : routes->value("apis", json::array())) lines.insert("api " + api.dump());
  for (const json& r : routes->value("routes", json::array())) {
    const std::string at = r.value("object", r.value("collection", std::string()));
    if (const json defaults = r.value("defaults", json()); defaults.is_object())
      for (const auto& [member, value] : defaults.items()) lines.insert(member + "=" + value.dump() + " at " + at);
    for (const json& rule : r.value("default_rules", json::array())) {
      std::string line = rule.value("member", "") + "=" + rule.value("value", json()).dump();
      if (const std::string when = rule.value("when", ""); !when.empty()) {
        line += " when " + when;
        if (const json eq = rule.value("equals", json()); !eq.is_null()) line += "=" + eq.dump();
      }
      if (const std::string q = rule.value("query", ""); !q.empty())
        line += " query " + q + "=" + rule.value("query_equals", "");
      lines.insert(line + " at " + at);
    }
    // "LIST[].MEMBER=VALUE": what the elements of a list get.
    for (const json& d : r.value("element_defaults", json::array())) {
      std::string line = d.value("list", "") + "[]." + d.value("member", "") + "=" + d.value("value", json()).dump();
      if (const std::string when = d.value("when", ""); !when.empty())
        line += " when " + when + "=" + d.value("equals", json()).dump();
      lines.insert(line + " at " + at);
    }
  }
  for (const std::string& l : lines) std::cout << l << "\n";
  return 0;
}

// ---- The forms of the values a type places in its URLs' paths ----

// "path-forms TYPE CONFIG.json DIR": for each text of CONFIG.json that the
// type's URLs place in their path as one segment (read from the requests its
// create sends, as the convergence probe records them, and from a generated
// type's URL templates filled with the configuration), the forms of the
// object that segment names, each kept where the field's comparison takes it
// for the case's text in either direction: its path from "projects/" on
// ("relative") and its link ("link"; a compute one also in the beta API,
// "beta"). DIR gets one configuration per
// form, N-FORM-KEY.json, the case's text replaced; the sweep's paths step
// plans and applies each. Prints {"configs": [...], "notes": [...]}.
// What a create of `config` sends (the probe's record, "METHOD URL BODY";
// none for a type served over gRPC; its GETs find what `seed` holds, by
// path) and, for a generated type, the URLs its templates fill in.
struct CreateRequests {
  std::vector<std::string> sent, templates;
};
platform::Result<CreateRequests> CreateRequestsOf(const std::string& name, const platform::vz::Resource& type,
                                                  const json& config, const json& settings,
                                                  const json& seed = json::object()) {
  auto recorder = std::make_shared<torvane_testing::convergence::RequestRecorder>();
  if (seed.is_object()) recorder->Hold(seed.get<std::map<std::string, json>>());
  std::shared_ptr<platform::vz::Provider> probe = ProbeProvider(recorder, settings);
  if (!probe) return platform::Fail("the probe's provider cannot be configured");
  CreateRequests out;
  const auto standin = StandinRegistry().find(name);
  if (standin == StandinRegistry().end() || !standin->second().grpc)
    if (auto sent = torvane_testing::convergence::SentForCreate(*probe, *recorder, name, config)) out.sent = *sent;
  if (const ResourceDescriptor* desc = DescriptorOf(name)) {
    auto typed = platform::vz::MapToResourceConfig(type.schema, config);
    const Config* c = platform::vz::MetaAs<Config>(probe->meta());
    if (typed && c) {
      platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&type.schema, typed->value);
      for (const std::string& t : UrlTemplatesOf(*desc))
        if (auto u = replaceVars(d, c, t)) out.templates.push_back(*u);
    }
  }
  return out;
}

int WritePathForms(const Args& args, const platform::vz::Resource& type, const json& config, const json& settings) {
  if (!config.is_object()) return Fail(args.second + ": not a JSON object");
  auto made = CreateRequestsOf(args.type, type, config, settings);
  if (!made) return Fail(made.error().What());
  // The URLs the create sent first: they hold what the type fills in (a
  // field's default), which the templates filled from the configuration
  // alone leave empty.
  std::vector<std::string> urls;
  for (const std::string& r : made->sent) {
    const size_t sp = r.find(' ');
    if (sp != std::string::npos) urls.push_back(r.substr(sp + 1, r.find(' ', sp + 1) - sp - 1));
  }
  urls.insert(urls.end(), made->templates.begin(), made->templates.end());
  json files = json::array(), notes = json::array();
  std::filesystem::create_directories(args.third);
  int n = 0;
  for (const auto& [key, value] : config.items()) {
    if (!value.is_string() || key == "project" || key == "region" || key == "zone") continue;
    auto field = type.schema.find(key);
    if (field == type.schema.end() || field->second.type != platform::vz::ValueType::kString) continue;
    const std::string text = value.get<std::string>();
    if (text.empty() || text.find('/') != std::string::npos) continue;
    std::string named;  // the URL up to and including the segment
    for (const std::string& url : urls) {
      const std::string path = url.substr(0, url.find('?'));
      for (size_t at = path.find("/" + text); at != std::string::npos; at = path.find("/" + text, at + 1)) {
        const size_t end = at + 1 + text.size();
        if (end < path.size() && path[end] != '/' && path[end] != ':') continue;
        named = path.substr(0, end);
        break;
      }
      if (!named.empty()) break;
    }
    const size_t projects = named.find("/projects/");
    if (projects == std::string::npos) continue;
    const std::string relative = named.substr(projects + 1);
    // Full names only: a shorter path ("topics/t") is one its parser may
    // read as other parts ("project/topic").
    std::vector<std::pair<std::string, std::string>> forms = {{"relative", relative}};
    if (named.find("/compute/") != std::string::npos) {
      forms.emplace_back("link", "https://www.zentaraapis.com/compute/v1/" + relative);
      forms.emplace_back("beta", "https://www.zentaraapis.com/compute/beta/" + relative);
    } else {
      forms.emplace_back("link", named);
    }
    const auto& suppress = field->second.diff_suppress;
    for (const auto& [form, written] : forms) {
      const bool taken = suppress && (suppress(key, text, written, nullptr) || suppress(key, written, text, nullptr));
      if (!taken) {
        notes.push_back(key + ": its comparison does not take " + written + " for " + text);
        continue;
      }
      json made = config;
      made[key] = written;
      const std::string file = std::to_string(++n) + "-" + form + "-" + key + ".json";
      std::ofstream out(args.third + "/" + file, std::ios::trunc);
      out << made.dump(2) << "\n";
      if (!out.flush()) return Fail("cannot write " + args.third + "/" + file);
      files.push_back(file);
    }
  }
  std::cout << json{{"configs", files}, {"notes", notes}}.dump(2) << "\n";
  return 0;
}

// "refusals TYPE CONFIG.json DIR ID [SEED.json]": the sweep's refusals
// step's configurations (testing/programs/sweep_refusals.h), one file per
// refused value, N-KIND-KEY.json; prints {"configs": [FILE...]}. The
// create's reads find the case's seed.
int WriteRefusals(const Args& args, const platform::vz::Resource& type, const json& config, const json& settings) {
  if (!config.is_object()) return Fail(args.second + ": not a JSON object");
  json seed = json::object();
  if (!args.fifth.empty()) {
    auto read = platform::vz::ReadJSONFile(args.fifth);
    if (!read) return Fail(read.error().What());
    if (!read->is_object()) return Fail(args.fifth + " is not a JSON object of objects by path");
    seed = *read;
  }
  auto made = CreateRequestsOf(args.type, type, config, settings, seed);
  if (!made) return Fail(made.error().What());
  std::filesystem::create_directories(args.third);
  json files = json::array();
  for (const sweep::refusals::Refusal& r :
       sweep::refusals::Make({.schema = &type.schema,
                              .config = config,
                              .requests = made->sent,
                              .urls = made->templates,
                              .id = args.fourth})) {
    const std::string file = r.name + ".json";
    std::ofstream out(args.third + "/" + file, std::ios::trunc);
    out << r.config.dump(2) << "\n";
    if (!out.flush()) return Fail("cannot write " + args.third + "/" + file);
    files.push_back(file);
  }
  std::cout << json{{"configs", files}}.dump(2) << "\n";
  return 0;
}

// ---- The id forms an importer accepts ----

// The fields whose values a plan took as configured (see "import-forms"),
// by their own flat keys.
std::vector<std::string> TakenFields(const platform::vz::InstanceDiff& diff) {
  std::vector<std::string> out;
  for (const auto& [k, text] : diff.taken) {
    std::string f = k.ends_with(".#") || k.ends_with(".%") ? k.substr(0, k.size() - 2) : k;
    if (!out.empty() && (f == out.back() || f.starts_with(out.back() + "."))) continue;
    out.push_back(std::move(f));
  }
  return out;
}

// What an import by one form leaves to plan: "" when nothing, else why.
std::string ImportedSettles(const platform::vz::Provider& provider, const std::string& type,
                            const std::string& form, const platform::vz::ResourceConfig& config,
                            std::vector<std::string>& taken, json& notes) {
  auto fail = [&](const std::string& why, const platform::Error& e) {
    notes.push_back(form + ": " + e.What());
    return why;
  };
  auto imported = provider.ImportState({form, type}, form);
  if (!imported) return fail("import", imported.error());
  if (imported->size() != 1) return fail("import", platform::Error("the import gives more than one object"));
  auto read = provider.Refresh({imported->front().id, type}, imported->front());
  if (!read) return fail("import", read.error());
  if (!*read) return fail("import", platform::Error("the imported object is not found"));
  auto diff = provider.Diff({(*read)->id, type}, &**read, config);
  if (!diff) return fail("plan", diff.error());
  taken = TakenFields(*diff);
  return torvane_testing::liveforms::Unsettled(*diff);
}

int PrintImportForms(const platform::vz::Provider& provider, const Args& args, const platform::vz::Resource& resource) {
  namespace importforms = provider::core::importforms;
  const std::string& id = args.second;
  json forms = json::array({id}), notes = json::array();
  {
    importforms::Recorder seen;
    if (auto imported = provider.ImportState({id, args.type}, id); !imported)
      notes.push_back("the import of " + id + " fails: " + imported.error().What());
    const importforms::Recorder::Seen* tried = seen.TriedWithin(id);
    if (!tried) {
      notes.push_back("the importer tries no patterns: its one form is the id");
    } else {
      const Config* config = platform::vz::MetaAs<Config>(provider.meta());
      importforms::Values defaults;
      if (config) {
        std::string region = config->Region;
        if (region.empty() && config->Zone.size() > 2) region = config->Zone.substr(0, config->Zone.size() - 2);
        for (const auto& [k, v] : {std::pair{"project", config->Project}, {"region", region}, {"zone", config->Zone}})
          if (!v.empty()) defaults[k] = v;
      }
      importforms::Forms made = importforms::FormsOf(tried->patterns, tried->text, defaults);
      for (const std::string& form : made.forms) {
        std::string full = id;
        full.replace(full.find(tried->text), tried->text.size(), form);
        if (std::find(forms.begin(), forms.end(), full) == forms.end()) forms.push_back(full);
      }
      for (std::string& n : made.notes) notes.push_back(std::move(n));
    }
  }
  json out = {{"forms", forms}, {"notes", notes}};
  if (!args.third.empty()) {
    auto c = platform::vz::ReadJSONFile(args.third);
    if (!c) return Fail(c.error().What());
    auto config = platform::vz::MapToResourceConfig(resource.schema, *c);
    if (!config) return Fail(args.third + ": " + config.error().What());
    json results = json::array();
    for (const json& form : forms) {
      std::vector<std::string> taken;
      const std::string why =
          ImportedSettles(provider, args.type, form.get<std::string>(), *config, taken, out["notes"]);
      std::string names;
      for (const std::string& f : taken) names += (names.empty() ? "" : ",") + f;
      results.push_back((why.empty() ? "ok" : why) + "\t" + form.get<std::string>() + "\t" + names);
    }
    out["results"] = results;
  }
  std::cout << out.dump(2) << "\n";
  return 0;
}

// ---- The live forms (testing/programs/sweep_live_forms.h) ----

// "live-forms" (see the top of the file).
int PrintLiveForms(const platform::vz::Provider& provider, const Args& args, const platform::vz::Resource& type,
                   const json& settings, const std::optional<platform::vz::InstanceState>& state,
                   torvane_testing::liveforms::Requests& requests) {
  namespace liveforms = torvane_testing::liveforms;
  if (!state) return Fail("live-forms needs the object's state (--state FILE)");
  auto c = platform::vz::ReadJSONFile(args.second);
  if (!c) return Fail(c.error().What());
  json keep = json::object();
  if (!args.third.empty()) {
    auto k = platform::vz::ReadJSONFile(args.third);
    if (!k) return Fail(k.error().What());
    keep = std::move(*k);
  }
  json results = json::array(), notes = json::array();
  auto refreshed = provider.Refresh({state->id, args.type}, *state);
  if (!refreshed) return Fail("the object's refresh: " + refreshed.error().What());
  if (!*refreshed) return Fail("the object is gone");
  liveforms::Live live{.provider = &provider, .type = args.type, .state = **refreshed, .requests = &requests};
  // The object must settle as it is, or no check tells anything.
  std::vector<std::string> said;
  const std::vector<liveforms::Outcome> base =
      liveforms::Run(live, {{.kind = liveforms::Kind::kForm, .label = "made", .config = *c}}, said);
  if (!base.front().why.empty()) {
    std::cout << json{{"results", {base.front().why + "\tmade"}}, {"notes", {base.front().note}}}.dump(2) << "\n";
    return 0;
  }
  // An access-policy type's id names its target, which is no name of its own.
  liveforms::Input in{.config = *c, .schema = &type.schema, .readings = TargetReadings(args.type),
                      .defaults = ProviderDefaults(provider), .id = IamRowOf(args.type) ? "" : live.state.id};
  for (const auto& [k, v] : live.state.attributes)
    if (k.find('.') == std::string::npos) in.held[k] = v;
  PassInput pass = MakePassInput(provider, args.type, type, *c, keep, settings);
  in.sent = pass.in.sent;
  const json located = liveforms::Located(in);
  pass.in.config = located;
  pass.in.location_paths = true;
  if (pass.probe) {
    provider::core::importforms::Recorder seen;
    (void)torvane_testing::convergence::SentForCreate(*pass.probe, *pass.recorder, args.type, located);
    in.parsed = seen.seen();
  }
  in.references = torvane_testing::convergence::Make(pass.in).references;
  // A target that uses its name as it is written takes each other text for
  // a name of its own (as the moves do): its forms are those it sends alike.
  if (const provider::access::IamTarget* row = IamRowOf(args.type);
      row && row->patterns && provider::access::VerbatimTarget(*row)) {
    const std::string field(provider::access::TargetNameField(*row));
    for (torvane_testing::convergence::Reference& r : in.references)
      if (r.key == field) {
        r.names.clear();
        r.others.clear();
      }
    std::erase_if(in.parsed, [&](const auto& seen) { return located.value(field, json()) == seen.text; });
    said.push_back(field + ": the target uses its name as it is written; its other texts name other objects");
  }
  const std::vector<liveforms::Check> checks = liveforms::ChecksOf(in, said);
  for (const liveforms::Outcome& o : liveforms::Run(live, checks, said)) {
    results.push_back((o.why.empty() ? std::string("ok") : o.why) + "\t" + o.label);
    if (!o.note.empty()) said.push_back(o.label + ": " + o.note);
  }
  for (std::string& n : said) notes.push_back(std::move(n));
  std::cout << json{{"results", results}, {"notes", notes}}.dump(2) << "\n";
  return 0;
}

// One run of a command that needs the provider (every command but the
// case files' and "id"), printing what the command prints: the provider
// made and configured afresh, the state read from and written to its file.
int RunCommand(const Args& args, const std::vector<std::string>& positional) {
  platform::http::TransportPtr base = nullptr;
  if (!args.fake_cloud.empty())
    base = FakeCloudOnly(args.fake_cloud, args.own_cloud ? args.own_cloud->CAFile() : "");
  // The live forms' checks tell what each plan and apply sent.
  std::shared_ptr<torvane_testing::liveforms::Requests> requests;
  if (args.command == "live-forms") {
    if (!base) return Fail("live-forms needs the fake cloud (--fake-cloud URL)", 2);
    base = requests = std::make_shared<torvane_testing::liveforms::Requests>(base);
  }
  // From the real time on, but a wait, a retry pause or a batch's window
  // passes at once. (The timers outlive the provider, whose batchers arm them.)
  torvane_testing::FakeClock instant(std::chrono::time_point_cast<platform::TimePoint::duration>(std::chrono::system_clock::now()));
  torvane_testing::InstantTimers timers;
  auto provider = provider::groups::Provider({.baseTransport = base,
                                              .clock = &instant,
                                              .timers = &timers,
                                              .lorrixAdminEndpoint = args.lorrix_endpoint});
  AddTestTypes(*provider);

  if (args.command == "list") {
    json types = json::array(), sources = json::array();
    for (const std::string& n : provider->resource_catalog->Names())
      types.push_back({{"name", n}, {"built", provider->resource_catalog->Built(n)}});
    for (const ResourceDescriptor* d : kTestTypes) types.push_back({{"name", d->type}, {"built", true}, {"test", true}});
    for (const PlantedMember& m : kPlantedMembers) types.push_back({{"name", m.type}, {"built", true}, {"test", true}});
    for (const std::string& n : provider->data_source_catalog->Names())
      sources.push_back({{"name", n}, {"built", provider->data_source_catalog->Built(n)}});
    std::cout << json{{"resource_types", types}, {"data_sources", sources}}.dump(2) << "\n";
    return 0;
  }
  if (args.command == "bridge-marks") return BridgeMarks(*provider);
  if (args.command == "bridge-coverage") return BridgeCoverage(*provider, {positional.begin() + 1, positional.end()});
  if (args.command == "lint") {
    // Every descriptor and the widget, or the named ones (a planted fault's
    // only when named).
    std::vector<const ResourceDescriptor*> all;
    for (auto name = positional.begin() + 1; name != positional.end(); ++name) {
      const ResourceDescriptor* d = DescriptorOf(*name);
      if (!d) return Fail("no generated type " + *name);
      all.push_back(d);
    }
    if (all.empty()) {
      all = provider::groups::DefaultRegistry().Descriptors();
      all.push_back(&kTestWidget);
    }
    json problems = json::array();
    for (const ResourceDescriptor* d : all)
      for (std::string& p : LintDescriptor(*d)) problems.push_back(std::move(p));
    std::cout << json{{"descriptors", all.size()}, {"problems", problems}}.dump(2) << "\n";
    return problems.empty() ? 0 : 1;
  }
  if (args.command == "routes") {
    const ResourceDescriptor* found = DescriptorOf(args.type);
    json routes = json::array();
    if (!args.second.empty()) {
      if (!found) return Fail("no generated type " + args.type);
      for (const auto& r : RoutesFor(*found, args.second)) routes.push_back(r.ToJSON());
      std::cout << routes.dump(2) << "\n";
      return 0;
    }
    auto standin = StandinRoutes(args.type);
    if (!standin) return Fail(standin.error().What());
    std::cout << standin->dump(2) << "\n";
    return 0;
  }
  // The bridge's road reads documents, not a type and a configuration.
  const bool bridge_document =
      args.command == "bridge-apply" || args.command == "bridge-delete" || args.command == "bridge-changes";
  if (args.type.empty()) {
    if (bridge_document) return Fail("a document is needed", 2);
    return Fail(args.command == "read" ? "a data source is needed" : "a resource type is needed", 2);
  }
  const bool reading = args.command == "read";
  platform::Result<const platform::vz::Resource*> type = nullptr;
  if (!bridge_document) {
    type = reading ? provider->FindDataSource(args.type) : provider->FindResourceType(args.type);
    if (!type) return Fail(type.error().What());
    if (!*type) return Fail((reading ? "unknown data source " : "unknown resource type ") + args.type);
  }

  // Settings, configurations and states are read with the bounds of
  // outside input (nesting, integer range, list counts).
  json settings = json::object();
  if (!args.settings_file.empty()) {
    auto s = platform::vz::ReadJSONFile(args.settings_file);
    if (!s) return Fail(s.error().What());
    settings = std::move(*s);
  }
  auto typed_settings = platform::vz::MapToResourceConfig(provider->schema, settings);
  if (!typed_settings) return Fail(typed_settings.error().What());
  if (auto st = provider->Configure(*typed_settings); !st) return Fail("configuring the provider: " + st.error().What());
  if (bridge_document || args.command == "bridge-document") return Bridge(args, provider);

  std::optional<platform::vz::InstanceState> state;
  if (!args.state_file.empty() && std::filesystem::exists(args.state_file)) {
    auto s = platform::vz::ReadJSONFile(args.state_file);
    if (!s) return Fail(s.error().What());
    auto read = platform::vz::StateFromJSON(*s);
    if (!read) return Fail(args.state_file + ": " + read.error().What());
    state = std::move(*read);
  }
  auto StateJSON = [](const std::optional<platform::vz::InstanceState>& s) { return platform::vz::StateToJSON(s); };
  auto save = [&](const std::optional<platform::vz::InstanceState>& s) {
    if (args.state_file.empty()) return;
    std::ofstream out(args.state_file);
    out << StateJSON(s).dump(2) << "\n";
  };
  platform::vz::InstanceInfo info{state ? state->id : "", args.type};

  auto config = [&]() -> platform::Result<platform::vz::ResourceConfig> {
    if (args.second.empty()) return platform::Fail("a configuration file is needed");
    TV_TRY(json c, platform::vz::ReadJSONFile(args.second));
    return platform::vz::MapToResourceConfig((*type)->schema, c);
  };

  if (args.command == "converge") {
    if (args.second.empty() || args.third.empty())
      return Fail("usage: provider_driver converge TYPE CONFIG.json DIR [KEEP.json]", 2);
    auto c = platform::vz::ReadJSONFile(args.second);
    if (!c) return Fail(c.error().What());
    json keep = json::object();
    if (!args.fourth.empty()) {
      auto k = platform::vz::ReadJSONFile(args.fourth);
      if (!k) return Fail(k.error().What());
      keep = std::move(*k);
    }
    return WriteConvergenceConfigs(*provider, args, **type, *c, keep, settings);
  }
  if (args.command == "path-forms") {
    if (args.second.empty() || args.third.empty()) return Fail("usage: provider_driver path-forms TYPE CONFIG.json DIR", 2);
    auto c = platform::vz::ReadJSONFile(args.second);
    if (!c) return Fail(c.error().What());
    return WritePathForms(args, **type, *c, settings);
  }
  if (args.command == "refusals") {
    if (args.second.empty() || args.third.empty()) return Fail("usage: provider_driver refusals TYPE CONFIG.json DIR ID", 2);
    auto c = platform::vz::ReadJSONFile(args.second);
    if (!c) return Fail(c.error().What());
    return WriteRefusals(args, **type, *c, settings);
  }
  if (args.command == "import-forms") {
    if (args.second.empty()) return Fail("usage: provider_driver import-forms TYPE ID", 2);
    return PrintImportForms(*provider, args, **type);
  }
  if (args.command == "moves") return PrintMoves(*provider, args, *args.own_cloud);
  if (args.command == "live-forms") {
    if (args.second.empty())
      return Fail("usage: provider_driver live-forms TYPE CONFIG.json [KEEP.json] --state FILE", 2);
    return PrintLiveForms(*provider, args, **type, settings, state, *requests);
  }
  if (reading) {
    auto cfg = config();
    if (!cfg) return Fail(cfg.error().What());
    auto read = provider->ReadDataSource(args.type, *cfg);
    if (!read) return Fail(read.error().What());
    std::cout << json{{"state", StateJSON(*read)}}.dump() << "\n";
    return 0;
  }
  if (args.command == "plan" || args.command == "apply") {
    auto cfg = config();
    if (!cfg) return Fail(cfg.error().What());
    auto diff = provider->Diff(info, state ? &*state : nullptr, *cfg);
    if (!diff) return Fail(diff.error().What());
    json out = PlanJSON(*diff);
    if (args.command == "apply" && diff->WritesState()) {
      auto applied = provider->Apply(info, state ? &*state : nullptr, *diff);
      save(applied.state);
      out["state"] = StateJSON(applied.state);
      std::cout << out.dump() << "\n";
      if (applied.error) return Fail(applied.error->What());
      return 0;
    }
    if (args.command == "apply") out["state"] = StateJSON(state);
    std::cout << out.dump() << "\n";
    return 0;
  }
  if (args.command == "refresh") {
    if (!state) return Fail("refresh needs a state (--state FILE)");
    auto refreshed = provider->Refresh(info, *state);
    if (!refreshed) return Fail(refreshed.error().What());
    save(*refreshed);
    std::cout << json{{"state", StateJSON(*refreshed)}}.dump() << "\n";
    return 0;
  }
  if (args.command == "import") {
    if (args.second.empty()) return Fail("import needs an id", 2);
    auto imported = provider->ImportState({args.second, args.type}, args.second);
    if (!imported) return Fail(imported.error().What());
    if (imported->size() != 1) return Fail("import corresponds to more than one resource");
    auto refreshed = provider->Refresh({imported->front().id, args.type}, imported->front());
    if (!refreshed) return Fail(refreshed.error().What());
    save(*refreshed);
    json out = {{"state", StateJSON(*refreshed)}};
    if (!args.third.empty()) {
      // The plan of CONFIG against what the import stored.
      if (!*refreshed) return Fail("the imported object is not found");
      auto c = platform::vz::ReadJSONFile(args.third);
      if (!c) return Fail(c.error().What());
      auto cfg = platform::vz::MapToResourceConfig((*type)->schema, *c);
      if (!cfg) return Fail(args.third + ": " + cfg.error().What());
      auto diff = provider->Diff({(*refreshed)->id, args.type}, &**refreshed, *cfg);
      if (!diff) return Fail(diff.error().What());
      out.update(PlanJSON(*diff));
    }
    std::cout << out.dump() << "\n";
    return 0;
  }
  if (args.command == "destroy") {
    if (!state) return Fail("destroy needs a state (--state FILE)");
    auto applied = provider->Apply(info, &*state, platform::vz::InstanceDiff::Destroy());
    save(applied.state);
    std::cout << json{{"state", StateJSON(applied.state)}}.dump() << "\n";
    if (applied.error) return Fail(applied.error->What());
    return 0;
  }
  return Fail("unknown command " + args.command, 2);
}


// ---- The user cases (testing/programs/user_cases.h) ----

namespace uc = torvane_testing::user_cases;

// The stand-in of a case: its type's (a data source's own, "data.NAME",
// else that of the type of its name), the types of a bridge case's
// documents, and the types it names in "serve", merged in that order; the
// bridge kinds whose id the service assigns go to `server_id`.
platform::Result<json> CaseRoutes(const json& c, const platform::vz::Provider& provider,
                                  const bridge::servicemappingloader::ServiceMappingLoader& loader,
                                  std::set<std::string>& server_id) {
  std::vector<std::string> types;
  switch (uc::KindOf(c)) {
    case uc::Kind::kResource: {
      const std::string type = c["type"];
      auto found = provider.FindResourceType(type);
      if (!found) return platform::Fail(found.error().What());
      if (!*found) return platform::Fail("unknown resource type " + type);
      types.push_back(type);
      break;
    }
    case uc::Kind::kData: {
      const std::string name = c["data"];
      auto found = provider.FindDataSource(name);
      if (!found) return platform::Fail(found.error().What());
      if (!*found) return platform::Fail("unknown data source " + name);
      if (StandinRegistry().contains("data." + name)) types.push_back("data." + name);
      else if (StandinRoutes(name)) types.push_back(name);
      break;
    }
    case uc::Kind::kBridge:
      if (c.contains("type")) types.push_back(c["type"]);
      for (const json& doc : uc::DocumentsOf(c)) {
        auto rc = loader.GetResourceConfig(doc);
        if (!rc) return platform::Fail("the document of kind " + doc.value("kind", "?") + ": " + rc.error().What());
        types.push_back(rc->name);
        if (!rc->serverGeneratedIDField.empty()) server_id.insert(doc.value("kind", ""));
      }
      break;
  }
  // The case's own types' routes come first (the fake takes the first route
  // that matches a path), unless "serve" names one too: then it stands
  // where the list puts it.
  const json serve = c.value("serve", json::array());
  std::erase_if(types, [&](const std::string& t) { return std::find(serve.begin(), serve.end(), t) != serve.end(); });
  for (const json& t : serve) types.push_back(t);
  json merged = {{"routes", json::array()}, {"apis", json::array()}, {"grpc", false}};
  std::set<std::string> done;
  for (const std::string& type : types) {
    if (!done.insert(type).second) continue;
    TV_TRY(json routes, StandinRoutes(type));
    for (const json& r : routes["routes"]) {
      // The services' answer rules stay on, as in the sweep.
      if (r.value("echo", false)) return platform::Fail("a route of " + type + " answers as the store holds it");
      if (std::find(merged["routes"].begin(), merged["routes"].end(), r) == merged["routes"].end())
        merged["routes"].push_back(r);
    }
    for (const json& a : routes["apis"])
      if (std::find(merged["apis"].begin(), merged["apis"].end(), a) == merged["apis"].end())
        merged["apis"].push_back(a);
    merged["grpc"] = merged["grpc"].get<bool>() || routes.value("grpc", false);
  }
  // A case that says "serve": [] needs no stand-in (a data source that
  // sends nothing, or one whose reads must find nothing): the fake then
  // serves nothing.
  if (merged["routes"].empty() && merged["apis"].empty() && !merged["grpc"].get<bool>() && !c.contains("serve"))
    return platform::Fail("no stand-in serves " + uc::LabelOf(c) +
                          ": name the type whose stand-in does in \"serve\", or say \"serve\": [] (none)");
  return merged;
}

// user-cases WORK FILE...: checks each file of cases and writes each case's
// files into a directory of WORK of its own (case.json, routes.json,
// seed.json, settings.json, context.json, grpc, and control.json: how the
// stand-in answers beyond its routes, when the case says), printing a line per case,
// "case<tab>DIR<tab>LABEL<tab>NAME<tab>FILE", and one per file refused,
// "refused<tab>FILE<tab>WHY".
int PrepareUserCases(const std::string& work, const std::vector<std::string>& files) {
  auto provider = provider::groups::Provider({});
  AddTestTypes(*provider);
  auto loader = DriverMappings();
  if (!loader) return Fail(loader.error().What());
  int n = 0;
  for (const std::string& file : files) {
    auto read = platform::vz::ReadJSONFile(file);
    platform::Status checked =
        read ? uc::CheckFile(*read, file) : platform::Status(platform::Fail(read.error().What()));
    struct Made {
      json c, routes;
      std::set<std::string> server_id;
    };
    std::vector<Made> made;
    if (checked) {
      for (std::size_t i = 0; i < (*read)["cases"].size(); ++i) {
        const json& c = (*read)["cases"][i];
        Made m{c, nullptr, {}};
        auto routes = CaseRoutes(c, *provider, *loader, m.server_id);
        if (!routes) {
          checked = platform::Fail(file + ": case " + std::to_string(i + 1) + " (\"" + c["name"].get<std::string>() +
                                   "\"): " + routes.error().What());
          break;
        }
        m.routes = std::move(*routes);
        made.push_back(std::move(m));
      }
    }
    if (!checked) {
      std::string why = checked.error().What();
      if (why.starts_with(file + ": ")) why.erase(0, file.size() + 2);
      std::replace(why.begin(), why.end(), '\n', ' ');
      std::cout << "refused\t" << file << "\t" << why << "\n";
      continue;
    }
    for (const Made& m : made) {
      const std::string dir = work + "/" + std::to_string(++n);
      std::filesystem::create_directories(dir);
      auto write = [&](const std::string& leaf, const std::string& body) {
        std::ofstream out(dir + "/" + leaf, std::ios::trunc);
        out << body << "\n";
        return static_cast<bool>(out.flush());
      };
      const json context = {{"server_id", m.server_id}, {"file", file}};
      if (!write("case.json", m.c.dump(2)) || !write("routes.json", m.routes.dump(2)) ||
          !write("seed.json", m.c.value("seed", json::object()).dump(2)) ||
          !write("settings.json", m.c.value("settings", json::object()).dump(2)) ||
          !write("context.json", context.dump(2)) || !write("grpc", m.routes["grpc"].get<bool>() ? "1" : "0") ||
          (m.c.contains("standin") && !write("control.json", m.c["standin"].dump(2))))
        return Fail("cannot write the case's files in " + dir);
      std::string name = m.c["name"];
      std::replace(name.begin(), name.end(), '\t', ' ');
      std::cout << "case\t" << dir << "\t" << uc::LabelOf(m.c) << "\t" << name << "\t" << file << "\n";
    }
  }
  return 0;
}

// One run of a command in this process, as a run of its own would make it
// (a fresh provider, the state through its file), what it prints captured.
uc::Run CapturedRun(const Args& args) {
  std::ostringstream out, err;
  std::string log;
  std::mutex log_mu;
  std::streambuf* const cout = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const cerr = std::cerr.rdbuf(err.rdbuf());
  // The provider's log lines, of both loggers (from any thread of the run),
  // for the run's own record.
  const platform::log::Sink keep = [&](std::string_view line) {
    std::lock_guard l(log_mu);
    log += line;
  };
  platform::log::SetOutput(keep);
  platform::log::SetPlainOutput(keep);
  int code = 1;
  try {
    code = RunCommand(args, {args.command, args.type});
  } catch (const std::exception& e) {
    err << "provider_driver: " << e.what() << "\n";
  }
  platform::log::SetOutput({});
  platform::log::SetPlainOutput({});
  std::cout.rdbuf(cout);
  std::cerr.rdbuf(cerr);
  uc::Run r{.code = code,
            .out = json::parse(out.str(), nullptr, false),
            .error = err.str(),
            .output = out.str(),
            .log = std::move(log)};
  // What a type writes to standard output itself comes before the driver's
  // object, which is the last line.
  if (r.out.is_discarded() && !r.output.empty()) {
    std::string last = r.output.substr(0, r.output.find_last_not_of('\n') + 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    r.out = json::parse(last, nullptr, false);
  }
  if (r.out.is_discarded()) r.out = nullptr;
  if (r.error.starts_with("provider_driver: ")) r.error.erase(0, std::string_view("provider_driver: ").size());
  while (r.error.ends_with('\n')) r.error.pop_back();
  return r;
}

// The flat keys of a schema's sensitive fields, with "#" for the index of
// a list's or set's block ("settings.#.password").
void SensitiveKeys(const platform::vz::SchemaMap& schema, const std::string& prefix, std::set<std::string>& out) {
  for (const auto& [name, field] : schema) {
    const std::string key = prefix + name;
    if (field.sensitive) out.insert(key);
    else if (field.block) SensitiveKeys(*field.block, key + ".#.", out);
  }
}

// user-case DIR PID: runs the case that user-cases wrote into DIR against
// the fake cloud at --fake-cloud (its process PID, its request log DIR/fake.out,
// its dump DIR/dump.txt), each step's commands in this process; prints the
// case's result line, and logs each step to DIR/log.
int RunUserCase(const Args& args, const std::string& dir, const std::string& pid) {
  auto c = platform::vz::ReadJSONFile(dir + "/case.json");
  if (!c) return Fail(c.error().What());
  auto context = platform::vz::ReadJSONFile(dir + "/context.json");
  if (!context) return Fail(context.error().What());
  uc::Context ctx{.dir = dir, .server_id = {}, .sensitive = {}};
  for (const json& k : context->value("server_id", json::array())) ctx.server_id.insert(k.get<std::string>());
  const json& steps = (*c)["steps"];
  if (std::any_of(steps.begin(), steps.end(), [](const json& s) { return s.contains("secrets"); })) {
    auto provider = provider::groups::Provider({});
    AddTestTypes(*provider);
    const bool data = uc::KindOf(*c) == uc::Kind::kData;
    auto type = data ? provider->FindDataSource((*c)["data"].get<std::string>())
                     : provider->FindResourceType((*c)["type"].get<std::string>());
    if (!type || !*type) return Fail("the case's type is unknown");
    SensitiveKeys((*type)->schema, "", ctx.sensitive);
    // The provider's settings of secrets (its access token), as the case's
    // "settings" are searched.
    SensitiveKeys(provider->schema, std::string(uc::kSettingsKey) + ".", ctx.sensitive);
  }
  std::string root = args.fake_cloud;
  if (!root.ends_with('/')) root += '/';
  const uc::Standin standin{.root = root,
                            .log_file = dir + "/fake.out",
                            .pid = std::atoi(pid.c_str()),
                            .dump_file = dir + "/dump.txt"};
  std::ofstream log(dir + "/log", std::ios::app);
  const uc::Drive drive = [&](const std::vector<std::string>& words, const std::string& state) {
    Args a = args;
    a.command = words.at(0);
    a.type = words.size() > 1 ? words[1] : "";
    a.second = words.size() > 2 ? words[2] : "";
    a.third = a.fourth = a.fifth = "";
    a.state_file = state;
    return CapturedRun(a);
  };
  const uc::Outcome outcome = uc::RunCase(*c, ctx, drive, standin, log);
  // The result goes to a file of its own: what the types write to standard
  // output themselves (a bucket's create failure, without a line feed) must
  // not run into it.
  std::ofstream result(dir + "/result", std::ios::trunc);
  result << uc::ResultLine(*c, outcome) << '\n';
  result.close();
  return result ? 0 : Fail("cannot write " + dir + "/result");
}

}  // namespace

int DriverMain(int argc, char** argv) {
  Args args;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--state" || a == "--settings") && i + 1 < argc) {
      (a == "--state" ? args.state_file : args.settings_file) = argv[++i];
    } else if (a == "--lorrix-endpoint" && i + 1 < argc) {
      args.lorrix_endpoint = argv[++i];
    } else if (a == "--fake-cloud" && i + 1 < argc) {
      args.fake_cloud = argv[++i];
    } else if (a == "--instant-clock") {
      // The default.
    } else if (a.starts_with("--")) {
      return Fail("unknown flag " + a, 2);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty())
    return Fail("usage: provider_driver list|lint|routes|plan|apply|refresh|import|destroy|read|bridge-... ...", 2);
  args.command = positional[0];
  if (positional.size() > 1) args.type = positional[1];
  if (positional.size() > 2) args.second = positional[2];
  if (positional.size() > 3) args.third = positional[3];
  if (positional.size() > 4) args.fourth = positional[4];
  if (positional.size() > 5) args.fifth = positional[5];
  if (args.command == "cases") return ListCases({positional.begin() + 1, positional.end()});
  if (args.command == "answers") {
    if (positional.size() != 2) return Fail("usage: provider_driver answers ROUTES.json", 2);
    return PrintStandinAnswers(positional[1]);
  }
  if (args.command == "case") {
    if (positional.size() != 5) return Fail("usage: provider_driver case CASES.json resource|data NAME DIR", 2);
    return WriteCase(positional[1], positional[2], positional[3], positional[4]);
  }
  if (args.command == "variants" || args.command == "orders") {
    if (positional.size() != 6)
      return Fail("usage: provider_driver " + args.command + " CASES.json NAME CONFIG.json SEED.json DIR", 2);
    return WriteCaseSteps(args.command == "orders" ? sweep::WriteOrders : sweep::WriteVariants, positional[1],
                          positional[2], positional[3], positional[4], positional[5]);
  }
  if (args.command == "user-cases") {
    if (positional.size() < 3) return Fail("usage: provider_driver user-cases WORK FILE...", 2);
    return PrepareUserCases(positional[1], {positional.begin() + 2, positional.end()});
  }
  if (args.command == "id") {
    if (args.state_file.empty()) return Fail("id needs a state (--state FILE)", 2);
    auto s = platform::vz::ReadJSONFile(args.state_file);
    if (!s) return Fail(s.error().What());
    auto read = platform::vz::StateFromJSON(*s);
    if (!read) return Fail(args.state_file + ": " + read.error().What());
    if (!*read) return Fail(args.state_file + " holds no object");
    std::cout << (*read)->id << "\n";
    return 0;
  }
  // "moves": a fake cloud of this process, serving the type's stand-in.
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> own_cloud;
  if (args.command == "moves") {
    if (args.type.empty() || args.second.empty() || args.third.empty())
      return Fail("usage: provider_driver moves TYPE CONFIG.json ID [SEED.json]", 2);
    auto declared = StandinRegistry().find(args.type);
    if (declared == StandinRegistry().end()) return Fail("no stand-in is declared for " + args.type);
    const Standin standin = declared->second();
    if (!standin.apis.empty() || standin.grpc) return Fail("moves serve a stand-in of routes alone");
    torvane_testing::fakecloud::FakeCloud::Options options;
    options.routes = standin.routes;
    options.operation_polls = 1;
    options.keep_alive = true;
    auto started = torvane_testing::fakecloud::FakeCloud::Start(std::move(options));
    if (!started) return Fail(started.error().What());
    own_cloud = std::move(*started);
    if (!args.fourth.empty()) {
      auto seed = platform::vz::ReadJSONFile(args.fourth);
      if (!seed) return Fail(seed.error().What());
      if (!seed->is_object()) return Fail(args.fourth + " is not a JSON object of objects by path");
      for (const auto& [path, object] : seed->items()) own_cloud->Put(path, object);
    }
    args.fake_cloud = own_cloud->URL();
    args.own_cloud = own_cloud.get();
  }
  if (!args.fake_cloud.empty()) {
    std::string root = args.fake_cloud;
    if (!root.ends_with('/')) root += '/';
    for (const EndpointSetting& e : EndpointSettings()) {
      const std::string var(e.envVar);
      if (std::getenv(var.c_str())) continue;
      setenv(var.c_str(), (root + DefaultPathOf(e.configField)).c_str(), 1);
    }
  }
  if (args.command == "user-case") {
    if (positional.size() != 3 || args.fake_cloud.empty())
      return Fail("usage: provider_driver user-case DIR PID --fake-cloud URL", 2);
    return RunUserCase(args, positional[1], positional[2]);
  }
  return RunCommand(args, positional);
}

namespace {

// OpenSSL builds its random generator, its tables of algorithms and its
// decoders on first use, which every command's first connection paid for
// (its handshake, the root certificate read, the key exchange in each group
// a client offers first): once here, a forked command starts with them.
void WarmTls() {
  (void)RAND_status();
  if (SSL_CTX* ctx = SSL_CTX_new(TLS_client_method())) {
    const std::string& pem = torvane_testing::LoopbackCertificate().certificate_pem;
    if (BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))) {
      if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        (void)X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert);
        X509_free(cert);
      }
      BIO_free(bio);
    }
    SSL_CTX_free(ctx);
  }
  for (const char* curve : {"P-256", "P-384", "P-521"}) EVP_PKEY_free(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
  EVP_PKEY_free(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
}

}  // namespace

// "serve SOCKET": every later command comes through provider_driver_client,
// each in a process forked from this one once it has loaded libcurl, readied
// OpenSSL, built the provider's values of its start, its tables of types and
// the patterns of its configure (which no command changes).
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "serve")
    return torvane_testing::driver_server::Serve(argv[2], [] {
      (void)platform::http::LoadCurl();
      WarmTls();
      provider::core::BuildStartupValues();
      (void)provider::groups::Provider({});
      // The patterns every provider's configure compiles on first use.
      (void)provider::core::removeBasePathVersion("https://localhost/v1/");
      (void)provider::core::GetRegionFromRegionSelfLink("");
    }, DriverMain);
  return DriverMain(argc, argv);
}
