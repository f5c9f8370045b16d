/*
 * Reads the policy data source through a harness, without a cloud, and compares the exact text and
 * id it produces. The two shared bindings are written out of order on purpose, and the expected
 * text built from them is reused for the document with an audit block.
 */
#include "provider/datasources/data_source_zentara_iam_policy.h"

#include <gtest/gtest.h>

#include "provider/datasources/datasource_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

class IamPolicyDocument : public ::testing::Test {
 protected:
  // Each call builds a new resource, so two reads in one test share no schema or state through it.
  platform::Result<platform::vz::InstanceState> Read(const json& configuration) {
    return h.Read(dataSourceZentaraIamPolicy(), configuration);
  }
  DataSourceHarness h;
};

// The members are given out of order, so the expected text also proves that they are sorted.
const json kIamPolicyViewer = {{"role", "roles/viewer"}, {"members", {"user:b", "group:a"}}};
const json kIamPolicyEditor = {
    {"role", "roles/editor"}, {"members", {"user:c"}}, {"condition", {{{"title", "t"}, {"expression", "a < b"}}}}};
// The editor binding comes first although the tests pass it second, its missing description
// appears as "", and the "<" of the expression is escaped.
const char kIamPolicyTwoBindings[] =
    R"({"bindings":[{"condition":{"description":"","expression":"a \u003c b","title":"t"},"members":["user:c"],)"
    R"("role":"roles/editor"},{"members":["group:a","user:b"],"role":"roles/viewer"}]})";

TEST_F(IamPolicyDocument, WritesTheCompactDocumentInItsKeyOrder) {
  auto empty = Read(json::object());
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->attributes.at("policy_data"), "{}");
  EXPECT_EQ(empty->id, "2745614147");

  auto two = Read({{"binding", {kIamPolicyViewer, kIamPolicyEditor}}});
  ASSERT_TRUE(two) << two.error().Message();
  EXPECT_EQ(two->attributes.at("policy_data"), kIamPolicyTwoBindings);

  json audit = {{"service", "svc"}, {"audit_log_configs", {{{"log_type", "LT"}}}}};
  auto audited = Read({{"binding", {kIamPolicyViewer, kIamPolicyEditor}}, {"audit_config", {audit}}});
  ASSERT_TRUE(audited) << audited.error().Message();
  // "auditConfigs" sorts before "bindings", so the expected text is the new head followed by the
  // shared text; the + 1 skips that text's opening brace. The log entry has no exempted members
  // and therefore no such key.
  EXPECT_EQ(audited->attributes.at("policy_data"),
            std::string(R"({"auditConfigs":[{"auditLogConfigs":[{"logType":"LT"}],"service":"svc"}],)") +
                (kIamPolicyTwoBindings + 1));
  EXPECT_NE(audited->id, two->id);
}

// The second read gives the same four bindings in another order and with the viewer's members
// swapped. The two owner bindings are the hard case, as sorting by role alone cannot tell them
// apart.
TEST_F(IamPolicyDocument, OrderOfTheConfigurationDoesNotMoveTextOrId) {
  const json first = {{"role", "roles/owner"}, {"members", {"user:x", "user:x", "user:a"}}};
  const json second = {{"role", "roles/owner"}, {"members", {"user:m"}}};
  auto a = Read({{"binding", {kIamPolicyViewer, kIamPolicyEditor, first, second}}});
  auto b = Read(
      {{"binding", {second, kIamPolicyEditor, first, {{"role", "roles/viewer"}, {"members", {"group:a", "user:b"}}}}}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->attributes.at("policy_data"), b->attributes.at("policy_data"));
  EXPECT_EQ(a->id, b->id);
  const std::string& text = a->attributes.at("policy_data");
  EXPECT_NE(text.find(R"({"members":["user:a","user:x"],"role":"roles/owner"})"), std::string::npos)
      << "a member given twice is written once: " << text;
  EXPECT_NE(text.find(R"({"members":["user:m"],"role":"roles/owner"})"), std::string::npos)
      << "bindings that share a role stay apart: " << text;
}

TEST_F(IamPolicyDocument, EscapesAndRejectsDeletedPrincipals) {
  // "a" is written before "z" although it is given second, and the line break and the quote keep
  // their ordinary JSON escapes.
  EXPECT_EQ(iamPolicyJSON(json{{"z", "<&>\u2028\"\n"}, {"a", 1}}), R"({"a":1,"z":"\u003c\u0026\u003e\u2028\"\n"})");
  auto bad = Read({{"binding", {{{"role", "roles/viewer"}, {"members", {"deleted:user:x"}}}}}});
  ASSERT_FALSE(bad);
  // The key in the message is the path to the member, with its block and element index, and the
  // read fails before any document is written.
  EXPECT_EQ(bad.error().Message(), "invalid value for binding.0.members.0 (Varozudaz does not support IAM policies for "
                                   "deleted principals)");
}

}  // namespace
}  // namespace provider::datasources
