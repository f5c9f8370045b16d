/*
 * Drives the table resource through plan, apply, refresh, import and destroy against a fake
 * service, then compares three things: the calls the fake received, the tables it holds and the
 * state that was stored. Many checks pin the exact order and text of the requests, because the
 * order of family calls decides what survives a failure. Calls are cleared between steps so that
 * indexes and method lists cover just the step under test. Failures are queued on the fake ahead
 * of the step that should meet them.
 */
#include "provider/databases/resource_lorrix_table.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "provider/databases/lorrix_table_test_support.h"

namespace provider::databases {
namespace {

using namespace lorrixtest;
using platform::vz::Value;

// Adds to the shared fixture a builder for table configurations and a reader for the families in
// the state.
class LorrixTableTest : public LorrixTableTypeTest {
 protected:
  void SetUp() override { Start("zentara_lorrix_table", resourceLorrixTable); }

  // Builds a configuration for a table named "t". With no families the column_family key is left
  // out altogether, which is how a configuration without such blocks looks.
  static Value Table(const std::string& instance, std::vector<std::string> families = {}) {
    Value config = {{"name", "t"}, {"instance_name", instance}};
    if (!families.empty()) {
      config["column_family"] = Value::array();
      for (const std::string& f : families) config["column_family"].push_back({{"family", f}});
    }
    return config;
  }
  // The families of the state, in name order.
  std::vector<std::string> StateFamilies() const {
    std::vector<std::string> out;
    for (const Value& b : h->Get("column_family")) out.push_back(b["family"].get<std::string>());
    // Sorted so that the comparisons do not depend on the order in which the set keeps its blocks.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Applies with the long instance form and expects the short one in the state, then plans with both
// forms to show that neither counts as a change.
TEST_F(LorrixTableTest, CreateMakesTheTableAloneAndEitherInstanceFormAddressesOneInstance) {
  auto applied = h->Apply(Table("projects/p/instances/i"));
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(h->State()->id, "projects/p/instances/i/tables/t");
  EXPECT_EQ(h->Attr("instance_name"), "i");
  EXPECT_EQ(h->Attr("project"), "p");
  // No ModifyColumnFamilies call appears, as the configuration names no family; GetTable is the
  // read that closes the create.
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"CreateTable", "GetTable"}));
  EXPECT_EQ(fake.Calls().at(0).request, "parent: \"projects/p/instances/i\" table_id: \"t\" table { }");
  // The create and the read each have a connection of their own.
  EXPECT_EQ(Peers(fake.Calls()).size(), 2u);
  for (const char* form : {"i", "projects/p/instances/i"}) {
    auto plan = h->Plan(Table(form));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << form;
  }

  // Split keys go with the create, null ones left out.
  h->SetState(std::nullopt);
  // The state was emptied just above, so the next apply is a create of "s" and not a replacement
  // of "t".
  Value split = Table("i");
  split["name"] = "s";
  split["split_keys"] = {"k1", nullptr, "k2"};
  fake.ClearCalls();
  ASSERT_TRUE(h->Apply(split));
  EXPECT_EQ(fake.Calls().at(0).request,
            "parent: \"projects/p/instances/i\" table_id: \"s\" table { } "
            "initial_splits { key: \"k1\" } initial_splits { key: \"k2\" }");
  EXPECT_EQ(fake.GetTable("p", "i", "s")->split_keys, (std::vector<std::string>{"k1", "k2"}));

  // A table that is taken fails the create with the kind of create it was.
  h->SetState(std::nullopt);
  // The state is empty again but the fake still holds "s", so the same configuration runs into
  // AlreadyExists.
  applied = h->Apply(split);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(),
            "Error creating presplit table. rpc error: code = AlreadyExists desc = Table "
            "projects/p/instances/i/tables/s already exists.");
  // The create fails before it sets the id, so a table that belongs to someone else is not taken
  // into the state.
  EXPECT_FALSE(h->Exists());
}

// Follows one table from {a, b} to {b, c}, then lets a family x appear from outside and checks
// that the next apply removes it.
TEST_F(LorrixTableTest, FamiliesAreAddedThenDroppedAndOnesMadeOutsideAreDropped) {
  ASSERT_TRUE(h->Apply(Table("i", {"a", "b"})));
  EXPECT_EQ(Families("t"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(StateFamilies(), (std::vector<std::string>{"a", "b"}));
  auto plan = h->Plan(Table("i", {"a", "b"}));
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty());
  fake.ClearCalls();
  auto applied = h->Apply(Table("i", {"b", "c"}));
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_FALSE(applied->RequiresNew());
  std::vector<Call> calls = fake.Calls();
  // The add comes first, then the drop, then the closing read; b is in both sets and causes no
  // call.
  ASSERT_EQ(fake.Methods(), (std::vector<std::string>{"ModifyColumnFamilies", "ModifyColumnFamilies", "GetTable"}));
  EXPECT_EQ(calls[0].request, "name: \"projects/p/instances/i/tables/t\" modifications { id: \"c\" create { } }");
  EXPECT_EQ(calls[1].request, "name: \"projects/p/instances/i/tables/t\" modifications { id: \"a\" drop: true }");
  EXPECT_EQ(Families("t"), (std::vector<std::string>{"b", "c"}));

  // A family made outside the configuration shows after a read and goes
  // with the next apply.
  Put("t", {"b", "c", "x"});
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(StateFamilies(), (std::vector<std::string>{"b", "c", "x"}));
  fake.ClearCalls();
  ASSERT_TRUE(h->Apply(Table("i", {"b", "c"})));
  // After the refresh x counts among the old families, and the configuration lacks it, so the
  // update drops it like any other.
  EXPECT_EQ(fake.Calls().at(0).request, "name: \"projects/p/instances/i/tables/t\" modifications { id: \"x\" drop: true }");
  EXPECT_EQ(Families("t"), (std::vector<std::string>{"b", "c"}));
}

// The family a ModifyColumnFamilies call names.
std::string FamilyOf(const Call& c) {
  // The 5 is the length of the text searched for, so `at` lands on the first character of the
  // name: in `id: "c" create` it yields c. Pass only family calls, since the `table_id: "t"` of a
  // CreateTable request would match too.
  size_t at = c.request.find("id: \"") + 5;
  return c.request.substr(at, c.request.find('"', at) - at);
}

// Covers a failure part-way through a create and then through an update. Each time the state must
// match the families the service really holds, and a repeated apply must finish just the remaining
// work.
TEST_F(LorrixTableTest, AFamilyThatFailsKeepsTheTableWithTheFamiliesThatExist) {
  Value config = Table("projects/p/instances/i", {"e", "f"});
  config["split_keys"] = {"k"};
  // The last argument lets one matching call through first, so the first family is made and the
  // second is refused.
  fake.FailNext("ModifyColumnFamilies", Code::kResourceExhausted, "no room", 1);
  auto applied = h->Apply(config);
  ASSERT_FALSE(applied);
  std::vector<Call> calls = fake.Calls();
  ASSERT_EQ(fake.Methods(),
            (std::vector<std::string>{"CreateTable", "ModifyColumnFamilies", "ModifyColumnFamilies", "GetTable"}));
  // The names are taken from the requests because the order in which the set yields e and f is not
  // fixed by the configuration.
  const std::string made = FamilyOf(calls[1]), failed = FamilyOf(calls[2]);
  EXPECT_EQ(applied.error().What(), "Error creating column family " + failed +
                                        ". rpc error: code = ResourceExhausted desc = no room");
  // The table is tracked, with what identifies it and the family that exists.
  ASSERT_TRUE(h->Exists());
  EXPECT_EQ(h->State()->id, "projects/p/instances/i/tables/t");
  EXPECT_EQ(h->Attr("instance_name"), "i");
  // The read does not return split keys; without them in the state the next apply would see a
  // change in a ForceNew field.
  EXPECT_EQ(h->Attr("split_keys.0"), "k");
  EXPECT_EQ(StateFamilies(), std::vector<std::string>{made});

  // The next apply makes the missing family alone.
  fake.ClearCalls();
  applied = h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // A replacement here would throw away the table that the failed create had already made.
  EXPECT_FALSE(applied->RequiresNew());
  ASSERT_EQ(fake.Methods(), (std::vector<std::string>{"ModifyColumnFamilies", "GetTable"}));
  EXPECT_EQ(FamilyOf(fake.Calls().at(0)), failed);
  EXPECT_EQ(Families("t"), (std::vector<std::string>{"e", "f"}));

  // An update that fails part-way records the same way: g is made, the
  // first drop refused.
  Value onlyG = config;
  // Takes just the family blocks from a fresh configuration, so the split keys and the instance
  // form stay as they were applied.
  onlyG["column_family"] = Table("i", {"g"})["column_family"];
  fake.ClearCalls();
  fake.FailNext("ModifyColumnFamilies", Code::kFailedPrecondition, "busy", 1);
  applied = h->Apply(onlyG);
  ASSERT_FALSE(applied);
  // The three calls are the creation of g, the refused drop, and the read made while recording the
  // failure.
  ASSERT_EQ(fake.Calls().size(), 3u);
  EXPECT_EQ(FamilyOf(fake.Calls().at(0)), "g");
  EXPECT_EQ(applied.error().What(), "Error deleting column family \"" + FamilyOf(fake.Calls().at(1)) +
                                        "\": rpc error: code = FailedPrecondition desc = busy");
  EXPECT_EQ(StateFamilies(), Families("t"));
  // Both e and f are still there because the first drop was refused and the update stopped, which
  // with g makes three.
  EXPECT_EQ(Families("t").size(), 3u);
  fake.ClearCalls();
  ASSERT_TRUE(h->Apply(onlyG));
  // The old families are now {e, f, g} and the wanted one is g, so two drops remain and nothing is
  // added again.
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"ModifyColumnFamilies", "ModifyColumnFamilies", "GetTable"}));
  EXPECT_EQ(Families("t"), std::vector<std::string>{"g"});
}

// Contrasts two failures of the same call: Unavailable must leave the state as it was, while
// NotFound must empty it and still count as a successful refresh.
TEST_F(LorrixTableTest, ReadClearsTheIdOnlyForATableThatIsGone) {
  ASSERT_TRUE(h->Apply(Table("i", {"a"})));
  fake.FailNext("GetTable", Code::kUnavailable, "try later");
  auto st = h->Refresh();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Error retrieving table. rpc error: code = Unavailable desc = try later");
  ASSERT_TRUE(h->Exists());
  EXPECT_EQ(StateFamilies(), std::vector<std::string>{"a"});

  fake.FailNext("GetTable", Code::kNotFound, "Table projects/p/instances/i/tables/t not found.");
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists());
}

// Each accepted id form must lead to the same id and state. The second half adds split keys to the
// configuration of an imported table and checks that they are adopted without touching the
// service.
TEST_F(LorrixTableTest, ImportRebuildsTheIdAndTakesConfiguredSplitKeysAsTheyAre) {
  Put("t", {"b", "a"});
  for (const char* id : {"projects/p/instances/i/tables/t", "p/i/t", "i/t"}) {
    h->SetState(std::nullopt);
    auto imported = h->Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().What();
    // "i/t" names no project, so the p in this id comes from the provider's configuration.
    EXPECT_EQ(h->State()->id, "projects/p/instances/i/tables/t") << id;
    EXPECT_EQ(h->Attr("instance_name"), "i") << id;
    EXPECT_EQ(StateFamilies(), (std::vector<std::string>{"a", "b"})) << id;
  }
  auto plan = h->Plan(Table("i", {"a", "b"}));
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty());
  // Split keys are never read back: after an import the configured ones
  // are taken as they are, with a warning, and the live table stays.
  Value split = Table("i", {"a", "b"});
  split["split_keys"] = {"k"};
  plan = h->Plan(split);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_FALSE(plan->RequiresNew()) << "an import would replace the live table";
  EXPECT_TRUE(plan->Empty());
  EXPECT_EQ(plan->warnings, std::vector<std::string>{
                                "\"split_keys\": value taken as configured: the service never returns it, and the "
                                "imported state holds none"});
  fake.ClearCalls();
  auto applied = h->Apply(split);
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{}) << "the apply of the taken keys calls the service";
  // The apply made no call but did store the keys, which is what makes the next change comparable.
  EXPECT_EQ(h->Attr("split_keys.0"), "k");
  // Held in the state now, a change of the keys replaces the table again.
  split["split_keys"] = {"other"};
  plan = h->Plan(split);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->RequiresNew());
}

TEST_F(LorrixTableTest, DeleteOfATableAlreadyGoneSucceeds) {
  ASSERT_TRUE(h->Apply(Table("i")));
  // A copy, taken while the table exists, so the state can be put back after the destroy has
  // emptied it.
  const platform::vz::InstanceState stored = *h->State();
  fake.FailNext("DeleteTable", Code::kPermissionDenied, "denied");
  auto st = h->Destroy();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Error deleting table. rpc error: code = PermissionDenied desc = denied");
  // A refused delete must keep the state, or a table that still exists would no longer be tracked.
  EXPECT_TRUE(h->Exists());

  fake.ClearCalls();
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
  EXPECT_FALSE(fake.GetTable("p", "i", "t"));
  // Destroy does not read the table first; the delete's own answer decides the result.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{"DeleteTable"});
  // Deleting it again meets NotFound, which counts as done.
  h->SetState(stored);
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
}

}  // namespace
}  // namespace provider::databases
