/*
 * Checks the removal of cloud-managed fields from a configuration, the reading of the last-applied
 * annotation behind it, and the lookup used on the way back. Two small builders supply the inputs:
 * a resource with a kind and an optional annotation, and a live state with an id, without which
 * the resolver returns at once. The table cases compare the whole resulting configuration or the
 * whole error message, so a removal too many or a changed error prefix shows up. Other cases call
 * the lower-level functions directly, to reach situations that the rules' conditions would stop
 * first.
 */
#include "bridge/pkg/krmtovz/managedfields.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "platform/vz/flat_state.h"

namespace bridge::krmtovz {
namespace {

// An empty last_applied means that the annotation is absent, not that it is present and empty.
// Cases that leave it out therefore take the path where nothing counts as applied.
Resource Doc(const std::string& kind, const std::string& group, std::string last_applied = "") {
  Resource r;
  r.Kind = kind;
  r.APIVersion = group + ".vrask.torvane.dev/v1beta1";
  r.ObjectMeta.Name = "obj";
  if (!last_applied.empty()) {
    r.ObjectMeta.Annotations[std::string(k8s::LastAppliedConfigurationAnnotation)] = std::move(last_applied);
  }
  return r;
}

platform::vz::InstanceState Live() {
  platform::vz::InstanceState s;
  // The id makes the state count as existing. Without it the resolver would do nothing, and the
  // cases that expect a removal would fail.
  s.id = "projects/p/obj";
  return s;
}

TEST(ManagedFieldsTest, RemovesCloudManagedFieldsNotExplicitlyApplied) {
  // This pool has neither management nor autoscaling, so of its fields only initialNodeCount,
  // whose rule has no condition, is removed; nodeCount and version stay.
  const Value pool = {{"initialNodeCount", 1}, {"nodeCount", 3}, {"version", "1.2"}, {"location", "z"}};
  // The expected value is the complete configuration, so fields that no rule names, such as
  // location, tier or protocol, are also shown to survive.
  struct Case {
    std::string name;
    Resource r;
    Value config;
    Value want;
  } cases[] = {
      {"node pool without annotation loses its initial count", Doc("ContainerNodePool", "container"), pool,
       {{"nodeCount", 3}, {"version", "1.2"}, {"location", "z"}}},
      {"autoscaled node pool loses its count",
       Doc("ContainerNodePool", "container"),
       {{"initialNodeCount", 1}, {"nodeCount", 3}, {"autoscaling", {{"minNodeCount", 1}}}},
       {{"autoscaling", {{"minNodeCount", 1}}}}},
      {"null autoscaling is no autoscaling",
       Doc("ContainerNodePool", "container"),
       {{"nodeCount", 3}, {"autoscaling", nullptr}},
       {{"nodeCount", 3}, {"autoscaling", nullptr}}},
      {"applied count is kept under autoscaling",
       Doc("ContainerNodePool", "container", R"({"spec":{"nodeCount":3}})"),
       {{"initialNodeCount", 1}, {"nodeCount", 3}, {"autoscaling", {{"minNodeCount", 1}}}},
       {{"nodeCount", 3}, {"autoscaling", {{"minNodeCount", 1}}}}},
      {"auto-upgraded pool loses an unapplied version",
       Doc("ContainerNodePool", "container", R"({"spec":{"initialNodeCount":1}})"),
       {{"initialNodeCount", 1}, {"version", "1.2"}, {"management", {{"autoUpgrade", true}}}},
       {{"initialNodeCount", 1}, {"management", {{"autoUpgrade", true}}}}},
      {"applied null still counts as applied",
       Doc("ContainerNodePool", "container", R"({"spec":{"initialNodeCount":null}})"),
       {{"initialNodeCount", 1}}, {{"initialNodeCount", 1}}},
      {"disk autoresize false keeps the size",
       Doc("SQLInstance", "sql"),
       {{"settings", {{"diskAutoresize", false}, {"diskSize", 10}}}},
       {{"settings", {{"diskAutoresize", false}, {"diskSize", 10}}}}},
      {"disk autoresize true drops the size",
       Doc("SQLInstance", "sql"),
       {{"settings", {{"diskAutoresize", true}, {"diskSize", 10}, {"tier", "t"}}}},
       {{"settings", {{"diskAutoresize", true}, {"tier", "t"}}}}},
      {"applied disk size is kept",
       Doc("SQLInstance", "sql", R"({"spec":{"settings":{"diskSize":10}}})"),
       {{"settings", {{"diskAutoresize", true}, {"diskSize", 10}}}},
       {{"settings", {{"diskAutoresize", true}, {"diskSize", 10}}}}},
      {"release channel drops the node version",
       Doc("ContainerCluster", "container"),
       {{"releaseChannel", {{"channel", "REGULAR"}}}, {"nodeVersion", "1.2"}},
       {{"releaseChannel", {{"channel", "REGULAR"}}}}},
      {"no release channel keeps the node version", Doc("ContainerCluster", "container"),
       {{"nodeVersion", "1.2"}}, {{"nodeVersion", "1.2"}}},
      {"backends are attached elsewhere",
       Doc("ComputeBackendService", "compute"),
       {{"backend", Value::array({{{"group", "g"}}})}, {"protocol", "HTTP"}},
       {{"protocol", "HTTP"}}},
      {"other kinds have no rule", Doc("ComputeDisk", "compute"), {{"initialNodeCount", 1}, {"backend", 2}},
       {{"initialNodeCount", 1}, {"backend", 2}}},
  };
  const auto live = Live();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The resolver edits its argument in place, so it works on a copy and the table entry stays as
    // written.
    Value config = c.config;
    auto st = resolveVELTManagedFields(c.r, &live, config);
    // A failed ASSERT leaves the test function, so later cases do not run; a failed EXPECT below
    // lets the loop go on.
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(config, c.want);
  }
}

TEST(ManagedFieldsTest, WithoutLiveStateNothingChanges) {
  // With a live state this input would lose both initialNodeCount and nodeCount, so finding it
  // unchanged shows that no rule ran.
  const Value config = {{"initialNodeCount", 1}, {"nodeCount", 3}, {"autoscaling", {{"minNodeCount", 1}}}};
  // A default-constructed state has no id and must be treated like a null pointer.
  platform::vz::InstanceState no_id;
  // The casts give both list elements the same type, which the deduction of the initializer list
  // needs.
  for (const platform::vz::InstanceState* live : {static_cast<const platform::vz::InstanceState*>(nullptr),
                                                  static_cast<const platform::vz::InstanceState*>(&no_id)}) {
    // A fresh copy for each state keeps the two runs independent.
    Value got = config;
    // Not even a broken annotation is read.
    ASSERT_TRUE(resolveVELTManagedFields(Doc("ContainerNodePool", "container", "{"), live, got));
    EXPECT_EQ(got, config);
  }
}

// Each message reads from the outside in: the prefix of the rule that failed, then the cause. The
// node pool cases also depend on the table's order. Without autoUpgrade the version rule is
// skipped and initialNodeCount is the first to read the annotation; with it, the version rule
// fails first.
TEST(ManagedFieldsTest, FailuresNameTheRule) {
  struct Case {
    std::string name;
    Resource r;
    Value config;
    // The byte positions count from 1: the text {"spec": is 8 bytes long, so its early end is
    // reported at byte 9, and "nope" breaks at byte 2, where the literal null would need a u.
    std::string want;
  } cases[] = {
      {"annotation is not JSON", Doc("ContainerNodePool", "container", R"({"spec":)"),
       {{"nodeCount", 3}},
       "error resolving initialNodeCount in config: error unmarshaling last applied configuration: "
       "invalid JSON at byte 9"},
      {"annotation is not a map", Doc("SQLInstance", "sql", "[1]"),
       {{"settings", {{"diskAutoresize", true}}}},
       "error resolving disk size in config: error unmarshaling last applied configuration: "
       "cannot unmarshal array into a map"},
      {"applied spec is not a map on the way", Doc("ContainerNodePool", "container", R"({"spec":1})"),
       {{"management", {{"autoUpgrade", true}}}, {"version", "1"}},
       "error resolving field 'version' in config: spec accessor error: 1 is of the type number, expected map"},
      {"autoresize is not a boolean", Doc("SQLInstance", "sql"), {{"settings", {{"diskAutoresize", "yes"}}}},
       "error determining if disk autoresize is set: settings.diskAutoresize accessor error: \"yes\" is of the "
       "type string, expected bool"},
      {"autoupgrade under a non-map", Doc("ContainerNodePool", "container"), {{"management", "on"}},
       "error determining if autoupgrade is set: management accessor error: \"on\" is of the type string, "
       "expected map"},
      {"release channel is not a map", Doc("ContainerCluster", "container"), {{"releaseChannel", "RAPID"}},
       "error determining if release channel is set: releaseChannel accessor error: \"RAPID\" is of the type "
       "string, expected map"},
      {"backend rule", Doc("ComputeBackendService", "compute", "nope"), {{"backend", 1}},
       "error resolving backend in config: error unmarshaling last applied configuration: invalid JSON at byte 2"},
  };
  const auto live = Live();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value config = c.config;
    auto st = resolveVELTManagedFields(c.r, &live, config);
    // The error may be read only after a failure, so an unexpected success has to end the test
    // here.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

TEST(ManagedFieldsTest, BrokenAnnotationNeverShowsItsText) {
  // The text turns invalid directly after the password value, the point where the JSON library's
  // own message would quote what it last read.
  auto r = Doc("ContainerNodePool", "container", R"({"spec":{"password":"hunter2-secret" oops}})");
  auto got = getLastAppliedValue(r, {"nodeCount"});
  ASSERT_FALSE(got);
  // The search uses only the start of the value, so a message that showed just a part of it would
  // be caught as well.
  EXPECT_EQ(got.error().Message().find("hunter2"), std::string::npos) << got.error().Message();
}

TEST(ManagedFieldsTest, RemovalStopsAtMissingOrNonMapSteps) {
  auto r = Doc("SQLInstance", "sql");
  // The three inputs cover a parent that is missing, one that is a number and one that is null.
  // They go to the removal function directly, because the SQLInstance rule would test
  // diskAutoresize first and not get as far as the removal.
  for (Value config : {Value{{"tier", "t"}}, Value{{"settings", 5}}, Value{{"settings", nullptr}}}) {
    Value before = config;
    // The resource has no annotation, so the call does not return early for an applied value and
    // really walks the configuration.
    ASSERT_TRUE(removeFromConfigIfNotApplied(r, config, {"settings", "diskSize"}));
    EXPECT_EQ(config, before);
  }
}

TEST(ManagedFieldsTest, StateWinsOnTheWayBackForTheListedFields) {
  // The negative cases cover a path without its parent, a field listed for another kind, and a
  // kind that has a removal rule but no entry for the way back.
  struct Case {
    std::string kind, field;
    bool want;
  } cases[] = {
      {"SQLInstance", "settings.disk_size", true},   {"SQLInstance", "disk_size", false},
      {"ContainerCluster", "node_version", true},    {"ContainerNodePool", "version", true},
      {"ContainerNodePool", "initial_node_count", true}, {"ContainerNodePool", "node_count", true},
      {"ContainerCluster", "node_count", false},     {"ComputeBackendService", "backend", false},
  };
  // The kind and field are streamed into the failure message, as there is no trace scope here to
  // tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(IsVELTManagedFieldOnRead(c.kind, c.field), c.want) << c.kind << " " << c.field;
}

}  // namespace
}  // namespace bridge::krmtovz
