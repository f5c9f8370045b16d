/*
 * Tests state migration, the failure path of a delete, and data source reads through a Provider.
 * The resource types are built in place from small schemas and lambdas, so no cloud is involved.
 * Versioned supplies the type whose state went through three layouts; the other tests define their
 * own.
 */
#include "platform/vz/apply.h"

#include <gtest/gtest.h>

#include "platform/log.h"

#include "platform/vz/provider.h"
#include "platform/vz/resource_data.h"

namespace platform::vz {
namespace {

// Version 0 kept "size_gb" as text in a flat key of its own, version 1 as
// "size_gb" int, version 2 as "size" int.
Resource Versioned() {
  Resource r;
  r.schema = {{"name", String().Required()}, {"size", Int().Optional()}};
  r.schema_version = 2;
  r.migrate_state = [](int version, InstanceState s, const Meta&) -> Result<InstanceState> {
    // MigrateState calls this only for states older than the first upgrader, whose version is 1,
    // so 0 is the one version expected.
    if (version != 0) return Fail(Errorf("Unexpected schema version: %d", version));
    s.attributes["size_gb"] = s.attributes["disk_size_text"];
    s.attributes.erase("disk_size_text");
    return s;
  };
  StateUpgrader up;
  // The version an upgrader starts from: this one turns version 1 into version 2.
  up.version = 1;
  // The layout of version 1, needed to turn the flat text "30" into a typed value before the
  // upgrade runs.
  up.schema = BlockOf({{"name", String().Required()}, {"size_gb", Int().Optional()}});
  up.upgrade = [](Value v, const Meta&) -> Result<Value> {
    v["size"] = v["size_gb"];
    v.erase("size_gb");
    return v;
  };
  r.state_upgraders.push_back(up);
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  return r;
}

TEST(MigrateStateTest, FlatMigrationThenUpgraders) {
  struct Case {
    int version;
    // Version 0 passes through the flat migration and then the upgrader, version 1 through the
    // upgrader alone, and version 2 is returned as it is. All three must end with the same
    // attributes.
    FlatMap attrs;
  } cases[] = {
      {0, {{"id", "x"}, {"name", "n"}, {"disk_size_text", "30"}}},
      {1, {{"id", "x"}, {"name", "n"}, {"size_gb", "30"}}},
      {2, {{"id", "x"}, {"name", "n"}, {"size", "30"}}},
  };
  for (const auto& c : cases) {
    InstanceState s;
    s.id = "x";
    s.attributes = c.attrs;
    s.meta["schema_version"] = std::to_string(c.version);
    auto m = MigrateState(Versioned(), s, Meta());
    ASSERT_TRUE(m) << c.version << ": " << m.error().Message();
    EXPECT_EQ(m->attributes, (FlatMap{{"id", "x"}, {"name", "n"}, {"size", "30"}})) << c.version;
    EXPECT_EQ(m->SchemaVersion(), 2);
  }
}

TEST(ApplyTest, AFailedDeleteThatClearedTheIdLeavesNoState) {
  // Both outcomes of a failing delete: with the id cleared the object counts as gone, otherwise
  // its state must be kept for another try.
  for (bool clears : {true, false}) {
    Resource r;
    r.schema = {{"name", String().Required()}};
    r.delete_ = [clears](ResourceData& d, const Meta&) -> Status {
      if (clears) d.SetId("");
      return Fail(Error("the wait for the delete ran out"));
    };
    InstanceState s;
    s.id = "x";
    s.attributes = {{"id", "x"}, {"name", "n"}};
    InstanceDiff destroy;
    destroy.destroy = true;
    ApplyResult got = Apply(r, &s, destroy, Meta());
    ASSERT_TRUE(got.error) << clears;
    EXPECT_EQ(got.error->Message(), "the wait for the delete ran out");
    // The error is reported in both cases; only the state differs. Apply looks at the id after the
    // failure and returns no state when it is empty.
    EXPECT_EQ(got.state.has_value(), !clears);
  }
}

TEST(DataSourceTest, ReadsFromItsConfiguration) {
  Provider p;
  Resource ds;
  ds.schema = {{"name", String().Required()}, {"self_link", String().Computed()}, {"tier", String().Optional().Default("STANDARD")}};
  ds.read = [](ResourceData& d, const Meta&) -> Status {
    d.SetId("networks/" + d.Get("name").get<std::string>());
    // Id() already returns the value set on the line before, so the link ends in "networks/n1".
    return d.Set("self_link", "https://cloud.invalid/" + d.Id());
  };
  p.data_sources["test_network"] = ds;
  ASSERT_TRUE(p.Configure(ResourceConfig{}));
  auto s = p.ReadDataSource("test_network", ResourceConfig{{{"name", "n1"}}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "networks/n1");
  EXPECT_EQ(s->attributes.at("self_link"), "https://cloud.invalid/networks/n1");
  // The configuration leaves tier out, so this value comes from the schema's default.
  EXPECT_EQ(s->attributes.at("tier"), "STANDARD");
  auto bad = p.ReadDataSource("test_network", ResourceConfig{});
  ASSERT_FALSE(bad);
  // An empty configuration is refused because name is required.
  EXPECT_EQ(bad.error().Message(), "\"name\": required field is not set");
  EXPECT_FALSE(p.ReadDataSource("nope", ResourceConfig{}));
}

TEST(DataSourceTest, WarnsOfDeprecatedSourcesAndFields) {
  Provider p;
  // The deprecated field sits in the provider's own schema, so its warning comes from Configure
  // and not from the data source read.
  p.schema = {{"region", String().Optional().Deprecated("Use zone instead.")}};
  Resource ds;
  ds.schema = {{"plaintext", String().Required().Sensitive()}, {"old", String().Optional().Deprecated("Gone soon.")}};
  ds.deprecation_message = "Use the zentara_kms_secret_ciphertext resource instead.";
  ds.read = [](ResourceData& d, const Meta&) -> Status {
    d.SetId("x");
    return Ok();
  };
  p.data_sources["test_secret"] = ds;
  std::vector<std::string> lines;
  // Captures lines by reference, so the output must be reset before lines goes out of scope.
  log::SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(p.Configure(ResourceConfig{{{"region", "r"}}}));
  ASSERT_TRUE(p.ReadDataSource("test_secret", ResourceConfig{{{"plaintext", "p"}, {"old", "o"}}}));
  log::SetOutput(nullptr);
  // In order of arrival: the provider's field during Configure, then the data source's field, then
  // the message for the data source itself.
  std::vector<std::string> expected = {"\"region\": [DEPRECATED] Use zone instead.\n", "\"old\": [DEPRECATED] Gone soon.\n",
                                       "Use the zentara_kms_secret_ciphertext resource instead.\n"};
  // Must hold before the loop, which indexes both lists with the same i.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][0], 'W') << lines[i];
    // Compares only the end of the line after "] ", so what stands between the leading W and that
    // bracket is left open.
    EXPECT_TRUE(lines[i].ends_with("] " + expected[i])) << lines[i];
  }
}

}  // namespace
}  // namespace platform::vz
