/*
 * Runs the index descriptor through the engine against a fake cloud. The first test follows an
 * index through create, an unchanged plan, a create whose operation never finishes and a
 * configuration with too few fields; its steps share one fixture, so each starts from the state
 * left before it. The second puts an index in the cloud by hand, imports it, then tries names that
 * do not fit.
 */
#include "provider/databases/resource_glimmet_index.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;

// `(default)` is not in the test's configuration; it comes from the default of the `database`
// field.
constexpr const char* kDefaultGroup = "projects/p/databases/(default)/collectionGroups/c1/indexes/";

json Index(const json& extra = json::object()) {
  json c = {{"collection", "c1"},
            {"fields",
             {{{"field_path", "a"}, {"order", "ASCENDING"}}, {{"field_path", "b"}, {"array_config", "CONTAINS"}}}}};
  // `update` replaces whole top-level members, so passing `fields` swaps the entire list instead
  // of adding to it.
  c.update(extra);
  return c;
}

TEST(GlimmetIndex, CreateSendsScopeAndFieldsAndTheOperationNamesTheIndex) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kGlimmetIndex, {{"GlimmetBasePath", "glimmet/v1/"}}));
  f.PutParent("glimmet/v1/projects/p/databases/(default)");
  auto applied = f.h->Apply(Index());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("indexes.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/glimmet/v1/projects/p/databases/(default)/collectionGroups/c1/indexes");
  EXPECT_EQ(json::parse(creates[0].body),
            (json{{"queryScope", "COLLECTION"},
                  {"fields", {{{"fieldPath", "a"}, {"order", "ASCENDING"}}, {{"fieldPath", "b"}, {"arrayConfig", "CONTAINS"}}}}}))
      << "the database and the collection shape the URL only";
  const std::string name = f.h->Attr("name");
  // `rfind` with position 0 can match only at the start, which makes this a prefix test. The next
  // check asks for something after the prefix: the part the server picked.
  EXPECT_EQ(name.rfind(kDefaultGroup, 0), 0u) << name;
  EXPECT_GT(name.size(), std::string(kDefaultGroup).size());
  EXPECT_EQ(f.h->State()->id, name);
  auto again = f.h->Plan(Index());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // A wait that runs out keeps the index it made, named.
  f.h->SetState(std::nullopt);
  // With the state cleared above, the apply below is a fresh create. Its operation is scripted
  // never to finish, so the `1m` create timeout ends it.
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply(Index({{"timeouts", {{"create", "1m"}}}}));
  ASSERT_FALSE(slow);
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id.rfind(kDefaultGroup, 0), 0u) << f.h->State()->id;
  // A different id shows that the state holds the second index, not the one from the first apply.
  EXPECT_NE(f.h->State()->id, name);

  // One block is below `min_items = 2`, and the plan already fails, with no apply needed.
  auto one = f.h->Plan(Index({{"fields", {{{"field_path", "a"}, {"order", "ASCENDING"}}}}}));
  ASSERT_FALSE(one) << "a single field block";
  EXPECT_NE(one.error().Message().find("fields: attribute supports 2 item as a minimum, config has 1 declared"),
            std::string::npos)
      << one.error().Message();
}

TEST(GlimmetIndex, ImportTakesProjectDatabaseAndCollectionFromTheFullName) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kGlimmetIndex, {{"GlimmetBasePath", "glimmet/v1/"}}));
  const std::string name = "projects/o/databases/db1/collectionGroups/c2/indexes/7";
  // The second field has a path but neither an order nor an array config; it must come back in the
  // same place with no members added.
  f.cloud->Put("glimmet/v1/" + name,
               {{"name", name},
                {"queryScope", "COLLECTION_GROUP"},
                {"fields", {{{"fieldPath", "a"}, {"order", "DESCENDING"}}, {{"fieldPath", "__name__"}}}}});
  auto imported = f.h->Import(name);
  ASSERT_TRUE(imported) << imported.error().Message();
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, name);
  EXPECT_EQ(f.h->Attr("project"), "o");
  EXPECT_EQ(f.h->Attr("database"), "db1");
  EXPECT_EQ(f.h->Attr("collection"), "c2");
  EXPECT_EQ(f.h->Attr("query_scope"), "COLLECTION_GROUP");
  EXPECT_EQ(f.h->Get("fields"), (json{{{"field_path", "a"}, {"order", "DESCENDING"}}, {{"field_path", "__name__"}}}))
      << "the service's list as it comes";

  // The first name stops short of the index id, the second has a segment after it.
  for (const std::string bad :
       {"projects/o/databases/db1/collectionGroups/c2/indexes", "projects/o/databases/db1/collectionGroups/c2/indexes/7/x"}) {
    auto refused = f.h->Import(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().Message(),
              "Saw " + bad +
                  " when the name is expected to have shape "
                  "projects/{{project}}/databases/{{database}}/collectionGroups/{{collection}}/indexes/"
                  "{{server_generated_id}}");
  }
}

}  // namespace
}  // namespace provider::databases
