// Every reference setting of the built-in service mappings resolved against a
// referenced document: the referencing entry's minimal document names the
// object by name, a Kubernetes client serves the referenced document (ready,
// with its target field) and its definition, and the value that the
// document's configuration gives the provider field must be one of the
// names the referenced object goes by, in the form the field takes where
// that is a form of its own. The names come from the forms of the objects'
// names in their types' own descriptions, never from the mappings'
// templates, so a template that makes another form fails here. The
// settings are read from the built-in documents themselves, so one added
// there is resolved with no change here; a referenced kind with no forms
// below fails until they are written.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/servicemapping/embed/minimal_documents_test_support.h"
#include "bridge/pkg/text/text.h"
#include "platform/constants.h"
#include "platform/vz/provider.h"
#include "platform/vz/schema.h"
#include "provider/groups/provider_groups.h"
#include "testing/fakebridge/fake_kube_client.h"

namespace bridge {
namespace {

namespace vz = platform::vz;
using nlohmann::json;
using torvane_testing::fakebridge::FakeKubeClient;
using v1alpha1::ReferenceConfig;
using v1alpha1::ResourceConfig;
using v1alpha1::TypeConfig;

// The referenced object's name, and the places its forms name.
constexpr const char* kName = "obj-a";
const std::map<std::string, std::string>& Placeholders() {
  static const std::map<std::string, std::string> p = {
      {"{name}", kName},
      {"{project}", minimaldocs::kProject},
      {"{region}", minimaldocs::kRegion},
      {"{zone}", minimaldocs::kZone},
      {"{email}", std::string(kName) + "@" + minimaldocs::kProject + "." +
                      std::string(platform::constants::ServiceAccountEmailDomain)},
      {"{compute}", "https://www.zentaraapis.com/compute/v1/"},
      {"{stavrum}", "https://stavrum.zentaraapis.com/stavrum/v2/"},
  };
  return p;
}

std::string Expand(std::string form) {
  for (const auto& [from, to] : Placeholders())
    for (std::size_t at = form.find(from); at != std::string::npos; at = form.find(from, at + to.size()))
      form.replace(at, from.size(), to);
  return form;
}

// The names an object of a kind goes by: the value each target field holds
// in its document ("" for the metadata name), then its other names.
struct Forms {
  std::map<std::string, std::string> fields;
  std::vector<std::string> names;
};

// A compute object: its name, its relative link and its full link, at each
// place (global, regional, zonal) the kind's entries serve it; the self link
// is the first place's full link.
Forms Compute(const std::vector<std::string>& places, const std::string& collection) {
  Forms f;
  f.names.push_back("{name}");
  for (const std::string& place : places) {
    std::string scope = place == "global" ? "global" : place == "regional" ? "regions/{region}" : "zones/{zone}";
    std::string relative = "projects/{project}/" + scope + "/" + collection + "/{name}";
    f.names.push_back(relative);
    f.names.push_back("{compute}" + relative);
    if (!f.fields.contains("self_link")) f.fields["self_link"] = "{compute}" + relative;
  }
  f.fields[""] = "{name}";
  return f;
}

Forms Named(std::vector<std::string> more, std::map<std::string, std::string> fields = {}) {
  Forms f{std::move(fields), {"{name}"}};
  f.names.insert(f.names.end(), more.begin(), more.end());
  f.fields[""] = "{name}";
  return f;
}

const std::map<std::string, Forms>& FormsOfKinds() {
  static const std::map<std::string, Forms> forms = [] {
    std::map<std::string, Forms> m = {
        {"AccessContextManagerAccessLevel",
         Named({"accessPolicies/123/accessLevels/{name}"}, {{"name", "accessPolicies/123/accessLevels/{name}"}})},
        {"AccessContextManagerAccessPolicy", Named({"accessPolicies/{name}"})},
        {"BillingAccount", Named({"billingAccounts/{name}"}, {{"name", "{name}"}})},
        {"ContainerCluster", Named({"projects/{project}/locations/{zone}/clusters/{name}"})},
        {"DNSManagedZone", Named({"projects/{project}/managedZones/{name}"})},
        {"IAMServiceAccount", Named({"{email}", "projects/{project}/serviceAccounts/{email}"},
                                    {{"email", "{email}"}, {"name", "projects/{project}/serviceAccounts/{email}"}})},
        {"KMSCryptoKey",
         Named({"projects/{project}/locations/{region}/keyRings/ring-a/cryptoKeys/{name}"},
               {{"self_link", "projects/{project}/locations/{region}/keyRings/ring-a/cryptoKeys/{name}"}})},
        {"KMSKeyRing", Named({"projects/{project}/locations/{region}/keyRings/{name}"},
                             {{"self_link", "projects/{project}/locations/{region}/keyRings/{name}"}})},
        {"Project", Named({"projects/{name}"})},
        {"PubSubTopic", Named({"projects/{project}/topics/{name}"}, {{"name", "{name}"}})},
        {"QuondaInstance", Named({"projects/{project}/instances/{name}"})},
        {"SQLInstance", Named({"projects/{project}/instances/{name}"})},
        {"SourceRepoRepository", Named({"projects/{project}/repos/{name}"})},
        {"StavrumDataset", Named({"projects/{project}/datasets/{name}", "{stavrum}projects/{project}/datasets/{name}"},
                                 {{"self_link", "{stavrum}projects/{project}/datasets/{name}"}})},
        {"StavrumTable", Named({"projects/{project}/datasets/ds-a/tables/{name}",
                                "{stavrum}projects/{project}/datasets/ds-a/tables/{name}"},
                               {{"self_link", "{stavrum}projects/{project}/datasets/ds-a/tables/{name}"}})},
        {"StorageBucket", Named({})},
        {"ComputeRouterInterface", Named({})},
    };
    const std::vector<std::string> global = {"global"}, regional = {"regional"}, zonal = {"zonal"};
    const std::pair<const char*, std::pair<std::vector<std::string>, const char*>> compute[] = {
        {"ComputeAddress", {{"regional", "global"}, "addresses"}},
        {"ComputeBackendBucket", {global, "backendBuckets"}},
        {"ComputeBackendService", {{"global", "regional"}, "backendServices"}},
        {"ComputeDisk", {{"zonal", "regional"}, "disks"}},
        {"ComputeExternalVPNGateway", {global, "externalVpnGateways"}},
        {"ComputeForwardingRule", {{"regional", "global"}, "forwardingRules"}},
        {"ComputeHTTPHealthCheck", {global, "httpHealthChecks"}},
        {"ComputeHealthCheck", {{"global", "regional"}, "healthChecks"}},
        {"ComputeImage", {global, "images"}},
        {"ComputeInstance", {zonal, "instances"}},
        {"ComputeInstanceGroup", {zonal, "instanceGroups"}},
        {"ComputeInstanceTemplate", {global, "instanceTemplates"}},
        {"ComputeInterconnectAttachment", {regional, "interconnectAttachments"}},
        {"ComputeNetwork", {global, "networks"}},
        {"ComputeNetworkEndpointGroup", {zonal, "networkEndpointGroups"}},
        {"ComputeNodeTemplate", {regional, "nodeTemplates"}},
        {"ComputeResourcePolicy", {regional, "resourcePolicies"}},
        {"ComputeRouter", {regional, "routers"}},
        {"ComputeSSLCertificate", {global, "sslCertificates"}},
        {"ComputeSSLPolicy", {global, "sslPolicies"}},
        {"ComputeSecurityPolicy", {global, "securityPolicies"}},
        {"ComputeSnapshot", {global, "snapshots"}},
        {"ComputeSubnetwork", {regional, "subnetworks"}},
        {"ComputeTargetHTTPProxy", {global, "targetHttpProxies"}},
        {"ComputeTargetHTTPSProxy", {global, "targetHttpsProxies"}},
        {"ComputeTargetPool", {regional, "targetPools"}},
        {"ComputeTargetVPNGateway", {regional, "targetVpnGateways"}},
        {"ComputeURLMap", {global, "urlMaps"}},
        {"ComputeVPNGateway", {regional, "vpnGateways"}},
        {"ComputeVPNTunnel", {regional, "vpnTunnels"}},
    };
    for (const auto& [kind, where] : compute) m[kind] = Compute(where.first, where.second);
    // The address a reference takes from an address object is its IP.
    m["ComputeAddress"].fields["address"] = "10.1.2.3";
    m["ComputeAddress"].names.push_back("10.1.2.3");
    return m;
  }();
  return forms;
}

// Fields that take one form of their own, from the description of the
// field: the provider type, the field, the alternative's key ("" for a
// setting without alternatives) and the form.
struct FieldForm {
  std::string_view type, field, alternative, form;
};
constexpr FieldForm kFieldForms[] = {
    {"zentara_pubsub_subscription", "dead_letter_policy.dead_letter_topic", "", "projects/{project}/topics/{name}"},
    {"zentara_sourcerepo_repository", "pubsub_configs.topic", "", "projects/{project}/topics/{name}"},
    {"zentara_access_context_manager_access_level", "parent", "", "accessPolicies/{name}"},
    {"zentara_access_context_manager_access_level", "basic.conditions.members", "serviceAccountRef",
     "serviceAccount:{email}"},
    {"zentara_access_context_manager_access_level", "basic.conditions.members", "user", "user:{email}"},
};

const FieldForm* FormOfField(std::string_view type, std::string_view field, std::string_view alternative) {
  for (const FieldForm& f : kFieldForms)
    if (f.type == type && f.field == field && f.alternative == alternative) return &f;
  return nullptr;
}

bool IsList(const vz::Schema& s) { return s.type == vz::ValueType::kList || s.type == vz::ValueType::kSet; }

// Puts `value` under `key` at the blocks of `path` (all but its last
// element) in the document's spec, making the blocks on the way: a list of
// one item where the field is a list of more, an object otherwise.
void PutAt(json& spec, const vz::SchemaMap& schema, const std::vector<std::string>& path, const std::string& key,
           const json& value) {
  json* at = &spec;
  const vz::SchemaMap* block = &schema;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const vz::Schema& f = block->at(path[i]);
    json& next = (*at)[text::snakeCaseToUpperCamelCase(path[i])];
    const bool list = IsList(f) && f.max_items != 1;
    if (list) {
      if (!next.is_array() || next.empty()) next = json::array({json::object()});
      at = &next[0];
    } else {
      if (next.is_array() && !next.empty()) next = next[0];
      if (!next.is_object()) next = json::object();
      at = &next;
    }
    block = f.block.get();
  }
  (*at)[key] = value;
}

// The value at a dotted provider path of a configuration, the first item of
// each list of blocks on the way; a list field gives its only item.
json ValueAt(const json& config, const std::vector<std::string>& path) {
  const json* at = &config;
  for (const std::string& part : path) {
    if (at->is_array()) at = at->empty() ? nullptr : &(*at)[0];
    if (!at || !at->is_object() || !at->contains(part)) return nullptr;
    at = &(*at)[part];
  }
  if (at->is_array()) return at->size() == 1 ? (*at)[0] : *at;
  return *at;
}

struct Served {
  std::string group, version;
  std::vector<std::string> types;
};

TEST(MappedReferencesTest, EveryReferenceResolvesToANameOfTheReferencedObject) {
  std::shared_ptr<vz::Provider> provider = provider::groups::Provider();
  auto mappings = minimaldocs::BuiltInMappings();
  ASSERT_TRUE(mappings) << mappings.error().What();
  // The kinds the mappings serve, with their group, version and types.
  std::map<std::string, Served> served;
  for (const v1alpha1::ServiceMapping& sm : *mappings)
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources)) {
      Served& s = served[rc.kind];
      s.group = sm.metadata.name;
      s.version = sm.spec.version;
      s.types.push_back(rc.name);
    }
  std::size_t settings = 0, resolved = 0;
  std::set<std::string> missing_forms;
  for (const v1alpha1::ServiceMapping& sm : *mappings) {
    for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources)) {
      auto t = provider->FindResourceType(rc.name);
      if (!t || !*t) {
        ADD_FAILURE() << "no provider type " << rc.name;
        continue;
      }
      const vz::Resource& type = **t;
      for (const ReferenceConfig& ref : v1alpha1::Items(rc.resourceReferences)) {
        ++settings;
        const vz::Schema* field = minimaldocs::FieldAt(type.schema, ref.vzField);
        ASSERT_NE(field, nullptr) << rc.name << " has no field " << ref.vzField;
        const std::vector<std::string> path = text::Split(ref.vzField, '.');
        const std::vector<TypeConfig> alternatives = ref.types ? *ref.types : std::vector{ref.typeConfig};
        for (const TypeConfig& alt : alternatives) {
          SCOPED_TRACE(rc.kind + " (" + rc.name + ") " + ref.vzField + (ref.types ? " " + alt.key : ""));
          if (alt.jsonSchemaType == "object") continue;  // passed on as given, no template
          auto made = minimaldocs::MinimalDocumentFor(sm, rc, type);
          ASSERT_TRUE(made) << made.error().What();
          json doc = made->document;
          // The reference object: by name, or a plain value.
          json one = {{"name", kName}};
          if (ref.types) one = alt.jsonSchemaType.empty() ? json{{alt.key, one}} : json{{alt.key, Expand("{email}")}};
          const std::string key = ref.types || ref.typeConfig.key.empty()
                                      ? text::snakeCaseToUpperCamelCase(path.back())
                                      : ref.typeConfig.key;
          PutAt(doc["spec"], type.schema, path, key, IsList(*field) ? json::array({one}) : one);

          FakeKubeClient client;
          if (alt.jsonSchemaType.empty()) {
            auto forms = FormsOfKinds().find(alt.kind);
            if (forms == FormsOfKinds().end() || !forms->second.fields.contains(alt.targetField)) {
              missing_forms.insert(alt.kind + "." + alt.targetField);
              continue;
            }
            const Served* s = served.contains(alt.kind) ? &served[alt.kind] : nullptr;
            const std::string group = s ? s->group : alt.group;
            const std::string version = s ? s->version : "v1beta1";
            client.PutCRD(text::Pluralize(text::AsSnakeCase(alt.kind)), group, version, alt.kind);
            json object = {{"apiVersion", group + "/" + version},
                           {"kind", alt.kind},
                           {"metadata", {{"name", kName}, {"namespace", doc["metadata"]["namespace"]}}},
                           {"status", {{"conditions", {{{"type", "Ready"}, {"status", "True"}}}}}}};
            if (!alt.targetField.empty()) {
              // Where a document of the kind carries the field: the status
              // when the cloud alone sets it, the spec otherwise.
              const vz::Schema* target = nullptr;
              if (s)
                if (auto tt = provider->FindResourceType(s->types.front()); tt && *tt)
                  target = minimaldocs::FieldAt((**tt).schema, alt.targetField);
              std::vector<std::string> at;
              for (const std::string& p : text::Split(alt.targetField, '.'))
                at.push_back(text::snakeCaseToUpperCamelCase(p));
              json& holder = target && !target->UserSettable() ? object["status"] : object["spec"];
              json* node = &holder;
              for (const std::string& p : at) node = &(*node)[p];
              *node = Expand(forms->second.fields.at(alt.targetField));
            }
            client.Put({group, version, alt.kind}, doc["metadata"]["namespace"], kName, object);
          }

          auto r = krmtovz::NewResource(doc, sm, *provider);
          ASSERT_TRUE(r) << r.error().What();
          auto config = krmtovz::KRMResourceToVZResourceConfig(*r, client);
          ASSERT_TRUE(config) << config.error().What() << "\n" << doc.dump();
          const json got = ValueAt(config->value, path);
          ASSERT_TRUE(got.is_string()) << "the configuration gives " << ref.vzField << " " << got.dump();
          std::set<std::string> want;
          if (const FieldForm* f = FormOfField(rc.name, ref.vzField, ref.types ? alt.key : "")) {
            want.insert(Expand(std::string(f->form)));
          } else if (!alt.jsonSchemaType.empty()) {
            want.insert(Expand("{email}"));  // a plain value as given
          } else {
            const Forms& forms = FormsOfKinds().at(alt.kind);
            for (const std::string& n : forms.names) want.insert(Expand(n));
            for (const auto& [f, v] : forms.fields) want.insert(Expand(v));
          }
          EXPECT_TRUE(want.contains(got.get<std::string>()))
              << ref.vzField << " is \"" << got.get<std::string>() << "\", none of the names of the "
              << (alt.kind.empty() ? "plain value" : alt.kind) << ": " << json(want).dump();
          ++resolved;
        }
      }
    }
  }
  EXPECT_TRUE(missing_forms.empty()) << "no forms for " << json(missing_forms).dump();
  EXPECT_GE(resolved, settings);
}

}  // namespace
}  // namespace bridge
