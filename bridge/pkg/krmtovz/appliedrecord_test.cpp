#include "bridge/pkg/krmtovz/appliedrecord.h"

#include <gtest/gtest.h>

#include "bridge/pkg/krmtovz/resource.h"

namespace bridge::krmtovz {
namespace {

namespace vz = platform::vz;

TEST(AppliedRecordTest, ReadFromTheStatus) {
  struct Case {
    std::string name;
    Value status;
    std::string want;  // the error; "" for a record, "none" for none
  } cases[] = {
      {"no status", nullptr, "none"},
      {"no record", {{"serial", "s"}}, "none"},
      {"a record", {{"appliedRecord", {{"id", "widgets/w1"}, {"idFields", {{"name", "w1"}}}, {"values", {}}}}}, ""},
      {"not a map", {{"appliedRecord", "widgets/w1"}}, "error reading status.appliedRecord: not a map"},
      {"no id", {{"appliedRecord", {{"values", {}}}}}, "error reading status.appliedRecord: no id"},
      {"an id field of a number", {{"appliedRecord", {{"id", "w"}, {"idFields", {{"name", 1}}}}}},
       "error reading status.appliedRecord: a value of idFields is not a text"},
      {"values of a list", {{"appliedRecord", {{"id", "w"}, {"values", Value::array()}}}},
       "error reading status.appliedRecord: values is not a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resource r;
    r.Status = c.status;
    auto got = AppliedRecordOf(r);
    if (!c.want.empty() && c.want != "none") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().What(), c.want);
      continue;
    }
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ(got->has_value(), c.want.empty());
    if (c.want.empty()) {
      EXPECT_EQ((*got)->IDFields.at("name"), "w1");
    }
  }
}

// The values a read starts from, by what the record holds of each field the
// configuration sets: the configured value when it is the one applied, the
// applied one when it is another, nothing for a secret applied otherwise or
// a value never applied.
TEST(AppliedRecordTest, AppliedValuesFollowTheRecord) {
  const vz::SchemaMap schema = {
      {"code", vz::String().Optional().NeverRead()},
      {"password", vz::String().Optional().Sensitive()},
      {"description", vz::String().Optional()},
      {"disk", vz::ListOf(vz::SchemaMap{{"key", vz::String().Optional().Sensitive()},
                                        {"size", vz::Int().Optional()}})
                   .Optional()},
  };
  AppliedRecord record;
  record.ID = "w";
  record.Values = {{"code", "c1"},
                   {"password", SecretDigest("pw1")},
                   {"disk.0.key", SecretDigest("k1")},
                   {"disk.1.key", SecretDigest("k1")}};
  const Value config = {{"code", "c2"},
                        {"password", "pw1"},
                        {"description", "d"},
                        {"disk", {{{"key", "k1"}, {"size", 10}}, {{"key", "k2"}}, {{"key", "k3"}}}}};
  EXPECT_EQ(AppliedValues(record, config, schema),
            Value({{"code", "c1"}, {"password", "pw1"}, {"disk", {{{"key", "k1"}}, Value::object(), Value::object()}}}));
  // A secret recorded in clear (a status written by hand) is no digest of it.
  record.Values["password"] = "pw1";
  EXPECT_FALSE(AppliedValues(record, config, schema).contains("password"));
}

// A field the read never gives back that the provider fills in where the
// configuration leaves it out (a job's zone) stands as recorded, so that the
// configuration that left it out, or the document given back with it, is
// the object as made; another configured value is the configured one's to
// judge, and a field the provider never fills in stays out.
TEST(AppliedRecordTest, AFieldTheProviderFilledInStandsAsRecorded) {
  const vz::SchemaMap schema = {
      {"zone", vz::String().Optional().Computed().NeverRead()},
      {"code", vz::String().Optional().NeverRead()},
  };
  AppliedRecord record;
  record.ID = "w";
  record.Values = {{"zone", "z1"}, {"code", "c1"}};
  EXPECT_EQ(AppliedValues(record, Value::object(), schema), Value({{"zone", "z1"}}));
  EXPECT_EQ(AppliedValues(record, {{"zone", "z1"}}, schema), Value({{"zone", "z1"}}));
  EXPECT_EQ(AppliedValues(record, {{"zone", "z2"}, {"code", "c1"}}, schema), Value({{"zone", "z1"}, {"code", "c1"}}));
}

}  // namespace
}  // namespace bridge::krmtovz
