// The update forms against the fake cloud: what each one sends for fields
// that the change emptied (left out where the request clears what it
// lacks, sent empty where it keeps it), and that the stored object ends
// cleared either way; the wait limit of polled types.
#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/request.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// One text, one list, one block and one map, each emptied by the change.
constexpr Field kUpdateTestLimitFields[] = {{.key = "max", .kind = Kind::kInt, .flags = F::Optional}};
// The name is required and forces a new object, so the cases keep it at "s1" and change only the
// other four fields. A list with max_items 1, such as limits, travels in a request as a plain
// object rather than an array.
constexpr Field kShelfFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "note", .flags = F::Optional},
    {.key = "tags", .kind = Kind::kList, .flags = F::Optional},
    {.key = "limits", .kind = Kind::kList, .flags = F::Optional, .nested = kUpdateTestLimitFields, .max_items = 1},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
};
// Both update groups below use this list. The expected masks spell out the same four names in the
// same order, so a field added here must be added to those strings too.
constexpr std::string_view kEmptied[] = {"note", "tags", "limits", "labels"};
constexpr std::string_view kShelfImport[] = {"(?P<name>[^/]+)"};
// Base that the other shelf descriptors copy. It sets no update_method; the strict shelf keeps it
// that way, and its test expects the update to arrive as shelves.patch.
constexpr ResourceDescriptor kShelf{
    .type = "zentara_test_shelf",
    .service = "Tessary",
    .thing = "Shelf",
    .fields = kShelfFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/shelves",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/shelves/{{name}}",
    .id = "projects/{{project}}/shelves/{{name}}",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kShelfImport,
};

// Takes the descriptor by value, so the base stays unchanged and each form is its own compile-time
// constant.
constexpr ResourceDescriptor Form(ResourceDescriptor d, UpdateForm form, std::string_view method) {
  d.update = form;
  d.update_method = method;
  return d;
}
// Runs as the update encoder: it computes the mask from the changed fields in the resource data
// and adds it to the body already built. When all four fields are emptied, the mask is the only
// member of that body.
platform::Result<json> MaskInBody(platform::vz::ResourceData& d, const Config&, json body) {
  body["updateMask"] = UpdateMask(kShelfFields, {}, d);
  return body;
}
constexpr Hooks kMaskInBodyHooks{.update_encoder = MaskInBody};
// With no url of its own, the group's request goes to the shelf itself and is expected as
// shelves.patch, which merges; emptied fields must therefore be sent.
constexpr UpdateGroup kPatchGroup[] = {{.fields = kEmptied, .method = "PATCH"}};
// The url points at a verb on the shelf, so the request is expected as shelves.setContents and an
// emptied field can simply be missing from its body.
constexpr UpdateGroup kVerbGroup[] = {
    {.fields = kEmptied, .url = "{{TessaryBasePath}}projects/{{project}}/shelves/{{name}}/setContents"}};

constexpr ResourceDescriptor kPutShelf = Form(kShelf, UpdateForm::kWholeObject, "PUT");
constexpr ResourceDescriptor kPatchShelf = Form(kShelf, UpdateForm::kWholeObject, "PATCH");
constexpr ResourceDescriptor kChangesMaskShelf = Form(kShelf, UpdateForm::kMaskFromChanges, "PATCH");
constexpr ResourceDescriptor kFixedMaskShelf = [] {
  ResourceDescriptor d = Form(kShelf, UpdateForm::kFixedMask, "PATCH");
  // This text is sent as it stands, whatever changed, so it has to name each field that the test
  // empties.
  d.update_mask = "note,tags,limits,labels";
  return d;
}();
constexpr ResourceDescriptor kBodyMaskShelf = [] {
  ResourceDescriptor d = Form(kShelf, UpdateForm::kMaskInBody, "PATCH");
  d.hooks = &kMaskInBodyHooks;
  return d;
}();
constexpr ResourceDescriptor kPatchGroupShelf = [] {
  ResourceDescriptor d = Form(kShelf, UpdateForm::kGroups, "PATCH");
  d.groups = kPatchGroup;
  return d;
}();
constexpr ResourceDescriptor kVerbGroupShelf = [] {
  ResourceDescriptor d = Form(kShelf, UpdateForm::kGroups, "PATCH");
  d.groups = kVerbGroup;
  return d;
}();

// The fake applies a mask that the body carries ({"updateMask": ..., members}).
Answer ApplyBodyMask(const Recorded& r, FakeCloud& cloud) {
  // The recorded path starts with a slash and the fake's resource keys do not, as in
  // "tessary/v1/projects/p/shelves/s1".
  const std::string path = r.path.substr(1);
  const json body = json::parse(r.body);
  // The result is dereferenced unchecked, so the shelf must exist before this handler is called;
  // the test creates it first.
  json stored = *cloud.Resource(path);
  const std::string mask = body.value("updateMask", "");
  // Walks the comma-separated names. For "note,tags" the first pass takes 0 to 4, the second 5 to
  // 9, and 10 ends the loop. An empty mask gives one pass with an empty name.
  for (size_t at = 0; at <= mask.size();) {
    // The last name has no comma after it, so find returns npos. Without the clamp to the size,
    // comma + 1 would wrap to 0 and the loop would start over.
    size_t comma = std::min(mask.find(',', at), mask.size());
    const std::string member = mask.substr(at, comma - at);
    // A name in the mask with no member in the body means "clear it". That is what lets the
    // request leave emptied fields out.
    if (body.contains(member)) {
      stored[member] = body[member];
    } else {
      stored.erase(member);
    }
    at = comma + 1;
  }
  cloud.Put(path, stored);
  return Answer::JSON(stored);
}

// Each case creates a full shelf, applies a configuration with only the name, then checks three
// things: the single request that was sent, the object left in the cloud, and that a further plan
// finds nothing to do.
TEST(EmptiedFields, EachUpdateFormSendsWhatItsRequestNeedsAndTheObjectEndsCleared) {
  // The empty value follows the field's kind: limits is a one-item block and so an empty object,
  // tags a true list and so an empty array. The unchanged name is not part of a merging body.
  const json emptiedSent = {{"note", ""}, {"tags", json::array()}, {"limits", json::object()}, {"labels", json::object()}};
  const struct {
    const char* name;
    const ResourceDescriptor* desc;
    const char* method;  // the update's fake-cloud method
    json body;
    // "<absent>" is the expected result when the query has no such parameter, which includes the
    // case that carries its mask in the body.
    std::string mask;  // the "updateMask" query parameter
  } cases[] = {
      {"a PUT replaces the object: left out", &kPutShelf, "shelves.update", {{"name", "s1"}}, "<absent>"},
      {"a PATCH without mask merges: sent empty", &kPatchShelf, "shelves.patch", emptiedSent, "<absent>"},
      {"a mask from the changes names them: left out", &kChangesMaskShelf, "shelves.patch", json::object(),
       "note,tags,limits,labels"},
      {"a fixed mask names them: left out", &kFixedMaskShelf, "shelves.patch", json::object(),
       "note,tags,limits,labels"},
      {"a mask in the body names them: left out", &kBodyMaskShelf, "shelves.patch",
       {{"updateMask", "note,tags,limits,labels"}}, "<absent>"},
      {"a group that PATCHes the object merges: sent empty", &kPatchGroupShelf, "shelves.patch", emptiedSent,
       "<absent>"},
      {"a group verb takes its body as the whole value: left out", &kVerbGroupShelf, "shelves.setContents",
       json::object(), "<absent>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so no stored object or recorded request carries over from the
    // form before.
    EngineFixture f;
    ASSERT_TRUE(f.Start(*c.desc, {{"TessaryBasePath", "tessary/v1/"}}));
    // Only this form needs the special handler, and it has to be in place before the second apply
    // sends the PATCH.
    if (c.desc->update == UpdateForm::kMaskInBody) f.cloud->Handle("shelves.patch", ApplyBodyMask);
    ASSERT_TRUE(f.h->Apply({{"name", "s1"},
                            {"note", "n"},
                            {"tags", {"a"}},
                            {"limits", {{{"max", 5}}}},
                            {"labels", {{"k", "v"}}}}));
    // Drops the requests of the create, so the checks below see only what the second apply sent.
    f.cloud->ClearRequests();
    // Leaving the four fields out of the configuration is what empties them.
    auto applied = f.h->Apply({{"name", "s1"}});
    ASSERT_TRUE(applied) << applied.error().Message();
    auto updates = f.Calls(c.method);
    // Must stop the test on failure, because updates[0] is read next.
    ASSERT_EQ(updates.size(), 1u) << ::testing::PrintToString(f.Methods());
    // Compared as parsed JSON, so the order of members in the text does not matter.
    EXPECT_EQ(json::parse(updates[0].body), c.body);
    EXPECT_EQ(Query(updates[0], "updateMask"), c.mask);

    const json stored = *f.cloud->Resource("tessary/v1/projects/p/shelves/s1");
    // Both outcomes count as cleared: a PUT or a mask removes the member, a merging PATCH leaves
    // it with an empty value. The contains check comes first because indexing a const json with a
    // missing key is not allowed.
    for (const char* member : {"note", "tags", "limits", "labels"})
      EXPECT_TRUE(!stored.contains(member) || isEmptyValue(stored[member])) << member << " in " << stored.dump();
    // Guards against a form that clears the fields by losing the rest of the object.
    EXPECT_EQ(stored["name"], "s1");
    // Planning the same configuration again shows that an empty member and a missing one both read
    // back as unset; otherwise the user would see a change on every run.
    auto again = f.h->Plan({{"name", "s1"}});
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty()) << "the cleared object matches the configuration";
  }
}

// A field the service refuses empty is not sent empty even by a merging
// request; the other emptied fields of that request are.
constexpr Field kStrictShelfFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "role", .flags = F::Optional | F::OmitEmpty},
    {.key = "note", .flags = F::Optional},
};
// Only the type and the fields differ from the base shelf, so the URLs and the whole-object update
// stay the same.
constexpr ResourceDescriptor kStrictShelf = [] {
  ResourceDescriptor d = kShelf;
  d.type = "zentara_test_strict_shelf";
  d.fields = kStrictShelfFields;
  return d;
}();

TEST(EmptiedFields, AnOmitEmptyFieldStaysOutOfAMergingRequest) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStrictShelf, {{"TessaryBasePath", "tessary/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}, {"role", "ACTIVE"}, {"note", "n"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "s1"}}));
  // The whole body is compared, so role sent as an empty text would fail here, and so would the
  // unchanged name. The extra parentheses keep the commas inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(f.Sent("shelves.patch"), (json{{"note", ""}}));
}

// Members emptied inside a block of one item follow the request's form at
// every depth: a merging PATCH sends them empty (or the object keeps the
// old ones, a list or a text of the block included), a PUT leaves them out;
// a member the change left alone stays out either way.
constexpr Field kRackInnerFields[] = {{.key = "max", .kind = Kind::kInt, .flags = F::Optional},
                                      {.key = "min", .kind = Kind::kInt, .flags = F::Optional}};
// The test never sets spare, which makes it the member that must stay out of both requests.
constexpr Field kRackFields[] = {
    {.key = "tags", .kind = Kind::kList, .flags = F::Optional},
    {.key = "hosts", .kind = Kind::kList, .flags = F::Optional},
    {.key = "note", .flags = F::Optional},
    {.key = "spare", .flags = F::Optional},
    {.key = "inner", .kind = Kind::kList, .flags = F::Optional, .nested = kRackInnerFields, .max_items = 1},
};
// The rack is required, so the block itself is present before and after; only its members are
// emptied.
constexpr Field kRackShelfFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "rack", .kind = Kind::kList, .flags = F::Required, .nested = kRackFields, .max_items = 1},
};
constexpr ResourceDescriptor kRackShelf = [] {
  ResourceDescriptor d = kShelf;
  d.type = "zentara_test_rack_shelf";
  d.fields = kRackShelfFields;
  return d;
}();

TEST(EmptiedFields, MembersEmptiedInsideABlockFollowTheRequestsForm) {
  const json before = {{"name", "s1"},
                       {"rack", {{{"tags", {"a", "b"}},
                                  {"hosts", {"h1"}},
                                  {"note", "n"},
                                  {"inner", {{{"max", 5}, {"min", 1}}}}}}}};
  // Against the first configuration, tags shrinks from two items to one, hosts and note disappear,
  // and inner loses min but keeps max. This covers a shortened list, emptied members and a member
  // emptied one level deeper.
  const json after = {{"name", "s1"}, {"rack", {{{"tags", {"a"}}, {"inner", {{{"max", 5}}}}}}}};
  const struct {
    const char* name;
    ResourceDescriptor desc;
    const char* method;
    // In the merging case the emptied number goes out as 0, since leaving min out would keep the
    // stored 1.
    json rack;  // the update's "rack"
  } cases[] = {
      {"a PATCH without mask merges: sent empty", Form(kRackShelf, UpdateForm::kWholeObject, "PATCH"),
       "shelves.patch",
       {{"tags", {"a"}}, {"hosts", json::array()}, {"note", ""}, {"inner", {{"max", 5}, {"min", 0}}}}},
      {"a PUT replaces the object: left out", Form(kRackShelf, UpdateForm::kWholeObject, "PUT"), "shelves.update",
       {{"tags", {"a"}}, {"inner", {{"max", 5}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(f.Start(c.desc, {{"TessaryBasePath", "tessary/v1/"}}));
    ASSERT_TRUE(f.h->Apply(before));
    f.cloud->ClearRequests();
    auto applied = f.h->Apply(after);
    ASSERT_TRUE(applied) << applied.error().Message();
    auto updates = f.Calls(c.method);
    ASSERT_EQ(updates.size(), 1u) << ::testing::PrintToString(f.Methods());
    EXPECT_EQ(json::parse(updates[0].body)["rack"], c.rack);
    const json stored = *f.cloud->Resource("tessary/v1/projects/p/shelves/s1");
    // The default makes a missing member equal to an empty one, so one check serves both the PUT
    // and the PATCH.
    EXPECT_EQ(stored["rack"].value("hosts", json::array()), json::array()) << stored.dump();
    EXPECT_EQ(stored["rack"].value("note", ""), "") << stored.dump();
    auto again = f.h->Plan(after);
    ASSERT_TRUE(again) << again.error().Message();
    // Gathers the names of the attributes still planned to change, so that a failure tells which
    // member did not settle.
    std::string keys;
    for (const auto& [k, a] : again->attributes) keys += k + " ";
    EXPECT_TRUE(again->Empty()) << keys;
  }
}

// ---- Waits ----

// A polled type whose time-out is under a minute still polls for one: the
// object is ready after 45 seconds of a 30-second time-out.
constexpr Field kPolledTopicFields[] = {{.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly}};
// The name is in the URL only, so the create is a PUT to the topic's own address. The wait then
// polls until a read finds the object.
constexpr ResourceDescriptor kPolledTopic{
    .type = "zentara_test_polled_topic",
    .service = "Tessary",
    .thing = "Topic",
    .fields = kPolledTopicFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/topics/{{name}}",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/topics/{{name}}",
    .id = "projects/{{project}}/topics/{{name}}",
    .create_method = "PUT",
    .create_wait = {WaitKind::kExistence},
};
// The same topic, but its wait looks at the Ready condition in the object's status instead of at
// whether the read succeeds.
constexpr ResourceDescriptor kKnativeTopic = [] {
  ResourceDescriptor d = kPolledTopic;
  d.type = "zentara_test_knative_topic";
  d.create_wait = {WaitKind::kKnative};
  return d;
}();

// Switches that steer only the provider (what a destroy does) change
// nothing in the cloud: a change of them alone sends nothing and is stored;
// with another change the update goes as usual. The delete holds a lock key
// of its own.
constexpr Field kCrateFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "note", .flags = F::Optional},
    {.key = "keep_on_destroy", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly, .def = DefaultBool(false)},
};
// The two lock keys differ on purpose for the test: with project p and crate c1 they become
// "crates/p" and "crates/p/c1", so the log shows which one an operation took.
constexpr ResourceDescriptor kCrate{
    .type = "zentara_test_crate",
    .service = "Tessary",
    .thing = "Crate",
    .fields = kCrateFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/crates",
    .read_url = "{{TessaryBasePath}}projects/{{project}}/crates/{{name}}",
    .id = "projects/{{project}}/crates/{{name}}",
    .update = UpdateForm::kWholeObject,
    .local_state_updates = true,
    .lock = "crates/{{project}}",
    .delete_lock = "crates/{{project}}/{{name}}",
    .import_patterns = kShelfImport,
};

TEST(LocalSwitches, AChangeOfStateOnlyFieldsAloneSendsNothingAndTheDeleteTakesItsOwnKey) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kCrate, {{"TessaryBasePath", "tessary/v1/"}}));
  // Held in an optional so that the capture can be replaced before the destroy; the lines of the
  // earlier applies would otherwise still be in it.
  std::optional<DebugLog> debug;
  debug.emplace();
  ASSERT_TRUE(f.h->Apply({{"name", "c1"}, {"note", "a"}}));
  EXPECT_TRUE(debug->log.Has("[DEBUG] Locking \"crates/p\"")) << debug->log.All();
  EXPECT_EQ(f.h->Attr("keep_on_destroy"), "false");

  f.cloud->ClearRequests();
  auto kept = f.h->Apply({{"name", "c1"}, {"note", "a"}, {"keep_on_destroy", true}});
  ASSERT_TRUE(kept) << kept.error().Message();
  // The entire list of requests must be empty, not just the updates.
  EXPECT_TRUE(f.cloud->Requests().empty()) << ::testing::PrintToString(f.Methods());
  EXPECT_EQ(f.h->Attr("keep_on_destroy"), "true");
  auto plan = f.h->Plan({{"name", "c1"}, {"note", "a"}, {"keep_on_destroy", true}});
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // With a field the cloud holds, the switch goes along with the update.
  auto both = f.h->Apply({{"name", "c1"}, {"note", "b"}});
  ASSERT_TRUE(both) << both.error().Message();
  // This configuration leaves the switch out, so it falls back from true to its default of false
  // while note changes from "a" to "b".
  ASSERT_EQ(f.Calls("crates.patch").size(), 1u) << ::testing::PrintToString(f.Methods());
  // The switch changed as well, yet it must not appear in the body.
  EXPECT_EQ(f.Sent("crates.patch"), (json{{"note", "b"}}));
  EXPECT_EQ(f.h->Attr("keep_on_destroy"), "false");

  debug.reset();
  // Starts an empty log, since the first apply already wrote the "crates/p" line that must be
  // missing below.
  debug.emplace();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(debug->log.Has("[DEBUG] Locking \"crates/p/c1\"")) << debug->log.All();
  // The closing quote in the text matters: without it, "crates/p" would also match the start of
  // "crates/p/c1".
  EXPECT_FALSE(debug->log.Has("[DEBUG] Locking \"crates/p\"")) << debug->log.All();
  EXPECT_FALSE(f.h->Exists());
}

TEST(Waits, APollGetsAtLeastAMinuteWhateverTheTimeOut) {
  for (const ResourceDescriptor* desc : {&kPolledTopic, &kKnativeTopic}) {
    SCOPED_TRACE(desc->type);
    EngineFixture f;
    ASSERT_TRUE(f.Start(*desc, {{"TessaryBasePath", "tessary/v1/"}}));
    // 45 seconds lies between the configured 30 seconds and the one-minute minimum, so the apply
    // succeeds only if the minimum is used. The time comes from the fixture's clock, which the
    // handler reads as well.
    const platform::TimePoint ready = f.clock.Now() + std::chrono::seconds(45);
    const bool knative = desc->create_wait.kind == WaitKind::kKnative;
    // The handler refers to the fixture, which outlives the apply in this pass of the loop; the
    // other two values are copied.
    f.cloud->Handle("topics.get", [&f, ready, knative](const Recorded& r, FakeCloud& cloud) {
      std::optional<json> stored = cloud.Resource(r.path.substr(1));
      // Before the PUT has stored the topic there is nothing to report on, whichever wait is used.
      if (!stored) return Answer::Error(404, "not found", "notFound");
      const bool done = f.clock.Now() >= ready;
      // For the existence wait, "not ready" is a 404 on an object that is already stored. The
      // Knative wait sees the object from the start, with Ready at "Unknown" until the time comes.
      if (!knative) return done ? Answer::JSON(*stored) : Answer::Error(404, "not yet", "notFound");
      (*stored)["status"] = {{"conditions", {{{"type", "Ready"}, {"status", done ? "True" : "Unknown"}}}}};
      return Answer::JSON(*stored);
    });
    (void)platform::Setenv("VZ_LOG", "TRACE");
    torvane_testing::LogCapture log{4};
    auto applied = f.h->Apply({{"name", "t1"}, {"timeouts", {{"create", "30s"}}}});
    (void)platform::Unsetenv("VZ_LOG");
    // VZ_LOG is unset before this check, because a failed ASSERT returns at once and would leave
    // the variable set for later tests.
    ASSERT_TRUE(applied) << applied.error().Message();
    EXPECT_TRUE(f.h->Exists()) << log.All();
    // A successful apply is not enough: a wait that gave up with only a log message would pass the
    // check above.
    EXPECT_FALSE(log.Has("Unable to confirm eventually consistent")) << log.All();
    // Proves that the apply really waited for the topic and did not return early.
    EXPECT_GE(f.clock.Now(), ready);
  }
}

}  // namespace
}  // namespace provider::core
