/*
 * Checks how reference settings become provider values, by running handleResourceReference and
 * expandFieldTemplate on small documents and comparing the resulting config, text or exact error
 * message. Resolution happens in place, so the tests compare the config they passed in. A
 * FakeKubeClient with refuse set acts as an unreachable API server but still records its calls,
 * which shows whether a reference was settled from the document alone. Tests that follow a
 * reference by name to a stored document first put a CRD and that document into the client. The
 * earlier tests build their settings by hand, the later ones take them from the built-in service
 * mappings.
 */
#include "bridge/pkg/krmtovz/references.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/templating.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "testing/fakebridge/fake_kube_client.h"

namespace bridge::krmtovz {
namespace {

using torvane_testing::fakebridge::FakeKubeClient;

// Used both to store the network documents and as the expected RefResourceGVK of the not-ready
// error, so the two cannot drift apart.
const k8s::GroupVersionKind kNetworkGVK{"compute.vrask.torvane.dev", "v1beta1", "ComputeNetwork"};

// The key (networkRef) differs from the field name (network) on purpose: a resolved value has to
// appear under the field name and the old key has to go. An empty target asks for the referenced
// document's name instead of one of its fields.
v1alpha1::ReferenceConfig NetworkRef(std::string vz_field = "network", std::string target = "self_link") {
  v1alpha1::ReferenceConfig ref;
  ref.vzField = std::move(vz_field);
  ref.typeConfig.key = "networkRef";
  ref.typeConfig.kind = "ComputeNetwork";
  ref.typeConfig.targetField = std::move(target);
  return ref;
}

// The document that holds the reference. Its namespace is the one searched when a reference gives
// none, and its metadataMapping lets the placeholder {{name}} expand to "subnet" in the template
// test.
Resource Subnet(bool deleting = false) {
  Resource r;
  r.Kind = "ComputeSubnetwork";
  r.APIVersion = "compute.vrask.torvane.dev/v1beta1";
  r.ObjectMeta.Name = "subnet";
  r.ObjectMeta.Namespace = "ns";
  // The timestamp is what marks the document as being deleted, which relaxes the checks on the
  // referenced document.
  if (deleting) r.ObjectMeta.DeletionTimestamp = "2026-12-01T00:00:00Z";
  r.ResourceConfig.metadataMapping.name = "name";
  return r;
}

// A network document, ready or not, in namespace ns.
void PutNetwork(FakeKubeClient& client, const std::string& name, const std::string& ready) {
  // A reference by name first looks up the CRD of its kind to learn the group and version, so
  // without this entry the stored document would not be reached.
  client.PutCRD("computenetworks", kNetworkGVK.Group, kNetworkGVK.Version, "ComputeNetwork");
  // The target field self_link is found here as status.selfLink. The extra braces around the
  // condition make a list with one element.
  client.Put(kNetworkGVK, "ns", name,
             {{"apiVersion", "compute.vrask.torvane.dev/v1beta1"},
              {"kind", "ComputeNetwork"},
              {"metadata", {{"name", name}, {"namespace", "ns"}}},
              {"status",
               {{"selfLink", "https://compute/networks/" + name},
                {"conditions", {{{"type", "Ready"}, {"status", ready}}}}}}});
}

// Covers the forms that need no other document: an external value, a missing or null key, lists,
// nested paths, and a name on a document that is being deleted. In the nested case
// node_config.service_account is followed through the list under nodeConfig; the element with
// networkRef gets serviceAccount and the element without it stays as it was.
TEST(ReferencesTest, ResolvesWithoutTheClient) {
  struct Case {
    std::string name;
    v1alpha1::ReferenceConfig ref;
    Value spec;
    // The whole config after the call, so a case also proves that unrelated keys such as "other"
    // survive and that a null networkRef is left in place.
    Value want;
    bool deleting = false;
  } cases[] = {
      {"external", NetworkRef(), {{"networkRef", {{"external", "default"}}}}, {{"network", "default"}}},
      {"external wins over name", NetworkRef(),
       {{"networkRef", {{"name", "net"}, {"external", "ext"}}}, {"other", 1}},
       {{"network", "ext"}, {"other", 1}}},
      {"absent key", NetworkRef(), {{"other", 1}}, {{"other", 1}}},
      {"null key", NetworkRef(), {{"networkRef", nullptr}}, {{"networkRef", nullptr}}},
      {"list of references", NetworkRef(),
       {{"networkRef", {{{"external", "a"}}, {{"external", "b"}}}}},
       {{"network", {"a", "b"}}}},
      {"nested path through a list", NetworkRef("node_config.service_account", ""),
       {{"nodeConfig", {{{"networkRef", {{"external", "sa1"}}}}, {{"other", true}}}}},
       {{"nodeConfig", {{{"serviceAccount", "sa1"}}, {{"other", true}}}}}},
      {"key defaults to the element name", [] {
         // With an empty key the setting reads and writes the same key, "project", so the object
         // {"external": "p1"} is replaced by the text "p1" where it stands.
         auto r = NetworkRef("project");
         r.typeConfig.key = "";
         return r;
       }(),
       {{"project", {{"external", "p1"}}}}, {{"project", "p1"}}},
      {"deleting by name without target field", [] {
         // The name alone is enough here: "net" goes through the template and gives
         // "global/networks/net". The refusing client proves that the network document is not
         // read, which holds because the holder is being deleted.
         auto r = NetworkRef("network", "");
         r.typeConfig.valueTemplate = "global/networks/{{value}}";
         return r;
       }(),
       {{"networkRef", {{"name", "net"}}}}, {{"network", "global/networks/net"}}, true},
  };
  for (auto& c : cases) {
    FakeKubeClient client;
    // Refused calls are recorded too, so the empty call list checked below means that the client
    // was not even asked.
    client.refuse = true;
    Value config = c.spec;
    auto st = handleResourceReference(config, Subnet(c.deleting), client, c.ref);
    ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
    EXPECT_EQ(config, c.want) << c.name;
    EXPECT_TRUE(client.Calls().empty()) << c.name;
  }
}

// A setting with several alternatives: the outer key kmsKeyRef names the holder object, and the
// keys of the types are looked up inside it. Whichever alternative is present, the result lands
// under kmsKeyName, the camel-case form of the field.
TEST(ReferencesTest, Alternatives) {
  v1alpha1::ReferenceConfig ref;
  ref.vzField = "kms_key_name";
  ref.typeConfig.key = "kmsKeyRef";
  // An alternative with a JSON type and no kind is a plain value rather than a reference; it still
  // goes through its template, so "k1" becomes "keys/k1".
  v1alpha1::TypeConfig plain;
  plain.key = "value";
  plain.jsonSchemaType = "string";
  plain.valueTemplate = "keys/{{value}}";
  // This one holds a reference object, so its value must be a map such as {"external": "k2"}; the
  // bare text "k3" is an error.
  v1alpha1::TypeConfig object;
  object.key = "keyRef";
  object.kind = "KMSCryptoKey";
  ref.types = std::vector<v1alpha1::TypeConfig>{plain, object};

  FakeKubeClient client;
  client.refuse = true;
  struct Case {
    std::string name;
    // When no alternative matches, the holder key is removed and the field is set to null, not
    // left out. For the failing case want is unused.
    Value spec, want;
    std::string err;
  } cases[] = {
      {"plain value through its template", {{"kmsKeyRef", {{"value", "k1"}}}}, {{"kmsKeyName", "keys/k1"}}, ""},
      {"object alternative", {{"kmsKeyRef", {{"keyRef", {{"external", "k2"}}}}}}, {{"kmsKeyName", "k2"}}, ""},
      {"no alternative present", {{"kmsKeyRef", {{"other", "x"}}}}, {{"kmsKeyName", nullptr}}, ""},
      {"alternative not an object", {{"kmsKeyRef", {{"keyRef", "k3"}}}}, nullptr, "expected reference to be object"},
  };
  for (auto& c : cases) {
    Value config = c.spec;
    auto st = handleResourceReference(config, Subnet(), client, ref);
    // An empty err marks a case that must succeed; otherwise the message has to match in full.
    if (c.err.empty()) {
      ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
      EXPECT_EQ(config, c.want) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.err) << c.name;
    }
  }
}

// Pins the full error text, including the prefixes added on the way up, so a change to the wording
// or to the order of the checks shows here. The first case has a good element before a bad one and
// expects the list to keep its original form, with no half-resolved elements.
TEST(ReferencesTest, Failures) {
  struct Case {
    std::string name;
    v1alpha1::ReferenceConfig ref;
    Value spec;
    std::string err;
    Value after;  // null: not checked
  } cases[] = {
      {"list element not an object", NetworkRef(),
       {{"networkRef", {{{"external", "a"}}, "b"}}},
       "expected reference networkRef to be object but was not",
       {{"networkRef", {{{"external", "a"}}, "b"}}}},
      {"reference of another type", NetworkRef("node_config.network"),
       {{"nodeConfig", {{"networkRef", "x"}}}},
       "unexpected type for reference field network", nullptr},
      {"walk through a text", NetworkRef("node_config.network"), {{"nodeConfig", "x"}},
       "error resolving reference: cannot iterate through type that is not object or list of objects", nullptr},
      {"malformed reference", NetworkRef(), {{"networkRef", {{"name", {{"first", "a"}}}}}}, "field networkRef is a wrong format",
       nullptr},
      {"by name, client refuses", NetworkRef(), {{"networkRef", {{"name", "net"}}}},
       "error getting referenced resource from API server: error getting referenced resource's GVK: error getting "
       "CRD for referenced kind ComputeNetwork: error listing CRDs for GVK {nil, nil, ComputeNetwork}: the bridge "
       "does not reach a Kubernetes API server",
       nullptr},
      {"by name, no kind", [] {
         // Without a kind there is no CRD to look for. The message differs from the one of the
         // refusing client, which shows that this check comes before the API server is asked.
         auto r = NetworkRef();
         r.typeConfig.kind = "";
         return r;
       }(),
       {{"networkRef", {{"name", "net"}}}},
       "error getting referenced resource from API server: error getting referenced resource's GVK: no kind known "
       "for reference",
       nullptr},
      {"empty reference", NetworkRef(), {{"networkRef", Value::object()}},
       "error getting referenced resource from API server: 'networkRef.name' is required", nullptr},
  };
  for (auto& c : cases) {
    FakeKubeClient client;
    client.refuse = true;
    Value config = c.spec;
    auto st = handleResourceReference(config, Subnet(), client, c.ref);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.err) << c.name;
    // Most failures may leave the config partly resolved, so it is compared just where the case
    // states what must remain.
    if (!c.after.is_null()) {
      EXPECT_EQ(config, c.after) << c.name;
    }
  }
}

// Follows references by name to stored documents and covers readiness, deletion, a missing
// document and an unsupported target field. The config is assigned anew before each call because
// the previous call changed it or may have done so.
TEST(ReferencesTest, ReferencedDocuments) {
  FakeKubeClient client;
  PutNetwork(client, "ready-net", "True");
  PutNetwork(client, "busy-net", "False");

  // No namespace is given, so the lookup uses "ns", the namespace of the subnet.
  Value config = {{"networkRef", {{"name", "ready-net"}}}};
  ASSERT_TRUE(handleResourceReference(config, Subnet(), client, NetworkRef()));
  // The parentheses around the braced value keep the preprocessor from splitting the macro
  // arguments at its commas.
  EXPECT_EQ(config, (Value{{"network", "https://compute/networks/ready-net"}}));

  // No target field: the referenced document's name, through the template.
  auto by_name = NetworkRef("network", "");
  // The name "ready-net" replaces {{value}}, giving "global/networks/ready-net"; the selfLink in
  // the status plays no part.
  by_name.typeConfig.valueTemplate = "global/networks/{{value}}";
  config = {{"networkRef", {{"name", "ready-net"}, {"namespace", "ns"}}}};
  ASSERT_TRUE(handleResourceReference(config, Subnet(), client, by_name));
  EXPECT_EQ(config, (Value{{"network", "global/networks/ready-net"}}));

  // The document exists and has a selfLink, but its Ready condition is "False", so the value must
  // not be used.
  config = {{"networkRef", {{"name", "busy-net"}}}};
  auto busy = handleResourceReference(config, Subnet(), client, NetworkRef());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Message(), "reference ComputeNetwork ns/busy-net is not ready");
  // Callers tell this case apart by the error type and not by its text. The assertion stops the
  // test before the next line would dereference a null pointer.
  ASSERT_NE(busy.error().Find<k8s::ReferenceNotReadyError>(), nullptr);
  EXPECT_EQ(busy.error().Find<k8s::ReferenceNotReadyError>()->RefResourceGVK, kNetworkGVK);

  // Being deleted: readiness is not asked, the target field still is.
  config = {{"networkRef", {{"name", "busy-net"}}}};
  ASSERT_TRUE(handleResourceReference(config, Subnet(true), client, NetworkRef()));
  EXPECT_EQ(config, (Value{{"network", "https://compute/networks/busy-net"}}));

  // A missing document has an error type of its own, distinct from the one for a document that is
  // not ready.
  config = {{"networkRef", {{"name", "gone"}}}};
  auto gone = handleResourceReference(config, Subnet(), client, NetworkRef());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "reference ComputeNetwork /gone is not found");
  ASSERT_NE(gone.error().Find<k8s::ReferenceNotFoundError>(), nullptr);

  // For a holder being deleted a missing document is no failure: the field becomes null, so the
  // deletion does not depend on the network still being there.
  config = {{"networkRef", {{"name", "gone"}}}};
  ASSERT_TRUE(handleResourceReference(config, Subnet(true), client, NetworkRef()));
  EXPECT_EQ(config, (Value{{"network", nullptr}}));

  config = {{"networkRef", {{"name", "ready-net"}}}};
  // The network is ready, so this gets past the readiness check and fails at the target field,
  // which is in neither the spec nor the status of the stored document.
  auto unsupported = handleResourceReference(config, Subnet(), client, NetworkRef("network", "gateway_ipv4"));
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().Message(),
            "error resolving value of target field of referenced resource: referenced resource's target field "
            "gateway_ipv4 is unsupported");
}

// A placeholder that names a reference field takes the resolved value of that reference. The
// template code reaches it through the resource's own list of settings, so the setting has to be
// in ResourceConfig and the reference in Spec.
TEST(ReferencesTest, TemplatesReadReferences) {
  FakeKubeClient client;
  client.refuse = true;
  Resource r = Subnet();
  auto ref = NetworkRef("network", "");
  r.ResourceConfig.resourceReferences = std::vector<v1alpha1::ReferenceConfig>{ref};
  r.Spec = {{"networkRef", {{"external", "projects/p/global/networks/n"}}}};
  // {{network}} expands to the external text and {{name}} to the document's name, which together
  // give "projects/p/global/networks/n/subnet".
  TemplateExpansion ok = expandFieldTemplate("{{network}}/{{name}}", r, client);
  ASSERT_TRUE(ok.Err) << ok.Err.error().Message();
  EXPECT_EQ(ok.Text, "projects/p/global/networks/n/subnet");

  struct Case {
    Value spec;
    std::string err;
  } cases[] = {
      {Value::object(), "error getting value from reference: required reference 'networkRef' could not be found in spec"},
      {{{"networkRef", "x"}},
       "error getting value from reference: error getting reference object 'networkRef': networkRef accessor error: "
       "\"x\" is of the type string, expected map"},
      {{{"networkRef", {{"name", "n"}}}},
       "error getting value from reference: error resolving reference field: error getting referenced resource from "
       "API server: error getting referenced resource's GVK: error getting CRD for referenced kind ComputeNetwork: "
       "error listing CRDs for GVK {nil, nil, ComputeNetwork}: the bridge does not reach a Kubernetes API server"},
  };
  // The question mark does not excuse a reference that cannot be read: an absent, malformed or
  // unreachable reference is an error here, with empty text. Only Spec changes between the cases;
  // the setting stays in place.
  for (const auto& c : cases) {
    r.Spec = c.spec;
    TemplateExpansion e = expandFieldTemplate("{{network?}}", r, client);
    ASSERT_FALSE(e.Err);
    EXPECT_EQ(e.Err.error().Message(), c.err);
    EXPECT_EQ(e.Text, "");
  }

  // With no key set, the last path element service_account gives "serviceAccount"; node_config is
  // dropped. A key that is set wins, as the next check shows.
  v1alpha1::ReferenceConfig bare;
  bare.vzField = "node_config.service_account";
  EXPECT_EQ(GetKeyForReferenceField(bare), "serviceAccount");
  EXPECT_EQ(GetKeyForReferenceField(NetworkRef()), "networkRef");
}

// The built-in Project entry: its import id, container and directive
// placeholders, and its billing-account reference, with the refusing client.
TEST(ReferencesTest, BuiltInProjectEntry) {
  auto loader = servicemappingloader::ServiceMappingLoader::New();
  ASSERT_TRUE(loader) << loader.error().Message();
  auto sm = loader->GetServiceMapping("resourcemanager.vrask.torvane.dev");
  ASSERT_TRUE(sm) << sm.error().Message();
  platform::vz::Provider provider;
  // NewResource fails when the provider does not know the type name of the entry. An empty type is
  // enough because nothing below reads its schema.
  provider.resources["zentara_project"] = platform::vz::Resource{};
  Value doc = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
               {"kind", "Project"},
               {"metadata",
                {{"name", "proj-1"},
                 {"namespace", "ns"},
                 {"annotations",
                  {{k8s::FolderIDAnnotation, "123"}, {k8s::DirectiveAnnotation("auto_create_network"), "false"}}}}},
               {"spec", {{"name", "Project One"}, {"billingAccountRef", {{"external", "0000-AAAA"}}}}}};
  auto r = NewResource(doc, *sm, provider);
  ASSERT_TRUE(r) << r.error().Message();
  FakeKubeClient client;
  client.refuse = true;
  // The id is built from metadata.name, "proj-1", and not from the display text "Project One" in
  // spec.name.
  auto id = r->GetImportID(client);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*id, "projects/proj-1");
  // The three placeholders draw on three sources: the folder annotation, a directive annotation
  // and the external billing reference.
  TemplateExpansion e = expandFieldTemplate("{{folder_id}}/{{auto_create_network}}/{{billing_account}}", *r, client);
  ASSERT_TRUE(e.Err) << e.Err.error().Message();
  EXPECT_EQ(e.Text, "123/false/0000-AAAA");

  const v1alpha1::ReferenceConfig& billing = v1alpha1::Items(r->ResourceConfig.resourceReferences).front();
  // Resolving works on a copy, so r keeps its unresolved spec for the call by name further down.
  Value config = r->Spec;
  ASSERT_TRUE(handleResourceReference(config, *r, client, billing));
  EXPECT_EQ(config, (Value{{"name", "Project One"}, {"billingAccount", "0000-AAAA"}}));

  config = {{"billingAccountRef", {{"name", "acct"}}}};
  auto by_name = handleResourceReference(config, *r, client, billing);
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error().Message(),
            "error getting referenced resource from API server: error getting referenced resource's GVK: error getting "
            "CRD for referenced kind BillingAccount: error listing CRDs for GVK {nil, nil, BillingAccount}: the bridge "
            "does not reach a Kubernetes API server");
  // The same client served the whole test, so a count of one also proves that the import id, the
  // template and the external reference made no call. The single call is the listing of CRDs.
  EXPECT_TRUE(client.Calls().size() == 1 && client.Calls().at(0).op == "List");
}


// A document of a built-in entry, with the refusing client. The provider
// holds an empty type under every type name of the entry's kind.
struct BuiltInDocument {
  Resource r;
  // Kept together with r because r.VZResource is a pointer to the type found through this
  // provider, not a copy of it.
  platform::vz::Provider provider;
};
BuiltInDocument BuiltIn(const std::string& group_word, Value doc) {
  // Loaded once and shared by the later calls, since the mappings are the same for them all.
  static const auto loader = servicemappingloader::ServiceMappingLoader::New();
  // EXPECT is used in this function because the ASSERT macros return without a value and so cannot
  // be used where a value is returned.
  EXPECT_TRUE(loader) << loader.error().Message();
  auto sm = loader->GetServiceMapping(group_word + ".vrask.torvane.dev");
  EXPECT_TRUE(sm) << sm.error().Message();
  // Filled in from the group word, so the cases leave apiVersion out of their documents.
  doc["apiVersion"] = group_word + ".vrask.torvane.dev/v1beta1";
  BuiltInDocument out;
  // One kind can have several entries with different type names, and NewResource chooses among
  // them by the document. Registering all of them spares the cases from knowing which one is
  // chosen.
  for (const auto& rc : v1alpha1::Items(sm->spec.resources))
    if (nlohmann::json(rc.kind) == doc["kind"]) out.provider.resources[rc.name] = platform::vz::Resource{};
  auto r = NewResource(doc, *sm, out.provider);
  EXPECT_TRUE(r) << r.error().Message();
  // On failure r stays empty; the failed expectation above has already been recorded.
  if (r) out.r = std::move(*r);
  return out;
}

// A built-in document whose reference setting of `vz_field` resolves, in
// its spec, to `want`.
struct ReferenceCase {
  const char* name;
  std::string group;
  Value doc;
  std::string vz_field;  // the setting
  Value want;            // the spec after the setting is resolved
};
// A failed ASSERT leaves just this helper, so the caller's loop goes on with the next case; the
// trace names the case in the output.
void ExpectResolved(const ReferenceCase& c, k8s::Client& client) {
  SCOPED_TRACE(c.name);
  BuiltInDocument d = BuiltIn(c.group, c.doc);
  // Points into d.r, so it is valid as long as d is. It stays null when the entry has no setting
  // for the field, which the assertion below reports.
  const v1alpha1::ReferenceConfig* setting = nullptr;
  for (const auto& ref : v1alpha1::Items(d.r.ResourceConfig.resourceReferences))
    if (ref.vzField == c.vz_field) setting = &ref;
  ASSERT_NE(setting, nullptr);
  Value config = d.r.Spec;
  auto st = handleResourceReference(config, d.r, client, *setting);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(config, c.want);
}

// Reference forms of the built-in entries that resolve without another
// document.
TEST(ReferencesTest, BuiltInReferenceForms) {
  // The address cases read and write the same key, ipAddress: its object is replaced by the text
  // inside "ip", by the value of the nested addressRef, or by null when it has neither. The
  // firewall setting is a list of references and becomes a list of texts in the same order.
  const ReferenceCase cases[] = {
      {"node pool's cluster, external", "container",
       {{"kind", "ContainerNodePool"}, {"metadata", {{"name", "np"}}}, {"spec", {{"clusterRef", {{"external", "c1"}}}}}},
       "cluster", {{"cluster", "c1"}}},
      {"forwarding rule address as a plain string", "compute",
       {{"kind", "ComputeForwardingRule"}, {"metadata", {{"name", "fr"}}},
        {"spec", {{"location", "us-east1"}, {"ipAddress", {{"ip", "10.1.2.3"}}}}}},
       "ip_address", {{"location", "us-east1"}, {"ipAddress", "10.1.2.3"}}},
      {"forwarding rule address by reference", "compute",
       {{"kind", "ComputeForwardingRule"}, {"metadata", {{"name", "fr"}}},
        {"spec", {{"location", "us-east1"}, {"ipAddress", {{"addressRef", {{"external", "35.1.1.1"}}}}}}}},
       "ip_address", {{"location", "us-east1"}, {"ipAddress", "35.1.1.1"}}},
      {"forwarding rule address with neither key", "compute",
       {{"kind", "ComputeForwardingRule"}, {"metadata", {{"name", "fr"}}},
        {"spec", {{"location", "us-east1"}, {"ipAddress", {{"other", 1}}}}}},
       "ip_address", {{"location", "us-east1"}, {"ipAddress", nullptr}}},
      {"firewall accounts without a key, as a list", "compute",
       {{"kind", "ComputeFirewall"}, {"metadata", {{"name", "fw"}}},
        {"spec", {{"sourceServiceAccounts", Value::array({{{"external", "a@x"}}, {{"external", "b@x"}}})}}}},
       "source_service_accounts", {{"sourceServiceAccounts", Value::array({"a@x", "b@x"})}}},
  };
  FakeKubeClient client;
  client.refuse = true;
  for (const ReferenceCase& c : cases) ExpectResolved(c, client);
  EXPECT_TRUE(client.Calls().empty());
}

// A target field that the referenced kind fills from its document's name is
// in neither its spec nor its status: it resolves to that name as the kind's
// entry maps it.
TEST(ReferencesTest, TargetFieldOfTheReferencedName) {
  const Value ready = {{"conditions", {{{"type", "Ready"}, {"status", "True"}}}}};
  const Value project = {{k8s::ProjectIDAnnotation, "proj"}};
  FakeKubeClient client;
  const k8s::GroupVersionKind topic{"pubsub.vrask.torvane.dev", "v1beta1", "PubSubTopic"};
  client.PutCRD("pubsubtopics", topic.Group, topic.Version, topic.Kind);
  // The spec is empty and the status holds just conditions, so "projects/proj/topics/dead" can
  // come only from the document's name and its project annotation.
  client.Put(topic, "ns", "dead",
             {{"apiVersion", "pubsub.vrask.torvane.dev/v1beta1"},
              {"kind", "PubSubTopic"},
              {"metadata", {{"name", "dead"}, {"namespace", "ns"}, {"annotations", project}}},
              {"spec", Value::object()},
              {"status", ready}});
  const k8s::GroupVersionKind level{"accesscontextmanager.vrask.torvane.dev", "v1beta1",
                                    "AccessContextManagerAccessLevel"};
  client.PutCRD("accesscontextmanageraccesslevels", level.Group, level.Version, level.Kind);
  // This level carries the access policy and the case's own document does not, so
  // "accessPolicies/123" in the result proves that the reference of the referenced document is
  // resolved as well.
  client.Put(level, "ns", "base",
             {{"apiVersion", "accesscontextmanager.vrask.torvane.dev/v1beta1"},
              {"kind", level.Kind},
              {"metadata", {{"name", "base"}, {"namespace", "ns"}}},
              {"spec", {{"title", "base"}, {"accessPolicyRef", {{"external", "accessPolicies/123"}}}}},
              {"status", ready}});

  // The second case passes through two lists, conditions and requiredAccessLevels, and both must
  // keep their shape around the resolved value.
  const ReferenceCase cases[] = {
      {"dead-letter topic", "pubsub",
       {{"kind", "PubSubSubscription"},
        {"metadata", {{"name", "sub"}, {"namespace", "ns"}, {"annotations", project}}},
        {"spec", {{"deadLetterPolicy", {{"deadLetterTopicRef", {{"name", "dead"}}}}}}}},
       "dead_letter_policy.dead_letter_topic",
       {{"deadLetterPolicy", {{"deadLetterTopic", "projects/proj/topics/dead"}}}}},
      {"required access level", "accesscontextmanager",
       {{"kind", level.Kind},
        {"metadata", {{"name", "trusted"}, {"namespace", "ns"}}},
        {"spec", {{"basic", {{"conditions", {{{"requiredAccessLevels", {{{"name", "base"}}}}}}}}}}}},
       "basic.conditions.required_access_levels",
       {{"basic", {{"conditions", {{{"requiredAccessLevels", {"accessPolicies/123/accessLevels/base"}}}}}}}}},
  };
  for (const ReferenceCase& c : cases) ExpectResolved(c, client);
}

// Import ids of built-in entries.
TEST(ReferencesTest, BuiltInImportIds) {
  // An id keeps a place for a part that is empty: the SQL user has no host, so the result is
  // "p/i1//u1" with two slashes in a row.
  const Value project = {{k8s::ProjectIDAnnotation, "p"}};
  struct Case {
    const char* name;
    std::string group;
    Value doc;
    std::string want;
    std::string err = "";
  } cases[] = {
      // The zone reference gives the zone's name.
      {"record set", "dns",
       {{"kind", "DNSRecordSet"}, {"metadata", {{"name", "www"}, {"annotations", project}}},
        {"spec", {{"type", "A"}, {"name", "www.example.com."}, {"managedZoneRef", {{"external", "z1"}}}}}},
       "p/z1/www.example.com./A"},
      {"sql user without host", "sql",
       {{"kind", "SQLUser"}, {"metadata", {{"name", "u1"}, {"annotations", project}}},
        {"spec", {{"instanceRef", {{"external", "i1"}}}}}},
       "p/i1//u1"},
      {"cluster", "container",
       {{"kind", "ContainerCluster"}, {"metadata", {{"name", "c1"}, {"annotations", project}}},
        {"spec", {{"location", "z"}}}},
       "p/z/c1"},
      {"node pool", "container",
       {{"kind", "ContainerNodePool"}, {"metadata", {{"name", "np"}, {"annotations", project}}},
        {"spec", {{"location", "z"}, {"clusterRef", {{"external", "c1"}}}}}},
       "p/z/c1/np"},
      // A cluster named by its document needs the cluster's definition.
      {"node pool naming its cluster", "container",
       {{"kind", "ContainerNodePool"}, {"metadata", {{"name", "np"}, {"annotations", project}}},
        {"spec", {{"location", "z"}, {"clusterRef", {{"name", "c1"}}}}}},
       "p/z//np",
       "error getting value from reference: error resolving reference field: error getting referenced resource "
       "from API server: error getting referenced resource's GVK: error getting CRD for referenced kind "
       "ContainerCluster: error listing CRDs for GVK {nil, nil, ContainerCluster}: the bridge does not reach a "
       "Kubernetes API server"},
  };
  FakeKubeClient client;
  client.refuse = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltInDocument d = BuiltIn(c.group, c.doc);
    TemplateExpansion e = expandFieldTemplate(d.r.ResourceConfig.idTemplate, d.r, client);
    // Checked for failing cases too: expansion goes on past a failed placeholder and leaves it
    // empty, so the last case yields "p/z//np" together with its error.
    EXPECT_EQ(e.Text, c.want);
    if (c.err.empty()) {
      EXPECT_TRUE(e.Err) << e.Err.error().Message();
      // ImportIDTemplate prefers the entry's idTemplate, so this has to agree with the expansion
      // above. Unlike the expansion, GetImportID returns no text on an error.
      auto id = d.r.GetImportID(client);
      ASSERT_TRUE(id) << id.error().Message();
      EXPECT_EQ(*id, c.want);
    } else {
      ASSERT_FALSE(e.Err);
      EXPECT_EQ(e.Err.error().Message(), c.err);
    }
  }
}
}  // namespace
}  // namespace bridge::krmtovz
