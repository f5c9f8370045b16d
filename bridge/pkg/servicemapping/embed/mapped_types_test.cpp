// Every entry of the built-in service mappings against the provider resource
// type it names: the type is registered and built, and every field, template
// placeholder, reference, directive and cloud-managed field that the entry
// names is one the type has, of a kind the bridge can fill. The entries are
// read from the built-in documents themselves, so an entry added there is
// checked without a change here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/managedfields.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/vztokrm.h"
#include "bridge/pkg/servicemapping/embed/assets.h"
#include "bridge/pkg/servicemapping/embed/minimal_documents_test_support.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "platform/vz/diff.h"
#include "platform/vz/provider.h"
#include "platform/vz/schema.h"
#include "platform/env.h"
#include "provider/core/endpoints.h"
#include "provider/core/standin_routes.h"
#include "provider/groups/provider_groups.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/fakebridge/fake_kube_client.h"

namespace bridge {
namespace {

namespace vz = platform::vz;
using v1alpha1::ResourceConfig;

struct Entry {
  ResourceConfig rc;
};

using minimaldocs::BuiltInMappings;
using minimaldocs::FieldAt;

std::vector<Entry> AllEntries() {
  std::vector<Entry> out;
  auto mappings = BuiltInMappings();
  EXPECT_TRUE(mappings) << mappings.error().What();
  if (!mappings) return out;
  for (const v1alpha1::ServiceMapping& sm : *mappings)
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources)) out.push_back({rc});
  return out;
}

bool IsText(const vz::Schema& s) { return s.type == vz::ValueType::kString; }
bool IsListOfTexts(const vz::Schema& s) {
  return (s.type == vz::ValueType::kList || s.type == vz::ValueType::kSet) && !s.block &&
         s.ElemSchema().type == vz::ValueType::kString;
}

std::vector<std::string> Placeholders(std::string_view tmpl) {
  static const RE2 re("{{([0-9A-Za-z_.?]+)}}");
  std::vector<std::string> out;
  re2::StringPiece in(tmpl.data(), tmpl.size());
  std::string name;
  while (RE2::FindAndConsume(&in, re, &name)) {
    if (name.ends_with('?')) name.pop_back();
    out.push_back(name);
  }
  return out;
}

// Double-braced text that is no placeholder stays in an expanded id as
// written, which no type's import reads.
bool HasBracesThatAreNoPlaceholder(std::string_view tmpl) {
  static const RE2 placeholder("{{[0-9A-Za-z_.?]+}}");
  re2::StringPiece in(tmpl.data(), tmpl.size());
  std::string whole;
  static const RE2 capture("({{[^}]*}})");
  while (RE2::FindAndConsume(&in, capture, &whole))
    if (!RE2::FullMatch(whole, placeholder)) return true;
  return false;
}

// Why the entry cannot fill a placeholder of its templates ("" when it can):
// a field the document carries (configurable, or the id the cloud assigns,
// kept in the status), the location of a located entry, or a container's
// annotation value.
std::string CannotFill(const ResourceConfig& rc, const vz::SchemaMap& schema, const std::string& name,
                       bool value_allowed) {
  if (value_allowed && name == "value") return "";
  if ((name == "region" && rc.locationality == v1alpha1::LocationalityRegional) ||
      (name == "zone" && rc.locationality == v1alpha1::LocationalityZonal))
    return "";
  for (const v1alpha1::Container& c : v1alpha1::Items(rc.containers))
    if (c.vzField == name) return "";
  const vz::Schema* f = FieldAt(schema, name);
  if (!f) return "{{" + name + "}} is no field of " + rc.name;
  if (!f->UserSettable() && name != rc.serverGeneratedIDField)
    return "{{" + name + "}} is set by the cloud alone, so no document carries it";
  if (!f->IsPrimitive()) return "{{" + name + "}} is not a single value";
  return "";
}

class MappedTypesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    provider_ = new std::shared_ptr<vz::Provider>(provider::groups::Provider());
    entries_ = new std::vector<Entry>(AllEntries());
  }
  static void TearDownTestSuite() {
    delete provider_;
    delete entries_;
  }
  static const vz::Resource* TypeOf(const std::string& name) {
    auto t = (*provider_)->FindResourceType(name);
    return t && *t ? *t : nullptr;
  }
  static std::shared_ptr<vz::Provider>* provider_;
  static std::vector<Entry>* entries_;
};
std::shared_ptr<vz::Provider>* MappedTypesTest::provider_ = nullptr;
std::vector<Entry>* MappedTypesTest::entries_ = nullptr;

TEST_F(MappedTypesTest, EveryEntryNamesARegisteredBuiltType) {
  std::set<std::string> kinds;
  for (const Entry& e : *entries_) {
    kinds.insert(e.rc.kind);
    auto t = (*provider_)->FindResourceType(e.rc.name);
    ASSERT_TRUE(t) << e.rc.kind << ": " << t.error().What();
    EXPECT_NE(*t, nullptr) << e.rc.kind << ": no provider type " << e.rc.name;
  }
  EXPECT_EQ(entries_->size(), 88u);
  EXPECT_EQ(kinds.size(), 82u);
}

// The IAM types an entry names exist, with the field that names the
// resource.
TEST_F(MappedTypesTest, EveryIamTypeIsRegisteredWithItsReferenceField) {
  std::size_t checked = 0;
  for (const Entry& e : *entries_) {
    if (!e.rc.iamConfig) continue;
    SCOPED_TRACE(e.rc.kind + " (" + e.rc.name + ")");
    for (const std::string& name : {e.rc.iamConfig->policyName, e.rc.iamConfig->policyMemberName}) {
      const vz::Resource* iam = TypeOf(name);
      if (!iam) {
        ADD_FAILURE() << "no built type " << name;
        continue;
      }
      ++checked;
      EXPECT_TRUE(FieldAt(iam->schema, e.rc.iamConfig->referenceField.name))
          << name << " has no field " << e.rc.iamConfig->referenceField.name;
    }
  }
  EXPECT_EQ(checked, 30u);
}

TEST_F(MappedTypesTest, EveryNamedFieldIsInTheSchema) {
  for (const Entry& e : *entries_) {
    const ResourceConfig& rc = e.rc;
    const vz::Resource* type = TypeOf(rc.name);
    if (!type) continue;
    const vz::SchemaMap& s = type->schema;
    SCOPED_TRACE(rc.kind + " (" + rc.name + ")");
    if (!rc.metadataMapping.name.empty()) {
      const vz::Schema* f = FieldAt(s, rc.metadataMapping.name);
      EXPECT_TRUE(f && IsText(*f) && f->UserSettable()) << "name field " << rc.metadataMapping.name;
    }
    if (!rc.metadataMapping.labels.empty()) {
      const vz::Schema* f = FieldAt(s, rc.metadataMapping.labels);
      EXPECT_TRUE(f && f->type == vz::ValueType::kMap && f->UserSettable())
          << "labels field " << rc.metadataMapping.labels;
    }
    for (const v1alpha1::Container& c : v1alpha1::Items(rc.containers)) {
      const vz::Schema* f = FieldAt(s, c.vzField);
      EXPECT_TRUE(f && IsText(*f) && f->UserSettable()) << "container field " << c.vzField;
    }
    for (const std::string& d : v1alpha1::Items(rc.directives)) {
      const vz::Schema* f = FieldAt(s, d);
      EXPECT_TRUE(f && f->IsPrimitive() && f->UserSettable()) << "directive " << d;
    }
    for (const std::string& i : v1alpha1::Items(rc.ignoredFields)) EXPECT_TRUE(FieldAt(s, i)) << "ignored field " << i;
    if (!rc.serverGeneratedIDField.empty()) {
      const vz::Schema* f = FieldAt(s, rc.serverGeneratedIDField);
      EXPECT_TRUE(f && IsText(*f) && f->computed) << "server-generated id field " << rc.serverGeneratedIDField;
    }
  }
}

TEST_F(MappedTypesTest, EveryPlaceholderIsOneTheEntryCanFill) {
  for (const Entry& e : *entries_) {
    const ResourceConfig& rc = e.rc;
    const vz::Resource* type = TypeOf(rc.name);
    if (!type) continue;
    SCOPED_TRACE(rc.kind + " (" + rc.name + ")");
    EXPECT_FALSE(HasBracesThatAreNoPlaceholder(rc.idTemplate)) << rc.idTemplate;
    if (rc.idTemplate.empty()) {
      EXPECT_FALSE(rc.serverGeneratedIDField.empty()) << "no id template and no cloud id";
    }
    for (const std::string& p : Placeholders(rc.idTemplate)) {
      std::string why = CannotFill(rc, type->schema, p, false);
      EXPECT_EQ(why, "") << "id template " << rc.idTemplate;
    }
    auto templates = [&](std::string_view where, std::string_view tmpl) {
      EXPECT_FALSE(HasBracesThatAreNoPlaceholder(tmpl)) << where << " " << tmpl;
      for (const std::string& p : Placeholders(tmpl))
        EXPECT_EQ(CannotFill(rc, type->schema, p, true), "") << where << " " << tmpl;
    };
    // A value template that does not hold the value drops it; one that
    // names the entry's own name field comes back to it when the name has
    // a template of its own.
    auto value_template = [&](std::string_view where, std::string_view tmpl) {
      templates(where, tmpl);
      if (!tmpl.empty()) {
        EXPECT_NE(tmpl.find("{{value}}"), std::string_view::npos) << where << " " << tmpl;
      }
    };
    value_template("name template", rc.metadataMapping.nameValueTemplate);
    for (const v1alpha1::Container& c : v1alpha1::Items(rc.containers))
      value_template("container template", c.valueTemplate);
    for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(rc.resourceReferences)) {
      value_template("reference " + ref.vzField, ref.typeConfig.valueTemplate);
      for (const v1alpha1::TypeConfig& t : v1alpha1::Items(ref.types))
        value_template("reference " + ref.vzField, t.valueTemplate);
    }
  }
}

TEST_F(MappedTypesTest, EveryReferenceFillsAFieldOfItsKind) {
  // Kinds by name, each with the provider types of its entries.
  std::map<std::string, std::vector<std::string>> types_of_kind;
  for (const Entry& e : *entries_) types_of_kind[e.rc.kind].push_back(e.rc.name);
  for (const Entry& e : *entries_) {
    const ResourceConfig& rc = e.rc;
    const vz::Resource* type = TypeOf(rc.name);
    if (!type) continue;
    SCOPED_TRACE(rc.kind + " (" + rc.name + ")");
    for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(rc.resourceReferences)) {
      const vz::Schema* f = FieldAt(type->schema, ref.vzField);
      if (!f) {
        ADD_FAILURE() << "reference " << ref.vzField << " is no field";
        continue;
      }
      EXPECT_TRUE(f->UserSettable()) << "reference " << ref.vzField << " is set by the cloud alone";
      std::vector<v1alpha1::TypeConfig> forms(ref.types ? *ref.types : std::vector{ref.typeConfig});
      for (const v1alpha1::TypeConfig& t : forms) {
        if (t.jsonSchemaType == "object") {
          EXPECT_TRUE(f->type == vz::ValueType::kMap || f->block) << "reference " << ref.vzField << " takes an object";
          continue;
        }
        EXPECT_TRUE(IsText(*f) || IsListOfTexts(*f))
            << "reference " << ref.vzField << " is of type " << vz::TypeName(f->type)
            << ", not a text or list of texts";
        if (!t.jsonSchemaType.empty()) continue;
        // The referenced document holds the target field, as a text.
        auto target_types = types_of_kind.find(t.kind);
        if (target_types == types_of_kind.end() || t.targetField.empty()) continue;
        for (const std::string& target_type : target_types->second) {
          const vz::Resource* target = TypeOf(target_type);
          if (!target) continue;
          const vz::Schema* target_field = FieldAt(target->schema, t.targetField);
          EXPECT_TRUE(target_field && IsText(*target_field))
              << "reference " << ref.vzField << ": " << t.kind << " (" << target_type << ") has no text field "
              << t.targetField;
        }
      }
    }
  }
}

TEST_F(MappedTypesTest, EveryCloudManagedFieldIsInTheSchemaOfItsKind) {
  std::size_t checked = 0;
  for (const krmtovz::ManagedFieldName& m : krmtovz::VELTManagedFieldNames()) {
    for (const Entry& e : *entries_) {
      if (e.rc.kind != m.Kind) continue;
      const vz::Resource* type = TypeOf(e.rc.name);
      if (!type) continue;
      ++checked;
      EXPECT_TRUE(FieldAt(type->schema, m.Path)) << m.Kind << " (" << e.rc.name << "): " << m.Path;
    }
  }
  EXPECT_GT(checked, 0u);
}

// Whether every member of `want` is in `got` with the same value (lists
// item by item); `where` names the first that is not.
bool Holds(const nlohmann::json& got, const nlohmann::json& want, std::string& where, const std::string& at = "") {
  if (want.is_object() && want.empty() && got.is_null()) return true;
  if (want.is_object()) {
    if (!got.is_object()) {
      where = at;
      return false;
    }
    for (const auto& [k, v] : want.items()) {
      auto it = got.find(k);
      if (it == got.end() || !Holds(*it, v, where, at + "." + k)) {
        if (where.empty()) where = at + "." + k;
        return false;
      }
    }
    return true;
  }
  if (want.is_array()) {
    if (!got.is_array() || got.size() != want.size()) {
      where = at;
      return false;
    }
    for (std::size_t i = 0; i < want.size(); ++i)
      if (!Holds(got[i], want[i], where, at + "[" + std::to_string(i) + "]")) return false;
    return true;
  }
  if (got != want) where = at;
  return got == want;
}

// An access level names its policy in its name, and its policy reference
// takes the policy's name: a document being deleted, whose reference by name
// resolves without the referenced document, gives its import id from the
// two without coming back to the level's own name.
TEST_F(MappedTypesTest, AccessLevelOfADocumentBeingDeletedHasItsImportId) {
  auto mappings = BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  const v1alpha1::ServiceMapping* acm = nullptr;
  for (const auto& sm : *mappings)
    if (sm.spec.name == "AccessContextManager") acm = &sm;
  ASSERT_NE(acm, nullptr);
  nlohmann::json doc = {{"apiVersion", acm->metadata.name + "/v1beta1"},
                        {"kind", "AccessContextManagerAccessLevel"},
                        {"metadata",
                         {{"name", "lvl"}, {"namespace", "ns"}, {"deletionTimestamp", "2024-01-02T03:04:05Z"}}},
                        {"spec", {{"title", "Level"}, {"accessPolicyRef", {{"name", "pol"}}}}}};
  auto r = krmtovz::NewResource(doc, *acm, **provider_);
  ASSERT_TRUE(r) << r.error().What();
  torvane_testing::fakebridge::FakeKubeClient refusing;
  refusing.refuse = true;
  auto id = r->GetImportID(refusing);
  ASSERT_TRUE(id) << id.error().What();
  EXPECT_EQ(*id, "accessPolicies/pol/accessLevels/lvl");
}

// The id the cloud gives a new object of a type whose id it assigns, in the
// form the type keeps it.
std::string CloudId(std::string_view type) {
  if (type == "zentara_glimmet_index")
    return "projects/p-one/databases/(default)/collectionGroups/demo-collection/indexes/i-one";
  return "demo-cloud-id";
}

// A machine's metadata, and a template's, is written as a list of keys and
// values, and every entry of those kinds takes it so: no setting of the
// entry turns an item into something else before the list becomes the map.
TEST_F(MappedTypesTest, EveryMachineEntryTakesItsMetadataAsAListOfKeysAndValues) {
  auto mappings = BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  torvane_testing::fakebridge::FakeKubeClient refusing;
  refusing.refuse = true;
  std::size_t checked = 0;
  for (const v1alpha1::ServiceMapping& sm : *mappings) {
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources)) {
      if (rc.kind != "ComputeInstance" && rc.kind != "ComputeInstanceTemplate") continue;
      SCOPED_TRACE(rc.kind + " (" + rc.name + ")");
      const vz::Resource* type = TypeOf(rc.name);
      ASSERT_NE(type, nullptr);
      auto made = minimaldocs::MinimalDocumentFor(sm, rc, *type);
      ASSERT_TRUE(made) << made.error().What();
      nlohmann::json doc = made->document;
      doc["spec"]["metadata"] = {{{"key", "env"}, {"value", "dev"}}, {{"key", "startup-script"}, {"value", "echo hi"}}};
      auto r = krmtovz::NewResource(doc, sm, **provider_);
      ASSERT_TRUE(r) << r.error().What();
      auto config = krmtovz::KRMResourceToVZResourceConfig(*r, refusing);
      ASSERT_TRUE(config) << config.error().What();
      EXPECT_EQ(config->value["metadata"], (nlohmann::json{{"env", "dev"}, {"startup-script", "echo hi"}}));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 3u);
}

TEST_F(MappedTypesTest, EveryMinimalDocumentIsPlannedAndComesBackWithItsSpec) {
  auto mappings = BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  // A cloud that holds nothing: an import that reads finds nothing there,
  // and no request leaves the machine.
  auto cloud = torvane_testing::fakecloud::FakeCloud::Start({});
  ASSERT_TRUE(cloud) << cloud.error().What();
  // Save the objects the documents' references name, which a create reads
  // before its first write (and so does the plan): an image, a zone, a
  // network, a router, a tunnel, a template, a zone's record sets, the
  // project; and the parents and sources a create is made in or from.
  using torvane_testing::fakecloud::Answer;
  const std::pair<std::string, nlohmann::json> named[] = {
      {"/compute/{v}/projects/p-one/global/images/ref-compute_image", {{"name", "ref-compute_image"}}},
      {"/compute/{v}/projects/p-one/zones/us-central1-a", {{"name", "us-central1-a"}}},
      {"/compute/{v}/projects/p-one/global/networks/net-a", {{"name", "net-a"}}},
      {"/compute/{v}/projects/p-one/regions/us-central1/routers/ref-compute_router", {{"name", "ref-compute_router"}}},
      {"/compute/{v}/projects/p-one/regions/us-central1/vpnTunnels/ref-compute_vpn_tunnel",
       {{"name", "ref-compute_vpn_tunnel"},
        {"selfLink", "https://www.zentaraapis.com/compute/v1/projects/p-one/regions/us-central1/vpnTunnels/"
                     "ref-compute_vpn_tunnel"}}},
      {"/compute/{v}/projects/p-one/global/instanceTemplates/ref-compute_instance_template",
       {{"name", "ref-compute_instance_template"}, {"properties", nlohmann::json::object()}}},
      {"/dns/v1beta2/projects/p-one/managedZones/ref-dns_managed_zone/rrsets", {{"rrsets", nlohmann::json::array()}}},
      {"/v1/projects/p-one", {{"projectId", "p-one"}, {"projectNumber", "1"}}},
      // The parents and sources a create is made in or from, which the plan
      // reads.
      {"/compute/{v}/projects/p-one/zones/us-central1-a/disks/ref-compute_disk", {{"name", "ref-compute_disk"}}},
      {"/compute/{v}/projects/p-one/global/snapshots/ref-compute_snapshot", {{"name", "ref-compute_snapshot"}}},
      {"/v1/projects/p-one/locations/us-central1/keyRings/ring-a",
       {{"name", "projects/p-one/locations/us-central1/keyRings/ring-a"}}},
      {"/sql/v1beta4/projects/p-one/instances/ref-sql_instance", {{"name", "ref-sql_instance"}}},
      {"/v1/projects/p-one/topics/ref-pub_sub_topic", {{"name", "projects/p-one/topics/ref-pub_sub_topic"}}},
      {"/compute/{v}/projects/p-one", {{"name", "p-one"}}},
      {"/stavrum/v2/projects/p-one/datasets/ref-stavrum_dataset", {{"id", "p-one:ref-stavrum_dataset"}}},
      {"/storage/v1/b/ref-storage_bucket", {{"name", "ref-storage_bucket"}}},
      {"/v1/projects/-/serviceAccounts/ref-iam_service_account@p-one.iam.zentaraserviceaccount.com",
       {{"email", "ref-iam_service_account@p-one.iam.zentaraserviceaccount.com"}}},
      {"/v1/projects/p-one/instances/ref-quonda_instance", {{"name", "projects/p-one/instances/ref-quonda_instance"}}},
      {"/v1/ref-access_context_manager_access_policy", {{"name", "ref-access_context_manager_access_policy"}}},
      {"/v1beta1/projects/p-one/locations/us-central1/clusters/ref-container_cluster",
       {{"name", "ref-container_cluster"}}},
  };
  for (const auto& [path, object] : named)
    for (const char* version : {"v1", "beta"}) {
      std::string at = path;
      if (const size_t v = at.find("{v}"); v != std::string::npos) at.replace(v, 3, version);
      (*cloud)->Script({.http_method = "GET", .path = at}, Answer::JSON(object), 1000);
    }
  ASSERT_TRUE(platform::Setenv("SSL_CERT_FILE", (*cloud)->CAFile()));
  struct Unset {
    ~Unset() { (void)platform::Unsetenv("SSL_CERT_FILE"); }
  } unset;
  std::shared_ptr<vz::Provider> provider = provider::groups::Provider();
  nlohmann::json given = {{"access_token", "tok-minimal"},
                          {"project", minimaldocs::kProject},
                          {"region", minimaldocs::kRegion},
                          {"zone", minimaldocs::kZone}};
  for (const provider::core::EndpointSetting& e : provider::core::EndpointSettings())
    given[std::string(e.key)] = (*cloud)->URL() + provider::core::DefaultPathOf(e.configField);
  auto settings = vz::MapToResourceConfig(provider->schema, given);
  ASSERT_TRUE(settings) << settings.error().What();
  ASSERT_TRUE(provider->Configure(*settings));
  torvane_testing::fakebridge::FakeKubeClient refusing;
  refusing.refuse = true;
  std::size_t checked = 0, with_reference = 0;
  for (const v1alpha1::ServiceMapping& sm : *mappings) {
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources)) {
      SCOPED_TRACE(rc.kind + " (" + rc.name + ")");
      const vz::Resource* type = TypeOf(rc.name);
      if (!type) continue;
      auto made = minimaldocs::MinimalDocumentFor(sm, rc, *type);
      ASSERT_TRUE(made) << made.error().What();
      const nlohmann::json& doc = made->document;
      SCOPED_TRACE(doc.dump());
      auto r = krmtovz::NewResource(doc, sm, *provider);
      ASSERT_TRUE(r) << r.error().What();
      EXPECT_EQ(r->VZInfo.type, rc.name) << "the document is served by another entry";
      auto config = krmtovz::KRMResourceToVZResourceConfig(*r, refusing);
      if (!config) {
        ADD_FAILURE() << "conversion: " << config.error().What();
        continue;
      }
      auto diff = provider->Diff(r->VZInfo, nullptr, *config);
      if (!diff) {
        ADD_FAILURE() << "plan: " << diff.error().What() << "\nconfiguration: " << config->value.dump();
        continue;
      }
      // The state a create that the cloud answered as asked would leave.
      vz::InstanceState state;
      state.id = "demo-id";
      vz::ComputedKeys computed;
      state.attributes = vz::ApplyDiff({}, *diff, &computed);
      state.attributes.erase("id");
      if (type->schema_version) state.meta["schema_version"] = std::to_string(type->schema_version);
      auto back = krmtovz::GetSpecAndStatusFromState(*r, &state);
      if (!back) {
        ADD_FAILURE() << "state to document: " << back.error().What();
        continue;
      }
      std::string where;
      EXPECT_TRUE(Holds(back->Spec, doc["spec"], where)) << "the spec comes back without " << where << ": "
                                                        << back->Spec.dump();
      // The document the bridge returns plans nothing against that state.
      krmtovz::Resource again = *r;
      again.Spec = back->Spec;
      again.VZInfo.id = state.id;
      auto config_again = krmtovz::KRMResourceToVZResourceConfig(again, refusing);
      if (!config_again) {
        ADD_FAILURE() << "conversion of the returned spec: " << config_again.error().What();
        continue;
      }
      auto diff_again = provider->Diff(again.VZInfo, &state, *config_again);
      if (!diff_again) {
        ADD_FAILURE() << "plan of the returned spec: " << diff_again.error().What();
        continue;
      }
      // A value the first plan left to the cloud is still to be known: the
      // made-up state has none, where a read would have filled it.
      std::string changed;
      for (const auto& [k, a] : diff_again->attributes)
        if (!(a.new_computed && vz::IsComputedKey(computed, k)))
          changed += " " + k + ": \"" + a.old_value + "\" -> \"" + a.new_value + "\"";
      EXPECT_EQ(changed, "") << "the returned document plans a change";
      // The type's import takes the id the entry gives the document (an
      // import that reads finds the cloud empty, which is no object).
      if (!rc.skipImport) {
        krmtovz::Resource named = *r;
        if (!rc.serverGeneratedIDField.empty()) {
          named.Status = nlohmann::json::object();
          named.Status[text::snakeCaseToUpperCamelCase(rc.serverGeneratedIDField)] = CloudId(rc.name);
        }
        auto id = named.GetImportID(refusing);
        if (!id) {
          ADD_FAILURE() << "import id: " << id.error().What();
        } else {
          auto imported = provider->ImportState(named.VZInfo, *id);
          if (!imported) {
            ADD_FAILURE() << "import of \"" << *id << "\": " << imported.error().What();
          } else if (imported->size() != 1) {
            ADD_FAILURE() << "import of \"" << *id << "\" gives " << imported->size() << " objects";
          } else {
            for (const std::string& p : Placeholders(rc.idTemplate)) {
              auto got = imported->front().attributes.find(p);
              const nlohmann::json* want = config->value.contains(p) ? &config->value[p] : nullptr;
              if (got == imported->front().attributes.end() || got->second.empty() || !want || !want->is_string())
                continue;
              const std::string w = want->get<std::string>();
              EXPECT_TRUE(got->second == w || w.ends_with("/" + got->second))
                  << "import of \"" << *id << "\" sets " << p << " to \"" << got->second << "\", the document gives \""
                  << w << "\"";
            }
          }
        }
      }
      ++checked;
      if (!made->reference.empty()) ++with_reference;
    }
  }
  EXPECT_EQ(checked, 88u);
  EXPECT_EQ(with_reference, 66u);
}

// ---- Zeros on the way back ----
//
// A configuration that sets a field to its zero (false, 0, "") leaves a
// state from which the bridge writes a document (with no previous value of
// the field); that document, made into a configuration again, plans what
// the first one planned: not the field's default, and not nothing where
// the type sends a configured zero. Planning nothing for a planned zero is
// right only where the zero means what absence means (no default, and the
// request leaves the zero out as it leaves out an unset field).

// What the bridge writes back of a state: the spec and the annotations.
struct WrittenBack {
  nlohmann::json spec;
  std::map<std::string, std::string> annotations;
};
using WriteBack = std::function<platform::Result<WrittenBack>(const krmtovz::Resource&, const vz::InstanceState&)>;

platform::Result<WrittenBack> BridgeWriteBack(const krmtovz::Resource& r, const vz::InstanceState& state) {
  TV_TRY(krmtovz::SpecAndStatus parts, krmtovz::GetSpecAndStatusFromState(r, &state));
  TV_TRY(auto annotations, krmtovz::GetAnnotationsFromState(r, &state));
  return WrittenBack{std::move(parts.Spec), std::move(annotations)};
}

// A primitive field the document carries, by its provider path.
struct PrimitiveField {
  std::vector<std::string> path;
  const vz::Schema* schema;
};

bool NamesReference(const ResourceConfig& rc, const std::string& qualified, bool as_prefix) {
  for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(rc.resourceReferences))
    if (as_prefix ? ref.vzField.starts_with(qualified) : ref.vzField == qualified) return true;
  return false;
}

bool Listed(const std::optional<std::vector<std::string>>& list, const std::string& s) {
  for (const std::string& item : v1alpha1::Items(list))
    if (item == s) return true;
  return false;
}

// Every optional primitive field of a block, at any depth of blocks,
// but those the document does not carry as a spec value: the name and label
// fields, a located entry's zone and region, ignored fields, container
// fields, references, and the fields inside a set that holds references
// (such a set comes back in the user's form alone), and sensitive texts,
// whose empty value has no document form. Directives are kept: they come
// back as annotations.
void PrimitiveFields(const ResourceConfig& rc, const vz::SchemaMap& block, std::vector<std::string>& at,
                     std::vector<PrimitiveField>& out) {
  for (const auto& [name, s] : block) {
    if (!s.UserSettable()) continue;
    at.push_back(name);
    std::string qualified;
    for (const std::string& part : at) qualified += (qualified.empty() ? "" : ".") + part;
    const bool excluded =
        qualified == rc.metadataMapping.name || qualified == rc.metadataMapping.labels ||
        (!rc.locationality.empty() && (qualified == "zone" || qualified == "region")) ||
        Listed(rc.ignoredFields, qualified) || NamesReference(rc, qualified, false) ||
        std::ranges::any_of(v1alpha1::Items(rc.containers), [&](const auto& c) { return c.vzField == qualified; });
    if (!excluded) {
      if (s.IsPrimitive()) {
        if (s.optional && !(s.sensitive && s.type == vz::ValueType::kString)) out.push_back({at, &s});
      } else if (s.block && !(s.type == vz::ValueType::kSet && NamesReference(rc, qualified, true))) {
        PrimitiveFields(rc, *s.block, at, out);
      }
    }
    at.pop_back();
  }
}

// The value at a provider path of a map whose blocks are lists (each
// list's first item); null when it is not there.
nlohmann::json ValueAt(const nlohmann::json& m, const std::vector<std::string>& path) {
  const nlohmann::json* cur = &m;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(path[i]);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    if (i + 1 < path.size()) {
      if (!cur->is_array() || cur->empty()) return nullptr;
      cur = &cur->front();
    }
  }
  return *cur;
}

// A new block item whose primitive members hold values that are not zero,
// so that the item is not one of zeros alone (which comes back as no item).
nlohmann::json ItemOfValues(const vz::SchemaMap& block) {
  nlohmann::json item = nlohmann::json::object();
  for (const auto& [name, s] : block) {
    if (!s.UserSettable()) continue;
    switch (s.type) {
      case vz::ValueType::kBool: item[name] = true; break;
      case vz::ValueType::kInt: item[name] = 7; break;
      case vz::ValueType::kFloat: item[name] = 0.5; break;
      case vz::ValueType::kString: item[name] = "demo-value"; break;
      default: break;
    }
  }
  return item;
}

// `m` with the zero of the field at `path`: each block on the way becomes a
// list of its first item alone (a new one where there was none).
void PutZero(nlohmann::json& m, const vz::SchemaMap& schema, const PrimitiveField& f) {
  nlohmann::json* cur = &m;
  const vz::SchemaMap* block = &schema;
  for (std::size_t i = 0; i + 1 < f.path.size(); ++i) {
    block = block->at(f.path[i]).block.get();
    nlohmann::json& list = (*cur)[f.path[i]];
    nlohmann::json item = list.is_array() && !list.empty() && list[0].is_object() ? list[0] : ItemOfValues(*block);
    list = nlohmann::json::array({std::move(item)});
    cur = &list[0];
  }
  (*cur)[f.path.back()] = vz::ZeroValue(f.schema->type);
}

bool ZeroMeansAbsence(const vz::Schema& s) {
  return s.default_value.is_null() && !s.default_func && !s.zero_is_sent;
}

// The fields of the entry's type whose zero does not come back as a
// setting ("path: why"), and the number of fields checked.
struct LostZeros {
  std::vector<std::string> lost;
  std::size_t checked = 0;
};

platform::Result<LostZeros> ZerosLostOnTheWayBack(const v1alpha1::ServiceMapping& sm, const ResourceConfig& rc,
                                                  const vz::Provider& provider, const vz::Resource& type,
                                                  const WriteBack& write_back) {
  TV_TRY(minimaldocs::MinimalDocument made, minimaldocs::MinimalDocumentFor(sm, rc, type));
  TV_TRY(krmtovz::Resource r, krmtovz::NewResource(made.document, sm, provider));
  r.VZResource = &type;
  torvane_testing::fakebridge::FakeKubeClient refusing;
  refusing.refuse = true;
  TV_TRY(vz::ResourceConfig config, krmtovz::KRMResourceToVZResourceConfig(r, refusing));

  std::vector<PrimitiveField> fields;
  std::vector<std::string> at;
  PrimitiveFields(rc, type.schema, at, fields);
  LostZeros out;
  for (const PrimitiveField& f : fields) {
    std::string where;
    for (const std::string& part : f.path) where += (where.empty() ? "" : ".") + part;
    // A zero the field's own check refuses never reaches a state.
    const nlohmann::json zero = vz::ZeroValue(f.schema->type);
    if (f.schema->validate && !f.schema->validate(zero, where).errors.empty()) continue;
    nlohmann::json with_zero = config.value;
    PutZero(with_zero, type.schema, f);
    vz::ComputedKeys computed;
    TV_TRY(nlohmann::json planned, vz::PlanValue(type.schema, nullptr, with_zero, computed));
    planned["id"] = "demo-id";
    TV_TRY(vz::InstanceState state, krmtovz::MapToInstanceState(type, planned));
    // No previous value anywhere on the field's way: the previous spec
    // loses the top-level field that holds it.
    krmtovz::Resource before = r;
    if (before.Spec.is_object()) before.Spec.erase(text::snakeCaseToUpperCamelCase(f.path.front()));
    auto back = write_back(before, state);
    if (!back) return platform::Fail(where + ": " + back.error().What());
    krmtovz::Resource again = before;
    again.Spec = back->spec;
    again.ObjectMeta.Annotations = back->annotations;
    auto config_again = krmtovz::KRMResourceToVZResourceConfig(again, refusing);
    if (!config_again) return platform::Fail(where + ": the written document: " + config_again.error().What());
    vz::ComputedKeys computed_again;
    TV_TRY(nlohmann::json planned_again, vz::PlanValue(type.schema, nullptr, config_again->value, computed_again));
    ++out.checked;
    const nlohmann::json want = ValueAt(planned, f.path);
    const nlohmann::json got = ValueAt(planned_again, f.path);
    if (got == want) continue;
    if (got.is_null() && vz::IsZeroValue(want) && ZeroMeansAbsence(*f.schema)) continue;
    out.lost.push_back(where + ": the configuration plans " + want.dump() + ", its written document " +
                       (got.is_null() ? "nothing" : got.dump()) + " (spec " + back->spec.dump() + ")");
  }
  return out;
}

TEST_F(MappedTypesTest, EveryZeroThatIsASettingComesBackInTheDocument) {
  auto mappings = BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  std::size_t entries = 0, fields = 0;
  for (const v1alpha1::ServiceMapping& sm : *mappings) {
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources)) {
      SCOPED_TRACE(rc.kind + " (" + rc.name + ")");
      const vz::Resource* type = TypeOf(rc.name);
      if (!type) continue;
      auto lost = ZerosLostOnTheWayBack(sm, rc, **provider_, *type, BridgeWriteBack);
      ASSERT_TRUE(lost) << lost.error().What();
      for (const std::string& l : lost->lost) ADD_FAILURE() << l;
      ++entries;
      fields += lost->checked;
    }
  }
  EXPECT_EQ(entries, 88u);
  EXPECT_GT(fields, 600u);
}

// The check finds a zero the way back loses: the network's own field and
// a field planted in its type, against a write-back that leaves out every
// optional zero, as the bridge once did.
TEST_F(MappedTypesTest, TheZeroCheckFindsALostZero) {
  auto mappings = BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  const v1alpha1::ServiceMapping* compute = nullptr;
  const ResourceConfig* network = nullptr;
  for (const auto& sm : *mappings)
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources))
      if (rc.name == "zentara_compute_network") compute = &sm, network = &rc;
  ASSERT_NE(network, nullptr);
  const vz::Resource* built = TypeOf("zentara_compute_network");
  ASSERT_NE(built, nullptr);
  vz::Resource planted = *built;
  planted.schema["planted_limit"] = vz::Int().Optional().Default(8);
  planted.schema["planted_switch"] = vz::Bool().Optional();
  WriteBack zeros_left_out = [](const krmtovz::Resource& r,
                                 const vz::InstanceState& state) -> platform::Result<WrittenBack> {
    TV_TRY(WrittenBack w, BridgeWriteBack(r, state));
    for (const auto& [field, s] : r.VZResource->schema) {
      std::string key = text::snakeCaseToUpperCamelCase(field);
      if (!s.required && w.spec.is_object() && w.spec.contains(key) && w.spec[key].is_primitive() &&
          vz::IsZeroValue(w.spec[key]))
        w.spec.erase(key);
    }
    return w;
  };
  auto sound = ZerosLostOnTheWayBack(*compute, *network, **provider_, planted, BridgeWriteBack);
  ASSERT_TRUE(sound) << sound.error().What();
  EXPECT_EQ(sound->lost, std::vector<std::string>{});
  auto lossy = ZerosLostOnTheWayBack(*compute, *network, **provider_, planted, zeros_left_out);
  ASSERT_TRUE(lossy) << lossy.error().What();
  std::vector<std::string> paths;
  for (const std::string& l : lossy->lost) paths.push_back(l.substr(0, l.find(':')));
  EXPECT_EQ(paths, (std::vector<std::string>{"auto_create_subnetworks", "planted_limit"}));
}

}  // namespace
}  // namespace bridge
