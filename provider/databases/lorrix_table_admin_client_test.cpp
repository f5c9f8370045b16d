// The table administration client against the loopback fake.
//
// The fake is built from the same .proto files as the clients, so a call
// through it agrees with the client whatever the fields' numbers are: these
// tests see no numbering fault. The numbering is checked against bytes
// written out by hand in provider/databases/lorrix_wire_test.cpp.
#include "provider/databases/lorrix_table_admin_client.h"

#include <gtest/gtest.h>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "provider/databases/lorrix_table_test_support.h"

namespace provider::databases::lorrix {
namespace {

using namespace lorrixtest;

// Pairs a fake server with a client bound to project "p" and instance "i". GoogleTest builds a new
// fixture for each test, so tables, recorded calls and the token count do not carry over.
class LorrixTableClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the client is opened, so that SSL_CERT_FILE already points at the fake's
    // root when the connection is made.
    TrustFake(fake);
    TableAdminClient::Options o;
    o.channel.endpoint = fake.Endpoint();
    o.channel.user_agent = "lorrix-test/1";
    // Each request for a token yields a new value, "tok-1", then "tok-2", so a test can tell a
    // token asked for per call from a reused one.
    o.channel.token_source = [this]() -> platform::Result<std::string> { return platform::Sprintf("tok-%d", ++tokens); };
    o.project = "p";
    o.instance = "i";
    auto c = TableAdminClient::New(std::move(o));
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences a null
    // client.
    ASSERT_TRUE(c) << c.error().What();
    client = std::move(*c);
  }

  // The rule text the client reports for a family holding `rule` (protobuf
  // text form; nothing: no rule record).
  platform::Result<std::string> Rendered(std::optional<std::string> rule) {
    // Goes straight into the fake's storage rather than through the client, so only the read that
    // follows appears among the recorded calls.
    if (!fake.PutTable({"p", "i", "t", {{"f", std::move(rule)}}})) return platform::Fail("the rule does not parse");
    TV_TRY(TableInfo info, client->GetTableInfo(ctx, "t"));
    if (info.families.size() != 1) return platform::Fail("not one family");
    return info.families[0].gc_policy;
  }

  TableFake fake;
  int tokens = 0;
  // Declared after the fake and the token count, so it is destroyed first, while the server and
  // the counter its token source uses still exist.
  std::unique_ptr<TableAdminClient> client;
  platform::Context ctx = platform::Context::Background();
};

TEST_F(LorrixTableClientTest, RulesRenderInTheirTextForm) {
  // The ages step through every unit: 2592000 s is 30 whole days, 129600 s is 1.5 days and so 36
  // hours, 5400 s is 1.5 hours and so 90 minutes, and 90 s fits none. 1 s plus 500000 ns is
  // 1000000 + 500 microseconds. The last two rows keep an empty rule record apart from an absent
  // one.
  const struct {
    std::optional<std::string> rule;
    std::string text;
  } cases[] = {
      {"max_age { seconds: 2592000 }", "age() > 30d"},
      {"max_age { seconds: 129600 }", "age() > 36h"},
      {"max_age { seconds: 5400 }", "age() > 90m"},
      {"max_age { seconds: 90 }", "age() > 90000000"},
      {"max_age { seconds: 1 nanos: 500000 }", "age() > 1000500"},
      {"max_num_versions: 2", "versions() > 2"},
      {"union { rules { max_age { seconds: 604800 } } rules { max_num_versions: 2 } }",
       "(age() > 7d || versions() > 2)"},
      {"intersection { rules { max_age { seconds: 604800 } } rules { max_num_versions: 2 } }",
       "(age() > 7d && versions() > 2)"},
      {"union { rules { max_num_versions: 3 } }", "(versions() > 3)"},
      {"intersection { rules { union { rules { max_num_versions: 1 } rules { max_age { seconds: 60 } } } } "
       "rules { max_age { seconds: 86400 } } }",
       "((versions() > 1 || age() > 1m) && age() > 1d)"},
      {"", ""},
      {std::nullopt, "<never>"},
  };
  for (const auto& c : cases) {
    auto text = Rendered(c.rule);
    // Stops the test on a failed read, since the next line dereferences the result; a mere
    // mismatch of text lets the remaining cases run.
    ASSERT_TRUE(text) << c.rule.value_or("(none)") << ": " << text.error().What();
    EXPECT_EQ(*text, c.text) << c.rule.value_or("(none)");
  }
}

TEST_F(LorrixTableClientTest, AnswersOutsideWhatTheServiceCanHoldAreRefused) {
  // The nanos value is one above the largest a Duration allows, 999999999. The huge seconds value
  // is past kMaxGcAge and would overflow 64 bits if converted to microseconds; it sits inside a
  // union to show that members are checked too.
  const struct {
    std::string rule;
    std::string error;
  } cases[] = {
      {"max_age { seconds: -1 }", "column family \"f\": the service answered with the maximum age -1s 0ns"},
      {"max_age { seconds: 1 nanos: 1000000000 }",
       "column family \"f\": the service answered with the maximum age 1s 1000000000ns"},
      {"union { rules { max_age { seconds: 9223372036854775807 } } }",
       "column family \"f\": the service answered with the maximum age 9223372036854775807s 0ns"},
      {"max_num_versions: -2", "column family \"f\": the service answered with -2 as the most versions kept"},
  };
  for (const auto& c : cases) {
    auto text = Rendered(c.rule);
    ASSERT_FALSE(text) << c.rule;
    EXPECT_EQ(text.error().What(), c.error) << c.rule;
  }
  // Names that are not one segment never reach the service.
  for (const char* table : {"", "a/b", ".."}) {
    auto st = client->CreateColumnFamily(ctx, table, "f");
    ASSERT_FALSE(st) << table;
    // The start of the message shows that the table name was refused, not the family "f", which is
    // valid.
    EXPECT_TRUE(st.error().What().starts_with("the table name")) << st.error().What();
  }
  // Here the table name is good, so the refusal comes from the second check in Modify.
  EXPECT_FALSE(client->SetGCPolicy(ctx, "t", "x/y", GcRule::None()));
  // The four reads come from the four cases above. No ModifyColumnFamilies is among them, which
  // shows that the four refused names were stopped in the client.
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"GetTable", "GetTable", "GetTable", "GetTable"}));
}

// The order of the steps matters: the checks further down pick recorded calls by position.
TEST_F(LorrixTableClientTest, CallsNameTheTableOfTheBoundInstanceOnOneConnection) {
  ASSERT_TRUE(client->CreateTable(ctx, "t", {"k1", "k2"}));
  ASSERT_TRUE(client->CreateColumnFamily(ctx, "t", "b"));
  // Created after "b" so that the read below, which expects "a" first, shows name order and not
  // creation order.
  ASSERT_TRUE(client->CreateColumnFamily(ctx, "t", "a"));
  ASSERT_TRUE(client->SetGCPolicy(ctx, "t", "a", GcRule::Union({GcRule::MaxAge(std::chrono::hours(36)),
                                                                 GcRule::MaxVersions(4)})));
  ASSERT_TRUE(client->SetGCPolicy(ctx, "t", "b", GcRule::None()));
  auto info = client->GetTableInfo(ctx, "t");
  ASSERT_TRUE(info) << info.error().What();
  // The 36 hours travel as 129600 seconds and come back as "36h", so this covers the conversion in
  // both directions.
  EXPECT_EQ(info->families, (std::vector<FamilyInfo>{{"a", "(age() > 36h || versions() > 4)"}, {"b", ""}}));
  ASSERT_TRUE(client->DeleteColumnFamily(ctx, "t", "b"));
  ASSERT_TRUE(client->DeleteTable(ctx, "t"));

  std::vector<Call> calls = fake.Calls();
  // One create, two families, two policies, one read and two deletions make eight. The assertion
  // is fatal because the lines below index up to calls[7].
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].request,
            "parent: \"projects/p/instances/i\" table_id: \"t\" table { } "
            "initial_splits { key: \"k1\" } initial_splits { key: \"k2\" }");
  EXPECT_EQ(calls[1].request, "name: \"projects/p/instances/i/tables/t\" modifications { id: \"b\" create { } }");
  EXPECT_EQ(calls[3].request,
            "name: \"projects/p/instances/i/tables/t\" modifications { id: \"a\" update { gc_rule { union { "
            "rules { max_age { seconds: 129600 } } rules { max_num_versions: 4 } } } } }");
  // The empty rule goes as a rule, not as no rule at all.
  EXPECT_EQ(calls[4].request, "name: \"projects/p/instances/i/tables/t\" modifications { id: \"b\" update { gc_rule { } } }");
  // The read asks for the families with their rules.
  EXPECT_EQ(calls[5].request, "name: \"projects/p/instances/i/tables/t\" view: SCHEMA_VIEW");
  EXPECT_EQ(calls[6].request, "name: \"projects/p/instances/i/tables/t\" modifications { id: \"b\" drop: true }");
  EXPECT_EQ(calls[7].request, "name: \"projects/p/instances/i/tables/t\"");
  // One distinct peer address for all eight calls means they shared a single connection.
  EXPECT_EQ(Peers(calls).size(), 1u);
  for (size_t i = 0; i < calls.size(); ++i) {
    // The counter is raised before it is formatted, so call 0 carries "tok-1". This also shows
    // that opening the client used up no token.
    EXPECT_EQ(calls[i].authorization, platform::Sprintf("Bearer tok-%d", i + 1));
    // The trailing space is deliberate: gRPC appends its own user agent after the configured one.
    EXPECT_TRUE(calls[i].user_agent.starts_with("lorrix-test/1 ")) << calls[i].user_agent;
  }

  // Errors carry the service's status.
  auto gone = client->GetTableInfo(ctx, "t");
  ASSERT_FALSE(gone);
  // The table was deleted above, so the service's code must survive the client's error wrapping
  // for CodeOf to find it.
  EXPECT_EQ(platform::grpc::CodeOf(gone.error()), Code::kNotFound);
  client->Close();
  auto closed = client->DeleteTable(ctx, "t");
  ASSERT_FALSE(closed);
  // The table is already gone, so a call that still reached the service would report something
  // else; the exact text shows that the closed check answered.
  EXPECT_EQ(closed.error().What(), "the Lorrix table administration client is closed");
}

}  // namespace
}  // namespace provider::databases::lorrix
