// What the engine does with answers made to hurt it: members of the wrong
// type, numbers no 64-bit integer holds, answers nested without end, servers
// that echo a secret, and an import id that would steer a request elsewhere.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/env.h"
#include "provider/core/answer.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/retry_transport.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// A flattener that trusts its member to be a text (as a careless one may).
json flattenShapeTrusting(const json& v, platform::vz::ResourceData&, const Config&) {
  // Null is passed on, but any other value that is not a text makes get<std::string>() throw. The
  // tests expect that exception to come back as an error naming the member.
  if (v.is_null()) return v;
  return v.get<std::string>() + "!";
}

// The throwing flattener sits on a top-level member, shape, and on a nested one, settings.zones,
// so both ways of reaching a member are covered. A field without .api is read under the camel-case
// form of its key: size_gb is sizeGb in the answers.
constexpr Field kGadgetFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "size_gb", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "shape", .flags = F::Optional | F::Computed, .flatten = CustomFlatten(flattenShapeTrusting)},
    {.key = "root_password", .flags = F::Optional | F::Sensitive},
    {.key = "tier", .flags = F::Optional | F::Computed, .api = "settings.tier"},
    {.key = "zones", .kind = Kind::kList, .flags = F::Optional | F::Computed, .api = "settings.zones",
     .flatten = CustomFlatten(flattenShapeTrusting)},
};
// A bare name such as `g1` fits the second pattern, which admits no slash; a longer path has to
// fit the first, which also takes the project from the id.
constexpr std::string_view kGadgetImport[] = {
    "projects/(?P<project>[^/]+)/gadgets/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr ResourceDescriptor kGadget{
    .type = "zentara_test_gadget",
    .service = "Compute",
    .thing = "Gadget",
    .fields = kGadgetFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/gadgets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/gadgets/{{name}}",
    .id = "projects/{{project}}/gadgets/{{name}}",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kGadgetImport,
};

// Every test starts with g1 already imported, so a failing refresh has an earlier state that it
// could damage.
class HostileAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.Start(kGadget, {{"ComputeBasePath", "compute/v1/"}}));
    // The object has to be stored before the import, which reads it. Its size is the text "10"
    // although the field is an integer, so numbers in quotes are accepted too.
    f.cloud->Put("compute/v1/projects/p/gadgets/g1", {{"name", "g1"}, {"sizeGb", "10"}});
    ASSERT_TRUE(f.h->Import("g1"));
  }
  // The refresh of g1 with the object stored as `object`.
  platform::Status RefreshWith(const std::string& body) {
    // The scripted body is sent with status 200, so a failure comes from reading the answer and
    // not from the HTTP status.
    f.cloud->Script({.path = "/compute/v1/projects/p/gadgets/g1"}, {.status = 200, .body = body});
    auto r = f.h->Refresh();
    if (!r) return platform::Fail(r.error());
    return platform::Ok();
  }
  EngineFixture f;
};

TEST_F(HostileAnswers, AMemberOfAnotherTypeOrRangeIsAnErrorNamingTheTypeAndMember) {
  // Each body is paired with a fragment of the expected error, because some messages go on with
  // text not fixed here. The integer limits are those of a signed 64-bit number:
  // 18446744073709551615 is 2^64-1, which would fit an unsigned one but is above 2^63-1. The last
  // body nests 1001 lists, one more than the limit of 1000.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name": "g1", "sizeGb": 1e300})", "Error reading Gadget: size_gb: 1e+300 is beyond the 64-bit integer range"},
      {R"({"name": "g1", "sizeGb": "99999999999999999999"})",
       "Error reading Gadget: size_gb: 99999999999999999999 is beyond the 64-bit integer range"},
      {R"({"name": "g1", "sizeGb": 18446744073709551615})",
       "Error reading Gadget: size_gb: 18446744073709551615 is beyond the 64-bit integer range"},
      // An integer just below -2^63 is read as the double -2^63.
      {R"({"name": "g1", "sizeGb": -9223372036854775809})",
       "Error reading Gadget: size_gb: -9.223372036854776e+18 is beyond the 64-bit integer range"},
      {R"({"name": "g1", "sizeGb": -9223372036854776832})",
       "Error reading Gadget: size_gb: -9.223372036854776e+18 is beyond the 64-bit integer range"},
      {R"({"name": "g1", "shape": 7})", "Error reading Gadget: member \"shape\" of the answer: unexpected value: "},
      {R"({"name": ["g1"]})", "Error reading Gadget: name: cannot use list as string"},
      // Members of nested objects alike.
      {R"({"name": "g1", "settings": {"tier": ["t"]}})", "Error reading Gadget: tier: cannot use list as string"},
      {R"({"name": "g1", "settings": {"zones": 7}})",
       "Error reading Gadget: member \"settings.zones\" of the answer: unexpected value: "},
      {"[]", "the response body of GET "},
      {"\"text\"", "the response body of GET "},
      {std::string(1001, '[') + std::string(1001, ']'), "is nested more than 1000 levels deep"},
  };
  // One snapshot serves all cases, since no failed refresh may change the state for the next one.
  const auto before = f.h->State();
  for (const auto& [body, want] : cases) {
    // Cut to 60 characters because the deeply nested body is 2002 characters long.
    SCOPED_TRACE(body.substr(0, 60));
    platform::Status st = RefreshWith(body);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().What().find(want), std::string::npos) << st.error().What();
    EXPECT_EQ(f.h->State(), before) << "a failed read changes nothing";
  }
}

TEST_F(HostileAnswers, ACreateWhoseReadBackFailsKeepsTheId) {
  // Limited to GET, so the POST that creates g2 succeeds and the bad size is met in the read that
  // follows it.
  f.cloud->Script({.http_method = "GET", .path = "/compute/v1/projects/p/gadgets/g2"},
                  {.status = 200, .body = R"({"name": "g2", "sizeGb": 1e300})"});
  // The object exists in the cloud by the time this fails. Keeping its id in the state is what
  // lets a later refresh find it instead of losing track of it.
  auto applied = f.h->Apply({{"name", "g2"}, {"size_gb", 5}});
  ASSERT_FALSE(applied);
  ASSERT_TRUE(f.h->State());
  EXPECT_EQ(f.h->State()->id, "projects/p/gadgets/g2");
  // The next read adopts the object.
  ASSERT_TRUE(f.h->Refresh());
  // The scripted answer was used up by the failed read, so this one returns the stored object with
  // the size 5 that was sent.
  EXPECT_EQ(f.h->State()->attributes.at("size_gb"), "5");
}

TEST_F(HostileAnswers, AServerThatEchoesASecretNeverPutsItIntoAnError) {
  // The server repeats the password twice, so hiding just the first occurrence would not satisfy
  // the checks below.
  f.cloud->Script({.http_method = "POST"},
                  Answer::Error(400, "password pw-42-secret is too weak (was pw-42-secret)", "invalid"));
  // Capturing starts before the apply, and VZ_LOG is set for that call alone, so the detailed log
  // of the request and its answer is searched as well.
  torvane_testing::LogCapture log{4};
  (void)platform::Setenv("VZ_LOG", "TRACE");
  auto applied = f.h->Apply({{"name", "g3"}, {"root_password", "pw-42-secret"}});
  (void)platform::Unsetenv("VZ_LOG");
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().What().find("password <redacted> is too weak"), std::string::npos)
      << applied.error().What();
  EXPECT_EQ(applied.error().What().find("pw-42-secret"), std::string::npos);
  EXPECT_EQ(log.All().find("pw-42-secret"), std::string::npos) << log.All();
}

TEST_F(HostileAnswers, ImportIdsThatWouldSteerARequestAreRefusedBeforeAnyRequest) {
  // In a URL `#` would start a fragment and `?` a query, while `..` would climb:
  // `projects/p/gadgets/..` resolves to `projects/p`. `%2e%2e` is the percent-encoded `..` and has
  // to be refused like the plain one. The error names the part at fault, project or name.
  const std::pair<std::string, std::string> cases[] = {
      {"n1#x", "invalid value for name: \"#\" is not allowed in a URL path"},
      {"?", "invalid value for name: \"?\" is not allowed in a URL path"},
      {"..", "invalid value for name: a \"..\" path element is not allowed in a URL path"},
      {".", "invalid value for name: a \".\" path element is not allowed in a URL path"},
      {"%2e%2e", "invalid value for name: a \"..\" path element is not allowed in a URL path"},
      {"projects/p/gadgets/..", "invalid value for name: a \"..\" path element is not allowed in a URL path"},
      {"projects/../gadgets/n1", "invalid value for project: a \"..\" path element is not allowed in a URL path"},
  };
  for (const auto& [id, want] : cases) {
    // The import in SetUp has already sent requests, and they would make the emptiness check below
    // fail.
    f.cloud->ClearRequests();
    auto imported = f.h->Import(id);
    ASSERT_FALSE(imported) << id;
    EXPECT_EQ(imported.error().What(), want) << id;
    EXPECT_TRUE(f.cloud->Requests().empty()) << id;
  }
}

TEST(StallLimit, AStalledReadIsNotTriedAgain) {
  using platform::http::TransportError;
  // Both errors carry the same text, so the verdict has to come from the kind and the flags, not
  // from the message.
  auto failure = [](TransportError::Kind kind, bool timeout, bool temporary) {
    return platform::http::MakeTransportError(
        {.kind = kind, .method = "GET", .url = "https://h/v1/x", .timeout = timeout, .temporary = temporary},
        platform::Error("read tcp h:443: no progress for 30s"));
  };
  // A stall ends the read; a time-out of its own is still a passing fault.
  EXPECT_FALSE(isRetryableError(failure(TransportError::Kind::kStalled, false, false)));
  EXPECT_TRUE(isRetryableError(failure(TransportError::Kind::kTimeout, true, true)));
}

TEST(AnswerView, ReadsMembersWithTheirTypesChecked) {
  // Good and bad members share one answer: a bad one is reported when it is read and does not
  // spoil the reading of the others.
  const json answer = json::parse(R"({"name": "vm", "on": true, "size": "12", "big": 1e300, "disks": [{"boot": true},
      {"boot": "yes"}], "labels": {"a": "b"}, "bad": {"a": 1}, "tags": ["x", 2]})");
  auto inst = AnswerView::Of("Instance", answer);
  ASSERT_TRUE(inst);
  EXPECT_EQ(*inst->Text("name"), "vm");
  EXPECT_EQ(*inst->Text("absent", "def"), "def");
  EXPECT_TRUE(*inst->Bool("on"));
  // The member is the text "12"; a whole number in quotes is read as a number.
  EXPECT_EQ(*inst->Int("size"), 12);
  EXPECT_EQ(*inst->TextMap("labels"), json({{"a", "b"}}));
  auto disks = inst->Objects("disks");
  ASSERT_TRUE(disks);
  // Asserted before the elements are indexed. The list itself is accepted although the second
  // disk's boot is a text, since that type is checked when Bool reads it.
  ASSERT_EQ(disks->size(), 2u);
  EXPECT_TRUE(*(*disks)[0].Bool("boot"));
  // The error of a failed read, "" when it succeeded.
  auto errorOf = [](const auto& r) { return r ? std::string() : r.error().What(); };
  // The paths in the messages count list elements from zero: the number 2 in tags is the second
  // element, hence `tags.1`.
  const std::pair<std::string, std::string> refused[] = {
      {errorOf((*disks)[1].Bool("boot")),
       "Error reading Instance: member \"disks.1.boot\" of the answer is a text, not a boolean"},
      {errorOf(inst->Int("big")),
       "Error reading Instance: member \"big\" of the answer is 1e+300, not a whole number within the 64-bit range"},
      {errorOf(inst->Objects("name")), "Error reading Instance: member \"name\" of the answer is a text, not a list"},
      {errorOf(inst->TextMap("bad")), "Error reading Instance: member \"bad.a\" of the answer is a number, not a text"},
      {errorOf(inst->Texts("tags")), "Error reading Instance: member \"tags.1\" of the answer is a number, not a text"},
      {errorOf(AnswerView::Of("Instance", json::array())), "Error reading Instance: the answer is a list, not an object"},
  };
  // A read that wrongly succeeded gives "", which matches none of the expected texts.
  for (const auto& [got, want] : refused) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace provider::core
