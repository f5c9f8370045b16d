/*
 * Checks the conversion from document to provider configuration against an in-memory kube client.
 * Most tests build a Resource, run the whole conversion and compare either the typed value or the
 * exact error text, so a change of wording or of the order of steps shows up here. One fixture
 * goes through the built-in Project mapping entry, the other through a made-up widget schema that
 * covers the field shapes. The tests of bad schemas and of metadata lists also call the inner
 * functions directly.
 */
#include "bridge/pkg/krmtovz/krmtovz.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "platform/base64.h"
#include "platform/vz/flat_state.h"
#include "testing/fakebridge/fake_kube_client.h"
#include "testing/fakebridge/project_type.h"

namespace bridge::krmtovz {
namespace {

using torvane_testing::fakebridge::FakeKubeClient;
namespace vz = platform::vz;

const k8s::GroupVersionKind kSecretGVK{"", "v1", "Secret"};

// The value is stored base64-encoded because getSecretVal decodes it. The namespace is fixed to
// "ns", which the fixtures also give their documents, since secrets are looked up in the
// document's own namespace.
void PutSecret(FakeKubeClient& client, const std::string& name, const std::string& key, const std::string& value) {
  client.Put(kSecretGVK, "ns", name,
             {{"apiVersion", "v1"},
              {"kind", "Secret"},
              {"metadata", {{"name", name}, {"namespace", "ns"}}},
              {"data", {{key, platform::Base64Encode(value)}}}});
}

// A document of a kind whose provider name field takes the metadata name.
Resource NamedDoc(const std::string& kind, const std::string& group, const std::string& name,
                  const vz::Resource& type) {
  // Name template, labels path and locationality stay unset, so the metadata name is used as it
  // stands and the other two steps do nothing unless a test fills them in.
  Resource r;
  r.Kind = kind;
  r.APIVersion = group + ".vrask.torvane.dev/v1beta1";
  r.ObjectMeta.Name = name;
  r.ResourceConfig.metadataMapping.name = "name";
  // Only the address is kept, so the caller's `type` has to outlive the returned resource.
  r.VZResource = &type;
  return r;
}

// The built-in Project entry over a project schema.
struct ProjectFixture {
  vz::Provider provider;
  v1alpha1::ServiceMapping sm;

  // Uses EXPECT and nested checks because ASSERT returns from the function, which a constructor
  // does not allow. If loading fails, `sm` stays empty and the tests that follow fail on their own
  // checks.
  ProjectFixture() {
    provider.resources["zentara_project"] = torvane_testing::fakebridge::ProjectType();
    auto loader = servicemappingloader::ServiceMappingLoader::New();
    EXPECT_TRUE(loader);
    if (loader) {
      auto found = loader->GetServiceMapping("resourcemanager.vrask.torvane.dev");
      EXPECT_TRUE(found);
      if (found) sm = *found;
    }
  }

  // The two labels are chosen for their difference: the plain key env is expected in the provider
  // labels, the key with a domain prefix is not.
  Resource Project(std::map<std::string, std::string> annotations, Value spec) {
    Value doc = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
                 {"kind", "Project"},
                 {"metadata",
                  {{"name", "proj-1"},
                   {"namespace", "ns"},
                   {"labels", {{"env", "prod"}, {"team.example.com/owner", "ops"}}},
                   {"annotations", annotations}}},
                 {"spec", spec}};
    auto r = NewResource(doc, sm, provider);
    EXPECT_TRUE(r) << r.error().Message();
    // A failed build has been recorded above; the empty resource lets the test go on to its own
    // assertions instead of reading a missing result.
    return r ? *r : Resource{};
  }
};

TEST(KRMToVZTest, BuiltInProjectEntry) {
  ProjectFixture f;
  FakeKubeClient client;
  // Makes the client turn requests down, so the success below also shows that an external
  // reference and a folder annotation need no cluster access.
  client.refuse = true;
  // Each field tests a different rule: name passes through, projectId loses to the metadata name,
  // the stale label goes because labels are replaced as a whole, and the external reference
  // becomes billing_account.
  const Value spec = {{"name", "Project One"},
                      {"projectId", "ignored"},
                      {"labels", {{"stale", "x"}}},
                      {"billingAccountRef", {{"external", "0000-AAAA"}}}};
  // The directive arrives as the text "false" and is expected as a boolean, which the typed
  // reading of the configuration produces.
  Resource r = f.Project({{k8s::FolderIDAnnotation, "123"}, {k8s::DirectiveAnnotation("auto_create_network"), "false"}},
                         spec);
  // Kept to show further down that the conversion worked on a copy and left the spec alone.
  const Resource before = r;
  auto config = KRMResourceToVZResourceConfig(r, client);
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->value, (Value{{"project_id", "proj-1"},
                                  {"name", "Project One"},
                                  {"billing_account", "0000-AAAA"},
                                  {"folder_id", "123"},
                                  {"labels", {{"env", "prod"}, {"managed-by-vrask", "true"}}},
                                  {"auto_create_network", false}}));
  EXPECT_TRUE(client.Calls().empty());
  EXPECT_EQ(r.Spec, before.Spec);

  // Both containers: the folder comes first.
  r = f.Project({{k8s::FolderIDAnnotation, "123"}, {k8s::OrgIDAnnotation, "456"}}, {{"name", "P"}});
  config = KRMResourceToVZResourceConfig(r, client);
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->value.value("folder_id", ""), "123");
  EXPECT_FALSE(config->value.contains("org_id"));
  // An empty folder annotation counts as absent, so the search moves on to the organization
  // although folder comes first in the entry.
  r = f.Project({{k8s::OrgIDAnnotation, "456"}, {k8s::FolderIDAnnotation, ""}}, {{"name", "P"}});
  config = KRMResourceToVZResourceConfig(r, client);
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->value.value("org_id", ""), "456");

  // The second case names the billing account instead of giving it as external. That needs a
  // lookup, which the refusing client turns down, and the whole chain of causes must appear in the
  // message.
  struct Case {
    std::string name;
    std::map<std::string, std::string> annotations;
    Value spec;
    std::string want;
  } failures[] = {
      {"no container annotation", {}, {{"name", "P"}},
       "error resolving container value: no annotation found that matches one of the required containers"},
      {"billing account by name", {{k8s::FolderIDAnnotation, "1"}}, {{"billingAccountRef", {{"name", "acct"}}}},
       "error getting referenced resource from API server: error getting referenced resource's GVK: error getting "
       "CRD for referenced kind BillingAccount: error listing CRDs for GVK {nil, nil, BillingAccount}: the bridge "
       "does not reach a Kubernetes API server"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    // The same refusing client serves both cases; the first never gets as far as needing it.
    auto got = KRMResourceToVZResourceConfig(f.Project(c.annotations, c.spec), client);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

// A made-up zonal kind whose schema holds every shape the conversion meets.
struct WidgetFixture {
  // `r` holds the address of this member. A copied fixture would still point at the schema of the
  // original, so tests create a fixture of their own and change it in place.
  vz::Resource type;
  Resource r;

  WidgetFixture() {
    // The differences matter: disk is limited to one item and so may be given as a map, while rule
    // has no limit and may not. self_link is a field that only the cloud sets inside a block, and
    // token puts a sensitive field inside a list.
    type.schema = {
        {"name", vz::String().Required()},
        {"zone", vz::String().Optional()},
        {"size", vz::Int().Optional()},
        {"disk", vz::ListOf(vz::SchemaMap{{"size_gb", vz::Int().Optional()},
                                          {"type", vz::String().Optional()},
                                          {"self_link", vz::String().Computed()}})
                     .Optional()
                     .MaxItems(1)},
        {"tags", vz::ListOf(vz::String()).Optional()},
        {"rule", vz::ListOf(vz::SchemaMap{{"port", vz::Int().Optional()},
                                          {"token", vz::String().Optional().Sensitive()}})
                     .Optional()},
        {"password", vz::String().Optional().Sensitive()},
        {"fingerprint", vz::String().Computed().Sensitive()},
        {"labels", vz::MapOf(vz::String()).Optional()},
    };
    r = NamedDoc("ComputeWidget", "compute", "w1", type);
    r.ObjectMeta.Namespace = "ns";
    r.ResourceConfig.name = "zentara_compute_widget";
    r.ResourceConfig.kind = "ComputeWidget";
    // Zonal is the default here, so a `location` in a spec ends up in `zone` unless a case chooses
    // otherwise.
    r.ResourceConfig.locationality = "zonal";
  }
};

// Runs the whole conversion for each shape. For example {"disk": {"sizeGb": 10}} becomes a
// one-element list in the sensitive pass, its key becomes size_gb in the conversion, and the typed
// reading adds the other disk fields as null.
TEST(KRMToVZTest, ConvertsDocumentShapesByTheSchema) {
  FakeKubeClient client;
  PutSecret(client, "creds", "pw", "s3cret");
  struct Case {
    std::string name;
    Value spec;
    // Fields missing inside a block item are expected as null, while missing top-level fields are
    // expected to be absent.
    Value want;
    // Cleared for the best-effort case alone. There the missing secret "gone" and the empty inline
    // token are both dropped; with strict set, either would fail the conversion.
    bool strict = true;
    std::string locationality = "zonal";
  } cases[] = {
      {"zonal location becomes zone; unknown keys dropped",
       {{"location", "z1"}, {"size", 3}, {"notAField", 1}},
       {{"name", "w1"}, {"zone", "z1"}, {"size", 3}}},
      {"global drops the location", {{"location", "z1"}}, {{"name", "w1"}}, true, "global"},
      {"empty locationality keeps it to be dropped as an unknown key", {{"location", "z1"}, {"zone", "z2"}},
       {{"name", "w1"}, {"zone", "z2"}}, true, ""},
      {"object for a one-item list; camel keys to snake",
       {{"disk", {{"sizeGb", 10}, {"type", "ssd"}}}, {"tags", Value::array({"a", "b"})}},
       {{"name", "w1"},
        {"disk", Value::array({{{"self_link", nullptr}, {"size_gb", 10}, {"type", "ssd"}}})},
        {"tags", Value::array({"a", "b"})}}},
      {"empty list stays empty", {{"rule", Value::array()}}, {{"name", "w1"}, {"rule", Value::array()}}},
      {"text given for a number is read by the typed configuration", {{"size", "7"}}, {{"name", "w1"}, {"size", 7}}},
      {"sensitive values inline and from a secret",
       {{"password", {{"value", "inline"}}},
        {"rule", Value::array({{{"port", 80}, {"token", {{"valueFrom", {{"secretKeyRef", {{"name", "creds"}, {"key", "pw"}}}}}}}}})}},
       {{"name", "w1"}, {"password", "inline"}, {"rule", Value::array({{{"port", 80}, {"token", "s3cret"}}})}}},
      {"best effort drops what does not resolve",
       {{"password", {{"valueFrom", {{"secretKeyRef", {{"name", "gone"}, {"key", "pw"}}}}}}},
        {"rule", Value::array({{{"port", 1}, {"token", {{"value", ""}}}}})}},
       {{"name", "w1"}, {"rule", Value::array({{{"port", 1}, {"token", nullptr}}})}}, false},
      {"the metadata name wins over the spec", {{"name", "other"}}, {{"name", "w1"}}},
      {"a value only the cloud sets inside a block, as returned documents hold it, is not sent",
       {{"disk", {{"sizeGb", 10}, {"selfLink", "https://x/disks/d"}}}},
       {{"name", "w1"}, {"disk", Value::array({{{"self_link", nullptr}, {"size_gb", 10}, {"type", nullptr}}})}}},
      {"null sensitive value leaves the field unset", {{"password", nullptr}}, {{"name", "w1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, since the spec and the locationality are overwritten below.
    WidgetFixture f;
    f.r.Spec = c.spec;
    f.r.ResourceConfig.locationality = c.locationality;
    // Calls the general function rather than the two wrappers so that `strict` can be passed
    // straight through.
    auto got = krmResourceToVZResourceConfig(f.r, nullptr, client, c.strict);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->value, c.want);
  }
}

// Messages are compared in full. The list-shape errors carry no "error converting" prefix because
// the sensitive pass, which runs before the conversion, meets the bad shape first.
TEST(KRMToVZTest, FailuresOfTheSteps) {
  FakeKubeClient client;
  PutSecret(client, "creds", "pw", "s3cret");
  // A second client, so that the refusal affects one case and the stored secret stays readable for
  // the others.
  FakeKubeClient refusing;
  refusing.refuse = true;
  // A reference that resolves with the ordinary client. Used with the refusing one, it shows that
  // the failure comes from the access and not from the reference.
  const Value from_creds = {{"valueFrom", {{"secretKeyRef", {{"name", "creds"}, {"key", "pw"}}}}}};
  struct Case {
    std::string name;
    Value spec;
    std::string want;
    // Null selects the ordinary client; a case sets this only when it needs the refusing one.
    FakeKubeClient* kube = nullptr;
    std::string locationality = "zonal";
  } cases[] = {
      {"map for a list without the one-item limit", {{"rule", {{"port", 1}}}},
       "cannot interpret map as list without maxItems == 1"},
      {"null for a list", {{"tags", nullptr}}, "cannot interpret non-list as list"},
      {"non-map item of a block list", {{"rule", Value::array({1})}}, "expected list item to be map but was not"},
      {"unknown locationality", {}, "INTERNAL_ERROR: planetary locationality is not supported", nullptr, "planetary"},
      {"secret behind the refusing client", {{"password", from_creds}},
       "error getting Secret ns/creds: the bridge does not reach a Kubernetes API server", &refusing},
      {"missing secret", {{"password", {{"valueFrom", {{"secretKeyRef", {{"name", "gone"}, {"key", "pw"}}}}}}}},
       "Secret ns/gone was not found"},
      {"missing key", {{"password", {{"valueFrom", {{"secretKeyRef", {{"name", "creds"}, {"key", "x"}}}}}}}},
       "key 'x' was not found in Secret ns/creds"},
      {"sensitive field with neither form", {{"password", Value::object()}},
       "sensitive field 'password' has neither a value nor valueFrom.secretKeyRef"},
      {"value of the wrong type is refused by the typed configuration", {{"size", "seven"}},
       "error reading JSON as a typed value of the resource type: value does not read as a typed value of the "
       "resource type: size: cannot parse \"seven\" as int"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WidgetFixture f;
    f.r.Spec = c.spec;
    f.r.ResourceConfig.locationality = c.locationality;
    auto got = KRMResourceToVZResourceConfig(f.r, c.kube ? *c.kube : client);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }

  // Beyond the text, the error must keep its type and the secret's full name, so that a caller can
  // tell which secret is missing without parsing a message.
  WidgetFixture f;
  f.r.Spec = {{"password", {{"valueFrom", {{"secretKeyRef", {{"name", "gone"}, {"key", "pw"}}}}}}}};
  auto got = KRMResourceToVZResourceConfig(f.r, client);
  ASSERT_FALSE(got);
  // Has to be an ASSERT, since the next line dereferences the pointer.
  ASSERT_NE(got.error().Find<k8s::SecretNotFoundError>(), nullptr);
  EXPECT_EQ(got.error().Find<k8s::SecretNotFoundError>()->Secret, (k8s::NamespacedName{"ns", "gone"}));
}

// Sensitive text can enter an error through the decoder or through the typed reading; both ways
// are tried with a value that is easy to search for.
TEST(KRMToVZTest, SecretTextsNeverReachErrors) {
  FakeKubeClient client;
  PutSecret(client, "creds", "pw", "hunter2");
  WidgetFixture f;
  // The user wrote the secret in the clear where an object belongs.
  f.r.Spec = {{"password", "hunter2"}};
  auto got = KRMResourceToVZResourceConfig(f.r, client);
  ASSERT_FALSE(got);
  // rfind with position 0 matches at the start only, which makes this a prefix check. The rest of
  // the message is free to change as long as it does not contain the value.
  EXPECT_EQ(got.error().Message().rfind("error parsing the value of 'password' onto a SensitiveField struct: ", 0), 0u)
      << got.error().Message();
  EXPECT_EQ(got.error().Message().find("hunter2"), std::string::npos) << got.error().Message();

  // A secret value that the typed configuration refuses.
  vz::Resource typed = f.type;
  typed.schema["password"] = vz::Int().Optional().Sensitive();
  // The resource now points at the local copy, which lives until the end of the test; the
  // fixture's own schema is unchanged.
  f.r.VZResource = &typed;
  f.r.Spec = {{"password", {{"valueFrom", {{"secretKeyRef", {{"name", "creds"}, {"key", "pw"}}}}}}}};
  got = KRMResourceToVZResourceConfig(f.r, client);
  if (!got) {
    EXPECT_EQ(got.error().Message().find("hunter2"), std::string::npos) << got.error().Message();
  }
}

TEST(KRMToVZTest, NameLabelAndDirectivePaths) {
  FakeKubeClient client;
  WidgetFixture f;
  // Extended as a copy, and the resource is redirected to it below, before any conversion runs.
  vz::Resource type = f.type;
  type.schema["settings"] = vz::ListOf(vz::SchemaMap{{"user_labels", vz::MapOf(vz::String()).Optional()},
                                                     {"tier", vz::String().Optional()}})
                                .Optional()
                                .MaxItems(1);
  type.schema["deletion_policy"] = vz::String().Optional();
  f.r.VZResource = &type;
  // The path goes through a block. It works because labels are written while settings is still a
  // map with document keys; the conversion makes it a one-element list afterwards.
  f.r.ResourceConfig.metadataMapping.labels = "settings.user_labels";
  f.r.ResourceConfig.metadataMapping.nameValueTemplate = "widgets/{{value}}";
  // unset_one has neither an annotation nor a schema field. The conversion still succeeds because
  // a directive without an annotation is skipped.
  f.r.ResourceConfig.directives = std::vector<std::string>{"deletion_policy", "unset_one"};
  f.r.ObjectMeta.Labels = {{"a", "b"}};
  f.r.ObjectMeta.Annotations = {{k8s::DirectiveAnnotation("deletion_policy"), "ABANDON"}};
  // tier has to survive next to the labels, while the old label has to disappear: the step
  // replaces the map at its path and leaves the siblings alone.
  f.r.Spec = {{"settings", {{"tier", "t1"}, {"userLabels", {{"old", "x"}}}}}};
  auto got = KRMResourceToVZResourceConfig(f.r, client);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->value, (Value{{"name", "widgets/w1"},
                               {"deletion_policy", "ABANDON"},
                               {"settings", Value::array({{{"tier", "t1"},
                                                           {"user_labels", {{"a", "b"}, {"managed-by-vrask", "true"}}}}})}}));

  // With settings given as text there is no map to put the labels in. The message shows the path
  // in document case, settings.userLabels, although the mapping spells it in snake case.
  struct Case {
    std::string name;
    Value spec;
    std::string want;
  } cases[] = {
      {"labels under a non-map", {{"settings", "flat"}},
       "error mapping 'metadata.labels': cannot set settings.userLabels: settings is not a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.r.Spec = c.spec;
    auto failed = KRMResourceToVZResourceConfig(f.r, client);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), c.want);
  }
  // Replaces the text value left over from the loop, so the template is the only thing wrong in
  // what follows.
  f.r.Spec = Value::object();
  f.r.ResourceConfig.metadataMapping.nameValueTemplate = "{{nowhere}}";
  auto bad_name = KRMResourceToVZResourceConfig(f.r, client);
  ASSERT_FALSE(bad_name);
  // Only the prefix added by the name step is fixed; the wording of the template error after it is
  // not.
  EXPECT_EQ(bad_name.error().Message().rfind("error resolving metadata name mapping: ", 0), 0u)
      << bad_name.error().Message();
}

// The same document is converted without and with a live state. Both node counts are in the spec,
// and initial_node_count is expected to go only when the resource already exists.
TEST(KRMToVZTest, LiveStateDropsCloudManagedFields) {
  FakeKubeClient client;
  vz::Resource type;
  type.schema = {{"name", vz::String().Required()},
                 {"initial_node_count", vz::Int().Optional()},
                 {"node_count", vz::Int().Optional()}};
  Resource r = NamedDoc("ContainerNodePool", "container", "pool", type);
  r.VZInfo.id = "projects/p/pool";
  r.Spec = {{"initialNodeCount", 1}, {"nodeCount", 3}};
  vz::InstanceState live;
  // A live state counts only if it has an id, so leaving this out would make the second conversion
  // behave like the first.
  live.id = "projects/p/pool";

  auto without = KRMResourceToVZResourceConfig(r, client);
  ASSERT_TRUE(without) << without.error().Message();
  EXPECT_EQ(without->value, (Value{{"name", "pool"}, {"initial_node_count", 1}, {"node_count", 3}}));
  auto with = krmResourceToVZResourceConfig(r, &live, client, true);
  ASSERT_TRUE(with) << with.error().Message();
  EXPECT_EQ(with->value, (Value{{"name", "pool"}, {"node_count", 3}}));

  // An unfinished JSON text makes the managed-field step fail. It is the first step to touch the
  // configuration, so its prefix stands at the front of the message.
  r.ObjectMeta.Annotations[std::string(k8s::LastAppliedConfigurationAnnotation)] = "{";
  auto broken = krmResourceToVZResourceConfig(r, &live, client, true);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(),
            "error resolving VELT-managed fields: error resolving initialNodeCount in config: error unmarshaling last "
            "applied configuration: invalid JSON at byte 2");
}

TEST(KRMToVZTest, ConvertToVZRejectsBadSchemas) {
  // A list type with neither block nor elem, which convertToVZ cannot interpret once the list has
  // an item.
  vz::Schema no_elem = vz::Schema::Of(vz::ValueType::kList);
  vz::SchemaMap block = {
      {"outer", vz::ListOf(vz::SchemaMap{{"inner", no_elem}})},
      {"grid", vz::ListOf(vz::Schema{})},
      {"plain", vz::Schema{}},
  };
  // The lists hold an item on purpose, since an empty one returns before its element type is
  // examined. In the first case the error starts at inner and collects a prefix from the list item
  // and then from outer on its way up.
  struct Case {
    Value obj;
    std::string want;
  } cases[] = {
      {{{"outer", Value::array({{{"inner", Value::array({1})}}})}},
       "error converting 'outer': error converting map list item: error converting 'inner': unknown elem type"},
      {{{"grid", Value::array({1})}}, "error converting 'grid': error converting list item: schema type is invalid"},
      {{{"plain", 1}}, "error converting 'plain': schema type is invalid"},
  };
  for (const auto& c : cases) {
    auto got = KRMObjectToVZObject(c.obj, block);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // A null object is a valid input and gives null, not an empty map and not an error.
  auto absent = KRMObjectToVZObject(nullptr, block);
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->is_null());
}

// The table calls the flattening directly; the second half goes through the full conversion to
// show that the kind triggers it and that its errors get a further prefix.
TEST(KRMToVZTest, VirtualMachineMetadata) {
  struct Case {
    std::string name;
    Value config;
    Value want;
    // Empty means the case must succeed and `want` is compared; otherwise `want` is unused and
    // this is the full message expected.
    std::string err;
  } cases[] = {
      {"no metadata", {{"name", "vm"}}, {{"name", "vm"}}, ""},
      {"null metadata", {{"metadata", nullptr}}, {{"metadata", nullptr}}, ""},
      {"list to map",
       {{"metadata", Value::array({{{"key", "a"}, {"value", "1"}}, {{"key", "b"}}})}},
       {{"metadata", {{"a", "1"}, {"b", nullptr}}}}, ""},
      {"not a list", {{"metadata", {{"a", "1"}}}}, nullptr, "metadata field not in expected list format"},
      {"element not a map", {{"metadata", Value::array({"a"})}}, nullptr,
       "error converting structured list to map: could not process metadata list element as object"},
      {"key not a text", {{"metadata", Value::array({{{"key", 5}}})}}, nullptr,
       "error converting structured list to map: metadata list element's key is not string: 5"},
      {"duplicate key", {{"metadata", Value::array({{{"key", "a"}, {"value", "1"}}, {{"key", "a"}, {"value", "2"}}})}},
       nullptr, "error converting structured list to map: duplicate values set for key 'a': [1, 2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = flattenComputeInstanceMetadata(c.config);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }

  // Through the conversion of a virtual machine.
  FakeKubeClient client;
  vz::Resource type;
  // The schema has metadata as a map while the document gives a list. The conversion copies map
  // fields without looking at their shape, so the list reaches the flattening step.
  type.schema = {{"name", vz::String().Required()}, {"metadata", vz::MapOf(vz::String()).Optional()}};
  // The kind matters: for kinds other than ComputeInstance and ComputeInstanceTemplate the list
  // would not be flattened.
  Resource r = NamedDoc("ComputeInstance", "compute", "vm", type);
  r.Spec = {{"metadata", Value::array({{{"key", "a"}, {"value", "1"}}})}};
  auto ok = KRMResourceToVZResourceConfig(r, client);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->value, (Value{{"name", "vm"}, {"metadata", {{"a", "1"}}}}));
  // Two values for key a stop the conversion instead of letting the second replace the first.
  r.Spec = {{"metadata", Value::array({{{"key", "a"}, {"value", "1"}}, {{"key", "a"}, {"value", "2"}}})}};
  auto dup = KRMResourceToVZResourceConfig(r, client);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(),
            "error running custom flatteners: error converting structured list to map: duplicate values set for key "
            "'a': [1, 2]");
}

}  // namespace
}  // namespace bridge::krmtovz
