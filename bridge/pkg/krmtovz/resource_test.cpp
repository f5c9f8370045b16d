/*
 * Builds a provider with one resource type and a mapping with one entry, both in memory, and runs
 * records through them. A document becomes a record and then a document again, a ready condition
 * is picked out of a status, an import id is worked out from name, annotations and status, and
 * plain maps are turned into typed state and back. Loaded records and the typed conversions refer
 * to the resource type inside the provider, so the tests that need it keep the provider in a local
 * variable to the end.
 */
#include "bridge/pkg/krmtovz/resource.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "platform/vz/flat_state.h"
#include "testing/fakebridge/fake_kube_client.h"

namespace bridge::krmtovz {
namespace {

using torvane_testing::fakebridge::FakeKubeClient;
namespace vz = platform::vz;

// The schema mixes required, optional and computed attributes of text, map and boolean type,
// because the conversions further down depend on the schema to decide how a value is read.
vz::Provider TestProvider() {
  vz::Provider p;
  vz::Resource project;
  project.schema = {{"project_id", vz::String().Required()},
                    {"name", vz::String().Required()},
                    {"labels", vz::MapOf(vz::String()).Optional()},
                    {"auto_create_network", vz::Bool().Optional()},
                    {"number", vz::String().Computed()}};
  // Comes back as the text "1" under meta in TypedValueConversions.
  project.schema_version = 1;
  p.resources["zentara_project"] = project;
  return p;
}

// The name mapping points at project_id, so {{project_id}} in the id template takes metadata.name:
// a record named thing gets the id projects/thing.
v1alpha1::ResourceConfig ProjectEntry() {
  v1alpha1::ResourceConfig rc;
  rc.name = "zentara_project";
  rc.kind = "Project";
  rc.idTemplate = "projects/{{project_id}}";
  rc.metadataMapping.name = "project_id";
  return rc;
}

// The single entry has the kind of kProjectDoc, and the mapping's name is the group in that
// document's apiVersion; keep them in step when changing either.
v1alpha1::ServiceMapping Mapping() {
  v1alpha1::ServiceMapping sm;
  sm.metadata.name = "resourcemanager.vrask.torvane.dev";
  sm.spec.resources = std::vector<v1alpha1::ResourceConfig>{ProjectEntry()};
  return sm;
}

// metadata.color and extra are there to be dropped on reading, and count is the integer 3 to show
// that numbers come back as floating point.
const Value kProjectDoc = {
    {"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
    {"kind", "Project"},
    {"metadata", {{"name", "proj-1"}, {"namespace", "ns"}, {"uid", "u1"}, {"color", "red"}}},
    {"spec", {{"name", "Project One"}, {"count", 3}}},
    {"extra", "dropped"},
};

TEST(ResourceTest, NewResourceAndBackToADocument) {
  vz::Provider p = TestProvider();
  auto r = NewResource(kProjectDoc, Mapping(), p);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->VZInfo.type, "zentara_project");
  EXPECT_EQ(r->VZInfo.id, "");
  // Compares addresses: the record points at the provider's own entry, so p has to outlive r.
  EXPECT_EQ(r->VZResource, p.ResourceType("zentara_project"));
  EXPECT_EQ(r->ResourceConfig.idTemplate, "projects/{{project_id}}");
  EXPECT_EQ(r->GetNamespacedName(), (k8s::NamespacedName{"ns", "proj-1"}));
  EXPECT_TRUE(r->Status.is_null());

  auto doc = MarshalResource(*r);
  ASSERT_TRUE(doc) << doc.error().Message();
  Value want = {
      {"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
      {"kind", "Project"},
      {"metadata", {{"name", "proj-1"}, {"namespace", "ns"}, {"uid", "u1"}}},
      {"spec", {{"name", "Project One"}, {"count", 3.0}}},
  };
  EXPECT_EQ(*doc, want);
  // JSON equality treats 3 and 3.0 as equal, so the comparison above cannot show the change of
  // number type and it is checked separately.
  EXPECT_TRUE((*doc)["spec"]["count"].is_number_float());

  // Null and an empty map differ on writing: a null spec is left out, while an empty status map is
  // kept as {}.
  r->ObjectMeta.CreationTimestamp = "2026-01-02T03:04:05Z";
  r->Spec = nullptr;
  r->Status = Value::object();
  doc = MarshalResource(*r);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["metadata"]["creationTimestamp"], "2026-01-02T03:04:05Z");
  EXPECT_FALSE(doc->contains("spec"));
  EXPECT_EQ((*doc)["status"], Value::object());
}

TEST(ResourceTest, NewResourceFailures) {
  vz::Provider p = TestProvider();
  v1alpha1::ResourceConfig unknown = ProjectEntry();
  unknown.name = "zentara_nothing";
  auto r = NewResourceFromResourceConfig(unknown, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "error getting VZ resource: unknown resource zentara_nothing");

  // The mapping has an entry for Project alone, so a document of kind Folder finds none and no
  // record is made.
  Value other_kind = kProjectDoc;
  other_kind["kind"] = "Folder";
  EXPECT_FALSE(NewResource(other_kind, Mapping(), p));

  // A spec has to be a map or null. Just the start of the message is compared, which leaves the
  // wording of the cause open.
  Value bad_spec = kProjectDoc;
  bad_spec["spec"] = "text";
  auto bad = NewResource(bad_spec, Mapping(), p);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("error unmarshaling into processed object: ")) << bad.error().Message();
}

// A status that cannot give a condition counts as "not found" and not as an error: conditions
// missing, given as a map, or holding a boolean where a text is expected. With two Ready
// conditions the earlier one wins, which the differing messages make visible.
TEST(ResourceTest, ReadyCondition) {
  struct Case {
    std::string name;
    Value status;
    bool found;
    std::string message;
  } cases[] = {
      {"first of two", {{"conditions", {{{"type", "Other"}}, {{"type", "Ready"}, {"status", "False"}, {"message", "first"}},
                                         {{"type", "Ready"}, {"status", "True"}, {"message", "second"}}}}},
       true, "first"},
      {"conditions a map", {{"conditions", {{"type", "Ready"}}}}, false, ""},
      {"no conditions", Value::object(), false, ""},
      {"no status", nullptr, false, ""},
      {"not convertible", {{"conditions", {{{"type", "Ready"}, {"status", true}}}}}, false, ""},
  };
  for (const auto& c : cases) {
    Resource r;
    r.Status = c.status;
    auto [cond, found] = GetReadyCondition(r);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(cond.Message, c.message) << c.name;
  }
  // The outer brace level makes a list of one object; without it the value would be the object
  // itself.
  auto list = MarshalAsConditionsSlice(Value{{{"type", "Ready"}, {"reason", "UpToDate"}}});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // The members are given in declaration order: transition time, message, reason, status, type.
  EXPECT_EQ((*list)[0], (Condition{"", "", "UpToDate", "", "Ready"}));
}

TEST(ResourceTest, ImportID) {
  FakeKubeClient client;
  client.refuse = true;
  // Leaves VZInfo and VZResource at their defaults, so an import id is worked out here without a
  // provider type.
  auto make = [](v1alpha1::ResourceConfig rc, Value status, std::map<std::string, std::string> annotations) {
    Resource r;
    r.Kind = "ComputeThing";
    r.APIVersion = "compute.vrask.torvane.dev/v1beta1";
    r.ObjectMeta.Name = "thing";
    r.ObjectMeta.Namespace = "ns";
    r.ObjectMeta.Annotations = std::move(annotations);
    r.Status = std::move(status);
    r.ResourceConfig = std::move(rc);
    return r;
  };
  // With no idTemplate the default rule joins the project and the name field: annotation p1 and
  // name thing give p1/thing, and without the annotation the project part is empty, giving /thing.
  v1alpha1::ResourceConfig plain;
  plain.metadataMapping.name = "name";
  plain.containers = std::vector<v1alpha1::Container>{{"project", "project", ""}};
  v1alpha1::ResourceConfig server = plain;
  // With a generated field and no idTemplate, that field's status value is the whole id, as in
  // srv-123.
  server.serverGeneratedIDField = "name";
  server.metadataMapping.name = "";  // the cloud names these objects
  // The dotted snake-case path is read as observed.generatedId in the status, so g7 there expands
  // to things/g7.
  v1alpha1::ResourceConfig nested = plain;
  nested.serverGeneratedIDField = "observed.generated_id";
  nested.idTemplate = "things/{{observed.generated_id}}";

  struct Case {
    std::string name;
    Resource r;
    std::string want;
    std::string err;
  } cases[] = {
      {"project template", make(ProjectEntry(), nullptr, {}), "projects/thing", ""},
      {"default rule", make(plain, nullptr, {{k8s::ProjectIDAnnotation, "p1"}}), "p1/thing", ""},
      {"default rule without project", make(plain, nullptr, {}), "/thing", ""},
      {"server-generated id", make(server, {{"name", "srv-123"}}, {}), "srv-123", ""},
      {"server-generated nested id", make(nested, {{"observed", {{"generatedId", "g7"}}}}, {}), "things/g7", ""},
      {"server-generated id not yet set", make(server, Value::object(), {}), "",
       "the resource ComputeThing ns/thing has a server-generated ID that has not yet been set"},
      {"server-generated id of another type", make(server, {{"name", 5}}, {}), "",
       "error getting server-generated ID field: name accessor error: 5 is of the type number, expected string"},
  };
  for (const auto& c : cases) {
    auto id = c.r.GetImportID(client);
    if (c.err.empty()) {
      ASSERT_TRUE(id) << c.name << ": " << id.error().Message();
      EXPECT_EQ(*id, c.want) << c.name;
    } else {
      ASSERT_FALSE(id) << c.name;
      EXPECT_EQ(id.error().Message(), c.err) << c.name;
    }
  }
  // A null status gives the same typed error as the empty map in the table, so a caller can
  // recognise "not set yet" by type and need not match the text.
  auto unset = make(server, nullptr, {}).GetImportID(client);
  ASSERT_FALSE(unset);
  EXPECT_NE(unset.error().Find<k8s::ServerGeneratedIDNotFoundError>(), nullptr);
  EXPECT_TRUE(make(server, nullptr, {}).HasServerGeneratedIDField());
  EXPECT_FALSE(make(plain, nullptr, {}).HasServerGeneratedIDField());
}

TEST(ResourceTest, TypedValueConversions) {
  vz::Provider p = TestProvider();
  const vz::Resource& type = *p.ResourceType("zentara_project");

  // Without an "id" member the state counts as empty even though attributes were given, yet it
  // still carries the schema version.
  auto empty = MapToInstanceState(type, Value{{"project_id", "p1"}, {"name", "n"}});
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->Empty());
  EXPECT_EQ(empty->meta.at("schema_version"), "1");

  // Nested values are flattened in the state: labels {"a": "b"} becomes labels.% with the entry
  // count 1 and labels.a with b.
  auto state = MapToInstanceState(type, Value{{"id", "projects/p1"}, {"project_id", "p1"}, {"labels", {{"a", "b"}}}});
  ASSERT_TRUE(state) << state.error().Message();
  EXPECT_EQ(state->id, "projects/p1");
  EXPECT_EQ(state->attributes.at("labels.%"), "1");
  EXPECT_EQ(state->attributes.at("labels.a"), "b");

  auto back = InstanceStateToMap(type, &*state);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ((*back)["id"], "projects/p1");
  EXPECT_EQ((*back)["labels"], (Value{{"a", "b"}}));
  // The input had no name, and on the way back it reads as null.
  EXPECT_TRUE((*back)["name"].is_null());

  // A null state is valid input for an object that does not exist: the conversion succeeds and the
  // attribute reads as null.
  auto absent = InstanceStateToMap(type, nullptr);
  ASSERT_TRUE(absent);
  EXPECT_TRUE((*absent)["project_id"].is_null());

  // The schema says boolean, so the text "false" is converted to the boolean false.
  auto config = MapToResourceConfig(type, Value{{"project_id", "p1"}, {"auto_create_network", "false"}});
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->value["auto_create_network"], false);

  // One value is an object where the schema wants text, the other a text where it wants a map;
  // both conversions have to reject each of them.
  for (const Value& bad : {Value{{"name", {{"nested", "object"}}}}, Value{{"labels", "text"}}}) {
    auto c = MapToResourceConfig(type, bad);
    ASSERT_FALSE(c) << bad.dump();
    EXPECT_TRUE(c.error().Message().starts_with("error reading JSON as a typed value of the resource type: "))
        << c.error().Message();
    EXPECT_FALSE(MapToInstanceState(type, bad)) << bad.dump();
  }
}

}  // namespace
}  // namespace bridge::krmtovz
