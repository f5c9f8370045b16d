// Every entry of the built-in service mappings against the provider resource
// type it names: the type is registered and built, and every field, template
// placeholder, reference, directive and cloud-managed field that the entry
// names is one the type has, of a kind the bridge can fill. The entries are
// read from the built-in documents themselves, so an entry added there is
// checked without a change here.
#include <gtest/gtest.h>

#include <map>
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

TEST_F(MappedTypesTest, EveryMinimalDocumentIsPlannedAndComesBackWithItsSpec) {
  auto mappings = BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  // A cloud that holds nothing: an import that reads finds nothing there,
  // and no request leaves the machine.
  auto cloud = torvane_testing::fakecloud::FakeCloud::Start({});
  ASSERT_TRUE(cloud) << cloud.error().What();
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

}  // namespace
}  // namespace bridge
