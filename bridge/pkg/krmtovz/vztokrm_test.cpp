/*
 * Checks the conversion from provider state to document against small hand-made resource types and
 * against some of the built-in service mappings. A test describes the cloud object as a JSON map,
 * makes an instance state of it with MapToInstanceState, and compares the converted result with
 * the expected JSON. Most tests run a table of cases over one record and change its previous spec
 * between the cases. Whole values are compared in most places, so a field that should have been
 * left out fails a test as well as a missing one.
 */
#include "bridge/pkg/krmtovz/vztokrm.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "platform/vz/flat_state.h"
#include "testing/fakebridge/project_type.h"

namespace bridge::krmtovz {
namespace {

namespace vz = platform::vz;

// A made-up type whose fields lead into the different branches of the conversion: optional beside
// required, settable beside computed, sensitive text, a one-item block, a list of blocks, and sets
// of text, numbers and blocks.
vz::Resource DiskType() {
  vz::Resource t;
  t.schema = {
      {"name", vz::String().Required()},
      {"zone", vz::String().Optional().Computed()},
      {"project", vz::String().Optional().Computed()},
      {"labels", vz::MapOf(vz::String()).Optional()},
      {"description", vz::String().Optional()},
      {"size", vz::Int().Optional().Computed()},
      {"retries", vz::Int().Optional()},
      {"ratio", vz::Float().Optional()},
      {"enabled", vz::Bool().Optional()},
      {"locked", vz::Bool().Required()},
      {"self_link", vz::String().Computed()},
      {"secret", vz::String().Optional().Sensitive()},
      {"key_hash", vz::String().Computed().Sensitive()},
      {"network", vz::String().Optional()},
      {"force_destroy", vz::Bool().Optional()},
      {"internal_flag", vz::String().Optional()},
      {"options", vz::MapOf(vz::String()).Optional()},
      {"boot", vz::ListOf(vz::SchemaMap{{"disk_size", vz::Int().Optional()},
                                         {"type", vz::String().Optional()},
                                         {"kms_key", vz::String().Optional()}})
                   .Optional()
                   .MaxItems(1)},
      {"items", vz::ListOf(vz::SchemaMap{{"a", vz::String().Optional()}, {"b", vz::Int().Optional()}}).Optional()},
      {"aliases", vz::ListOf(vz::String()).Optional()},
      {"tags", vz::SetOf(vz::String()).Optional()},
      {"ports", vz::SetOf(vz::Int()).Optional()},
      {"rule", vz::SetOf(vz::SchemaMap{{"port_range", vz::Int().Required()}, {"protocol", vz::String().Optional()}})
                   .Optional()},
      {"users", vz::SetOf(vz::String()).Optional()},
      {"computed_set", vz::SetOf(vz::String()).Computed()},
  };
  t.schema_version = 1;
  return t;
}

// Leaves `types` empty, so a reference made here takes the plain `{"external": ...}` form.
v1alpha1::ReferenceConfig Ref(std::string vz_field, std::string key) {
  v1alpha1::ReferenceConfig ref;
  ref.vzField = std::move(vz_field);
  ref.typeConfig.key = std::move(key);
  return ref;
}

v1alpha1::ResourceConfig DiskEntry() {
  v1alpha1::ResourceConfig rc;
  rc.name = "zentara_compute_disk";
  rc.kind = "ComputeDisk";
  // With this locality the `zone` of the state becomes the document's `location`.
  rc.locationality = "zonal";
  rc.metadataMapping.name = "name";
  rc.metadataMapping.labels = "labels";
  // One reference at the top level and one inside a block, to check that nested fields are found
  // by their dotted path.
  rc.resourceReferences = std::vector<v1alpha1::ReferenceConfig>{Ref("network", "networkRef"),
                                                                  Ref("boot.kms_key", "kmsKeyRef")};
  // The directive, the ignored field and the container field must stay out of the spec. The
  // directive and the container show up as annotations instead.
  rc.directives = std::vector<std::string>{"force_destroy"};
  rc.ignoredFields = std::vector<std::string>{"internal_flag"};
  rc.containers = std::vector<v1alpha1::Container>{{"project", "project", ""}};
  return rc;
}

// The built-in mapping of an API group.
platform::Result<v1alpha1::ServiceMapping> BuiltInMapping(std::string_view group) {
  // The mapping is returned by value, so it outlives the loader made here.
  TV_TRY(auto loader, servicemappingloader::ServiceMappingLoader::New());
  return loader.GetServiceMapping(group);
}

struct VzToKrmFixture {
  vz::Resource type = DiskType();
  Resource r;
  VzToKrmFixture() {
    r.Kind = "ComputeDisk";
    r.APIVersion = "compute.vrask.torvane.dev/v1beta1";
    r.ObjectMeta.Name = "disk-1";
    r.ObjectMeta.Namespace = "ns";
    r.ResourceConfig = DiskEntry();
    // The record points at the fixture's own `type`. A copied fixture would still point at the
    // first one's type, hence the deleted copy constructor below.
    r.VZResource = &type;
  }
  VzToKrmFixture(const VzToKrmFixture&) = delete;
  vz::InstanceState State(const Value& m) {
    auto s = MapToInstanceState(type, m);
    EXPECT_TRUE(s) << s.error().Message();
    // A state that can't be made marks the test as failed and gives an empty state, so the caller
    // does not read a missing value.
    return s ? *s : vz::InstanceState{};
  }
};

// Converts one state twice, first with a previous spec that spells some values in its own way and
// then without any, so the difference shows what the previous spec decides.
TEST(VZToKRMTest, SpecAndStatusFollowThePreviousSpec) {
  VzToKrmFixture f;
  // Each of these differs in form or content from the state below: a number as text, a reference
  // by name, a secret by its source and another description.
  f.r.Spec = {{"size", "10"},
              {"networkRef", {{"name", "net-1"}}},
              {"secret", {{"valueFrom", {{"secretKeyRef", {{"name", "s"}, {"key", "k"}}}}}}},
              {"description", "from user"}};
  // The old `selfLink` must give way to the state's value, while the conditions, which the state
  // does not hold, must survive.
  f.r.Status = {{"conditions", Value::array({{{"type", "Ready"}, {"status", "True"}}})}, {"selfLink", "old"}};
  f.r.ObjectMeta.Annotations = {{"kept", "no"}};
  // `id` is not in the schema and so must not show in the result. The zeros and falses are there
  // to tell optional fields from required ones.
  vz::InstanceState state = f.State({
      {"id", "projects/p/zones/z/disks/disk-1"},
      {"name", "disk-1"},
      {"zone", "us-east1-b"},
      {"project", "p"},
      {"labels", {{"env", "dev"}, {"managed-by-vrask", "true"}}},
      {"description", "from cloud"},
      {"size", 10},
      {"retries", 0},
      {"ratio", 0.5},
      {"enabled", false},
      {"locked", false},
      {"self_link", "https://cloud/disk-1"},
      {"secret", "s3cr3t"},
      {"key_hash", "abc"},
      {"network", "global/networks/net-1"},
      {"force_destroy", true},
      {"internal_flag", "x"},
      {"options", {{"a", "1"}}},
      {"boot", Value::array({{{"disk_size", 0}, {"type", "pd-ssd"}, {"kms_key", "keys/k1"}}})},
      {"items", Value::array({{{"a", "x"}}, {{"b", 0}}, {{"a", "y"}, {"b", 2}}})},
      {"aliases", Value::array({"one", "two"})},
  });

  auto got = GetSpecAndStatusFromState(f.r, &state);
  ASSERT_TRUE(got) << got.error().Message();
  // `retries` and `enabled` are missing because they are optional zeros. `boot` is an object
  // without its zero `disk_size`, and the three `items` became two, as the one holding just `b` =
  // 0 had nothing to show.
  Value want_spec = {
      {"description", "from user"},
      {"size", "10"},  // the user's text, not the state's number
      {"ratio", 0.5},
      {"locked", false},  // required: written even when false
      {"networkRef", {{"name", "net-1"}}},
      {"secret", {{"valueFrom", {{"secretKeyRef", {{"name", "s"}, {"key", "k"}}}}}}},
      {"options", {{"a", "1"}}},
      {"boot", {{"type", "pd-ssd"}, {"kmsKeyRef", {{"external", "keys/k1"}}}}},
      {"items", Value::array({{{"a", "x"}}, {{"a", "y"}, {"b", 2.0}}})},
      {"aliases", Value::array({"one", "two"})},
      {"location", "us-east1-b"},
  };
  // Computed fields land here; `keyHash` is sensitive but not settable, so it is plain text and
  // not wrapped in `value`.
  Value want_status = {
      {"selfLink", "https://cloud/disk-1"},
      {"keyHash", "abc"},
      {"conditions", Value::array({{{"type", "Ready"}, {"status", "True"}}})},
  };
  EXPECT_EQ(got->Spec, want_spec) << got->Spec.dump();
  EXPECT_EQ(got->Status, want_status) << got->Status.dump();
  // The JSON library's comparison takes 2 and 2.0 as equal, so the number's type needs a check of
  // its own. Index 1 is the state's third item, since the second was dropped.
  EXPECT_TRUE(got->Spec["items"][1]["b"].is_number_float());

  // Without a previous spec: the state's values, references as external,
  // a sensitive text as {value}.
  f.r.Spec = nullptr;
  // With the status gone too, there are no conditions to carry over.
  f.r.Status = nullptr;
  got = GetSpecAndStatusFromState(f.r, &state);
  ASSERT_TRUE(got) << got.error().Message();
  // Without the user's "10" the size comes from the state as a number.
  EXPECT_EQ(got->Spec["size"], 10.0);
  EXPECT_EQ(got->Spec["description"], "from cloud");
  EXPECT_EQ(got->Spec["networkRef"], (Value{{"external", "global/networks/net-1"}}));
  EXPECT_EQ(got->Spec["secret"], (Value{{"value", "s3cr3t"}}));
  EXPECT_FALSE(got->Status.contains("conditions"));
  // `name` and `labels` belong to the metadata, `zone` to the location, `project` to a container
  // and `forceDestroy` to a directive. `internalFlag` is ignored, and the last two are optional
  // zeros.
  for (const char* key : {"name", "zone", "project", "labels", "forceDestroy", "internalFlag", "enabled", "retries"})
    EXPECT_FALSE(got->Spec.contains(key)) << key;
}

TEST(VZToKRMTest, EmptyStateGivesNoSpecOrStatus) {
  VzToKrmFixture f;
  // An entry without a locality adds no `location`, so nothing but the state could put something
  // in the spec.
  f.r.ResourceConfig.locationality = "";
  // A null state is a valid input and stands for an object with all attributes unset.
  auto got = GetSpecAndStatusFromState(f.r, nullptr);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Spec.is_null());
  EXPECT_TRUE(got->Status.is_null());

  // Conditions survive even as null.
  f.r.Status = {{"conditions", nullptr}};
  got = GetSpecAndStatusFromState(f.r, nullptr);
  ASSERT_TRUE(got);
  // The status is a map and not null here: conditions are copied when the key is there, whatever
  // its value.
  EXPECT_EQ(got->Status, (Value{{"conditions", nullptr}}));
}

// Covers the matching by hash: the user's elements come first in their own order and spelling, the
// state's other elements follow, and an element of the user's that the state lacks is an error.
TEST(VZToKRMTest, SetsKeepTheUsersOrder) {
  VzToKrmFixture f;
  struct Case {
    const char* name;
    Value prev_spec;
    Value state;
    Value want;  // spec members checked
  };
  // In the block case the user's "22" matches the state's second element, the null stays in second
  // place and the unclaimed port 80 comes last. Value::array is spelled out where braces alone
  // could be read as an object.
  const Case cases[] = {
      {"strings", {{"tags", {"b", "a"}}}, {{"tags", {"a", "b", "c"}}}, {{"tags", {"b", "a", "c"}}}},
      {"numbers written as text match", {{"ports", {"443", 80}}}, {{"ports", {80, 443}}}, {{"ports", {"443", 80}}}},
      {"blocks in document case",
       {{"rule", Value::array({{{"portRange", "22"}}, nullptr})}},
       {{"rule", Value::array({{{"port_range", 80}, {"protocol", "tcp"}}, {{"port_range", 22}}})}},
       {{"rule", Value::array({{{"portRange", "22"}}, nullptr, {{"portRange", 80.0}, {"protocol", "tcp"}}})}}},
      {"no previous value", Value::object(), {{"tags", {"a"}}}, {{"tags", {"a"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.r.Spec = c.prev_spec;
    vz::InstanceState state = f.State(c.state);
    auto got = GetSpecAndStatusFromState(f.r, &state);
    ASSERT_TRUE(got) << got.error().Message();
    // Looks at the members named in `want` and leaves the rest of the spec unchecked.
    for (auto it = c.want.begin(); it != c.want.end(); ++it) EXPECT_EQ(got->Spec[it.key()], it.value()) << got->Spec.dump();
  }

  // A set that references other objects comes back as the user wrote it.
  f.r.ResourceConfig.resourceReferences->push_back(Ref("rule.protocol", "protocolRef"));
  // The user names the policy while the state below holds its path. The reference path
  // `rule.protocol` starts with the set's name `rule`, so the set is returned whole and no hash is
  // compared.
  Value rules = Value::array({{{"portRange", 22}, {"protocolRef", {{"name", "tcp-policy"}}}}});
  f.r.Spec = {{"rule", rules}};
  vz::InstanceState state = f.State({{"rule", Value::array({{{"port_range", 22}, {"protocol", "policies/tcp"}}})}});
  auto got = GetSpecAndStatusFromState(f.r, &state);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Spec["rule"], rules);
  // The added reference has to go before the failure cases: with it, the `rule` set would be
  // returned as written and the bad element there would not be looked at.
  f.r.ResourceConfig.resourceReferences->pop_back();

  struct Failure {
    Value prev_spec;
    Value state;
    std::string want;
  };
  // The three fail at different steps: looking up the hash, reading the element as its type, and
  // turning a document block into provider form.
  const Failure failures[] = {
      // An element the cloud changed has no match.
      {{{"tags", {"A"}}}, {{"tags", {"a"}}}, "expected state's set to have value explicitly provided in spec"},
      {{{"ports", {"http"}}}, {{"ports", {80}}}, "unable to convert field to hashable: "},
      {{{"rule", {"x"}}}, {{"rule", Value::array({{{"port_range", 1}}})}}, "error converting set object: expected a map"},
  };
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.want);
    f.r.Spec = c.prev_spec;
    state = f.State(c.state);
    got = GetSpecAndStatusFromState(f.r, &state);
    ASSERT_FALSE(got);
    // Just the start is compared, because the rest of some messages comes from the code that reads
    // the value.
    EXPECT_TRUE(got.error().Message().starts_with(c.want)) << got.error().Message();
  }
}

// Calls the reference converter directly, so the field name and the key come from the call and not
// from the `vzField` of the entry.
TEST(VZToKRMTest, ReferenceForms) {
  v1alpha1::ReferenceConfig plain = Ref("network", "networkRef");
  // The key is empty because this reference lists several types, each with a key of its own. The
  // converter must use the first, `folderRef`, and not look at `projectRef`.
  v1alpha1::ReferenceConfig typed = Ref("parent", "");
  typed.types = std::vector<v1alpha1::TypeConfig>{{.key = "folderRef"}, {.key = "projectRef"}};
  // Differs from `typed` in its first type alone. That type has a schema type, so the value stands
  // right under its key, with no `external` level between.
  v1alpha1::ReferenceConfig schema_typed = typed;
  (*schema_typed.types)[0] = {.key = "external", .jsonSchemaType = "string"};
  struct Case {
    const char* name;
    // Held by reference, so the three configurations above must live as long as the table.
    const v1alpha1::ReferenceConfig& ref;
    Value state;
    Value prev;
    Value want;
  };
  // Null, empty text and an empty list all mean that there is no reference and give null. In a
  // list each item is wrapped separately, so the result keeps its length and order.
  const Case cases[] = {
      {"user's form wins", plain, {{"network", "n"}}, {{"networkRef", {{"name", "n1"}}}}, {{"name", "n1"}}},
      {"null state", plain, {{"network", nullptr}}, Value::object(), nullptr},
      {"empty text", plain, {{"network", ""}}, Value::object(), nullptr},
      {"text", plain, {{"network", "n"}}, nullptr, {{"external", "n"}}},
      {"list", plain, {{"network", {"a", "b"}}}, nullptr, Value::array({{{"external", "a"}}, {{"external", "b"}}})},
      {"empty list", plain, {{"network", Value::array()}}, nullptr, nullptr},
      {"first type", typed, {{"network", "f/1"}}, nullptr, {{"folderRef", {{"external", "f/1"}}}}},
      {"list, each item of the first type", typed, {{"network", {"f/1", "f/2"}}}, nullptr,
       Value::array({{{"folderRef", {{"external", "f/1"}}}}, {{"folderRef", {{"external", "f/2"}}}}})},
      {"type with a schema type", schema_typed, {{"network", "f/1"}}, nullptr, {{"external", "f/1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = convertVZReferenceToDRELReference("network", "networkRef", c.state, c.prev, c.ref);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  // A number is neither text nor a list, and the message names the provider field and not the
  // document key.
  auto bad = convertVZReferenceToDRELReference("network", "networkRef", {{"network", 3}}, nullptr, plain);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "value of VZ reference field 'network' was neither a string nor a list");
}

// A zero that says something leaving the field out does not stays in the
// document: a network made again from it must not get subnetworks of its own.
TEST(VZToKRMTest, ZerosThatAreSettingsStayInTheSpec) {
  auto sm = BuiltInMapping("compute.vrask.torvane.dev");
  ASSERT_TRUE(sm) << sm.error().Message();
  vz::Resource network;
  // The defaults are chosen to reach the different answers of ZeroIsASetting: a default other than
  // zero, a default equal to zero, no default at all, and a type that sends its zeros.
  network.schema = {
      {"name", vz::String().Required().ForceNew()},
      {"project", vz::String().Optional().Computed().ForceNew()},
      {"auto_create_subnetworks", vz::Bool().Optional().ForceNew().Default(true)},
      {"delete_default_routes_on_create", vz::Bool().Optional().ForceNew().Default(false)},
      {"enable_ula", vz::Bool().Optional()},
      {"mtu", vz::Int().Optional().Default(1460)},
      {"interface", vz::Int().Optional().ZeroIsSent()},
      {"ratio", vz::Float().Optional().Default(0.8)},
      {"weight", vz::Float().Optional().Computed()},
      {"description", vz::String().Optional().Default("made here")},
      {"note", vz::String().Optional()},
      {"routing", vz::ListOf(vz::SchemaMap{{"global", vz::Bool().Optional().Default(true)},
                                           {"mode", vz::String().Optional()}})
                      .Optional()
                      .MaxItems(1)},
  };
  vz::Provider provider;
  provider.resources["zentara_compute_network"] = network;
  Value doc = {{"apiVersion", "compute.vrask.torvane.dev/v1beta1"},
               {"kind", "ComputeNetwork"},
               {"metadata", {{"name", "net-1"}}},
               {"spec", Value::object()}};
  // One record serves all the cases; its spec and the state are replaced in each round.
  auto r = NewResource(doc, *sm, provider);
  ASSERT_TRUE(r) << r.error().Message();
  struct Case {
    std::string name;
    Value state;      // besides the name and project
    Value prev_spec;  // the document's spec before
    // Null where nothing is to be written, because an empty spec stays null and does not become an
    // empty map.
    Value want;
  } cases[] = {
      {"a false whose default is true", {{"auto_create_subnetworks", false}}, nullptr,
       {{"autoCreateSubnetworks", false}}},
      {"zeros whose default is the zero, or that have none", {{"delete_default_routes_on_create", false},
                                                              {"enable_ula", false}, {"weight", 0.0}, {"note", ""}},
       nullptr, nullptr},
      {"a number and a text whose default is another value", {{"mtu", 0}, {"ratio", 0.0}, {"description", ""}},
       nullptr, {{"mtu", 0}, {"ratio", 0.0}, {"description", ""}}},
      {"a zero the type sends", {{"interface", 0}}, nullptr, {{"interface", 0}}},
      {"inside a block", {{"routing", Value::array({{{"global", false}, {"mode", ""}}})}}, nullptr,
       {{"routing", {{"global", false}}}}},
      {"the user's form still wins", {{"auto_create_subnetworks", false}, {"mtu", 0}},
       {{"autoCreateSubnetworks", "false"}}, {{"autoCreateSubnetworks", "false"}, {"mtu", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name and project are the same in each case. They must not turn up in `want`, since the
    // mapping takes them out of the spec.
    Value m = c.state;
    m["id"] = "projects/p1/global/networks/net-1";
    m["name"] = "net-1";
    m["project"] = "p1";
    auto state = MapToInstanceState(*r->VZResource, m);
    ASSERT_TRUE(state) << state.error().Message();
    r->Spec = c.prev_spec;
    auto got = GetSpecAndStatusFromState(*r, &*state);
    ASSERT_TRUE(got) << got.error().Message();
    // The whole spec is compared, so a zero that should have been dropped fails the case too. In
    // the block case `global` = false stays, as its default is true, and the empty `mode` goes.
    EXPECT_EQ(got->Spec, c.want);
  }
}

// Runs the same type, spec and state under two kinds, so the kind alone decides whether the state
// or the user wins.
TEST(VZToKRMTest, CloudManagedFieldsTakeTheStateValue) {
  vz::Resource type;
  type.schema = {{"node_count", vz::Int().Optional().Computed()}, {"version", vz::String().Optional().Computed()}};
  Resource r;
  r.Kind = "ContainerNodePool";
  // ConvertField asks by the kind of the entry and not by that of the record, so this line is what
  // makes `node_count` a cloud-managed field.
  r.ResourceConfig.kind = "ContainerNodePool";
  r.VZResource = &type;
  r.Spec = {{"nodeCount", 3}, {"version", "1.2"}};
  // The count differs from the user's 3 and the version is left out, to show both outcomes: a
  // replaced value and a dropped one.
  auto state = MapToInstanceState(type, {{"id", "np"}, {"node_count", 5}});
  ASSERT_TRUE(state);
  auto got = GetSpecAndStatusFromState(r, &*state);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Spec, (Value{{"nodeCount", 5.0}}));  // and no version: the state has none

  // Other kinds keep the user's value.
  r.Kind = r.ResourceConfig.kind = "ComputeDisk";
  got = GetSpecAndStatusFromState(r, &*state);
  ASSERT_TRUE(got);
  // Here both of the user's values come back: 3 although the state says 5, and the version
  // although the state has none.
  EXPECT_EQ(got->Spec, (Value{{"nodeCount", 3.0}, {"version", "1.2"}}));
}

// The metadata has two shapes, a map in the state and a list in the user's document. The list must
// return unchanged when there was one.
TEST(VZToKRMTest, VirtualMachineMetadataKeepsTheUsersList) {
  vz::Resource type;
  type.schema = {{"metadata", vz::MapOf(vz::String()).Optional()}, {"machine_type", vz::String().Required()}};
  Resource r;
  r.Kind = "ComputeInstance";
  r.VZResource = &type;
  Value list = Value::array({{{"key", "startup"}, {"value", "echo"}}});
  r.Spec = {{"metadata", list}};
  auto state = MapToInstanceState(type, {{"id", "vm"}, {"metadata", {{"startup", "echo"}}}, {"machine_type", "n1"}});
  ASSERT_TRUE(state);
  auto got = GetSpecAndStatusFromState(r, &*state);
  ASSERT_TRUE(got) << got.error().Message();
  // `machineType` comes from the state, so replacing the metadata leaves the other converted
  // fields alone.
  EXPECT_EQ(got->Spec, (Value{{"metadata", list}, {"machineType", "n1"}}));

  r.Spec = nullptr;
  got = GetSpecAndStatusFromState(r, &*state);
  ASSERT_TRUE(got);
  // With no previous list to put back, the state's map form is kept.
  EXPECT_EQ(got->Spec["metadata"], (Value{{"startup", "echo"}}));
}

TEST(VZToKRMTest, Location) {
  // No resource type is set, as the location is found from the spec, the locality and the state
  // map alone.
  Resource r;
  struct Case {
    const char* locationality;
    Value prev_spec;
    Value state;
    bool found;
    Value want;
  };
  // The first case has both a previous location and a zone, and the previous one wins. A zone held
  // as null is found with a null value, while a missing zone is not found. The regional case takes
  // `region` although a `zone` is there too.
  const Case cases[] = {
      {"zonal", {{"location", "eu-1a"}}, {{"zone", "us-1b"}}, true, "eu-1a"},
      {"zonal", nullptr, {{"zone", "us-1b"}}, true, "us-1b"},
      {"zonal", nullptr, {{"zone", nullptr}}, true, nullptr},
      {"zonal", nullptr, Value::object(), false, nullptr},
      {"regional", nullptr, {{"region", "us-1"}, {"zone", "us-1b"}}, true, "us-1"},
      {"global", nullptr, Value::object(), true, "global"},
      {"", nullptr, {{"zone", "us-1b"}}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locationality);
    r.ResourceConfig.locationality = c.locationality;
    r.Spec = c.prev_spec;
    auto got = getLocationValueFromResourceOrState(r, c.state);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->found, c.found);
    EXPECT_EQ(got->value, c.want);
  }
  r.ResourceConfig.locationality = "planetary";
  // There must be no previous location here, as it would be returned before the unknown locality
  // is noticed.
  r.Spec = nullptr;
  auto bad = getLocationValueFromResourceOrState(r, Value::object());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unknown location type: planetary");
}

TEST(VZToKRMTest, NestedLookups) {
  // `settings` has the shape of a block of at most one item, a list holding one map, so the paths
  // below have to step through the list without naming an index.
  Value state = {{"settings", Value::array({{{"user_labels", {{"a", "b"}}}, {"tier", "db-1"}}})},
                 {"empty", Value::array()},
                 {"name", "n"},
                 {"gone", nullptr}};
  struct Case {
    std::vector<std::string> path;
    bool found;
    Value want;
  };
  // A missing key, a null and an empty list on the way are all "not found" and no error. In the
  // `empty` case the lookup ends before it gets to "x".
  const Case cases[] = {
      {{"settings", "tier"}, true, "db-1"},
      {{"settings", "user_labels"}, true, {{"a", "b"}}},
      {{"settings", "missing"}, false, nullptr},
      {{"gone"}, false, nullptr},
      {{"empty", "x"}, false, nullptr},
      {{"name"}, true, "n"},
  };
  for (const Case& c : cases) {
    auto got = getNestedFieldFromState(state, c.path);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->found, c.found) << c.path.back();
    EXPECT_EQ(got->value, c.want) << c.path.back();
  }
  // `name` is text, so a step below it is an error in the path and not merely a missing value.
  auto bad = getNestedFieldFromState(state, {"name", "x"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "expected 'name' to be of type 'map' instead got 'string'");
  // The same path succeeds in the table above; it fails here because the value has to be a map.
  auto not_map = getNestedMapFromState(state, {"settings", "tier"});
  ASSERT_FALSE(not_map);
  EXPECT_EQ(not_map.error().Message(), "expected type 'map' instead got 'string'");
}

TEST(VZToKRMTest, LabelsNameAndAnnotations) {
  VzToKrmFixture f;
  f.r.ObjectMeta.Annotations = {{"previous", "dropped"}};
  // `force_destroy` is false on purpose, to show that a false is still a value for an annotation.
  vz::InstanceState state = f.State({{"id", "d"},
                                     {"name", "disk-1"},
                                     {"project", "p1"},
                                     {"force_destroy", false},
                                     {"labels", {{"env", "dev"}, {"managed-by-vrask", "true"}}}});
  auto labels = GetLabelsFromState(f.r, &state);
  ASSERT_TRUE(labels) << labels.error().Message();
  // The bridge's own label is returned with the user's; it is not filtered out at this level.
  EXPECT_EQ(*labels, (std::map<std::string, std::string>{{"env", "dev"}, {"managed-by-vrask", "true"}}));
  auto name = GetNameFromState(f.r, &state);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "disk-1");
  auto annotations = GetAnnotationsFromState(f.r, &state);
  ASSERT_TRUE(annotations) << annotations.error().Message();
  // The annotation "previous" is gone: of the given annotations, just those for directives can
  // come back.
  EXPECT_EQ(*annotations, (std::map<std::string, std::string>{{k8s::DirectiveAnnotation("force_destroy"), "false"},
                                                              {k8s::ProjectIDAnnotation, "p1"}}));

  // Nothing in the state: no labels, no name, no annotations.
  labels = GetLabelsFromState(f.r, nullptr);
  ASSERT_TRUE(labels);
  EXPECT_TRUE(labels->empty());
  name = GetNameFromState(f.r, nullptr);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "");
  annotations = GetAnnotationsFromState(f.r, nullptr);
  ASSERT_TRUE(annotations);
  // A null state is no error for any of the three calls; each gives its empty result.
  EXPECT_TRUE(annotations->empty());

  // An ignored directive is not shown; a container of an unknown type fails.
  f.r.ResourceConfig.ignoredFields->push_back("force_destroy");
  // The made-up container points at `name`, which the state holds. With a field that has no value,
  // the unknown type would be passed over.
  f.r.ResourceConfig.containers->push_back({"galaxy", "name", ""});
  annotations = GetAnnotationsFromState(f.r, &state);
  ASSERT_FALSE(annotations);
  EXPECT_EQ(annotations.error().Message(), "unrecognized container type galaxy");
  // Taking the container out again lets the next call succeed and show the effect of the ignored
  // directive by itself.
  f.r.ResourceConfig.containers->pop_back();
  annotations = GetAnnotationsFromState(f.r, &state);
  ASSERT_TRUE(annotations);
  // The directive is left out although the state holds it, because it is now ignored and the user
  // gave no annotation for it.
  EXPECT_EQ(*annotations, (std::map<std::string, std::string>{{k8s::ProjectIDAnnotation, "p1"}}));
}

// Takes one document through the built-in mapping and back: the spec, status, name, labels and
// annotations are all read from the same state.
TEST(VZToKRMTest, BuiltInProjectEntryBackToADocument) {
  auto sm = BuiltInMapping("resourcemanager.vrask.torvane.dev");
  ASSERT_TRUE(sm) << sm.error().Message();
  vz::Provider provider;
  provider.resources["zentara_project"] = torvane_testing::fakebridge::ProjectType();
  // The folder annotation is out of date and the billing account lacks the prefix it has in the
  // state, so the results show which side wins for each.
  Value doc = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
               {"kind", "Project"},
               {"metadata", {{"name", "proj-1"}, {"annotations", {{k8s::FolderIDAnnotation, "old"}}}}},
               {"spec", {{"name", "Project One"}, {"billingAccountRef", {{"external", "0000-AAAA"}}}}}};
  auto r = NewResource(doc, *sm, provider);
  ASSERT_TRUE(r) << r.error().Message();
  auto state = MapToInstanceState(*r->VZResource, {{"id", "projects/proj-1"},
                                                   {"project_id", "proj-1"},
                                                   {"name", "Project One"},
                                                   {"billing_account", "billingAccounts/0000-AAAA"},
                                                   {"folder_id", "123"},
                                                   {"labels", {{"env", "prod"}, {"managed-by-vrask", "true"}}},
                                                   {"auto_create_network", false},
                                                   {"skip_delete", true},
                                                   {"number", "98765"}});
  ASSERT_TRUE(state) << state.error().Message();

  auto got = GetSpecAndStatusFromState(*r, &*state);
  ASSERT_TRUE(got) << got.error().Message();
  // The billing account comes back in the user's short form. None of the folder, the labels or the
  // two flags appears in the spec.
  EXPECT_EQ(got->Spec, (Value{{"name", "Project One"}, {"billingAccountRef", {{"external", "0000-AAAA"}}}}));
  EXPECT_EQ(got->Status, (Value{{"number", "98765"}}));
  auto name = GetNameFromState(*r, &*state);
  ASSERT_TRUE(name);
  // This is the value of `project_id`. The field called `name` holds "Project One" and belongs to
  // the spec.
  EXPECT_EQ(*name, "proj-1");
  auto labels = GetLabelsFromState(*r, &*state);
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->size(), 2u);
  auto annotations = GetAnnotationsFromState(*r, &*state);
  ASSERT_TRUE(annotations) << annotations.error().Message();
  // The state's folder "123" replaces the "old" of the document. `skip_delete` gives no annotation
  // although the state has it as true.
  EXPECT_EQ(*annotations, (std::map<std::string, std::string>{
                              {k8s::DirectiveAnnotation("auto_create_network"), "false"},
                              {k8s::FolderIDAnnotation, "123"}}));
}

// A directive annotation the user set comes back as set, also where the
// entry ignores the field (the Service's disable_on_destroy) or the value is
// empty: a delete with the returned document then does what the user asked,
// not what the field's default says.
TEST(VZToKRMTest, DirectivesTheUserSetComeBack) {
  auto sm = BuiltInMapping("serviceusage.vrask.torvane.dev");
  ASSERT_TRUE(sm) << sm.error().Message();
  vz::Resource service;
  // `disable_on_destroy` has a default of true, so a lost annotation would turn the user's "false"
  // into its opposite.
  service.schema = {{"service", vz::String().Required().ForceNew()},
                    {"project", vz::String().Optional().Computed().ForceNew()},
                    {"disable_on_destroy", vz::Bool().Optional().Default(true)},
                    {"disable_dependent_services", vz::Bool().Optional()}};
  vz::Provider provider;
  provider.resources["zentara_project_service"] = service;
  const std::string on_destroy = k8s::DirectiveAnnotation("disable_on_destroy");
  const std::string dependents = k8s::DirectiveAnnotation("disable_dependent_services");
  struct Case {
    std::string name;
    // The annotations of the document before the conversion; keys that belong to no directive,
    // like "other", must not come back.
    std::map<std::string, std::string> given;
    Value state;
    // The first case keeps the user's "false" for the ignored field and reads the other from the
    // state. In the second nothing was given, so the ignored field is absent. In the third the
    // state has no value for the field, so the empty annotation is kept as it was.
    std::map<std::string, std::string> want;
  } cases[] = {
      {"ignored directive as set", {{on_destroy, "false"}, {"other", "x"}},
       {{"disable_on_destroy", false}, {"disable_dependent_services", true}},
       {{on_destroy, "false"}, {dependents, "true"}}},
      {"not set: the state's value where the field is not ignored", {},
       {{"disable_on_destroy", true}, {"disable_dependent_services", false}}, {{dependents, "false"}}},
      {"an empty annotation", {{dependents, ""}}, {{"disable_on_destroy", true}}, {{dependents, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is made anew for each case, since the given annotations are part of the document.
    Value doc = {{"apiVersion", "serviceusage.vrask.torvane.dev/v1beta1"},
                 {"kind", "Service"},
                 {"metadata", {{"name", "pubsub.zentaraapis.com"}, {"annotations", c.given}}},
                 {"spec", Value::object()}};
    auto r = NewResource(doc, *sm, provider);
    ASSERT_TRUE(r) << r.error().Message();
    Value m = c.state;
    m["id"] = "p1/pubsub.zentaraapis.com";
    m["service"] = "pubsub.zentaraapis.com";
    m["project"] = "p1";
    auto state = MapToInstanceState(*r->VZResource, m);
    ASSERT_TRUE(state) << state.error().Message();
    auto annotations = GetAnnotationsFromState(*r, &*state);
    ASSERT_TRUE(annotations) << annotations.error().Message();
    std::map<std::string, std::string> want = c.want;
    // The project annotation comes from the state's `project` in all the cases, so it is added
    // here and not repeated in the table.
    want[k8s::ProjectIDAnnotation] = "p1";
    EXPECT_EQ(*annotations, want);
  }
}

// A folder's `parent` can name an organization or another folder, and the template that fits the
// text decides which annotation is written.
TEST(VZToKRMTest, TemplatedContainersShowTheValueTheTemplateWasGiven) {
  auto sm = BuiltInMapping("resourcemanager.vrask.torvane.dev");
  ASSERT_TRUE(sm) << sm.error().Message();
  vz::Resource folder;
  folder.schema = {{"parent", vz::String().Required()},
                   {"display_name", vz::String().Required()},
                   {"name", vz::String().Computed()}};
  vz::Provider provider;
  provider.resources["zentara_folder"] = folder;
  // The organization annotation given here must not leak into the results: the case "folders/77"
  // expects the folder annotation alone.
  Value doc = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
               {"kind", "Folder"},
               {"metadata", {{"name", "team-a"}, {"annotations", {{k8s::OrgIDAnnotation, "1"}}}}},
               {"spec", {{"displayName", "Team A"}}}};
  auto r = NewResource(doc, *sm, provider);
  ASSERT_TRUE(r) << r.error().Message();
  struct Case {
    std::string parent;
    std::map<std::string, std::string> annotations;
  };
  // "elsewhere/3" fits no template and "folders/" has nothing after the prefix, so both give no
  // annotation and no error.
  const Case cases[] = {
      {"organizations/1", {{k8s::OrgIDAnnotation, "1"}}},
      {"folders/77", {{k8s::FolderIDAnnotation, "77"}}},
      {"elsewhere/3", {}},
      {"folders/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    auto state = MapToInstanceState(*r->VZResource, {{"id", "folders/9"}, {"parent", c.parent}, {"display_name", "Team A"}});
    ASSERT_TRUE(state) << state.error().Message();
    auto annotations = GetAnnotationsFromState(*r, &*state);
    ASSERT_TRUE(annotations) << annotations.error().Message();
    EXPECT_EQ(*annotations, c.annotations);
  }
}

// Checks the typed form that set matching hashes, and the errors for elements and schemas that
// have no such form.
TEST(VZToKRMTest, HashableForms) {
  vz::Schema ints = vz::SetOf(vz::Int());
  // Text in a set of integers becomes the number, which is what lets a port written as "443" match
  // the state's 443.
  auto n = asHashable(ints, "42");
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 42);
  auto bad = asHashable(ints, "forty");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("unable to convert field to hashable: ")) << bad.error().Message();

  vz::Schema blocks = vz::SetOf(vz::SchemaMap{{"port", vz::Int().Required()}, {"tags", vz::ListOf(vz::String()).Optional()}});
  auto b = asHashable(blocks, {{"port", 80.0}});
  ASSERT_TRUE(b) << b.error().Message();
  // 80.0 was read as an integer, and the missing `tags` was filled in with the empty list.
  EXPECT_EQ(*b, (Value{{"port", 80}, {"tags", Value::array()}}));
  // The filled-in form and the short one hash alike, so an absent list and an empty one count as
  // the same in this set.
  EXPECT_EQ(getHashFuncForSchema(blocks)(*b), getHashFuncForSchema(blocks)({{"port", 80}}));

  // This set schema has neither a block nor an element schema, so there is no type to read the
  // element by.
  auto none = asHashable(vz::Schema::Of(vz::ValueType::kSet), "x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "unknown schema element type <nil>");
  auto invalid = getDefaultValueForVZType(vz::ValueType::kInvalid);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Message(), "schema type is invalid");
}

}  // namespace
}  // namespace bridge::krmtovz
