// A configuration's "timeouts" block, and replacement plans that keep what a
// custom diff step planned.
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "platform/vz/resource_data.h"

namespace platform::vz {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::map<std::string, Duration> timeouts;  // by operation, as the operation saw it
  std::map<std::string, std::string> objects;
};

Resource Timed(std::shared_ptr<Seen> seen) {
  Resource r;
  r.schema = {{"name", String().Required().ForceNew()},
              {"size", Int().Optional()},
              {"tier", String().Computed()},
              {"etag", String().Computed()}};
  r.timeouts.create = 4min;
  r.timeouts.delete_ = 4min;
  auto record = [seen](std::string op) {
    return [seen, op](ResourceData& d, const Meta&) -> Status {
      seen->timeouts[op] = d.Timeout(op);
      if (op == "create") d.SetId(d.Get("name").get<std::string>());
      if (op == "delete") d.SetId("");
      return Ok();
    };
  };
  r.create = record("create");
  r.update = record("update");
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  r.delete_ = record("delete");
  // A size change replaces the object; the step plans the tier of the new one
  // and keeps the etag as it is.
  r.customize_diff = [](ResourceDiff& d, const Meta&) -> Status {
    if (!d.HasChange("size")) return Ok();
    TV_TRY_STATUS(d.ForceNew("size"));
    TV_TRY_STATUS(d.SetNew("tier", "large"));
    return d.Clear("etag");
  };
  return r;
}

TEST(ConfigTimeouts, TheBlockChangesDeclaredTimeoutsAndStaysWithTheState) {
  auto seen = std::make_shared<Seen>();
  Provider p;
  p.resources["test_timed"] = Timed(seen);
  Harness h(p, "test_timed");
  ASSERT_TRUE(h.Configure());

  ASSERT_TRUE(h.Apply({{"name", "a"}, {"timeouts", {{"create", "90s"}, {"delete", "1h"}}}}));
  EXPECT_EQ(seen->timeouts["create"], 90s);
  // A destroy plan carries no configuration: the state remembers the block.
  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(seen->timeouts["delete"], 1h);

  ASSERT_TRUE(h.Apply({{"name", "b"}}));
  EXPECT_EQ(seen->timeouts["create"], 4min) << "without the block the declared time-out applies";
  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(seen->timeouts["delete"], 4min);

  struct Case {
    nlohmann::json block;
    std::string want;
  } cases[] = {
      {{{"create", "soon"}}, "timeouts.create: time: invalid duration \"soon\""},
      {{{"forever", "1m"}}, "timeouts.forever: invalid or unknown key"},
      {{{"update", "1m"}}, "timeouts.update: this resource type has no update timeout to change"},
      {"10m", "timeouts: must be a block of durations"},
  };
  for (const Case& c : cases) {
    auto plan = h.Plan({{"name", "c"}, {"timeouts", c.block}});
    ASSERT_FALSE(plan) << c.block.dump();
    EXPECT_EQ(plan.error().Message(), c.want);
  }
  // Written as a block (a list of one object), as documents do.
  ASSERT_TRUE(h.Apply({{"name", "d"}, {"timeouts", nlohmann::json::array({{{"create", "2m"}}})}}));
  EXPECT_EQ(seen->timeouts["create"], 2min);
}

TEST(ReplacementPlan, KeepsWhatTheCustomDiffPlanned) {
  auto seen = std::make_shared<Seen>();
  Provider p;
  p.resources["test_timed"] = Timed(seen);
  Harness h(p, "test_timed");
  ASSERT_TRUE(h.Configure());
  InstanceState s;
  s.id = "a";
  s.attributes = {{"id", "a"}, {"name", "a"}, {"size", "1"}, {"tier", "small"}, {"etag", "e1"}};
  h.SetState(s);

  auto plan = h.Plan({{"name", "a"}, {"size", 2}});
  ASSERT_TRUE(plan) << plan.error().Message();
  ASSERT_TRUE(plan->RequiresNew());
  EXPECT_EQ(plan->attributes.at("tier").new_value, "large");
  EXPECT_FALSE(plan->attributes.at("tier").new_computed);
  EXPECT_EQ(plan->attributes.at("etag").new_value, "e1");
  EXPECT_FALSE(plan->attributes.at("etag").new_computed);
  EXPECT_TRUE(plan->attributes.at("size").requires_new);
}

}  // namespace
}  // namespace platform::vz
