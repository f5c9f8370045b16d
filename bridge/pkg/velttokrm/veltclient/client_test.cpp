#include "bridge/pkg/velttokrm/veltclient/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bridge/pkg/krmtovz/appliedrecord.h"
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
  - name: zentara_grant
    kind: Grant
    idTemplate: "{{bucket}}/{{entity}}"
  - name: zentara_entry
    kind: Entry
    idTemplate: "{{zone}}/{{name}}/{{type}}"
    metadataMapping:
      name: name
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
  std::map<std::string, json> grants;   // by "BUCKET/ENTITY"
  std::map<std::string, json> entries;  // by "ZONE/NAME/TYPE"
  std::vector<std::string> changes;     // "create NAME", "update NAME", "delete NAME"
};

Cloud& CloudOf(const vz::Meta& meta) { return *vz::MetaAs<Cloud>(meta); }

platform::Status Store(vz::ResourceData& d, Cloud& c) {
  const std::string name = d.Get("name").get<std::string>();
  json& w = c.widgets[name];
  for (const char* f : {"region", "description", "labels"}) w[f] = d.Get(f);
  // Kept, never given back: a password, a code, a pin and a key.
  for (const char* f : {"password", "code", "pin"})
    if (d.Get(f).is_string()) c.passwords[name + " " + f] = d.Get(f).get<std::string>();
  if (d.Get("key.0.raw_key").is_string()) c.passwords[name + " key"] = d.Get("key.0.raw_key").get<std::string>();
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
              {"code", vz::String().Optional().ForceNew().NeverRead()},
              {"pin", vz::String().Optional().ForceNew().Sensitive()},
              {"key", vz::ListOf(vz::SchemaMap{{"raw_key", vz::String().Optional().ForceNew().Sensitive()}})
                          .Optional()
                          .ForceNew()
                          .MaxItems(1)},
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

// A grant of a bucket to an entity: its id is the two, and the cloud finds
// it by them. Another entity is another grant.
vz::Resource GrantType() {
  vz::Resource t;
  t.schema = {{"bucket", vz::String().Required().ForceNew()},
              {"entity", vz::String().Required().ForceNew()},
              {"role", vz::String().Optional()}};
  t.importer = vz::ImportStatePassthrough;
  t.create = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    const std::string id = d.Get("bucket").get<std::string>() + "/" + d.Get("entity").get<std::string>();
    CloudOf(meta).changes.push_back("create " + id);
    CloudOf(meta).grants[id] = {{"role", d.Get("role")}};
    d.SetId(id);
    return platform::Ok();
  };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    auto it = CloudOf(meta).grants.find(d.Id());
    if (it == CloudOf(meta).grants.end()) {
      d.SetId("");
      return platform::Ok();
    }
    const std::string id = d.Id();
    TV_TRY_STATUS(d.Set("bucket", id.substr(0, id.find('/'))));
    TV_TRY_STATUS(d.Set("entity", id.substr(id.find('/') + 1)));
    return d.Set("role", it->second["role"]);
  };
  t.update = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).changes.push_back("update " + d.Id());
    CloudOf(meta).grants[d.Id()]["role"] = d.Get("role");
    return platform::Ok();
  };
  t.delete_ = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).changes.push_back("delete " + d.Id());
    CloudOf(meta).grants.erase(d.Id());
    return platform::Ok();
  };
  return t;
}

// An entry of a zone, found by its zone, name and type; a new type moves it
// in place (the update takes the old one away and adds the new one).
vz::Resource EntryType() {
  vz::Resource t;
  t.schema = {{"zone", vz::String().Required().ForceNew()},
              {"name", vz::String().Required().ForceNew()},
              {"type", vz::String().Required()},
              {"data", vz::String().Optional()}};
  t.importer = vz::ImportStatePassthrough;
  auto id_of = [](const vz::ResourceData& d) {
    return d.Get("zone").get<std::string>() + "/" + d.Get("name").get<std::string>() + "/" +
           d.Get("type").get<std::string>();
  };
  t.create = [id_of](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).changes.push_back("create " + id_of(d));
    CloudOf(meta).entries[id_of(d)] = {{"data", d.Get("data")}};
    d.SetId(id_of(d));
    return platform::Ok();
  };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    auto it = CloudOf(meta).entries.find(d.Id());
    if (it == CloudOf(meta).entries.end()) {
      d.SetId("");
      return platform::Ok();
    }
    const std::vector<std::string> parts = {d.Id().substr(0, d.Id().find('/')),
                                            d.Id().substr(d.Id().find('/') + 1, d.Id().rfind('/') - d.Id().find('/') - 1),
                                            d.Id().substr(d.Id().rfind('/') + 1)};
    TV_TRY_STATUS(d.Set("zone", parts[0]));
    TV_TRY_STATUS(d.Set("name", parts[1]));
    TV_TRY_STATUS(d.Set("type", parts[2]));
    return d.Set("data", it->second["data"]);
  };
  t.update = [id_of](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).changes.push_back("update " + d.Id() + " to " + id_of(d));
    CloudOf(meta).entries.erase(d.Id());
    CloudOf(meta).entries[id_of(d)] = {{"data", d.Get("data")}};
    d.SetId(id_of(d));
    return platform::Ok();
  };
  t.delete_ = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    CloudOf(meta).changes.push_back("delete " + d.Id());
    CloudOf(meta).entries.erase(d.Id());
    return platform::Ok();
  };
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
  std::shared_ptr<vz::Provider> provider = std::make_shared<vz::Provider>();
  std::unique_ptr<Client> client;

  Fixture() {
    provider->resources["zentara_widget"] = WidgetType();
    provider->resources["zentara_gadget"] = GadgetType();
    provider->resources["zentara_toggle"] = ToggleType();
    provider->resources["zentara_grant"] = GrantType();
    provider->resources["zentara_entry"] = EntryType();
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
  EXPECT_EQ(f.cloud.passwords["w1 password"], "pw2");
}

constexpr const char* kLastApplied = "kubectl.kubernetes.io/last-applied-configuration";

// The document a cluster holds once the user applied `next` with kubectl
// over the object the bridge returned: the new spec and annotations, the
// last-applied annotation holding the new document, and the status as the
// bridge wrote it (kubectl leaves it alone).
json KubectlApplied(const json& returned, const json& next) {
  json doc = next;
  doc["metadata"]["annotations"][kLastApplied] = next.dump();
  if (returned.contains("status")) doc["status"] = returned["status"];
  return doc;
}

// Values the read never gives back, each changed on a live widget, in the
// form kubectl writes (the record of the first apply in the status) and in
// the form that holds the old document as the last-applied one (no record):
// a secret that changes in place is sent; a force-new one, a force-new
// value never read, and a secret inside a force-new block are refused,
// naming the field, and nothing is sent.
TEST(BridgeClientTest, AChangeOfAValueTheReadNeverGivesBackIsSentOrRefused) {
  struct Case {
    std::string name;
    json before, after;  // the spec's changed member
    std::string refused;  // the fields the refusal names; "" when it is sent
    std::string stored;   // what the cloud keeps of it after: "FIELD VALUE"
  } cases[] = {
      {"a secret changed in place", {{"password", {{"value", "pw1"}}}}, {{"password", {{"value", "pw2"}}}}, "",
       "password pw2"},
      {"a force-new value never read", {{"code", "c1"}}, {{"code", "c2"}}, "[code]", "code c1"},
      {"a force-new secret", {{"pin", {{"value", "p1"}}}}, {{"pin", {{"value", "p2"}}}}, "[pin]", "pin p1"},
      {"a secret inside a force-new block", {{"key", {{"rawKey", {{"value", "k1"}}}}}},
       {{"key", {{"rawKey", {{"value", "k2"}}}}}}, "[key.0.rawKey]", "key k1"},
  };
  for (const auto& c : cases)
    for (const bool kubectl : {true, false}) {
      SCOPED_TRACE(c.name + (kubectl ? ", as kubectl writes it" : ", the old document as last applied"));
      Fixture f;
      json first_spec = {{"region", "us-east1"}}, next_spec = first_spec;
      first_spec.update(c.before);
      next_spec.update(c.after);
      auto created = f.client->Apply(Widget(first_spec));
      ASSERT_TRUE(created) << created.error().What();
      json next = Widget(next_spec);
      if (kubectl) {
        // Unchanged, it settles.
        auto again = f.client->Apply(KubectlApplied(*created, Widget(first_spec)));
        ASSERT_TRUE(again) << again.error().What();
        ASSERT_EQ(f.cloud.changes, std::vector<std::string>{"create w1"});
        next = KubectlApplied(*again, next);
      } else {
        next["metadata"]["annotations"][kLastApplied] = Widget(first_spec).dump();
      }
      auto got = f.client->Apply(next);
      const std::size_t space = c.stored.find(' ');
      EXPECT_EQ(f.cloud.passwords["w1 " + c.stored.substr(0, space)], c.stored.substr(space + 1));
      if (c.refused.empty()) {
        ASSERT_TRUE(got) << got.error().What();
        EXPECT_EQ(f.cloud.changes, (std::vector<std::string>{"create w1", "update w1"}));
        continue;
      }
      ASSERT_FALSE(got) << "a change that needs a new widget passed: " << got->dump();
      EXPECT_EQ(got.error().What(), "the desired mutation for the following field(s) is invalid: " + c.refused);
      EXPECT_EQ(f.cloud.changes, std::vector<std::string>{"create w1"});
    }
}

// The record of what was applied holds no secret in clear: a salted digest,
// kept as it was while the secret does not change. A document without a
// record (made before it, or adopted) is compared as before and gains one.
TEST(BridgeClientTest, TheRecordOfWhatWasAppliedHoldsNoSecret) {
  Fixture f;
  f.cloud.widgets["w1"] = kLive;
  const json spec = {
      {"region", "us-east1"}, {"description", "live"}, {"password", {{"value", "hunter2"}}}, {"code", "c1"}};
  auto adopted = f.client->Apply(Widget(spec));
  ASSERT_TRUE(adopted) << adopted.error().What();
  EXPECT_TRUE(f.cloud.changes.empty());
  const json& record = (*adopted)["status"]["appliedRecord"];
  EXPECT_EQ(record["id"], "widgets/w1");
  EXPECT_EQ(record["idFields"], json({{"name", "w1"}}));
  EXPECT_EQ(record["values"]["code"], "c1");
  const std::string digest = record["values"]["password"];
  EXPECT_TRUE(digest.starts_with("sha256:")) << digest;
  EXPECT_EQ((*adopted)["status"].dump().find("hunter2"), std::string::npos) << (*adopted)["status"].dump();

  auto again = f.client->Apply(KubectlApplied(*adopted, Widget(spec)));
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_EQ((*again)["status"]["appliedRecord"], record);
  EXPECT_TRUE(f.cloud.changes.empty());

  // The same secret digested again takes another salt.
  EXPECT_NE(krmtovz::SecretDigest("hunter2"), krmtovz::SecretDigest("hunter2"));
  EXPECT_TRUE(krmtovz::DigestMatches(digest, "hunter2"));
  EXPECT_FALSE(krmtovz::DigestMatches(digest, "hunter3"));
}

// A grant is found by its bucket and entity: another entity names another
// grant. The document changed to another one is refused, naming the field,
// and nothing is made; its delete takes the grant the bridge made.
TEST(BridgeClientTest, AChangedIdFieldIsRefusedAndTheDeleteTakesTheObjectMade) {
  Fixture f;
  auto grant = [](const std::string& entity) {
    return json{{"apiVersion", "widgets.vrask.torvane.dev/v1beta1"},
                {"kind", "Grant"},
                {"metadata", {{"name", "g1"}, {"namespace", "ns"}}},
                {"spec", {{"bucket", "b"}, {"entity", entity}, {"role", "WRITER"}}}};
  };
  auto created = f.client->Apply(grant("user:ann"));
  ASSERT_TRUE(created) << created.error().What();
  const json moved = KubectlApplied(*created, grant("user:bob"));
  auto got = f.client->Apply(moved);
  ASSERT_FALSE(got) << "another entity made a second grant: " << got->dump();
  EXPECT_EQ(got.error().What(), "the desired mutation for the following field(s) is invalid: [entity]");
  EXPECT_EQ(f.cloud.changes, std::vector<std::string>{"create b/user:ann"});

  // Read as the document's object: the grant made, not the one named now.
  auto read = f.client->Get(moved);
  ASSERT_TRUE(read) << read.error().What();
  EXPECT_EQ((*read)["spec"]["role"], "WRITER");
  EXPECT_EQ((*read)["status"]["appliedRecord"], (*created)["status"]["appliedRecord"]);

  ASSERT_TRUE(f.client->Delete(moved));
  EXPECT_EQ(f.cloud.changes, (std::vector<std::string>{"create b/user:ann", "delete b/user:ann"}));
  EXPECT_TRUE(f.cloud.grants.empty());
}

// An entry's type is part of its id but changes in place: the document
// with another type moves the entry the bridge made, and leaves none behind.
TEST(BridgeClientTest, AnIdFieldThatChangesInPlaceMovesTheObjectMade) {
  Fixture f;
  auto entry = [](const std::string& type) {
    return json{{"apiVersion", "widgets.vrask.torvane.dev/v1beta1"},
                {"kind", "Entry"},
                {"metadata", {{"name", "www"}, {"namespace", "ns"}}},
                {"spec", {{"zone", "z"}, {"type", type}, {"data", "10.0.0.1"}}}};
  };
  auto created = f.client->Apply(entry("A"));
  ASSERT_TRUE(created) << created.error().What();
  auto moved = f.client->Apply(KubectlApplied(*created, entry("AAAA")));
  ASSERT_TRUE(moved) << moved.error().What();
  EXPECT_EQ(f.cloud.changes, (std::vector<std::string>{"create z/www/A", "update z/www/A to z/www/AAAA"}));
  EXPECT_EQ(f.cloud.entries.size(), 1u);
  EXPECT_EQ((*moved)["status"]["appliedRecord"]["id"], "z/www/AAAA");
  auto again = f.client->Apply(KubectlApplied(*moved, entry("AAAA")));
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_EQ(f.cloud.changes.size(), 2u);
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

// A replacement is refused naming the fields that force it, before the
// checks of a create that is never sent: the document carries back values
// (here a description) that a new object's create would refuse. A new
// object's create is still checked.
TEST(BridgeClientTest, AReplacementIsRefusedBeforeTheChecksOfItsCreate) {
  Fixture f;
  f.provider->resources["zentara_widget"].check_create = [](vz::ResourceData& d, const vz::Meta&) -> platform::Status {
    if (d.Get("description").is_string() && !d.Get("description").get<std::string>().empty())
      return platform::Fail("a new widget takes no description");
    return platform::Ok();
  };
  f.cloud.widgets["w1"] = kLive;
  auto got = f.client->Apply(Widget({{"region", "europe-west1"}, {"description", "live"}}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().What(), "the desired mutation for the following field(s) is invalid: [region]");
  EXPECT_TRUE(f.cloud.changes.empty());

  f.cloud.widgets.clear();
  got = f.client->Apply(Widget({{"region", "europe-west1"}, {"description", "live"}}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "error calculating diff: a new widget takes no description");
  EXPECT_TRUE(f.cloud.changes.empty());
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
