// The engine's named hooks and the update forms not covered by the shape
// suites: encoders, steps around create and delete, a delete body, custom
// diff, the schema escape hatch, fixed masks, masks in the body,
// fingerprint groups and the Knative poll.
#include <gtest/gtest.h>

#include "platform/rest/api_error.h"
#include "platform/vz/diff.h"
#include "provider/core/common_operation.h"
#include "provider/core/engine_test_support.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The hooks are free functions held in constexpr tables, so they have no object to record into and
// share this log instead. It lives as long as the process, and entries from one test are still
// there in the next. A test that compares the log therefore clears it first.
std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}

// Nests the body one level down, so {"size": 2} goes out as {"wrapped": {"size": 2}}. The wrapper
// in the sent request is what proves that the engine used the returned document and not the one it
// built.
platform::Result<json> Encode(platform::vz::ResourceData&, const Config&, json body) {
  Steps().push_back("encoder");
  return json{{"wrapped", std::move(body)}};
}
// The mask is added beside the wrapper and not inside it, because with kMaskInBody the test
// expects it at the top level of the document and absent from the query.
platform::Result<json> UpdateEncode(platform::vz::ResourceData&, const Config&, json body) {
  Steps().push_back("update encoder");
  return json{{"wrapped", std::move(body)}, {"updateMask", "size"}};
}
// The id is written to the log so that the expected list also proves it was already set when this
// step ran.
platform::Status PostCreate(platform::vz::ResourceData& d, const Config&) {
  Steps().push_back("post create " + d.Id());
  return platform::Ok();
}
platform::Status PostWrite(platform::vz::ResourceData&, const Config&) {
  Steps().push_back("post write");
  return platform::Ok();
}
platform::Status PreDelete(platform::vz::ResourceData&, const Config&) {
  Steps().push_back("pre delete");
  return platform::Ok();
}
// Reads "force" from the resource data, as no request before the delete carries it. The filled
// optional is what gives the delete request a body, here {"force": true} after the last apply of
// the test.
platform::Result<std::optional<json>> DeleteBody(platform::vz::ResourceData& d, const Config&) {
  return std::optional<json>(json{{"force", d.Get("force")}});
}
// Plans the computed label from the new size as text, so a change from 2 to 3 plans "3". Without a
// change of size nothing is planned and the label keeps its value.
platform::Status Diff(platform::vz::ResourceDiff& d, const Config*) {
  if (d.HasChange("size")) return d.SetNew("size_label", d.Get("size").dump());
  return platform::Ok();
}
// Edits an entry that must already exist, so it can run only after the field table has been turned
// into a schema.
void Adjust(platform::vz::SchemaMap& schema) { schema.at("size").description = "adjusted"; }

// Must have static storage, because the constexpr descriptor below stores its address.
constexpr Hooks kHooks{.encoder = Encode,
                       .update_encoder = UpdateEncode,
                       .post_create = PostCreate,
                       .post_write = PostWrite,
                       .pre_delete = PreDelete,
                       .delete_body = DeleteBody,
                       .custom_diff = Diff,
                       .adjust_schema = Adjust};
// The flags decide what reaches the wire. "name" is UrlOnly, so it fills the URL and stays out of
// the body, which is why the create sends just {"size": 2}. "force" is StateOnly: it is kept in
// the state for DeleteBody to pick up.
constexpr Field kHookedFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "size_label", .flags = F::Computed},
    {.key = "force", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly},
};
constexpr std::string_view kHookedImport[] = {"(?P<name>[^/]+)"};
// The object is created with a PUT at its own URL, so create_url, read_url and id share one path.
// The delete goes out as a POST, a method that can carry the body DeleteBody returns. Other types
// below copy this descriptor and swap the hooks, so a change here reaches them too.
constexpr ResourceDescriptor kHooked{
    .type = "zentara_test_hooked",
    .service = "Tessary",
    .thing = "Service",
    .fields = kHookedFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/services/{{name}}",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/services/{{name}}",
    .id = "projects/{{project}}/services/{{name}}",
    .create_method = "PUT",
    .delete_method = "POST",
    .update = UpdateForm::kMaskInBody,
    .import_patterns = kHookedImport,
    .hooks = &kHooks,
};

TEST(Hooks, RunAtTheirStepsInOrder) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kHooked, {{"TessaryBasePath", "tessary/v1/"}}));
  // The fake needs its own handler for this delete. Recorded paths start with a slash while the
  // stored objects are keyed without one, so "/tessary/v1/projects/p/services/s1" loses its first
  // character before the removal.
  f.cloud->Handle("services.delete", [](const Recorded& r, FakeCloud& cloud) {
    cloud.Remove(r.path.substr(1));
    return Answer::JSON(json::object());
  });
  // Checked before the first apply, since the schema is adjusted while the type is being set up.
  EXPECT_EQ(f.h->resource().schema.at("size").description, "adjusted");
  Steps().clear();
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}, {"size", 2}}));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The same form is used wherever a JSON or vector literal is compared.
  EXPECT_EQ(f.Sent("services.create"), (json{{"wrapped", {{"size", 2}}}}));
  // Planning an update leaves no entry in the log, unlike the plan of a create, so this call does
  // not show in the expected list below.
  auto plan = f.h->Plan({{"name", "s1"}, {"size", 3}});
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_EQ(plan->attributes.at("size_label").new_value, "3") << "the custom diff planned it";
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}, {"size", 3}}));
  auto updates = f.Calls("services.patch");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(json::parse(updates[0].body), (json{{"wrapped", {{"size", 3}}}, {"updateMask", "size"}}));
  EXPECT_EQ(updates[0].query.count("updateMask"), 0u) << "the mask is in the body";
  // Puts force into the state, where the delete body finds it. Though the field is StateOnly, the
  // apply still runs the update path, which accounts for the second "update encoder" and "post
  // write" pair.
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}, {"size", 3}, {"force", true}}));
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Sent("services.delete"), (json{{"force", true}})) << "another method and a body";
  // The plan of the create runs the encoder too: what it refuses is refused
  // before any request.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"encoder", "encoder", "post create projects/p/services/s1",
                                               "post write", "update encoder", "post write", "update encoder",
                                               "post write", "pre delete"}));
}

// State written under version 0 kept the name under another key; the
// type's migration moves it before the read needs it.
platform::Result<platform::vz::InstanceState> MigrateName(int version, platform::vz::InstanceState state,
                                                          const Config* config) {
  // Fails on another version or a null config, so a wrong call from the engine shows up as a
  // failed refresh in the test and not as a silently wrong state.
  if (version != 0 || !config) return platform::Fail(platform::Errorf("unexpected migration from %d", version));
  // The value must be copied before the old key is erased, or the name would be lost and the read
  // URL could not be filled.
  state.attributes["name"] = state.attributes["service_name"];
  state.attributes.erase("service_name");
  return state;
}
constexpr Hooks kMigrateHooks{.migrate_state = MigrateName};
// With schema_version 1, a state marked "0" counts as older and goes through MigrateName first.
// The URLs need {{name}}, so a read without the migration would have nothing to fill it with.
constexpr ResourceDescriptor kMigrated{
    .type = "zentara_test_migrated",
    .service = "Tessary",
    .thing = "Service",
    .fields = kHookedFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/services/{{name}}",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/services/{{name}}",
    .id = "projects/{{project}}/services/{{name}}",
    .create_method = "PUT",
    .import_patterns = kHookedImport,
    .hooks = &kMigrateHooks,
    .schema_version = 1,
};

TEST(Hooks, OlderStateIsMigratedWithTheProvidersConfig) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kMigrated, {{"TessaryBasePath", "tessary/v1/"}}));
  // The stored object carries no name, so the name checked later can come only from the migrated
  // state.
  f.cloud->Put("tessary/v1/projects/p/services/s1", {{"size", 7}});
  platform::vz::InstanceState old;
  old.id = "projects/p/services/s1";
  // Written by hand as an old state would look: "service_name" is present and "name" is missing.
  // The version sits in the metadata as text and reaches the hook as the number 0.
  old.attributes = {{"id", old.id}, {"service_name", "s1"}, {"project", "p"}};
  old.meta = {{"schema_version", "0"}};
  f.h->SetState(old);
  auto refreshed = f.h->Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().Message();
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->Attr("name"), "s1");
  EXPECT_EQ(f.h->Get("size"), 7) << "the read found the object under the migrated name";
  EXPECT_EQ(f.h->State()->meta.at("schema_version"), "1");
}

// Returns success with an empty id. The engine has to look at the id again after this step, since
// the status alone does not tell it that the object is gone.
platform::Status PreDeleteFindsItGone(platform::vz::ResourceData& d, const Config&) {
  d.SetId("");
  return platform::Ok();
}
constexpr Hooks kGoneHooks{.pre_delete = PreDeleteFindsItGone};
// The lambda runs at compile time and copies kHooked, then replaces the whole hook table. None of
// the hooks in kHooks apply to the copy, so its delete has no body and its requests are not
// wrapped.
constexpr ResourceDescriptor kGoneBeforeDelete = [] {
  ResourceDescriptor d = kHooked;
  d.type = "zentara_test_gone";
  d.hooks = &kGoneHooks;
  return d;
}();

TEST(Hooks, APreDeleteStepThatClearsTheIdEndsTheDelete) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kGoneBeforeDelete, {{"TessaryBasePath", "tessary/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}}));
  // Drops the requests of the apply, so the emptiness check below speaks for the destroy alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(f.cloud->Requests().empty()) << "no delete request after the step found the object gone";
}

// Returns a template, not a finished URL: the placeholders are left for the engine to fill
// afterwards. The length comes from the resource data, so "s1" gives "?length=2", which shows that
// the hook saw the real name.
platform::Result<std::string> CreateUrlWithItsLength(platform::vz::ResourceData& d, const Config&) {
  const std::string name = d.Get("name").get<std::string>();
  return "{{TessaryBasePath}}projects/{{project}}/services/{{name}}?length=" + std::to_string(name.size());
}
constexpr Hooks kUrlHooks{.create_url = CreateUrlWithItsLength};
constexpr ResourceDescriptor kCreateUrlFromHook = [] {
  ResourceDescriptor d = kHooked;
  d.type = "zentara_test_create_url";
  d.hooks = &kUrlHooks;
  return d;
}();

TEST(Hooks, ACreateUrlStepGivesTheTemplateThatIsFilled) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kCreateUrlFromHook, {{"TessaryBasePath", "tessary/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}}));
  // The first recorded request is taken to be the create, which holds as long as neither the start
  // nor the plan sends one.
  const torvane_testing::fakecloud::Recorded create = f.cloud->Requests().front();
  EXPECT_EQ(create.http_method, "PUT");
  EXPECT_EQ(create.path, "/tessary/v1/projects/p/services/s1");
  // Stops the test when the parameter is missing, because the next line dereferences the iterator.
  ASSERT_NE(create.query.find("length"), create.query.end());
  EXPECT_EQ(create.query.find("length")->second, "2");
  EXPECT_TRUE(f.h->Exists());
}

// A service that answers 400 for an object whose parent stopped: the hook
// makes that a 404, which the read takes for gone; other errors stay.
platform::Error StoppedIsGone(const platform::Error& err) {
  // An error that is not an API error gives a null pointer and is returned as it came. The code
  // and the exact message must both match, so a 400 with another text stays an error. The change
  // is made on a copy, as the argument is const, and the copy keeps the other members.
  const platform::rest::ApiError* api = platform::rest::FindApiError(err);
  if (!api || api->code != 400 || api->message != "parent stopped") return err;
  platform::rest::ApiError gone = *api;
  gone.code = 404;
  return platform::rest::NewApiError(std::move(gone));
}
constexpr Hooks kReadErrorHooks{.read_error = StoppedIsGone};
constexpr ResourceDescriptor kReadErrorType = [] {
  ResourceDescriptor d = kHooked;
  d.type = "zentara_test_read_error";
  d.hooks = &kReadErrorHooks;
  return d;
}();

TEST(Hooks, TheReadErrorHookDecidesWhatMeansGone) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kReadErrorType, {{"TessaryBasePath", "tessary/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}}));
  // Same code but another message, so the hook passes it through. The refresh must fail with the
  // engine's prefix and leave the state in place.
  f.cloud->Script({.method = "services.get"}, Answer::Error(400, "bad request"));
  platform::Status other = f.h->Refresh();
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Message().starts_with("Error reading TessaryService \"projects/p/services/s1\": "))
      << other.error().Message();
  EXPECT_TRUE(f.h->Exists());
  // The same status code now means gone: the refresh succeeds and the state is dropped.
  f.cloud->Script({.method = "services.get"}, Answer::Error(400, "parent stopped"));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

// A fixed mask and a group that sends the object's fingerprint.
constexpr Field kPolicyFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "rules", .kind = Kind::kList, .flags = F::Optional},
    {.key = "fingerprint", .flags = F::OutputOnly},
};
// Without a project the id and URLs are built from the name alone. "name" is not UrlOnly here, so
// it travels in the body of the create, which posts to the collection.
constexpr ResourceDescriptor kPolicy{
    .type = "zentara_test_policy",
    .service = "Access",
    .thing = "Policy",
    .fields = kPolicyFields,
    .project = false,
    .create_url = "{{AccessContextManagerBasePath}}policies",
    .read_url = "{{AccessContextManagerBasePath}}policies/{{name}}",
    .id = "policies/{{name}}",
    .update = UpdateForm::kFixedMask,
    .update_mask = "rules",
    .import_patterns = kHookedImport,
};

TEST(UpdateForms, AFixedMaskGoesWithEveryUpdateAndAProjectlessTypeSendsNoProject) {
  EngineFixture f;
  // The override is switched on so that the missing header means something: it is left out because
  // the type has no project, not because the setting is off.
  ASSERT_TRUE(f.Start(kPolicy, {{"AccessContextManagerBasePath", "acm/v1/"}}, {{"user_project_override", true}}));
  ASSERT_TRUE(f.h->Apply({{"name", "pol"}, {"rules", {"a"}}}));
  EXPECT_FALSE(f.h->resource().schema.contains("project"));
  EXPECT_FALSE(f.Calls("policies.create").at(0).header.Has("X-Zent-User-Project"));
  ASSERT_TRUE(f.h->Apply({{"name", "pol"}, {"rules", {"a", "b"}}}));
  auto patch = f.Calls("policies.patch");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].query.find("updateMask")->second, "rules");
}

constexpr std::string_view kMetadataGroup[] = {"metadata"};
// The group has a URL of its own, so a change of metadata goes to setMetadata and not to the
// object. The fingerprint flag adds the object's current fingerprint to that request.
constexpr UpdateGroup kFingerprintGroups[] = {
    {.fields = kMetadataGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/templates/{{name}}/setMetadata",
     .fingerprint = true},
};
constexpr Field kTemplateFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "metadata", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "fingerprint", .flags = F::OutputOnly},
};
// Updates go through the groups alone, and the wait makes each write poll a compute operation
// before the final read.
constexpr ResourceDescriptor kTemplate{
    .type = "zentara_test_template",
    .service = "Compute",
    .thing = "Template",
    .fields = kTemplateFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/templates",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/templates/{{name}}",
    .id = "projects/{{project}}/global/templates/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kFingerprintGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kHookedImport,
};

TEST(UpdateForms, AFingerprintGroupSendsTheObjectsCurrentFingerprint) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kTemplate, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t"}, {"metadata", {{"a", "1"}}}}));
  // The object changed on the server since the read: the group reads the
  // current fingerprint first, so the write is not refused.
  json stored = *f.cloud->Resource("compute/v1/projects/p/global/templates/t");
  // Changed straight in the fake, so the state still holds what the last read saw. Sending the
  // value from the state would show up in the body check below.
  stored["fingerprint"] = "changed-elsewhere";
  f.cloud->Put("compute/v1/projects/p/global/templates/t", stored);
  f.cloud->ClearRequests();
  auto applied = f.h->Apply({{"name", "t"}, {"metadata", {{"a", "2"}}}});
  ASSERT_TRUE(applied) << applied.error().Message();
  // The first get fetches the fingerprint, operations.get waits for the write, and the last get
  // refreshes the state.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"templates.get", "templates.setMetadata", "operations.get",
                                                   "templates.get"}));
  EXPECT_EQ(f.Sent("templates.setMetadata"), (json{{"fingerprint", "changed-elsewhere"}, {"metadata", {{"a", "2"}}}}));
}

// A group guarded by another member than "fingerprint", written with a PUT
// of the object's own URL.
constexpr UpdateGroup kTaggedGroups[] = {
    {.fields = kMetadataGroup, .method = "PUT", .fingerprint = true, .fingerprint_member = "etag"},
};
constexpr Field kTaggedFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "metadata", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "etag", .flags = F::OutputOnly},
};
// Takes over the URLs and the wait of kTemplate. Fields and groups have to change together, as the
// group's member "etag" needs its own output field.
constexpr ResourceDescriptor kTaggedTemplate = [] {
  ResourceDescriptor d = kTemplate;
  d.type = "zentara_test_tagged_template";
  d.fields = kTaggedFields;
  d.groups = kTaggedGroups;
  return d;
}();

TEST(UpdateForms, AFingerprintGroupSendsTheMemberItNames) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kTaggedTemplate, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t"}, {"metadata", {{"a", "1"}}}}));
  const std::string path = "compute/v1/projects/p/global/templates/t";
  json stored = *f.cloud->Resource(path);
  stored["etag"] = "changed-elsewhere";
  // A decoy under the default member name. If the engine ignored fingerprint_member, this value
  // would appear in the request.
  stored["fingerprint"] = "not-this-one";
  f.cloud->Put(path, stored);
  f.cloud->ClearRequests();
  auto applied = f.h->Apply({{"name", "t"}, {"metadata", {{"a", "2"}}}});
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"templates.get", "templates.update", "operations.get",
                                                   "templates.get"}));
  EXPECT_EQ(f.Sent("templates.update"), (json{{"etag", "changed-elsewhere"}, {"metadata", {{"a", "2"}}}}));
  EXPECT_EQ((*f.cloud->Resource(path))["name"], "t") << "the PUT writes the group's members only";
}

// A create that waits until the object's "Ready" condition is true.
constexpr Field kRunFields[] = {{.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly}};
// Uses create_wait and not wait, so the poll looks at the object itself and not at an operation.
// The one field is UrlOnly, which leaves the create with no field to send.
constexpr ResourceDescriptor kRunService{
    .type = "zentara_test_run",
    .service = "Tessary",
    .thing = "Service",
    .fields = kRunFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/services/{{name}}",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/services/{{name}}",
    .id = "projects/{{project}}/services/{{name}}",
    .create_method = "PUT",
    .create_wait = {WaitKind::kKnative},
    .import_patterns = kHookedImport,
};

TEST(Waits, TheKnativePollWaitsForTheReadyCondition) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRunService, {{"TessaryBasePath", "tessary/v1/"}}));
  // The innermost extra braces make "conditions" a list holding one object, the shape the poll
  // searches for the entry of type "Ready".
  json notReady = {{"status", {{"conditions", {{{"type", "Ready"}, {"status", "Unknown"}}}}}}};
  json ready = {{"status", {{"conditions", {{{"type", "Ready"}, {"status", "True"}}}}}}};
  // The answers are used up in order. Polls one and two get "Unknown" and go on, poll three gets
  // "True" and stops, and the second ready answer serves the read that follows.
  f.cloud->Script({.method = "services.get"}, Answer::JSON(notReady), 2);
  f.cloud->Script({.method = "services.get"}, Answer::JSON(ready), 2);
  ASSERT_TRUE(f.h->Apply({{"name", "svc"}}));
  EXPECT_EQ(f.Calls("services.get").size(), 4u) << "three polls, then the read";

  // Clears the state so that the next apply is a create again and not an update of "svc".
  f.h->SetState(std::nullopt);
  // "False" ends the wait at once, where "Unknown" keeps it going. The condition's message must
  // come through in the error.
  json failed = {{"status", {{"conditions", {{{"type", "Ready"}, {"status", "False"}, {"message", "image missing"}}}}}}};
  f.cloud->Script({.method = "services.get"}, Answer::JSON(failed));
  auto st = f.h->Apply({{"name", "svc2"}});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("image missing"), std::string::npos) << st.error().Message();
  EXPECT_TRUE(f.h->Exists()) << "the poll failed, no operation did: the id stays";
}

// The poll reads through the type's decoder: a document it refuses fails the
// wait, and one it finds empty is the object not found.
platform::Result<std::optional<json>> RunDecoder(platform::vz::ResourceData&, const Config&, json response) {
  // Three outcomes: an error for a document it refuses, success with an empty optional for an
  // object that is not there, and otherwise the document unchanged.
  if (response.contains("refuse")) return platform::Fail("refused by the decoder");
  if (response.contains("gone")) return std::optional<json>();
  return std::optional<json>(std::move(response));
}
constexpr Hooks kRunDecoderHooks{.decoder = RunDecoder};
constexpr ResourceDescriptor kDecodedRunService = [] {
  ResourceDescriptor d = kRunService;
  d.type = "zentara_test_decoded_run";
  d.hooks = &kRunDecoderHooks;
  return d;
}();

TEST(Waits, TheKnativePollReadsThroughTheDecoder) {
  struct Case {
    json answer;
    std::string error;
  };
  const Case cases[] = {
      {{{"refuse", true}}, "refused by the decoder"},
      {{{"gone", true}}, "could not find object TessaryService"},
  };
  // A new fixture for each case keeps the state and the scripted answers of one from reaching the
  // other.
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(f.Start(kDecodedRunService, {{"TessaryBasePath", "tessary/v1/"}}));
    // One scripted answer is enough, because the first poll already fails the create.
    f.cloud->Script({.method = "services.get"}, Answer::JSON(c.answer));
    auto st = f.h->Apply({{"name", "svc"}});
    ASSERT_FALSE(st) << c.error;
    EXPECT_NE(st.error().Message().find(c.error), std::string::npos) << st.error().Message();
    if (c.answer.contains("gone")) {
      // The text alone would not show the kind of error. The empty document must give a real 404,
      // which code that tests for a missing object can recognise.
      EXPECT_TRUE(platform::rest::IsApiErrorWithCode(st.error(), 404)) << st.error().Message();
    }
  }
}

// A field the service takes but never gives back: sent, and the read keeps
// the stored value whatever the answer holds.
constexpr Field kInputOnlyFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "template_text", .flags = F::Optional | F::InputOnly},
    {.key = "manifest", .flags = F::OutputOnly},
};
// "name" and "template_text" are both sent, the latter under its camel-case name "templateText".
// "manifest" is read only.
constexpr ResourceDescriptor kInputOnly{
    .type = "zentara_test_input_only",
    .service = "Tessary",
    .thing = "Plan",
    .fields = kInputOnlyFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/plans",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/plans/{{name}}",
    .id = "projects/{{project}}/plans/{{name}}",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kHookedImport,
};

TEST(Fields, AnInputOnlyFieldIsSentAndNeverRead) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kInputOnly, {{"TessaryBasePath", "tessary/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "pl"}, {"template_text", "a: 1"}}));
  EXPECT_EQ(f.Sent("plans.create"), (json{{"name", "pl"}, {"templateText", "a: 1"}}));
  // Both values differ from the state. "manifest" must follow the server, which proves the refresh
  // took in this document, while "template_text" must not move.
  f.cloud->Put("tessary/v1/projects/p/plans/pl", {{"name", "pl"}, {"templateText", "other"}, {"manifest", "m-2"}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("template_text"), "a: 1");
  EXPECT_EQ(f.h->Attr("manifest"), "m-2");
  auto plan = f.h->Plan({{"name", "pl"}, {"template_text", "a: 1"}});
  ASSERT_TRUE(plan) << plan.error().Message();
  // The server holds "other" and the configuration "a: 1", yet no change is planned, since the
  // comparison is with the kept state.
  EXPECT_TRUE(plan->Empty());
  // An import knows nothing of it until the configuration gives it.
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Import("pl"));
  EXPECT_EQ(f.h->Attr("template_text"), "");
}

// One request of the updatable fields: the force-new ones and the mask stay
// out.
constexpr Field kLimitFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "dimensions", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew},
    {.key = "value", .flags = F::Required},
};
// No mask is configured, so the body alone tells the service what to change.
constexpr ResourceDescriptor kLimit{
    .type = "zentara_test_limit",
    .service = "Tessary",
    .thing = "Limit",
    .fields = kLimitFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/limits",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/limits/{{name}}",
    .id = "projects/{{project}}/limits/{{name}}",
    .update = UpdateForm::kUpdatable,
    .import_patterns = kHookedImport,
};

TEST(UpdateForms, TheUpdatableFieldsGoWithoutAMask) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kLimit, {{"TessaryBasePath", "tessary/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "l"}, {"dimensions", {{"region", "r1"}}}, {"value", "10"}}));
  // Only the value moves, from "10" to "20". The dimensions are repeated unchanged, as a
  // difference there would force a new object.
  ASSERT_TRUE(f.h->Apply({{"name", "l"}, {"dimensions", {{"region", "r1"}}}, {"value", "20"}}));
  auto patch = f.Calls("limits.patch");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(json::parse(patch[0].body), (json{{"value", "20"}}));
  EXPECT_FALSE(patch[0].query.contains("updateMask"));
}

// The create answer's own shape, and the clean-up after a failed operation.
platform::Status TakeTicket(platform::vz::ResourceData& d, const Config&, const json& answer) {
  // The member is looked up before it is indexed, because operator[] on a const JSON object must
  // not be given a missing key. The pointer refers into the answer and is used only during this
  // call.
  const json* ticket = answer.contains("metadata") ? &answer["metadata"] : nullptr;
  if (!ticket || !ticket->contains("ticket")) return platform::Fail("the answer names no ticket");
  Steps().push_back("answer " + (*ticket)["ticket"].get<std::string>());
  return d.Set("ticket", (*ticket)["ticket"]);
}
// Returns nothing, so it cannot change the error the create reports. The logged id shows that it
// was still set at this point.
void CleanUp(platform::vz::ResourceData& d, const Config&) { Steps().push_back("clean up " + d.Id()); }
constexpr Hooks kJobHooks{.create_answer = TakeTicket, .create_failed = CleanUp};
constexpr Field kJobFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "ticket", .flags = F::Computed | F::StateOnly},
};
// The create waits for an operation, which is what lets it fail after the id is known. The lock
// name holds just the project, so jobs of one project share a lock.
constexpr ResourceDescriptor kJob{
    .type = "zentara_test_job",
    .service = "Tessary",
    .thing = "Job",
    .fields = kJobFields,
    .create_url = "{{RedisBasePath}}projects/{{project}}/jobs",
    .read_url = "{{RedisBasePath}}projects/{{project}}/jobs/{{name}}",
    .id = "projects/{{project}}/jobs/{{name}}",
    .wait = {WaitKind::kRest, &kRedisOperations},
    .lock = "jobs/{{project}}",
    .import_patterns = kHookedImport,
    .hooks = &kJobHooks,
};

TEST(Hooks, TheCreateAnswerAndTheCleanUpOfAFailedOperation) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kJob, {{"RedisBasePath", "redis/v1/"}}));
  // Other tests write to the same log, and the whole of it is compared at the end.
  Steps().clear();
  // The operation comes from the fake so that the poll can find it; only the ticket is added by
  // hand.
  json op = f.cloud->NewOperation("projects/p/operations", json::object());
  op["metadata"] = {{"ticket", "t-1"}};
  f.cloud->Script({.method = "jobs.create"}, Answer::JSON(op));
  // The scripted answer stands in for the fake's own create, so the object is stored here for the
  // read that ends the apply.
  f.cloud->Put("redis/v1/projects/p/jobs/j1", {{"name", "j1"}});
  ASSERT_TRUE(f.h->Apply({{"name", "j1"}}));
  EXPECT_EQ(f.h->Attr("ticket"), "t-1");

  // An answer the hook cannot read fails the create; the id stays.
  f.h->SetState(std::nullopt);
  // Nothing is scripted, so the fake answers with an operation that has no ticket. TakeTicket
  // fails before it writes to the log, and this create leaves no entry.
  auto unread = f.h->Apply({{"name", "j2"}});
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().Message(), "the answer names no ticket");
  EXPECT_TRUE(f.h->Exists());

  // The clean-up runs for an operation that finished with an error, with
  // the lock released, before the id is cleared; not for a time-out.
  f.h->SetState(std::nullopt);
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "bad"}}});
  auto failed = f.h->Apply({{"name", "j3"}});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(f.h->Exists());
  // The operation stays unfinished, so the create runs into its 30s limit. No state has to be
  // cleared before it, because the failed j3 already lost its id.
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply({{"name", "j4"}, {"timeouts", {{"create", "30s"}}}});
  ASSERT_FALSE(slow);
  EXPECT_TRUE(f.h->Exists());
  // j3 had no ticket either, yet it reached the clean-up and not TakeTicket's error, so the answer
  // hook runs after the wait. j2 and j4 add nothing.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"answer t-1", "clean up projects/p/jobs/j3"}));
}

// Fields the service takes only in an update: the create sends them and then
// patches them in; an emptied field is cleared by the mask alone.
constexpr std::string_view kNotifyLater[] = {"notify"};
constexpr Field kFeedFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "notify", .kind = Kind::kList, .flags = F::Optional},
    {.key = "expires", .flags = F::Optional},
};
// The mask lists changed fields, except right after a create, when it lists those named in
// update_after_create.
constexpr ResourceDescriptor kFeed{
    .type = "zentara_test_feed",
    .service = "Tessary",
    .thing = "Feed",
    .fields = kFeedFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/feeds",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/feeds/{{name}}",
    .id = "projects/{{project}}/feeds/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .update_after_create = kNotifyLater,
    .import_patterns = kHookedImport,
};

TEST(UpdateForms, UpdateAfterCreateAndClearingByTheMask) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kFeed, {{"TessaryBasePath", "tessary/v1/"}}));
  // Without "notify" there is nothing to send later, so the create is followed directly by the
  // read.
  ASSERT_TRUE(f.h->Apply({{"name", "plain"}, {"expires", "9"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"feeds.create", "feeds.get"}));
  f.h->SetState(std::nullopt);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "fd"}, {"notify", {"a"}}, {"expires", "9"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"feeds.create", "feeds.patch", "feeds.get"}));
  auto patch = f.Calls("feeds.patch");
  EXPECT_EQ(patch[0].query.find("updateMask")->second, "notify");
  // "expires" is in the body but not in the mask, so this request asks for a change of "notify"
  // alone. "name" is left out because it is ForceNew.
  EXPECT_EQ(json::parse(patch[0].body), (json{{"notify", {"a"}}, {"expires", "9"}}));
  EXPECT_EQ(f.Sent("feeds.create"), (json{{"name", "fd"}, {"notify", {"a"}}, {"expires", "9"}}));

  // Leaving out "expires" takes it from "9" to unset. The field is then named in the mask and
  // missing from the body, which tells the service to clear it.
  ASSERT_TRUE(f.h->Apply({{"name", "fd"}, {"notify", {"a"}}}));
  patch = f.Calls("feeds.patch");
  // The calls add up since the last ClearRequests: index 0 is the patch after the create, index 1
  // the clearing one.
  ASSERT_EQ(patch.size(), 2u);
  EXPECT_EQ(patch[1].query.find("updateMask")->second, "expires");
  EXPECT_EQ(json::parse(patch[1].body), (json{{"notify", {"a"}}}));
  EXPECT_FALSE(f.cloud->Resource("tessary/v1/projects/p/feeds/fd")->contains("expires"));
}

TEST(Hooks, TheBillingProjectOfAUrlIsItsProjectSegment) {
  struct Case {
    const char* url;
    const char* project;
  };
  // The project is the text between the first "projects/" and the next slash. With two such
  // segments "p1" wins; a project with no slash after it, or an empty one, gives an empty string.
  // The last case shows that the search covers the query as well.
  const Case cases[] = {
      {"https://h/v1/projects/p/locations/l/keyRings/k/cryptoKeys?cryptoKeyId=c", "p"},
      {"https://h/v1/projects/p1/x/projects/p2/y", "p1"},
      {"https://h/v1/p/l/k/cryptoKeys/c", ""},
      {"https://h/v1/projects/p", ""},
      {"https://h/v1/projects//l", ""},
      {"https://h/v1/folders/f?filter=projects/p/x", "p"},
  };
  for (const Case& c : cases) EXPECT_EQ(BillingProjectFromUrl(c.url), c.project) << c.url;
}

}  // namespace
}  // namespace provider::core
