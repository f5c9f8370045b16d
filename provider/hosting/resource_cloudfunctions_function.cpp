/*
 * Manages a cloud function through create, read, update and destroy handlers that the schema
 * function at the end ties to the resource. Each handler gets the configured client, builds or
 * parses the function's full name, calls the API and, for writes, waits for the returned
 * operation. Create and update finish with the read, so the state ends up holding what the service
 * answers. The resource data is the state they share: the id set by create is what the later
 * handlers parse. Updates are driven by a table that pairs configuration keys with record members
 * and mask paths.
 */
#include "provider/hosting/resource_cloudfunctions_function.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::hosting {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Diagnostics;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The sizes a function may be given, in MB.
constexpr std::int64_t kCloudFunctionsAllowedMemory[] = {128, 256, 512, 1024, 2048};
// The anchors make the pattern cover the whole key. \p{Ll} admits lower-case letters of any
// script, not just a to z, so "env-1" passes while "Env" and an empty key fail.
constexpr std::string_view kCloudFunctionsLabelKeyRegex = "^[\\p{Ll}0-9_-]+$";
constexpr std::string_view kCloudFunctionsLabelDocs = "https://torvane.dev/docs/labels#requirements";
// A name has 1 to 63 characters: one leading letter, up to 61 in the middle and a closing letter
// or digit. The group is optional, so "f" passes, while "f-" fails because a hyphen or underscore
// cannot come last.
constexpr std::string_view kCloudFunctionsNameRegex = "^(?:[a-zA-Z](?:[-_a-zA-Z0-9]{0,61}[a-zA-Z0-9])?)$";

// The id forms, tried in order; the first that matches anywhere in the id
// wins, so an id of two parts is the function named by its first ("p/fn"
// names "p").
const std::vector<std::string>& CloudFunctionsIdPatterns() {
  // Built once on the first call and shared by every later one, so callers get a reference that
  // stays valid.
  static const std::vector<std::string> patterns = {
      "projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/functions/(?P<name>[^/]+)",
      "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
      "(?P<name>[^/]+)",
  };
  return patterns;
}

// An event type's prefix and the full name a bare resource takes after it.
struct CloudFunctionsResourceShape {
  std::string_view prefix;
  std::string_view shape;
};
// The shapes take the project first and the bare resource second. No prefix here begins another,
// so the order of the rows does not affect which one matches. A new row must keep both %s places,
// because the caller passes exactly those two values.
constexpr CloudFunctionsResourceShape kCloudFunctionsResourceShapes[] = {
    {"zentara.storage.object.", "projects/%s/buckets/%s"},
    {"zentara.pubsub.topic.", "projects/%s/topics/%s"},
    {"providers/cloud.storage/eventTypes/", "projects/%s/buckets/%s"},
    {"providers/cloud.pubsub/eventTypes/", "projects/%s/topics/%s"},
    {"providers/cloud.glimmet/eventTypes/", "projects/%s/databases/(default)/documents/%s"},
};

// The update: a changed key (any of `keys`) puts its record member in the
// PATCH and its mask paths in the mask, in this order.
enum class CloudFunctionsMember : std::uint8_t {
  kMemory,
  kArchive,
  kRepository,
  kDescription,
  kTimeout,
  kIngress,
  kLabels,
  kRuntime,
  kEnvironment,
  kConnector,
  kEgress,
  kEventTrigger,
  kMaxInstances,
};
struct CloudFunctionsMaskRow {
  // A row with one key leaves the second slot as an empty view, which the update skips; without
  // that check it would ask for changes to a key with no name.
  std::string_view keys[2];
  CloudFunctionsMember member;
  std::string_view mask;
};
// A new updatable field needs an enumerator, a row here and a case in the update's switch, since a
// change to a key without a row sends nothing. The event trigger has two paths in its mask so that
// the retry setting is named even when the record carries no failure policy. Keys such as name and
// entry_point have no row because changing them replaces the function.
constexpr CloudFunctionsMaskRow kCloudFunctionsMaskTable[] = {
    {{"available_memory_mb"}, CloudFunctionsMember::kMemory, "availableMemoryMb"},
    {{"source_archive_bucket", "source_archive_object"}, CloudFunctionsMember::kArchive, "sourceArchiveUrl"},
    {{"source_repository"}, CloudFunctionsMember::kRepository, "sourceRepository"},
    {{"description"}, CloudFunctionsMember::kDescription, "description"},
    {{"timeout"}, CloudFunctionsMember::kTimeout, "timeout"},
    {{"ingress_settings"}, CloudFunctionsMember::kIngress, "ingressSettings"},
    {{"labels"}, CloudFunctionsMember::kLabels, "labels"},
    {{"runtime"}, CloudFunctionsMember::kRuntime, "runtime"},
    {{"environment_variables"}, CloudFunctionsMember::kEnvironment, "environmentVariables"},
    {{"vpc_connector"}, CloudFunctionsMember::kConnector, "vpcConnector"},
    {{"vpc_connector_egress_settings"}, CloudFunctionsMember::kEgress, "vpcConnectorEgressSettings"},
    {{"event_trigger"}, CloudFunctionsMember::kEventTrigger, "eventTrigger,eventTrigger.failurePolicy.retry"},
    {{"max_instances"}, CloudFunctionsMember::kMaxInstances, "maxInstances"},
};

// On success the pointer and its client are both set, so the handlers use them without further
// checks. A provider that was not configured ends in an error here and not in a null dereference.
Result<const core::Config*> CloudFunctionsConfig(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  if (!config->clientCloudFunctions) return Fail("the cloud functions client is not configured");
  return config;
}

// Unset, null and values of another type all come back as an empty text. Callers cannot tell them
// apart: create leaves such a member out, and the update clears it through the mask.
std::string CloudFunctionsText(const ResourceData& d, const char* key) {
  json v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Zero likewise stands for unset or not an integer, which is why create tests for zero before it
// adds memory, timeout or max_instances.
std::int64_t CloudFunctionsInt(const ResourceData& d, const char* key) {
  json v = d.Get(key);
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

// "brim://BUCKET/OBJECT"
std::string CloudFunctionsArchiveUrl(const ResourceData& d) {
  return Sprintf("brim://%v/%v", CloudFunctionsText(d, "source_archive_bucket"),
                 CloudFunctionsText(d, "source_archive_object"));
}

// The first block of a list of one, or null (an empty block is an empty
// object).
json CloudFunctionsFirstBlock(const json& list) {
  // Null means that there is no block, while a block that is present but not an object, such as
  // null, counts as an empty one. The callers depend on that difference.
  if (!list.is_array() || list.empty()) return nullptr;
  return list[0].is_object() ? list[0] : json::object();
}

// Only url is copied, since deployed_url is computed by the service. A block without a url gives
// an empty object, which the update deliberately does not filter out of its record.
json expandCloudFunctionsSourceRepository(const json& list) {
  json block = CloudFunctionsFirstBlock(list);
  json out = json::object();
  if (block.is_object())
    if (auto it = block.find("url"); it != block.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      out["url"] = *it;
  return out;
}

// An empty policy list or block sends an empty policy; retry false sends
// none.
std::optional<json> expandFailurePolicy(const json& list) {
  json block = CloudFunctionsFirstBlock(list);
  if (block.is_null() || block.empty()) return json::object();
  auto it = block.find("retry");
  // Retry is expressed by the presence of an empty object and not by a boolean: true becomes
  // {"retry": {}}. The read reverses this by testing whether the member exists.
  if (it != block.end() && it->is_boolean() && it->get<bool>()) return json{{"retry", json::object()}};
  return std::nullopt;
}

// A policy of one block whose retry is false.
bool CloudFunctionsNoRetry(const json& policy) {
  // The read uses this to tell a block that says retry = false from no block at all, since the
  // service's answer looks the same for both.
  if (!policy.is_array() || policy.size() != 1 || !policy[0].is_object()) return false;
  auto it = policy[0].find("retry");
  return it != policy[0].end() && it->is_boolean() && !it->get<bool>();
}

// The result is an object even when nothing is set, so callers can test it with empty() and need
// no null check.
json CloudFunctionsStringMap(const ResourceData& d, const char* key) {
  json out = json::object();
  for (const auto& [k, v] : core::expandStringMap(d, key)) out[k] = v;
  return out;
}

}  // namespace

// This one text serves as the resource id and as the path of the get, patch and delete calls. It
// has the form of the first id pattern, so an id written by create parses back into the same
// project, region and name.
std::string cloudFunctionId::cloudFunctionName() const {
  return Sprintf("projects/%s/locations/%s/functions/%s", Project, Region, Name);
}

// The create call addresses this parent, because the function itself does not exist yet; its name
// travels in the body.
std::string cloudFunctionId::locationId() const { return Sprintf("projects/%s/locations/%s", Project, Region); }

// Parsing stores the parts of the id in the resource data, and the fields are read from there
// afterwards, so the parse has to come first. An id that cannot be parsed returns its error before
// any request is made.
Result<cloudFunctionId> parseCloudFunctionId(ResourceData& d, const core::Config& config) {
  TV_TRY_STATUS(core::parseImportId(CloudFunctionsIdPatterns(), d, config));
  return cloudFunctionId{CloudFunctionsText(d, "project"), CloudFunctionsText(d, "region"),
                         CloudFunctionsText(d, "name")};
}

// Gives no value for a missing or empty block, and the callers then leave eventTrigger out of the
// record. The project is only used to complete a bare resource name.
std::optional<json> expandEventTrigger(const json& list, const std::string& project) {
  json block = CloudFunctionsFirstBlock(list);
  if (block.is_null() || block.empty()) return std::nullopt;
  // The member is first fetched as plain json because value() with a text default throws when the
  // key holds null or another type. Such a member counts as empty here.
  const std::string eventType = block.value("event_type", json("")).is_string() ? block.value("event_type", "") : "";
  std::string resource = block.value("resource", json("")).is_string() ? block.value("resource", "") : "";
  // A resource that no known prefix completes is sent as it is given.
  if (!resource.starts_with("projects/")) {
    // The first matching prefix decides the shape. With project "p", event type
    // "zentara.pubsub.topic.publish" and resource "t", the second row matches and the result is
    // "projects/p/topics/t".
    for (const auto& [prefix, shape] : kCloudFunctionsResourceShapes) {
      if (!eventType.starts_with(prefix)) continue;
      resource = Sprintf(shape, project, resource);
      break;
    }
  }
  json out = json::object();
  if (!eventType.empty()) out["eventType"] = eventType;
  if (!resource.empty()) out["resource"] = resource;
  // No value here means retry = false, and the record then has no failurePolicy. An absent policy
  // list takes the other path and is sent as an empty policy object.
  if (std::optional<json> policy = expandFailurePolicy(block.value("failure_policy", json::array())))
    out["failurePolicy"] = std::move(*policy);
  return out;
}

// The static validator compiles the pattern once and reuses it for later names.
Diagnostics validateResourceCloudFunctionsFunctionName(const json& v, const std::string& key) {
  static const platform::vz::SchemaValidateFunc f = core::validateRegexp(std::string(kCloudFunctionsNameRegex));
  return f(v, key);
}

// Only the listed sizes pass, not everything between them. A value of 300 gives "Allowed values
// for memory (in MB) are: 128,256,512,1024,2048 . Got 300". The type is checked first because
// reading a text as an integer would throw.
Diagnostics validateCloudFunctionsMemory(const json& v, const std::string& key) {
  Diagnostics out;
  if (!v.is_number_integer()) {
    out.errors.push_back(Errorf("expected type of %s to be int", key));
    return out;
  }
  const std::int64_t given = v.get<std::int64_t>();
  if (std::find(std::begin(kCloudFunctionsAllowedMemory), std::end(kCloudFunctionsAllowedMemory), given) !=
      std::end(kCloudFunctionsAllowedMemory))
    return out;
  std::string sizes;
  for (std::int64_t m : kCloudFunctionsAllowedMemory) sizes += (sizes.empty() ? "" : ",") + std::to_string(m);
  out.errors.push_back(Errorf("Allowed values for memory (in MB) are: %s . Got %d", sizes, given));
  return out;
}

// Each bad key adds its own error, so one run reports all of them. A value that is not a map
// passes without an error, and label values are not examined. PartialMatch is enough because the
// pattern itself is anchored at both ends.
Diagnostics labelKeyValidator(const json& v, const std::string&) {
  Diagnostics out;
  if (!v.is_object()) return out;
  static const RE2 re(std::string(kCloudFunctionsLabelKeyRegex), RE2::Quiet);
  for (auto it = v.begin(); it != v.end(); ++it)
    if (!RE2::PartialMatch(it.key(), re))
      out.errors.push_back(Errorf("%q is an invalid label key. See %s", it.key(), kCloudFunctionsLabelDocs));
  return out;
}

// The stored path ends with the configured one, whole segments of it: a
// bucket "loads" is not "projects/p/buckets/uploads".
bool compareSelfLinkOrResourceNameWithMultipleParts(const std::string&, const std::string& old_value,
                                                    const std::string& new_value,
                                                    const platform::vz::ResourceDataAccess*) {
  // Every text ends with an empty one, so an empty new value has to be turned away first or it
  // would match any stored path.
  if (new_value.empty() || !old_value.ends_with(new_value)) return false;
  // Here "loads" against "projects/p/buckets/uploads" gives 26 - 5 = 21, and the character before
  // it is "p", so it differs. "uploads" gives 19, follows a slash and counts as equal. Testing for
  // 0 first keeps the index from going below the start when both texts are identical.
  const std::size_t at = old_value.size() - new_value.size();
  return at == 0 || old_value[at - 1] == '/' || new_value.front() == '/';
}

// Builds the record from the configuration, checking that it has a source and a trigger before any
// request is sent. Optional members that are empty or zero are left out. After the call, the
// handler waits for the operation and then reads the function to fill in the computed values.
Status resourceCloudFunctionsCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, CloudFunctionsConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string region, core::getRegion(d, *config));
  cloudFunctionId id{project, region, CloudFunctionsText(d, "name")};

  json fn = {{"name", id.cloudFunctionName()}, {"runtime", CloudFunctionsText(d, "runtime")}};
  if (std::string sa = CloudFunctionsText(d, "service_account_email"); !sa.empty()) fn["serviceAccountEmail"] = sa;
  // A repository takes precedence, and the archive is looked at only without one. Bucket and
  // object must then both be set, since the address is made from the two.
  if (json repo = d.Get("source_repository"); repo.is_array() && !repo.empty()) {
    fn["sourceRepository"] = expandCloudFunctionsSourceRepository(repo);
  } else {
    if (CloudFunctionsText(d, "source_archive_bucket").empty() || CloudFunctionsText(d, "source_archive_object").empty())
      return Fail("either source_repository or both of source_archive_bucket+source_archive_object must be set");
    fn["sourceArchiveUrl"] = CloudFunctionsArchiveUrl(d);
  }
  if (std::int64_t mem = CloudFunctionsInt(d, "available_memory_mb"); mem != 0) fn["availableMemoryMb"] = mem;
  if (std::string s = CloudFunctionsText(d, "description"); !s.empty()) fn["description"] = s;
  if (std::string s = CloudFunctionsText(d, "entry_point"); !s.empty()) fn["entryPoint"] = s;
  if (std::int64_t t = CloudFunctionsInt(d, "timeout"); t != 0) fn["timeout"] = Sprintf("%vs", t);

  // An event trigger takes precedence, and without one trigger_http must be true; false is treated
  // like unset and ends in the error.
  if (json et = d.Get("event_trigger"); et.is_array() && !et.empty()) {
    if (std::optional<json> trigger = expandEventTrigger(et, project)) fn["eventTrigger"] = std::move(*trigger);
  } else {
    json http = d.Get("trigger_http");
    if (!http.is_boolean() || !http.get<bool>())
      return Fail(
          "One of `event_trigger` or `trigger_http` is required: You must specify a trigger when deploying a new "
          "function.");
    // The empty object is the whole setting: its presence asks for an HTTP trigger, and the read
    // later takes the URL from the answer.
    fn["httpsTrigger"] = json::object();
  }
  if (std::string s = CloudFunctionsText(d, "ingress_settings"); !s.empty()) fn["ingressSettings"] = s;
  if (json labels = CloudFunctionsStringMap(d, "labels"); !labels.empty()) fn["labels"] = std::move(labels);
  if (json env = CloudFunctionsStringMap(d, "environment_variables"); !env.empty())
    fn["environmentVariables"] = std::move(env);
  if (std::string s = CloudFunctionsText(d, "vpc_connector"); !s.empty()) fn["vpcConnector"] = s;
  if (std::string s = CloudFunctionsText(d, "vpc_connector_egress_settings"); !s.empty())
    fn["vpcConnectorEgressSettings"] = s;
  if (std::int64_t n = CloudFunctionsInt(d, "max_instances"); n != 0) fn["maxInstances"] = n;

  logPrintf("[DEBUG] Creating cloud function: %s", id.cloudFunctionName());
  TV_TRY(json op, config->clientCloudFunctions->Call(config->context, "projects.locations.functions.create",
                                                     {.path = {{"location", id.locationId()}}, .body = fn}));
  // The id is set before the wait so that a function still being made when the wait ends stays in
  // the state and can be read or destroyed later. Setting it only after success would lose track
  // of that function.
  d.SetId(id.cloudFunctionName());
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  const int minutes = core::WaitMinutes(d.Timeout("create"));
  if (Status st = core::cloudFunctionsOperationWait(env, config->clientCloudFunctions->rest(), std::any(op),
                                                    "Creating CloudFunctions Function", minutes);
      !st) {
    // An operation that finished with an error made nothing; one still
    // running when the wait ran out may yet make the function.
    core::ClearIdIfOperationFailed(d, st.error());
    return st;
  }
  return resourceCloudFunctionsRead(d, meta);
}

// Parses the id, fetches the function and copies the answer into the state. The plain members are
// all decoded before the first of them is stored, so a decoding error among them does not leave a
// half-updated state. Create and update end here as well, which makes this the one place that maps
// answers to attributes.
Status resourceCloudFunctionsRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, CloudFunctionsConfig(meta));
  TV_TRY(cloudFunctionId id, parseCloudFunctionId(d, *config));
  Result<json> got = config->clientCloudFunctions->Call(config->context, "projects.locations.functions.get",
                                                        {.path = {{"name", id.cloudFunctionName()}}});
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Target CloudFunctions Function %q", id.Name));
  TV_TRY(core::AnswerView fn, core::AnswerView::Of("CloudFunctions Function", *got));
  TV_TRY(std::string description, fn.Text("description"));
  TV_TRY(std::string entryPoint, fn.Text("entryPoint"));
  TV_TRY(std::int64_t memory, fn.Int("availableMemoryMb"));
  TV_TRY(std::string timeoutText, fn.Text("timeout"));
  TV_TRY(std::string ingress, fn.Text("ingressSettings"));
  TV_TRY(json labels, fn.TextMap("labels"));
  TV_TRY(std::string runtime, fn.Text("runtime"));
  TV_TRY(std::string serviceAccount, fn.Text("serviceAccountEmail"));
  TV_TRY(json environment, fn.TextMap("environmentVariables"));
  TV_TRY(std::string connector, fn.Text("vpcConnector"));
  TV_TRY(std::string egress, fn.Text("vpcConnectorEgressSettings"));
  TV_TRY(std::string archive, fn.Text("sourceArchiveUrl"));
  TV_TRY(std::int64_t maxInstances, fn.Int("maxInstances"));

  (void)d.Set("name", id.Name);
  (void)d.Set("description", description);
  (void)d.Set("entry_point", entryPoint);
  (void)d.Set("available_memory_mb", memory);
  // "540s": the seconds.
  std::string seconds = timeoutText;
  std::erase(seconds, 's');
  std::int64_t timeout = 0;
  // The whole text must be digits after the unit is removed. "540" is read to its end and
  // accepted, while "1.5" stops at the point, leaves ptr short of the end and fails the read, as
  // does an empty text.
  if (auto [ptr, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), timeout);
      seconds.empty() || ec != std::errc() || ptr != seconds.data() + seconds.size())
    return Fail(Sprintf("strconv.Atoi: parsing %q: invalid syntax", seconds));
  (void)d.Set("timeout", timeout);
  (void)d.Set("ingress_settings", ingress);
  (void)d.Set("labels", labels);
  (void)d.Set("runtime", runtime);
  (void)d.Set("service_account_email", serviceAccount);
  (void)d.Set("environment_variables", environment);
  (void)d.Set("vpc_connector", connector);
  (void)d.Set("vpc_connector_egress_settings", egress);

  // An answer with neither an archive nor a repository leaves both archive keys as the state holds
  // them.
  if (!archive.empty()) {
    TV_TRY(platform::http::URL u, platform::http::ParseURL(archive));
    std::string object = u.path;
    // The URL path begins with a slash that is not part of the object's name, so "/a/f.zip" is
    // stored as "a/f.zip". A path of slashes alone has no other character to find and becomes
    // empty.
    object.erase(0, object.find_first_not_of('/') == std::string::npos ? object.size() : object.find_first_not_of('/'));
    (void)d.Set("source_archive_bucket", u.host);
    (void)d.Set("source_archive_object", object);
  } else if (fn.Has("sourceRepository")) {
    // The source is the repository: the function holds no archive.
    (void)d.Set("source_archive_bucket", "");
    (void)d.Set("source_archive_object", "");
  }

  // Without a repository in the answer the list is emptied, so one removed outside shows up as a
  // difference in the next plan.
  if (fn.Has("sourceRepository")) {
    TV_TRY(core::AnswerView repo, fn.Object("sourceRepository"));
    TV_TRY(std::string url, repo.Text("url"));
    TV_TRY(std::string deployed, repo.Text("deployedUrl"));
    (void)d.Set("source_repository", json::array({{{"url", url}, {"deployed_url", deployed}}}));
  } else {
    (void)d.Set("source_repository", json::array());
  }

  // There is no else branch: when the answer has no HTTP trigger, trigger_http and
  // https_trigger_url keep the values already in the state.
  if (fn.Has("httpsTrigger")) {
    TV_TRY(core::AnswerView https, fn.Object("httpsTrigger"));
    TV_TRY(std::string url, https.Text("url"));
    (void)d.Set("trigger_http", true);
    (void)d.Set("https_trigger_url", url);
  }

  if (fn.Has("eventTrigger")) {
    TV_TRY(core::AnswerView et, fn.Object("eventTrigger"));
    TV_TRY(std::string eventType, et.Text("eventType"));
    TV_TRY(std::string resource, et.Text("resource"));
    json policy = json::array();
    if (et.Has("failurePolicy")) {
      TV_TRY(core::AnswerView fp, et.Object("failurePolicy"));
      // Only the presence of retry counts, since its value is an empty object. A policy without it
      // is stored as retry = false.
      policy.push_back({{"retry", fp.Has("retry")}});
    } else if (CloudFunctionsNoRetry(d.Get("event_trigger.0.failure_policy"))) {
      // Retry false sends no policy, and the service answers none: the
      // block stays as the state holds it.
      policy.push_back({{"retry", false}});
    }
    (void)d.Set("event_trigger",
                json::array({{{"event_type", eventType}, {"resource", resource}, {"failure_policy", policy}}}));
  } else {
    (void)d.Set("event_trigger", json::array());
  }

  (void)d.Set("max_instances", maxInstances);
  (void)d.Set("region", id.Region);
  (void)d.Set("project", id.Project);
  return platform::Ok();
}

// Sends one PATCH that holds just the changed members, together with a mask that names them. The
// mask decides what the service touches, so a field named there but missing from the record is
// cleared. The project is needed only to complete a bare event resource.
Status resourceCloudFunctionsUpdate(ResourceData& d, const Meta& meta) {
  logPrintf("[DEBUG]: Updating zentara_cloudfunctions_function");
  TV_TRY(const core::Config* config, CloudFunctionsConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(cloudFunctionId id, parseCloudFunctionId(d, *config));

  // A failure from here on keeps every stored value.
  d.Partial(true);
  json fn = {{"name", id.cloudFunctionName()}};
  std::string mask;
  // A source given up for the other goes by its mask entry alone, which
  // clears it: an archive never as the address of no bucket and no object,
  // a repository never as a record of no address.
  const bool noArchive =
      CloudFunctionsText(d, "source_archive_bucket").empty() && CloudFunctionsText(d, "source_archive_object").empty();
  // Rows are visited in table order, so the mask always has the same order. Bucket and object
  // share a row, so changing both still adds sourceArchiveUrl only once.
  for (const CloudFunctionsMaskRow& row : kCloudFunctionsMaskTable) {
    bool changed = false;
    for (std::string_view key : row.keys)
      if (!key.empty() && d.HasChange(std::string(key))) changed = true;
    if (!changed) continue;
    switch (row.member) {
      case CloudFunctionsMember::kMemory:
        fn["availableMemoryMb"] = CloudFunctionsInt(d, "available_memory_mb");
        break;
      case CloudFunctionsMember::kArchive:
        if (!noArchive) fn["sourceArchiveUrl"] = CloudFunctionsArchiveUrl(d);
        break;
      case CloudFunctionsMember::kRepository:
        // Moving from an archive to a repository changes both rows: the archive adds only its
        // path, the repository adds its record, and the mask becomes
        // "sourceArchiveUrl,sourceRepository".
        if (const json repo = d.Get("source_repository"); repo.is_array() && !repo.empty())
          fn["sourceRepository"] = expandCloudFunctionsSourceRepository(repo);
        break;
      case CloudFunctionsMember::kDescription:
        fn["description"] = CloudFunctionsText(d, "description");
        break;
      case CloudFunctionsMember::kTimeout:
        fn["timeout"] = Sprintf("%vs", CloudFunctionsInt(d, "timeout"));
        break;
      case CloudFunctionsMember::kIngress:
        fn["ingressSettings"] = CloudFunctionsText(d, "ingress_settings");
        break;
      case CloudFunctionsMember::kLabels:
        fn["labels"] = CloudFunctionsStringMap(d, "labels");
        break;
      case CloudFunctionsMember::kRuntime:
        fn["runtime"] = CloudFunctionsText(d, "runtime");
        break;
      case CloudFunctionsMember::kEnvironment:
        fn["environmentVariables"] = CloudFunctionsStringMap(d, "environment_variables");
        break;
      case CloudFunctionsMember::kConnector:
        fn["vpcConnector"] = CloudFunctionsText(d, "vpc_connector");
        break;
      case CloudFunctionsMember::kEgress:
        fn["vpcConnectorEgressSettings"] = CloudFunctionsText(d, "vpc_connector_egress_settings");
        break;
      case CloudFunctionsMember::kEventTrigger:
        // When the block is gone, no trigger enters the record, but the row's mask paths are still
        // added below.
        if (std::optional<json> trigger = expandEventTrigger(d.Get("event_trigger"), project))
          fn["eventTrigger"] = std::move(*trigger);
        break;
      case CloudFunctionsMember::kMaxInstances:
        fn["maxInstances"] = CloudFunctionsInt(d, "max_instances");
        break;
    }
    // The comma goes in before every entry but the first: a change of memory and description gives
    // "availableMemoryMb,description".
    if (!mask.empty()) mask += ",";
    mask += row.mask;
  }
  // The typed client sends no empty member: an emptied field travels by its
  // mask alone, which clears it.
  for (auto it = fn.begin(); it != fn.end();) {
    // Emptying the description leaves {"name": ...} with the mask "description", and max_instances
    // set to 0 is dropped in the same way. An empty sourceRepository is the one exception and
    // stays in the record.
    const json& v = *it;
    const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (v.is_number_integer() && v.get<std::int64_t>() == 0) ||
                       (v.is_object() && v.empty() && it.key() != "sourceRepository");
    // erase returns the iterator after the removed member. Stepping past it again would skip a
    // member, and using the old iterator would be invalid.
    it = empty ? fn.erase(it) : std::next(it);
  }

  // With no changed row there is nothing to patch, and the handler goes straight on to the read.
  if (!mask.empty()) {
    logPrintf("[DEBUG] Send Patch CloudFunction Configuration request: %#v", fn);
    Result<json> op = config->clientCloudFunctions->Call(
        config->context, "projects.locations.functions.patch",
        {.path = {{"name", id.cloudFunctionName()}}, .query = {{"updateMask", mask}}, .body = fn});
    if (!op) return Fail(Errorf("Error while updating cloudfunction configuration: %w", op.error()));
    core::OperationEnv env = core::RequestOperationEnvFor(*config);
    TV_TRY_STATUS(core::cloudFunctionsOperationWait(env, config->clientCloudFunctions->rest(), std::any(*op),
                                                    "Updating CloudFunctions Function",
                                                    core::WaitMinutes(d.Timeout("update"))));
  }
  // Reached only when the patch and its operation succeeded, or when none was needed. Each earlier
  // return leaves partial mode on, so the new values are not recorded as applied.
  d.Partial(false);
  return resourceCloudFunctionsRead(d, meta);
}

// Deletes the function and clears the id only once the operation has finished. If the call or the
// wait fails, the id stays and a later destroy can try again.
Status resourceCloudFunctionsDestroy(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, CloudFunctionsConfig(meta));
  TV_TRY(cloudFunctionId id, parseCloudFunctionId(d, *config));
  Result<json> op = config->clientCloudFunctions->Call(config->context, "projects.locations.functions.delete",
                                                       {.path = {{"name", id.cloudFunctionName()}}});
  if (!op) {
    // A function that is already gone is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Removing %s because it's gone", Sprintf("CloudFunctions Function %q", id.Name));
      d.SetId("");
      return platform::Ok();
    }
    return Fail(op.error());
  }
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  TV_TRY_STATUS(core::cloudFunctionsOperationWait(env, config->clientCloudFunctions->rest(), std::any(*op),
                                                  "Deleting CloudFunctions Function",
                                                  core::WaitMinutes(d.Timeout("delete"))));
  d.SetId("");
  return platform::Ok();
}

// Joins the schema to the four handlers above. Fields marked ForceNew are replaced and not
// patched, so they have no row in the mask table, and a field that loses the mark needs one. The
// defaults for memory, timeout and ingress mean that create normally sends these members even when
// the configuration leaves them out.
std::shared_ptr<platform::vz::Resource> resourceCloudFunctionsFunction() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew().Validate(validateResourceCloudFunctionsFunctionName)},
      {"source_archive_bucket", String().Optional()},
      {"source_archive_object", String().Optional()},
      {"source_repository",
       ListOf(SchemaMap{{"url", String().Required()}, {"deployed_url", String().Computed()}})
           .Optional()
           .MaxItems(1)
           .PresenceIsSetting()  // the source is the repository, not an archive
           .ConflictsWith({"source_archive_bucket", "source_archive_object"})},
      {"description", String().Optional()},
      {"available_memory_mb", Int().Optional().Default(256).Validate(validateCloudFunctionsMemory)},
      {"timeout", Int().Optional().Default(60).Validate(IntBetween(1, 540))},
      {"entry_point", String().Optional().ForceNew()},
      // The checks take either case, and the service answers upper case.
      {"ingress_settings", String()
                               .Optional()
                               .Default("ALLOW_ALL")
                               .Validate(StringInSlice({"ALLOW_ALL", "ALLOW_INTERNAL_ONLY"}, true))
                               .DiffSuppress(core::caseDiffSuppress)},
      {"vpc_connector_egress_settings", String()
                                            .Optional()
                                            .Computed()
                                            .Validate(StringInSlice({"ALL_TRAFFIC", "PRIVATE_RANGES_ONLY"}, true))
                                            .DiffSuppress(core::caseDiffSuppress)},
      {"labels", MapOf(String()).Optional().Validate(labelKeyValidator)},
      {"runtime", String().Required()},
      {"service_account_email", String().Optional().Computed().ForceNew()},
      {"vpc_connector", String().Optional().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"environment_variables", MapOf(String()).Optional()},
      {"trigger_http", Bool().Optional().ForceNew()},
      {"event_trigger",
       ListOf(SchemaMap{
                  {"event_type", String().Required().ForceNew()},
                  // Texts of another project's object are never one; then the
                  // stored path ends with the configured one.
                  {"resource", String().Required().DiffSuppress(core::ReferenceForms{
                                   .own = compareSelfLinkOrResourceNameWithMultipleParts, .resource_scope = true})},
                  {"failure_policy", ListOf(SchemaMap{{"retry", Bool().Required()}}).Optional().Computed().MaxItems(1)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)
           .ConflictsWith({"trigger_http"})},
      {"https_trigger_url", String().Optional().Computed()},
      {"max_instances", Int().Optional().Default(0).Validate(IntAtLeast(0))},
      {"project", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
  };
  r->create = resourceCloudFunctionsCreate;
  r->read = resourceCloudFunctionsRead;
  r->update = resourceCloudFunctionsUpdate;
  r->delete_ = resourceCloudFunctionsDestroy;
  // Import only takes over the id as it was given. The read that follows parses it with the id
  // patterns and fills in the project, region and name.
  r->importer = ImportStatePassthrough;
  // Create, update and destroy turn their limits into whole minutes for the operation wait, so
  // these values bound how long each waits unless the configuration sets others.
  r->timeouts.create = std::chrono::minutes(5);
  r->timeouts.read = std::chrono::minutes(5);
  r->timeouts.update = std::chrono::minutes(5);
  r->timeouts.delete_ = std::chrono::minutes(5);
  return r;
}

}  // namespace provider::hosting
