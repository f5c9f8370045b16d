/*
 * Checks the service-mapping records from the outside: decoding from YAML and JSON, copying, and
 * registration with a scheme. One rich mapping text feeds both the decoding test and the deep-copy
 * test, so a change to it must keep the values both of them name. The other tests use one-line
 * documents that isolate a single shape, such as a list that is empty, null or missing. Results
 * are asserted before they are dereferenced, so a failed decode ends the test with its message.
 */
#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/kube/scheme.h"

namespace bridge::v1alpha1 {
namespace {

// Keys in other letter cases, inline reference keys, alternatives and keys
// that no record declares.
constexpr const char* kMapping = R"(apiVersion: core.vrask.torvane.dev/v1alpha1
kind: ServiceMapping
metadata:
  name: compute.vrask.torvane.dev
  namespace: vrask-system
  labels: {a: b}
spec:
  Name: Compute
  VERSION: v1beta1
  servicehostname: compute.zentaraapis.com
  unknownKey: 1
  resources:
  - name: zentara_compute_address
    kind: ComputeAddress
    SkipImport: true
    IDTemplate: "projects/{{project}}/regions/{{region}}/addresses/{{name}}"
    serverGeneratedIdField: address_id
    locationality: regional
    iamConfig:
      policyName: zentara_compute_address_iam_policy
      policyMemberName: zentara_compute_address_iam_member
      referenceField: {name: address, type: name}
      supportsConditions: true
    metadataMapping: {name: name, nameValueTemplate: "x-{{value}}", labels: labels}
    resourceReferences:
    - key: networkRef
      vzField: network
      targetField: self_link
      kind: ComputeNetwork
      group: compute.vrask.torvane.dev
      parent: true
      valueTemplate: "v/{{value}}"
      description: the network
    - key: sourceRef
      VZField: source
      types:
      - key: diskRef
        kind: ComputeDisk
      - key: raw
        jsonSchemaType: string
    directives: [deletion_policy]
    ignoredFields: [a.b]
    containers:
    - type: project
      vzField: project
      valueTemplate: "projects/{{value}}"
    futureField: [1, 2]
)";

// The text spells keys as Name, VERSION, servicehostname, SkipImport, IDTemplate and VZField to
// exercise the match that disregards letter case. It also carries metadata.labels, unknownKey and
// futureField, which no record declares at those places, so a successful decode proves they are
// skipped at three depths: metadata, spec and resource.
TEST(ServiceMappingTypes, DecodeReadsKeysInAnyCaseAndIgnoresUnknownOnes) {
  auto sm = DecodeServiceMappingYAML(kMapping);
  ASSERT_TRUE(sm) << sm.error().Message();
  EXPECT_EQ(sm->typeMeta.apiVersion, "core.vrask.torvane.dev/v1alpha1");
  EXPECT_EQ(sm->typeMeta.kind, "ServiceMapping");
  EXPECT_EQ(sm->metadata.name, "compute.vrask.torvane.dev");
  EXPECT_EQ(sm->metadata.namespace_, "vrask-system");
  EXPECT_EQ(sm->spec.name, "Compute");
  EXPECT_EQ(sm->spec.version, "v1beta1");
  EXPECT_EQ(sm->spec.serviceHostName, "compute.zentaraapis.com");
  ASSERT_TRUE(sm->spec.resources.has_value());
  ASSERT_EQ(sm->spec.resources->size(), 1u);
  const ResourceConfig& rc = sm->spec.resources->front();
  EXPECT_EQ(rc.name, "zentara_compute_address");
  EXPECT_EQ(rc.kind, "ComputeAddress");
  EXPECT_TRUE(rc.skipImport);
  EXPECT_EQ(rc.idTemplate, "projects/{{project}}/regions/{{region}}/addresses/{{name}}");
  EXPECT_EQ(rc.serverGeneratedIDField, "address_id");
  EXPECT_EQ(rc.locationality, LocationalityRegional);
  // An optional record, unlike metadataMapping below, so its presence has to be asserted before
  // the arrow is used.
  ASSERT_TRUE(rc.iamConfig.has_value());
  EXPECT_EQ(rc.iamConfig->policyName, "zentara_compute_address_iam_policy");
  EXPECT_EQ(rc.iamConfig->policyMemberName, "zentara_compute_address_iam_member");
  EXPECT_EQ(rc.iamConfig->referenceField.name, "address");
  EXPECT_EQ(rc.iamConfig->referenceField.type, IAMReferenceTypeName);
  EXPECT_TRUE(rc.iamConfig->supportsConditions);
  EXPECT_EQ(rc.metadataMapping.name, "name");
  EXPECT_EQ(rc.metadataMapping.nameValueTemplate, "x-{{value}}");
  EXPECT_EQ(rc.metadataMapping.labels, "labels");

  // Items turns an absent list into an empty span, so a missing list fails this size check instead
  // of being dereferenced on the next line.
  ASSERT_EQ(Items(rc.resourceReferences).size(), 2u);
  const ReferenceConfig& network = (*rc.resourceReferences)[0];
  EXPECT_EQ(network.vzField, "network");
  EXPECT_EQ(network.description, "the network");
  // The document writes key, targetField, kind, group, parent and valueTemplate beside vzField,
  // with no nested map; reading them from typeConfig shows that the inline table works.
  EXPECT_EQ(network.typeConfig.key, "networkRef");
  EXPECT_EQ(network.typeConfig.targetField, "self_link");
  EXPECT_EQ(network.typeConfig.kind, "ComputeNetwork");
  EXPECT_EQ(network.typeConfig.group, "compute.vrask.torvane.dev");
  EXPECT_TRUE(network.typeConfig.parent);
  EXPECT_EQ(network.typeConfig.valueTemplate, "v/{{value}}");
  // No types key was written, so the list must be absent and not merely empty; that difference
  // tells a reader of the record to use the inline key.
  EXPECT_FALSE(network.types.has_value());
  const ReferenceConfig& source = (*rc.resourceReferences)[1];
  EXPECT_EQ(source.vzField, "source");
  // Here the inline key and the types list are both given, and decoding keeps both. Its two
  // alternatives fill different members of the same record type: diskRef names a kind, raw a
  // jsonSchemaType.
  EXPECT_EQ(source.typeConfig.key, "sourceRef");
  ASSERT_EQ(Items(source.types).size(), 2u);
  EXPECT_EQ((*source.types)[0].key, "diskRef");
  EXPECT_EQ((*source.types)[0].kind, "ComputeDisk");
  EXPECT_EQ((*source.types)[1].jsonSchemaType, "string");

  // Comparing an optional with a plain vector is true just when the optional holds a value equal
  // to it, so these two lines check presence and content together.
  EXPECT_EQ(rc.directives, std::vector<std::string>{"deletion_policy"});
  EXPECT_EQ(rc.ignoredFields, std::vector<std::string>{"a.b"});
  ASSERT_EQ(Items(rc.containers).size(), 1u);
  EXPECT_EQ((*rc.containers)[0].type, ContainerTypeProject);
  EXPECT_EQ((*rc.containers)[0].vzField, "project");
  EXPECT_EQ((*rc.containers)[0].valueTemplate, "projects/{{value}}");
}

TEST(ServiceMappingTypes, DecodeFailsOnValuesOfTheWrongShape) {
  // In turn: a map where the resources list belongs, a list where the spec record belongs, a list
  // for a bool, and a string for the containers list. The last two sit inside a list element, so
  // an error there has to travel up through the enclosing records to fail the whole decode.
  for (const char* text : {"spec: {resources: {a: b}}\n", "spec: [1]\n", "spec: {resources: [{skipImport: [1]}]}\n",
                           "spec: {resources: [{containers: x}]}\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DecodeServiceMappingYAML(text));
  }
}

// Covers the decoders that take a JSON value directly. Namespace in capitals and the undeclared y
// show that they follow the same key rules as the YAML path.
TEST(ServiceMappingTypes, DocumentSideRecordsDecode) {
  auto ref = DecodeResourceReference(nlohmann::json{{"name", "net"}, {"Namespace", "ns"}, {"external", "x"}, {"y", 1}});
  ASSERT_TRUE(ref) << ref.error().Message();
  EXPECT_EQ(ref->name, "net");
  EXPECT_EQ(ref->namespace_, "ns");
  EXPECT_EQ(ref->external, "x");

  auto secret = DecodeSensitiveField(nlohmann::json::parse(R"({"valueFrom": {"secretKeyRef": {"name": "s", "key": "k"}}})"));
  ASSERT_TRUE(secret) << secret.error().Message();
  // A secret reference leaves the literal empty, and the plain case below leaves valueFrom absent,
  // so the two forms can be told apart after decoding.
  EXPECT_EQ(secret->value, "");
  ASSERT_TRUE(secret->valueFrom && secret->valueFrom->secretKeyRef);
  EXPECT_EQ(secret->valueFrom->secretKeyRef->name, "s");
  EXPECT_EQ(secret->valueFrom->secretKeyRef->key, "k");

  auto plain = DecodeSensitiveField(nlohmann::json{{"value", "v"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->value, "v");
  EXPECT_FALSE(plain->valueFrom.has_value());
}

TEST(ServiceMappingTypes, CopiesKeepNullAndEmptyListsApartAndShareNothing) {
  struct Case {
    const char* text;
    bool present;
  };
  // An explicit empty list counts as present, while null and a missing key both count as absent.
  // The three ways of copying below must each preserve that.
  for (const Case& c : {Case{"spec: {resources: []}\n", true}, Case{"spec: {resources: null}\n", false},
                        Case{"spec: {name: X}\n", false}}) {
    SCOPED_TRACE(c.text);
    auto sm = DecodeServiceMappingYAML(c.text);
    ASSERT_TRUE(sm) << sm.error().Message();
    EXPECT_EQ(sm->spec.resources.has_value(), c.present);

    auto copy = DeepCopy(&*sm);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->spec.resources.has_value(), c.present);
    if (c.present) {
      EXPECT_TRUE(copy->spec.resources->empty());
    }
    ServiceMapping into;
    // The target starts with two resources so that DeepCopyInto has something to replace: for the
    // null and missing cases it must reset the list, and for [] it must leave a present list.
    into.spec.resources = std::vector<ResourceConfig>(2);
    DeepCopyInto(*sm, into);
    EXPECT_EQ(into.spec.resources.has_value(), c.present);
    auto object = sm->DeepCopyObject();
    // DeepCopyObject returns the base type; the cast succeeds only if the copy was made as a full
    // ServiceMapping.
    auto* typed = dynamic_cast<ServiceMapping*>(object.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->spec.resources.has_value(), c.present);
  }

  auto sm = DecodeServiceMappingYAML(kMapping);
  ASSERT_TRUE(sm);
  // Next comes independence: the copy is changed at two depths, a string inside an inline record
  // and the length of a list, and the source must show neither change.
  ServiceMappingList list;
  list.items = std::vector<ServiceMapping>{*sm};
  auto list_copy = list.DeepCopyObject();
  auto* typed_list = dynamic_cast<ServiceMappingList*>(list_copy.get());
  ASSERT_NE(typed_list, nullptr);
  (*typed_list->items)[0].spec.resources->front().resourceReferences->front().typeConfig.kind = "Changed";
  (*typed_list->items)[0].spec.resources->front().directives->push_back("more");
  const ResourceConfig& original = list.items->front().spec.resources->front();
  EXPECT_EQ(original.resourceReferences->front().typeConfig.kind, "ComputeNetwork");
  // The source keeps its single deletion_policy entry, although the copy now holds two.
  EXPECT_EQ(original.directives->size(), 1u);

  // The casts give the template a record type to deduce, which a bare nullptr cannot. A null
  // source yields a null copy, not a blank record.
  EXPECT_EQ(DeepCopy(static_cast<const ResourceConfig*>(nullptr)), nullptr);
  EXPECT_EQ(DeepCopy(static_cast<const ServiceMappingList*>(nullptr)), nullptr);
}

// Registers into a fresh local scheme, so the list of known kinds compared below holds just what
// AddToScheme put there.
TEST(ServiceMappingTypes, RegistrationRecordsBothKinds) {
  platform::kube::Scheme scheme;
  ASSERT_TRUE(AddToScheme(scheme));
  const auto& gv = SchemeGroupVersion();
  EXPECT_EQ(gv.String(), "core.vrask.torvane.dev/v1alpha1");
  EXPECT_EQ(scheme.KnownKinds(gv), (std::vector<std::string>{"ServiceMapping", "ServiceMappingList"}));
  // New returns a base pointer inside a result, so the test checks the result first and then the
  // concrete type, to catch factories registered under each other's kind.
  auto made = scheme.New({gv.Group, gv.Version, "ServiceMapping"});
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<ServiceMapping*>(made->get()), nullptr);
  auto list = scheme.New({gv.Group, gv.Version, "ServiceMappingList"});
  ASSERT_TRUE(list);
  EXPECT_NE(dynamic_cast<ServiceMappingList*>(list->get()), nullptr);
  // The right group and kind under another version must stay unknown, which shows that the version
  // takes part in the lookup.
  EXPECT_FALSE(scheme.Recognizes({gv.Group, "v1beta1", "ServiceMapping"}));
  auto missing = scheme.New({gv.Group, gv.Version, "Other"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "no kind \"Other\" is registered for version \"core.vrask.torvane.dev/v1alpha1\"");
}

}  // namespace
}  // namespace bridge::v1alpha1
