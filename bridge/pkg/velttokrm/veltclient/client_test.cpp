#include "bridge/pkg/velttokrm/veltclient/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "platform/vz/diff.h"
#include "platform/vz/provider.h"
#include "platform/vz/resource_data.h"

namespace bridge::veltclient {
namespace {

namespace vz = platform::vz;
using nlohmann::json;

constexpr const char* kWidgets = R"(apiVersion: core.vrask.torvane.dev/v1alpha1
kind: ServiceMapping
metadata:
  name: widgets.vrask.torvane.dev
spec:
  name: Widgets
  version: v1beta1
  serviceHostName: widgets.zentaraapis.com
  resources:
  - name: zentara_widget
    kind: Widget
    idTemplate: "widgets/{{name}}"
    metadataMapping:
      name: name
      labels: labels
    directives:
    - force_destroy
  - name: zentara_gadget
    kind: Gadget
    serverGeneratedIDField: gadget_id
  - name: zentara_widget_policy
    kind: IAMPolicy
    idTemplate: "{{name}}"
  - name: zentara_toggle
    kind: Toggle
    idTemplate: "toggles/{{name}}"
    metadataMapping:
      name: name
    directives:
    - disable_on_destroy
    ignoredFields:
    - disable_on_destroy
)";

// The directory "/" with the one mapping above.
class MappingFiles final : public servicemappingloader::MappingFileSystem {
 public:
  platform::Result<std::unique_ptr<servicemappingloader::MappingFile>> Open(std::string_view path) const override {
    if (path != "/" && path != "/widgets.yaml") return platform::Fail("open " + std::string(path) + ": not found");
    return std::unique_ptr<servicemappingloader::MappingFile>(std::make_unique<File>(path == "/"));
  }

 private:
  struct File final : servicemappingloader::MappingFile {
    explicit File(bool dir) : dir(dir) {}
    platform::Result<std::vector<std::string>> Readdir(int) override { return std::vector<std::string>{"widgets.yaml"}; }
    platform::Result<std::string> ReadAll() override { return std::string(dir ? "" : kWidgets); }
    platform::Status Close() override { return platform::Ok(); }
    bool dir;
  };
};

// An in-memory cloud of widgets by name, and every change asked of it. A
// widget's password is kept apart and never given back, as a service does.
struct Cloud {
  std::map<std::string, json> widgets;
  std::map<std::string, std::string> passwords;
  std::vector<std::string> changes;  // "create NAME", "update NAME", "delete NAME"
};

Cloud& CloudOf(const vz::Meta& meta) { return *vz::MetaAs<Cloud>(meta); }

platform::Status Store(vz::ResourceData& d, Cloud& c) {
  const std::string name = d.Get("name").get<std::string>();
  json& w = c.widgets[name];
  for (const char* f : {"region", "description", "labels"}) w[f] = d.Get(f);
  if (d.Get("password").is_string()) c.passwords[name] = d.Get("password").get<std::string>();
  return platform::Ok();
}

vz::Resource WidgetType() {
  vz::Resource t;
  t.schema = {{"name", vz::String().Required().ForceNew()},
              {"region", vz::String().Optional().ForceNew()},
              {"machine_type", vz::String().Optional().ForceNew()},
              {"description", vz::String().Optional()},
              {"labels", vz::MapOf(vz::String()).Optional()},
              {"password", vz::String().Optional().Sensitive()},
              {"force_destroy", vz::Bool().Optional()},
              {"serial", vz::String().Computed()}};
  t.importer = vz::ImportStatePassthrough;
  t.create = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    Cloud& c = CloudOf(meta);
    std::string name = d.Get("name").get<std::string>();
    c.changes.push_back("create " + name);
    TV_TRY_STATUS(Store(d, c));
    c.widgets[name]["serial"] = "s-" + name;
    d.SetId("widgets/" + name);
    return d.Set("serial", "s-" + name);
  };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    std::string id = d.Id();
    auto it = CloudOf(meta).widgets.find(id.substr(id.rfind('/') + 1));
    if (it == CloudOf(meta).widgets.end()) {
      d.SetId("");
      return platform::Ok();
    }
    TV_TRY_STATUS(d.Set("name", it->first));
    for (auto f = it->second.begin(); f != it->second.end(); ++f)
      if (!f->is_null()) TV_TRY_STATUS(d.Set(f.key(), *f));
    return platform::Ok();
  };
  t.update = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).changes.push_back("update " + d.Get("name").get<std::string>());
    return Store(d, CloudOf(meta));
  };
  t.delete_ = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    std::string name = d.Get("name").get<std::string>();
    CloudOf(meta).changes.push_back("delete " + name);
    CloudOf(meta).widgets.erase(name);
    return platform::Ok();
  };
  return t;
}

// Gadgets get their id from the cloud: a create records it, the read finds
// it by that id.
vz::Resource GadgetType() {
  vz::Resource t;
  t.schema = {{"name", vz::String().Optional().ForceNew()}, {"gadget_id", vz::String().Computed()}};
  t.importer = vz::ImportStatePassthrough;
  t.create = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    Cloud& c = CloudOf(meta);
    std::string id = "g-" + std::to_string(c.changes.size() + 1);
    c.changes.push_back("create gadget " + id);
    d.SetId(id);
    return d.Set("gadget_id", id);
  };
  t.read = [](vz::ResourceData& d, const vz::Meta&) -> platform::Status { return d.Set("gadget_id", d.Id()); };
  t.delete_ = [](vz::ResourceData&, const vz::Meta&) -> platform::Status { return platform::Ok(); };
  return t;
}

// Toggles are deleted with their switch as the state holds it.
vz::Resource ToggleType() {
  vz::Resource t;
  t.schema = {{"name", vz::String().Required().ForceNew()},
              {"disable_on_destroy", vz::Bool().Optional().Default(true)}};
  t.importer = vz::ImportStatePassthrough;
  t.create = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    std::string name = d.Get("name").get<std::string>();
    CloudOf(meta).changes.push_back("create " + name);
    CloudOf(meta).widgets[name] = json::object();
    d.SetId("toggles/" + name);
    return platform::Ok();
  };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    std::string id = d.Id();
    if (!CloudOf(meta).widgets.contains(id.substr(id.rfind('/') + 1))) d.SetId("");
    return platform::Ok();
  };
  t.delete_ = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    std::string name = d.Get("name").get<std::string>();
    CloudOf(meta).changes.push_back("delete " + name + (d.Get("disable_on_destroy") == json(true) ? " disabling" : ""));
    CloudOf(meta).widgets.erase(name);
    return platform::Ok();
  };
  return t;
}

struct Fixture {
  Cloud cloud;
  std::unique_ptr<Client> client;

  Fixture() {
    auto provider = std::make_shared<vz::Provider>();
    provider->resources["zentara_widget"] = WidgetType();
    provider->resources["zentara_gadget"] = GadgetType();
    provider->resources["zentara_toggle"] = ToggleType();
    provider->configure = [this](vz::ResourceData&, const vz::Provider&) -> platform::Result<vz::Meta> {
      return vz::Meta(&cloud);
    };
    EXPECT_TRUE(provider->Configure({}));
    auto loader = servicemappingloader::ServiceMappingLoader::New(MappingFiles());
    EXPECT_TRUE(loader) << loader.error().What();
    client = NewClient(*loader, provider);
  }
};

json Widget(json spec) {
  return {{"apiVersion", "widgets.vrask.torvane.dev/v1beta1"},
          {"kind", "Widget"},
          {"metadata",
           {{"name", "w1"},
            {"namespace", "ns"},
            {"labels", {{"team", "blue"}}},
            {"annotations", {{"note", "kept only here"}, {"vrask.torvane.dev/force-destroy", "true"}}}}},
          {"spec", std::move(spec)}};
}

const json kLive = {{"region", "us-east1"}, {"description", "live"}, {"serial", "s-w1"}, {"labels", {{"team", "blue"}, {"managed-by-vrask", "true"}}}};

TEST(BridgeClientTest, GetReadsTheObjectAnew) {
  Fixture f;
  auto missing = f.client->Get(Widget({{"region", "us-east1"}}));
  ASSERT_TRUE(missing) << missing.error().What();
  EXPECT_FALSE(missing->contains("status")) << missing->dump();

  f.cloud.widgets["w1"] = kLive;
  auto got = f.client->Get(Widget({{"region", "us-east1"}}));
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_EQ((*got)["spec"]["description"], "live");
  EXPECT_EQ((*got)["status"]["serial"], "s-w1");
  EXPECT_EQ((*got)["metadata"]["name"], "w1");
  EXPECT_EQ((*got)["metadata"]["namespace"], "ns");
  EXPECT_EQ((*got)["metadata"]["labels"], kLive["labels"]);
  // Only the directives and containers come back as annotations.
  EXPECT_EQ((*got)["metadata"]["annotations"], json({{"vrask.torvane.dev/force-destroy", "true"}}));
  EXPECT_TRUE(f.cloud.changes.empty());
}

TEST(BridgeClientTest, ApplyCreatesUpdatesOrLeavesAlone) {
  struct Case {
    std::string name;
    json live;  // null: no object
    json spec;
    std::vector<std::string> want_changes;
    std::string want_description;
  } cases[] = {
      {"create", nullptr, {{"region", "us-east1"}, {"description", "new"}}, {"create w1"}, "new"},
      {"update", kLive, {{"region", "us-east1"}, {"description", "changed"}}, {"update w1"}, "changed"},
      {"matches", kLive, {{"region", "us-east1"}, {"description", "live"}}, {}, "live"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (!c.live.is_null()) f.cloud.widgets["w1"] = c.live;
    auto got = f.client->Apply(Widget(c.spec));
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ(f.cloud.changes, c.want_changes);
    EXPECT_EQ(f.cloud.widgets["w1"]["description"], c.want_description);
    EXPECT_EQ((*got)["spec"]["description"], c.want_description);
    EXPECT_EQ((*got)["spec"]["region"], "us-east1");
    EXPECT_EQ((*got)["status"]["serial"], "s-w1");
    EXPECT_EQ((*got)["metadata"]["annotations"], json({{"vrask.torvane.dev/force-destroy", "true"}}));
  }
}

// The read never gives the password back: the document, unchanged or as
// returned, plans nothing; a changed password is sent where the document's
// last-applied form holds the one applied before.
TEST(BridgeClientTest, ApplyOfAPasswordTheReadNeverGivesBack) {
  Fixture f;
  const json spec = {{"region", "us-east1"}, {"password", {{"value", "pw1"}}}};
  auto created = f.client->Apply(Widget(spec));
  ASSERT_TRUE(created) << created.error().What();
  ASSERT_EQ(f.cloud.changes, std::vector<std::string>{"create w1"});
  EXPECT_EQ((*created)["spec"]["password"], spec["password"]);

  for (const json& doc : {Widget(spec), *created}) {
    auto again = f.client->Apply(doc);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_EQ(f.cloud.changes.size(), 1u) << "an unchanged password is sent again";
    EXPECT_EQ((*again)["spec"]["password"], spec["password"]);
  }

  json changed = Widget({{"region", "us-east1"}, {"password", {{"value", "pw2"}}}});
  changed["metadata"]["annotations"]["kubectl.kubernetes.io/last-applied-configuration"] =
      json{{"spec", spec}}.dump();
  auto updated = f.client->Apply(changed);
  ASSERT_TRUE(updated) << updated.error().What();
  EXPECT_EQ(f.cloud.changes, (std::vector<std::string>{"create w1", "update w1"}));
  EXPECT_EQ(f.cloud.passwords["w1"], "pw2");
}

// A directive the entry ignores still comes back as the user set it, so a
// delete with the returned document keeps to it.
TEST(BridgeClientTest, DeleteWithTheReturnedDocumentKeepsItsDirectives) {
  Fixture f;
  const json toggle = {{"apiVersion", "widgets.vrask.torvane.dev/v1beta1"},
                       {"kind", "Toggle"},
                       {"metadata", {{"name", "t1"}, {"annotations", {{"vrask.torvane.dev/disable-on-destroy", "false"}}}}},
                       {"spec", json::object()}};
  auto returned = f.client->Apply(toggle);
  ASSERT_TRUE(returned) << returned.error().What();
  EXPECT_EQ((*returned)["metadata"]["annotations"], toggle["metadata"]["annotations"]);
  ASSERT_TRUE(f.client->Delete(*returned));
  EXPECT_EQ(f.cloud.changes, (std::vector<std::string>{"create t1", "delete t1"}));
}

TEST(BridgeClientTest, ApplyRefusesToReplaceAnExistingObject) {
  Fixture f;
  f.cloud.widgets["w1"] = kLive;
  auto got = f.client->Apply(Widget({{"region", "europe-west1"}, {"description", "changed"}}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().What(), "the desired mutation for the following field(s) is invalid: [region]");
  EXPECT_TRUE(f.cloud.changes.empty());
  EXPECT_EQ(f.cloud.widgets["w1"], kLive);

  // Every immutable field that changes, in lower camel case, one space apart.
  json live = kLive;
  live["machine_type"] = "small";
  f.cloud.widgets["w1"] = live;
  got = f.client->Apply(Widget({{"region", "europe-west1"}, {"machineType", "large"}}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().What(), "the desired mutation for the following field(s) is invalid: [machineType region]");
  EXPECT_TRUE(f.cloud.changes.empty());
  EXPECT_EQ(f.cloud.widgets["w1"], live);
}

TEST(BridgeClientTest, Errors) {
  json other_group = Widget({});
  other_group["apiVersion"] = "gizmos.vrask.torvane.dev/v1beta1";
  json other_kind = Widget({});
  other_kind["kind"] = "Sprocket";
  json secret = Widget({{"password", {{"valueFrom", {{"secretKeyRef", {{"name", "s1"}, {"key", "k"}}}}}}}});
  struct Case {
    std::string name;
    json document;
    std::string want;  // the start of the message
  } cases[] = {
      {"group without mapping", other_group,
       "unable to get service mapping: no mapping with name 'gizmos.vrask.torvane.dev' found"},
      {"kind without entry", other_kind,
       "could not parse resource w1: couldn't find any ResourceConfig defined for kind Sprocket"},
      {"secret out of reach", secret, "error fetching live state: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.cloud.widgets["w1"] = kLive;
    auto applied = f.client->Apply(c.document);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().What().substr(0, c.want.size()), c.want) << applied.error().What();
    auto got = f.client->Get(c.document);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().What(), applied.error().What());
    EXPECT_FALSE(f.client->Delete(c.document));
    EXPECT_TRUE(f.cloud.changes.empty());
  }
  // The refusing Kubernetes client names what was asked for.
  Fixture f;
  auto got = f.client->Get(secret);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().What().find("unexpected call to client.Get(...) for ns/s1"), std::string::npos)
      << got.error().What();
}

TEST(BridgeClientTest, DeleteOnlyAnExistingObject) {
  Fixture f;
  ASSERT_TRUE(f.client->Delete(Widget({{"region", "us-east1"}})));
  EXPECT_TRUE(f.cloud.changes.empty());
  f.cloud.widgets["w1"] = kLive;
  ASSERT_TRUE(f.client->Delete(Widget({{"region", "us-east1"}})));
  EXPECT_EQ(f.cloud.changes, std::vector<std::string>{"delete w1"});
  EXPECT_FALSE(f.cloud.widgets.contains("w1"));
}

TEST(BridgeClientTest, SupportedKinds) {
  Fixture f;
  const std::pair<const char*, bool> cases[] = {
      {"Widget", true}, {"Gadget", false}, {"IAMPolicy", false}, {"Sprocket", false}};
  for (const auto& [kind, want] : cases) EXPECT_EQ(f.client->IsSupported(kind), want) << kind;
  for (const char* kind : {"IAMPolicy", "IAMPolicyMember", "AccessContextManagerAccessLevel"})
    EXPECT_TRUE(IsUnsupportedKind(kind)) << kind;
}


// Apply does not ask IsSupported: a kind whose id the cloud assigns is
// created anew by every document that carries no id in its status, and is
// read by the id once the status has it.
TEST(BridgeClientTest, ApplyOfAServerGeneratedIdKindFollowsTheStatus) {
  Fixture f;
  ASSERT_FALSE(f.client->IsSupported("Gadget"));
  json gadget = {{"apiVersion", "widgets.vrask.torvane.dev/v1beta1"},
                 {"kind", "Gadget"},
                 {"metadata", {{"name", "g"}}},
                 {"spec", json::object()}};
  for (int i = 1; i <= 2; ++i) {
    auto got = f.client->Apply(gadget);
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ((*got)["status"]["gadgetId"], "g-" + std::to_string(i));
  }
  EXPECT_EQ(f.cloud.changes, (std::vector<std::string>{"create gadget g-1", "create gadget g-2"}));

  gadget["status"] = {{"gadgetId", "g-1"}};
  auto again = f.client->Apply(gadget);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_EQ((*again)["status"]["gadgetId"], "g-1");
  EXPECT_EQ(f.cloud.changes.size(), 2u);
}

TEST(BridgeClientTest, ImmutableFieldNames) {
  vz::InstanceDiff diff;
  diff.attributes["region"].requires_new = true;
  diff.attributes["description"].requires_new = false;
  // Flat names of nested attributes are converted as they stand.
  diff.attributes["node_config.0.machine_type"].requires_new = true;
  diff.attributes["node_config.#"].requires_new = true;
  std::vector<std::string> got = immutableFieldsFromDiff(diff);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"nodeConfig.#", "nodeConfig.0.MachineType", "region"}));
  EXPECT_TRUE(immutableFieldsFromDiff(vz::InstanceDiff{}).empty());
}
}  // namespace
}  // namespace bridge::veltclient
