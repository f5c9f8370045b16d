/*
 * Exercises the fetch of live state from end to end against an in-memory provider, and the
 * presetting of fields on its own. A cloud object handed to the provider as its meta records the
 * ids imported and the state that reads start from, so the tests can check the preset values apart
 * from the values that come back. The fixture registers one synthetic type, configures the
 * provider and prepares a document; tests then alter that document, its annotations or its status
 * before calling in. Values in the document, the import and the cloud mostly differ on purpose, so
 * that an expected value tells which source won.
 */
#include "bridge/pkg/krmtovz/fetchlivestate.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "platform/vz/provider.h"
#include "platform/vz/resource_data.h"
#include "testing/fakebridge/fake_kube_client.h"

namespace bridge::krmtovz {
namespace {

using torvane_testing::fakebridge::FakeKubeClient;
namespace vz = platform::vz;

// An in-memory cloud of widgets by name, and what the provider was asked.
struct Cloud {
  // Keyed by the name the read looks up, with fields in provider form. A name with no entry is an
  // object that is gone.
  std::map<std::string, Value> widgets;
  // The ids as the importer received them, in call order; stays empty when the import is skipped.
  std::vector<std::string> imports;
  std::vector<vz::InstanceState> reads;  // the state each read started from
  // Makes the read fail after it has recorded its starting state.
  bool fail_read = false;
};

// The meta must hold a pointer to a Cloud, which the configure functions here put there; the
// pointer is dereferenced without a check, so the provider has to be configured before an import
// or a read.
Cloud& CloudOf(const vz::Meta& meta) { return *vz::MetaAs<Cloud>(meta); }

// A type whose fields cover the branches of the preset step: force-new, mutable, sensitive, never
// read, computed, nested, and directives with and without a default. When not importable it has no
// importer, which makes ImportState fail.
vz::Resource WidgetType(bool importable) {
  vz::Resource t;
  // The list itself is not force-new, so its members are decided one by one: zone comes from the
  // configuration and size from the import. Setting the sensitive key in an item changes that, as
  // the whole item is then built from the configuration.
  vz::Schema rules = vz::ListOf(vz::SchemaMap{{"zone", vz::String().Optional().ForceNew()},
                                              {"size", vz::Int().Optional()},
                                              {"key", vz::String().Optional().Sensitive()}})
                         .Optional();
  // Both password and token count as write-only, one by being sensitive and the other by being
  // never read, so the two halves of IsWriteOnly are covered. The last directive-like fields
  // differ in type and default because an empty annotation is a value for a text but not for a
  // bool.
  t.schema = {{"name", vz::String().Required().ForceNew()},
              {"region", vz::String().Optional().ForceNew()},
              {"description", vz::String().Optional()},
              {"password", vz::String().Optional().Sensitive()},
              {"token", vz::String().Optional().NeverRead()},
              {"widget_id", vz::String().Computed()},
              {"rule", rules},
              {"deletion_policy", vz::String().Optional().Default("DELETE")},
              {"force_destroy", vz::Bool().Optional()},
              {"auto_network", vz::Bool().Optional().Default(true)},
              {"metadata", vz::MapOf(vz::String()).Optional()}};
  // Shows up as the text "1" in the meta of the states that reads start from.
  t.schema_version = 1;
  if (importable)
    t.importer = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
      CloudOf(meta).imports.push_back(d.Id());
      // Takes what follows the last slash, so "widgets/w1" gives "w1". Without a slash rfind gives
      // npos, and adding one wraps to 0, so "w-77" is taken whole; the configured force-new name
      // "w1" then replaces it before the read looks the widget up.
      return d.Set("name", d.Id().substr(d.Id().rfind('/') + 1));
    };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    Cloud& c = CloudOf(meta);
    // Recorded before the failure and the lookup, so that the starting state can be checked also
    // for a read that fails or finds nothing.
    c.reads.push_back(d.State());
    if (c.fail_read) return platform::Fail(platform::Error("permission denied"));
    auto it = c.widgets.find(d.Get("name").get<std::string>());
    if (it == c.widgets.end()) {
      // Clearing the id is how a read reports that the object is gone; FetchLiveState then gives
      // no state instead of an error.
      d.SetId("");
      return platform::Ok();
    }
    // Sets just the fields the cloud holds. Others keep their preset value, which is how a
    // password or token survives the read. The first field that cannot be set ends the read with
    // its error.
    for (auto f = it->second.begin(); f != it->second.end(); ++f) TV_TRY_STATUS(d.Set(f.key(), *f));
    return platform::Ok();
  };
  return t;
}

// A provider wired to its own cloud, and a document "w1" of the widget type. The configure
// function captures this object's address, so a fixture must stay where it was built: a copy would
// still report to the first one's cloud.
struct Fixture {
  Cloud cloud;
  vz::Provider provider;
  FakeKubeClient client;
  Resource r;

  explicit Fixture(bool importable = true) {
    // Has to come before the lookup of the type at the end of this constructor, which finds it by
    // the same name.
    provider.resources["zentara_widget"] = WidgetType(importable);
    provider.configure = [this](vz::ResourceData&, const vz::Provider&) -> platform::Result<vz::Meta> {
      return vz::Meta(&cloud);
    };
    // Hands the cloud to the provider as its meta. EXPECT is used because a constructor cannot
    // contain gtest's ASSERT macros, which return from the function.
    EXPECT_TRUE(provider.Configure({}));
    client.refuse = true;
    r.Kind = "Widget";
    r.APIVersion = "widgets.vrask.torvane.dev/v1beta1";
    r.ObjectMeta.Name = "w1";
    r.ObjectMeta.Namespace = "ns";
    // The region is force-new and the description mutable, so a read should start from this region
    // but not from this description.
    r.Spec = {{"region", "us-east1"}, {"description", "configured"}};
    r.ResourceConfig.name = "zentara_widget";
    r.ResourceConfig.kind = "Widget";
    // With the name "w1" this expands to the import id "widgets/w1".
    r.ResourceConfig.idTemplate = "widgets/{{name}}";
    r.ResourceConfig.metadataMapping.name = "name";
    r.VZInfo.type = "zentara_widget";
    r.VZResource = provider.ResourceType("zentara_widget");
  }

  // An imported state of the widget type from a provider-form map.
  vz::InstanceState State(const Value& m) {
    // On a failed conversion the test is marked failed and goes on with an empty state, so the
    // error result is not dereferenced.
    auto s = MapToInstanceState(*r.VZResource, m);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : vz::InstanceState{};
  }
};

TEST(FetchLiveStateTest, ImportsPresetsAndReads) {
  // The cases vary where the id comes from and whether the object exists. An id that the cloud has
  // yet to assign stops the fetch before the import, while an object that is gone is still
  // imported and read.
  struct Case {
    std::string name;
    bool exists;
    bool skip_import;
    std::string server_id_field;  // with "widgetId" in the status
    Value status;
    std::string want_id;        // of VZInfo; also the state's id when found
    std::vector<std::string> want_imports;
    bool want_read;
  } cases[] = {
      {"existing object", true, false, "", nullptr, "widgets/w1", {"widgets/w1"}, true},
      {"object gone", false, false, "", nullptr, "widgets/w1", {"widgets/w1"}, true},
      {"skip import", true, true, "", nullptr, "widgets/w1", {}, true},
      {"server id not yet set", true, false, "widget_id", nullptr, "", {}, false},
      {"server id in status", true, false, "widget_id", {{"widgetId", "w-77"}}, "w-77", {"w-77"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Both values differ from the document's, so the checks below can tell a preset value from one
    // that was read.
    if (c.exists) f.cloud.widgets["w1"] = {{"region", "europe-west1"}, {"description", "live"}};
    f.r.ResourceConfig.skipImport = c.skip_import;
    f.r.ResourceConfig.serverGeneratedIDField = c.server_id_field;
    // Drops the name template, leaving the server-generated field in the status to supply the id.
    if (!c.server_id_field.empty()) f.r.ResourceConfig.idTemplate = "";
    f.r.Status = c.status;
    auto got = FetchLiveState(f.r, f.provider, f.client);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(f.r.VZInfo.id, c.want_id);
    EXPECT_EQ(f.cloud.imports, c.want_imports);
    // Must stop the test on a mismatch, since the first read is indexed below.
    ASSERT_EQ(f.cloud.reads.size(), c.want_read ? 1u : 0u);
    // Not created yet is a state that is present but empty, unlike a missing state, which means
    // that the read found the object gone.
    if (!c.want_read) {
      ASSERT_TRUE(got->has_value());
      EXPECT_TRUE((*got)->Empty());
      continue;
    }
    // The read starts from the imported id and the preset values: the
    // force-new region as configured, the mutable description absent.
    const vz::InstanceState& seen = f.cloud.reads[0];
    EXPECT_EQ(seen.id, c.want_id);
    // The importer sets just the name, so this region can come only from the preset step.
    EXPECT_EQ(seen.attributes.at("region"), "us-east1");
    EXPECT_FALSE(seen.attributes.contains("description"));
    EXPECT_EQ(seen.meta.at("schema_version"), "1");
    if (!c.exists) {
      EXPECT_FALSE(got->has_value());
      continue;
    }
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->id, c.want_id);
    // The read overwrites the preset "us-east1" with the live region, so a force-new field that
    // differs in the cloud is still visible to the caller.
    EXPECT_EQ((*got)->attributes.at("region"), "europe-west1");
    EXPECT_EQ((*got)->attributes.at("description"), "live");
  }
}

// The built-in Project entry: the project is imported by "projects/" and the
// document's name, and a read that finds no project gives no state.
TEST(FetchLiveStateTest, ProjectThatDoesNotExist) {
  Cloud cloud;
  vz::Provider provider;
  vz::Resource project;
  project.schema = {{"project_id", vz::String().Required().ForceNew()},
                    {"name", vz::String().Required()},
                    {"folder_id", vz::String().Optional()},
                    {"org_id", vz::String().Optional()},
                    {"labels", vz::MapOf(vz::String()).Optional()}};
  // Sets no field itself, in contrast to the widget's importer, so the project_id that the read
  // starts from has to come from the document.
  project.importer = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).imports.push_back(d.Id());
    return vz::ImportStatePassthrough(d, meta);
  };
  project.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).reads.push_back(d.State());
    d.SetId("");
    return platform::Ok();
  };
  provider.resources["zentara_project"] = project;
  // Captures the local cloud by reference; it is declared before the provider and so outlives it.
  provider.configure = [&cloud](vz::ResourceData&, const vz::Provider&) -> platform::Result<vz::Meta> {
    return vz::Meta(&cloud);
  };
  ASSERT_TRUE(provider.Configure({}));
  auto loader = servicemappingloader::ServiceMappingLoader::New();
  ASSERT_TRUE(loader) << loader.error().Message();
  auto sm = loader->GetServiceMapping("resourcemanager.vrask.torvane.dev");
  ASSERT_TRUE(sm) << sm.error().Message();
  // The metadata name and the spec name differ, so the expected id shows which of them is used.
  const Value doc = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
                     {"kind", "Project"},
                     {"metadata", {{"name", "proj-1"}, {"namespace", "ns"},
                                   {"annotations", {{k8s::FolderIDAnnotation, "123"}}}}},
                     {"spec", {{"name", "Project One"}}}};
  auto r = NewResource(doc, *sm, provider);
  ASSERT_TRUE(r) << r.error().Message();
  FakeKubeClient client;
  client.refuse = true;
  auto got = FetchLiveState(*r, provider, client);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(cloud.imports, std::vector<std::string>{"projects/proj-1"});
  // The id is set on the document's record before the read, so it stands even though the project
  // turns out to be gone.
  EXPECT_EQ(r->VZInfo.id, "projects/proj-1");
  ASSERT_EQ(cloud.reads.size(), 1u);
  // The bare name and not the imported "projects/proj-1": project_id is force-new and is preset as
  // configured.
  EXPECT_EQ(cloud.reads[0].attributes.at("project_id"), "proj-1");
}

TEST(FetchLiveStateTest, Failures) {
  // Each setup breaks one thing in a fixture that otherwise works. Importability is a separate
  // member because the type is built in the fixture's constructor, before the setup runs.
  struct Case {
    std::string name;
    std::function<void(Fixture&)> setup;
    bool importable;
    std::string want;
  } cases[] = {
      {"import id does not expand", [](Fixture& f) { f.r.ResourceConfig.idTemplate = "widgets/{{missing}}"; }, true,
       "error getting ID for resource: unable to resolve missing value: missing"},
      {"type without import", [](Fixture&) {}, false,
       "error importing resource: resource zentara_widget doesn't support import"},
      {"read fails", [](Fixture& f) { f.cloud.fail_read = true; }, true,
       "error reading underlying resource: permission denied"},
      {"secret not readable", [](Fixture& f) {
         f.r.Spec["password"] = {{"valueFrom", {{"secretKeyRef", {{"name", "s"}, {"key", "k"}}}}}};
       }, true, "error converting resource config: "},
      {"status of a wrong shape", [](Fixture& f) { f.r.Status = {{"rule", "not-a-list"}}; }, true,
       "error presetting status fields for read: error converting status object: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.importable);
    // An object without fields is enough here, as the read has only to find the name.
    f.cloud.widgets["w1"] = Value::object();
    c.setup(f);
    auto got = FetchLiveState(f.r, f.provider, f.client);
    ASSERT_FALSE(got);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It lets two of the cases end in a colon and leave the underlying reason open.
    EXPECT_EQ(got.error().Message().rfind(c.want, 0), 0u) << got.error().Message();
  }

  // Being deleted, the unreadable secret is dropped and the object still read.
  Fixture f;
  f.cloud.widgets["w1"] = Value::object();
  f.r.Spec["password"] = {{"valueFrom", {{"secretKeyRef", {{"name", "s"}, {"key", "k"}}}}}};
  // Turns off strict conversion in presetFieldsForRead. The same secret reference fails the fetch
  // in the table above.
  f.r.ObjectMeta.DeletionTimestamp = "2026-12-01T00:00:00Z";
  auto got = FetchLiveState(f.r, f.provider, f.client);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(f.cloud.reads.size(), 1u);
  EXPECT_FALSE(f.cloud.reads[0].attributes.contains("password"));
}

TEST(FetchLiveStateTest, PresetFieldsForRead) {
  Fixture f;
  // Two configured rules meet three imported ones. The result takes the configured length and
  // pairs items by index: the first keeps the imported size 10 despite the configured 1, the
  // second gets 20, and the third is dropped.
  f.r.Spec = {{"region", "us-east1"},
              {"description", "configured"},
              {"rule", {{{"zone", "a"}, {"size", 1}}, {{"zone", "b"}}}}};
  // The widget type has no field for conditions, and the presetting must still succeed with it in
  // the status.
  f.r.Status = {{"widgetId", "w-77"}, {"conditions", Value::array()}};
  // A bool without a default, a text with one and a bool with one, which together cover the
  // fallbacks of an absent or empty annotation.
  f.r.ResourceConfig.directives = std::vector<std::string>{"force_destroy", "deletion_policy", "auto_network"};
  const vz::InstanceState imported = f.State({{"id", "widgets/w1"},
                                              {"name", "w1"},
                                              {"region", "europe-west1"},
                                              {"description", "live"},
                                              {"rule",
                                               {{{"zone", "x"}, {"size", 10}},
                                                {{"zone", "y"}, {"size", 20}},
                                                {{"zone", "z"}, {"size", 30}}}}});
  struct Case {
    std::string name;
    std::map<std::string, std::string> annotations;
    // A null here means that the field stays unset.
    Value want_force_destroy, want_deletion_policy, want_auto_network;
  } cases[] = {
      {"defaults", {}, nullptr, "DELETE", true},
      {"annotations",
       {{k8s::DirectiveAnnotation("force_destroy"), "true"},
        {k8s::DirectiveAnnotation("deletion_policy"), ""},
        {k8s::DirectiveAnnotation("auto_network"), "false"}},
       true,
       "",
       false},
      // An empty text is a text's value; a switch's empty annotation is
      // as if absent.
      {"empty annotations of switches",
       {{k8s::DirectiveAnnotation("force_destroy"), ""}, {k8s::DirectiveAnnotation("auto_network"), ""}},
       nullptr,
       "DELETE",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole map, so no annotation carries over from the case before.
    f.r.ObjectMeta.Annotations = c.annotations;
    auto got = presetFieldsForRead(f.r, imported, f.client);
    ASSERT_TRUE(got) << got.error().Message();
    // Going back through the schema gives typed values: the annotation text "true" is compared
    // below as a bool.
    auto m = InstanceStateToMap(*f.r.VZResource, &*got);
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ((*m)["id"], "widgets/w1");
    EXPECT_EQ((*m)["region"], "us-east1");     // force-new: as configured
    EXPECT_EQ((*m)["description"], "live");    // mutable: as imported
    EXPECT_EQ((*m)["widget_id"], "w-77");      // from the status
    // Two configured items: zones as configured, sizes as imported.
    EXPECT_EQ((*m)["rule"], (Value{{{"zone", "a"}, {"size", 10}, {"key", nullptr}},
                                   {{"zone", "b"}, {"size", 20}, {"key", nullptr}}}));
    EXPECT_EQ((*m)["force_destroy"], c.want_force_destroy);
    // An empty annotation gives "" here and not the default "DELETE", because the field is a text.
    EXPECT_EQ((*m)["deletion_policy"], c.want_deletion_policy);
    EXPECT_EQ((*m)["auto_network"], c.want_auto_network);
  }
}

// A machine's read keeps its startup script where the metadata it starts
// from has it, which the cloud cannot tell: that metadata is the
// configured one, in the map the document's list stands for. Another
// kind's metadata is as mutable fields are, as imported.
TEST(FetchLiveStateTest, AMachineIsReadFromItsConfiguredMetadata) {
  for (const std::string kind : {"ComputeInstance", "Widget"}) {
    SCOPED_TRACE(kind);
    Fixture f;
    // The provider type stays the widget type for both kinds, so the kind's name alone makes the
    // difference.
    f.r.Kind = kind;
    f.r.Spec["metadata"] = {{{"key", "startup-script"}, {"value", "echo hi"}}, {{"key", "env"}, {"value", "dev"}}};
    if (kind == "Widget") f.r.Spec["metadata"] = {{"env", "dev"}};
    // Carries no metadata, so metadata in the result can only come from the configuration.
    const vz::InstanceState imported = f.State({{"id", "widgets/w1"}, {"name", "w1"}});
    auto got = presetFieldsForRead(f.r, imported, f.client);
    ASSERT_TRUE(got) << got.error().Message();
    auto m = InstanceStateToMap(*f.r.VZResource, &*got);
    ASSERT_TRUE(m) << m.error().Message();
    if (kind == "ComputeInstance") {
      EXPECT_EQ((*m)["metadata"], (Value{{"startup-script", "echo hi"}, {"env", "dev"}}));
    } else {
      // The field is mutable, so the configured value is left out and the import had none to keep.
      EXPECT_EQ((*m)["metadata"], nullptr);
    }
  }
}

// The read never gives back the password, the token or a rule's key: they
// stand as the user last applied them, so that an unchanged document plans
// nothing and a changed one still sends the new value.
TEST(FetchLiveStateTest, WriteOnlyValuesStandAsLastApplied) {
  // The sensitive values are wrapped in a "value" member, while the token, which is never read but
  // not sensitive, is plain text.
  const Value spec = {{"region", "us-east1"},
                      {"password", {{"value", "pw2"}}},
                      {"token", "t2"},
                      {"rule", {{{"zone", "a"}, {"size", 2}, {"key", {{"value", "k2"}}}}}}};
  const std::string last_applied = std::string(k8s::LastAppliedConfigurationAnnotation);
  struct Case {
    std::string name;
    std::map<std::string, std::string> annotations;
    Value want_password, want_token, want_key;
  } cases[] = {
      {"no last-applied form: as the document has them", {}, "pw2", "t2", "k2"},
      {"as last applied",
       {{last_applied,
         Value{{"spec",
                {{"password", {{"value", "pw1"}}}, {"token", "t1"}, {"rule", {{{"zone", "a"}, {"key", {{"value", "k1"}}}}}}}}}
             .dump()}},
       "pw1", "t1", "k1"},
      {"applied without them: as imported",
       {{last_applied, Value{{"spec", {{"region", "us-east1"}}}}.dump()}}, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The live size 3 differs from the document's 2, and the last-applied forms give none, so the
    // size checked below reveals its source.
    f.cloud.widgets["w1"] = {{"region", "us-east1"}, {"rule", {{{"zone", "a"}, {"size", 3}}}}};
    f.r.Spec = spec;
    f.r.ObjectMeta.Annotations = c.annotations;
    auto got = FetchLiveState(f.r, f.provider, f.client);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_TRUE(got->has_value());
    // The read starts from them (a type's read keeps a nested one from the
    // state it starts from), and they are what it leaves.
    ASSERT_EQ(f.cloud.reads.size(), 1u);
    auto seen = InstanceStateToMap(*f.r.VZResource, &f.cloud.reads[0]);
    ASSERT_TRUE(seen) << seen.error().Message();
    EXPECT_EQ((*seen)["password"], c.want_password);
    EXPECT_EQ((*seen)["token"], c.want_token);
    // In the last case the item is still built whole, because the document sets a key, but the
    // last-applied form has no key to give, so it ends up null.
    EXPECT_EQ((*seen)["rule"][0]["key"], c.want_key);
    // An item that sets such a value starts whole, as configured: a read
    // pairs the items it finds with those of the state by their other
    // members.
    EXPECT_EQ((*seen)["rule"][0]["size"], 2);
    // The rule's key is left out of these checks: this widget's read replaces the whole rule list
    // with the cloud's, which holds no key.
    auto m = InstanceStateToMap(*f.r.VZResource, &**got);
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ((*m)["password"], c.want_password);
    EXPECT_EQ((*m)["token"], c.want_token);
  }

  // A last-applied form that is no JSON fails the read and shows none of it.
  Fixture f;
  f.r.Spec = spec;
  // The text is 37 bytes long and ends with three braces open, so parsing fails at byte 38, just
  // past the end. It is parsed at all because the type has write-only fields.
  f.r.ObjectMeta.Annotations = {{last_applied, R"({"spec": {"password": {"value": "pw1")"}};
  auto got = FetchLiveState(f.r, f.provider, f.client);
  ASSERT_FALSE(got);
  // Compared in full and not as a prefix, so that a message quoting the password would fail the
  // test.
  EXPECT_EQ(got.error().Message(), "error unmarshaling last applied configuration: invalid JSON at byte 38");
}

TEST(FetchLiveStateTest, WithImmutableFields) {
  vz::SchemaMap inner = {{"zone", vz::String().Optional().ForceNew()}, {"size", vz::Int().Optional()}};
  vz::Schema rules = vz::ListOf(inner).Optional();
  // Here the list itself is force-new, so its items are built from the configuration alone, and a
  // member left out takes its default.
  vz::Schema fixed_rules = vz::ListOf(vz::SchemaMap{{"zone", vz::String().Optional().ForceNew()},
                                                    {"size", vz::Int().Optional()},
                                                    {"kind", vz::String().Optional().Default("TAR")}})
                               .Optional()
                               .ForceNew();
  const vz::SchemaMap schemas = {{"name", vz::String().ForceNew()}, {"size", vz::Int().Optional()},
                                 {"rule", rules}, {"fixed", fixed_rules}};
  // In the longer list, the first item keeps the imported size 1, while the second has no imported
  // partner and loses its configured size 9, since a mutable member is not copied. In the
  // force-new list the imported size goes away and kind is filled in as "TAR".
  struct Case {
    std::string name;
    Value imported, config, want;
  } cases[] = {
      {"no imported map", nullptr, {{"name", "n"}, {"size", 3}}, {{"name", "n"}}},
      {"null configured value keeps the imported one", {{"name", "old"}}, {{"name", nullptr}}, {{"name", "old"}}},
      {"longer configured list", {{"rule", {{{"zone", "x"}, {"size", 1}}}}},
       {{"rule", {{{"zone", "a"}}, {{"zone", "b"}, {"size", 9}}}}},
       {{"rule", {{{"zone", "a"}, {"size", 1}}, {{"zone", "b"}}}}}},
      {"force-new list taken whole, with the defaults its items leave out",
       {{"fixed", {{{"zone", "x"}, {"size", 1}, {"kind", "TAR"}}}}}, {{"fixed", {{{"zone", "a"}}}}},
       {{"fixed", {{{"zone", "a"}, {"kind", "TAR"}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole maps, so a field that should have been left out fails the case as well as a
    // wrong value.
    EXPECT_EQ(withImmutableFields(c.imported, c.config, schemas), c.want);
  }
}

}  // namespace
}  // namespace bridge::krmtovz
