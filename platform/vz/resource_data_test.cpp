/*
 * These tests run ResourceData over a small disk record, with and without a stored state and a
 * real plan. They cover which level a read is answered from, how Set converts or refuses values,
 * and what the state holds after success and after failure. Disk and Stored return new objects for
 * each test, and the record must stay alive as long as the data made from it.
 */
#include "platform/vz/resource_data.h"

#include <gtest/gtest.h>

#include "platform/vz/plan.h"

namespace platform::vz {
namespace {

Resource Disk() {
  Resource r;
  r.schema = {
      {"name", String().Required().ForceNew()},
      {"size", Int().Optional()},
      {"pin", Int().Optional().Sensitive()},
      {"codes", MapOf(Int()).Optional().Sensitive()},
      {"labels", MapOf(String()).Optional()},
      {"tags", SetOf(String()).Optional()},
      {"self_link", String().Computed()},
      {"boot_disk", ListOf(SchemaMap{{"auto_delete", Bool().Optional()},
                                     {"params", ListOf(SchemaMap{{"image", String().Optional()}}).Optional()}})
                        .Optional()},
      {"rule", SetOf(SchemaMap{{"port", Int().Required()}, {"proto", String().Optional()}}).Optional()},
  };
  // Two different values let a test tell an operation's own time-out from the fallback.
  r.timeouts.create = std::chrono::minutes(4);
  r.timeouts.default_ = std::chrono::minutes(7);
  return r;
}

InstanceState Stored() {
  InstanceState s;
  s.id = "disks/d1";
  // In this flat form "labels.%" counts the entries of a map and "boot_disk.#" the items of a
  // list, so a count must be changed together with its entries. "tags" and "rule" are left out on
  // purpose of the reads of unset fields.
  s.attributes = {{"id", "disks/d1"},        {"name", "d1"},          {"size", "10"},
                  {"labels.%", "1"},         {"labels.env", "dev"},   {"self_link", "https://x/d1"},
                  {"boot_disk.#", "1"},      {"boot_disk.0.auto_delete", "true"},
                  {"boot_disk.0.params.#", "1"}, {"boot_disk.0.params.0.image", "debian"}};
  s.meta["schema_version"] = "0";
  return s;
}

TEST(ResourceDataTest, ReadsThroughEachLevel) {
  Resource r = Disk();
  InstanceState st = Stored();
  // Against the stored state only "size" differs, 10 to 20; "labels" is repeated unchanged so that
  // HasChange has a negative case.
  ResourceConfig cfg{{{"name", "d1"}, {"size", 20}, {"labels", {{"env", "dev"}}}, {"boot_disk", {{{"auto_delete", true}, {"params", {{{"image", "debian"}}}}}}}}};
  auto diff = Plan(r, &st, cfg, Meta());
  ASSERT_TRUE(diff) << diff.error().Message();
  auto d = ResourceData::Make(r, &st, &*diff);
  ASSERT_TRUE(d);

  // Plan level.
  EXPECT_EQ(d->Get("size"), 20);
  // The old side comes from the stored state and the new side from the plan, hence the pair 10 and
  // 20 below.
  EXPECT_TRUE(d->HasChange("size"));
  EXPECT_EQ(d->GetChange("size"), (std::pair<Value, Value>{10, 20}));
  EXPECT_FALSE(d->HasChange("labels"));
  // State level (computed, not configured).
  EXPECT_EQ(d->Get("self_link"), "https://x/d1");
  EXPECT_EQ(d->Get("boot_disk.0.params.0.image"), "debian");
  EXPECT_EQ(d->Get("boot_disk.#"), 1);
  // Unset fields read as zero values.
  EXPECT_EQ(d->Get("tags"), Value::array());
  auto [tags, tags_ok] = d->GetOk("tags");
  EXPECT_FALSE(tags_ok);
  EXPECT_EQ(d->Get("rule.#"), 0);
  // Set level wins.
  ASSERT_TRUE(d->Set("size", "30"));  // weakly converted
  EXPECT_EQ(d->Get("size"), 30);
  ASSERT_TRUE(d->Set("boot_disk.0.auto_delete", false));
  EXPECT_EQ(d->Get("boot_disk.0.auto_delete"), false);
  // A false that was set tells the two calls apart: GetOkExists reports that the field is there,
  // while GetOk also wants a non-zero value and says no.
  auto [ad, ad_exists] = d->GetOkExists("boot_disk.0.auto_delete");
  EXPECT_TRUE(ad_exists);
  auto [ad2, ad_ok] = d->GetOk("boot_disk.0.auto_delete");
  EXPECT_FALSE(ad_ok);
  // The answer follows the schema's type, not the presence of a value: "tags" is unset here and
  // still counts, "labels" is a map, and "tags.#" is a count.
  EXPECT_TRUE(d->IsSetField("tags"));
  EXPECT_FALSE(d->IsSetField("labels"));
  EXPECT_FALSE(d->IsSetField("tags.#"));
  // Neither the configuration nor the state has time-outs, so the record decides: create has its
  // own 4 minutes, update falls back to the default of 7.
  EXPECT_EQ(d->Timeout("create"), std::chrono::minutes(4));
  EXPECT_EQ(d->Timeout("update"), std::chrono::minutes(7));
}

TEST(ResourceDataTest, SetChecksShapesAndWritesNestedValues) {
  Resource r = Disk();
  // Without state or plan the data starts empty, so what is read later comes from Set or is a zero
  // value.
  auto d = ResourceData::Make(r, nullptr, nullptr);
  ASSERT_TRUE(d);
  struct Bad {
    const char* key;
    Value value;
    const char* error;
  } bad[] = {
      {"size", "ten", "size: cannot parse \"ten\" as int"},
      {"pin", "1234x", "pin: value does not read as int"},  // sensitive: the value is not shown
      {"codes", Value{{"a", "1234x"}}, "codes: value does not read as map"},  // nor any entry of a sensitive map
      {"name", Value{{"a", 1}}, "name: cannot use object as string"},
      {"labels", Value{"a"}, "labels: cannot use list as map"},
      {"tags", "a", "tags: cannot use string as set"},
      {"boot_disk", Value{{{"auto_delete", "perhaps"}}}, "boot_disk.0.auto_delete: cannot parse \"perhaps\" as bool"},
      {"nope", 1, "Invalid address to set: \"nope\""},
      {"tags.#", 1, "Invalid address to set: \"tags.#\""},
      {"boot_disk.0", Value::object(), "Invalid address to set: \"boot_disk.0\""},
  };
  // The last three rows fail on the address, before their value is looked at; the others fail in
  // the conversion. Whole messages are compared, so rewording an error means changing the table
  // too.
  for (const auto& b : bad) {
    auto s = d->Set(b.key, b.value);
    ASSERT_FALSE(s) << b.key;
    EXPECT_EQ(s.error().Message(), b.error);
  }
  EXPECT_EQ(d->Get("size"), 0);  // a failed Set changes nothing

  // The second "b" is dropped and the rest keep the order of first appearance, giving two items;
  // the state's "tags.#" below is therefore "2".
  ASSERT_TRUE(d->Set("tags", Value{"b", "a", "b"}));
  EXPECT_EQ(d->Get("tags"), (Value{"b", "a"}));
  ASSERT_TRUE(d->Set("rule", Value{{{"port", 443}}, {{"port", "80"}, {"proto", "tcp"}}}));
  EXPECT_EQ(d->Get("rule.#"), 2);
  // The number 2 is converted to text because the map holds strings.
  ASSERT_TRUE(d->Set("labels", Value{{"a", "1"}, {"b", 2}}));
  EXPECT_EQ(d->Get("labels.b"), "2");
  ASSERT_TRUE(d->Set("boot_disk", Value{{{"params", {{{"image", "img"}}}}}}));
  EXPECT_EQ(d->Get("boot_disk.0.params.0.image"), "img");
  d->SetId("disks/x");
  InstanceState s = d->State();
  EXPECT_EQ(s.id, "disks/x");
  // The schema has no "id" field, so this attribute comes from SetId.
  EXPECT_EQ(s.attributes.at("id"), "disks/x");
  EXPECT_EQ(s.attributes.at("tags.#"), "2");
  EXPECT_EQ(s.attributes.at("labels.b"), "2");
  EXPECT_EQ(s.attributes.at("boot_disk.0.params.0.image"), "img");
  // The version is taken from the record, whose default is 0, as no stored state was given.
  EXPECT_EQ(s.meta.at("schema_version"), "0");
}

TEST(ResourceDataTest, FailureStateKeepsPriorPlusWritesOrPartialKeys) {
  Resource r = Disk();
  InstanceState st = Stored();
  // Both "size" and "labels.env" differ from the stored state, so each failure state shows whether
  // planned values leaked in.
  ResourceConfig cfg{{{"name", "d1"}, {"size", 20}, {"labels", {{"env", "prod"}}}}};
  auto diff = Plan(r, &st, cfg, Meta());
  ASSERT_TRUE(diff);

  auto d = ResourceData::Make(r, &st, &*diff);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->Set("self_link", "https://x/new"));
  InstanceState after = d->StateAfterFailure();
  EXPECT_EQ(after.attributes.at("size"), "10");             // planned value not taken
  EXPECT_EQ(after.attributes.at("labels.env"), "dev");
  EXPECT_EQ(after.attributes.at("self_link"), "https://x/new");  // explicitly set

  // A second object from the same state and plan keeps the writes of the first case out of this
  // one.
  auto p = ResourceData::Make(r, &st, &*diff);
  ASSERT_TRUE(p);
  // Must come before SetPartial, which ignores marks while the mode is off.
  p->Partial(true);
  ASSERT_TRUE(p->Set("self_link", "https://x/new"));
  // "size" is marked without ever being set, so its new value, 20, comes from the plan.
  p->SetPartial("size");
  InstanceState partial = p->StateAfterFailure();
  EXPECT_EQ(partial.attributes.at("size"), "20");  // marked: new value
  EXPECT_EQ(partial.attributes.at("labels.env"), "dev");
  EXPECT_EQ(partial.attributes.at("self_link"), "https://x/d1");  // set but not marked
}

}  // namespace
}  // namespace platform::vz
