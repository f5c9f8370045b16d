/*
 * Runs the harness end to end against an in-memory cloud and a test resource type whose callbacks
 * create, read, update, delete, import and migrate its objects. The fixture shares the backend
 * with the provider: configuring hands it over as the meta value, and the callbacks get it back
 * through Cloud(). Tests can therefore seed objects, switch on failures and count calls from
 * outside, then compare the harness state with what the cloud holds. Configure must run before any
 * other call, which SetUp takes care of.
 */
#include "platform/vz/harness.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/vz/resource_data.h"

namespace platform::vz {
namespace {

// An in-memory cloud holding objects by id.
struct Backend {
  // Keys are full ids such as "things/a". Tests also seed and clear this map directly, to play
  // objects made or removed outside the provider.
  std::map<std::string, Value> objects;
  // Each callback counts on entry, so failed calls count too. The create and update counts also
  // number the fingerprints.
  int creates = 0, updates = 0, deletes = 0, reads = 0;
  // Makes Update fail at the size step, after labels and description have already been stored.
  bool fail_size_update = false;
  int fail_create = 0;  // 1: fail after the id is set; 2: also clear the id
  std::string project;
};

Backend& Cloud(const Meta& meta) { return *MetaAs<Backend>(meta); }

// Compares byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values other than EOF, which a plain char may hold.
bool SameIgnoringCase(const std::string&, const std::string& o, const std::string& n, const ResourceDataAccess*) {
  if (o.size() != n.size()) return false;
  for (size_t i = 0; i < o.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(o[i])) != std::tolower(static_cast<unsigned char>(n[i]))) return false;
  return true;
}

// The fields that Read and Body copy by name. self_link and fingerprint are left out because the
// cloud side makes them, and Read sets them separately.
const char* kFields[] = {"name", "description", "size", "labels", "tags", "rule", "disk", "zone"};

Status Read(ResourceData& d, const Meta& meta) {
  Backend& b = Cloud(meta);
  ++b.reads;
  auto it = b.objects.find(d.Id());
  if (it == b.objects.end()) {
    // Clearing the id while returning success is how a read reports that the object is gone; an
    // error here would make the refresh fail instead.
    d.SetId("");
    return Ok();
  }
  const Value& o = it->second;
  // A field the object lacks is not set at all, so whatever the resource data already holds for it
  // stays.
  for (const char* f : kFields)
    if (o.contains(f)) TV_TRY_STATUS(d.Set(f, o[f]));
  TV_TRY_STATUS(d.Set("self_link", "https://cloud.invalid/" + d.Id()));
  // Objects seeded by a test may have no fingerprint; they read as an empty text.
  TV_TRY_STATUS(d.Set("fingerprint", o.value("fingerprint", "")));
  return Ok();
}

// Builds the object as the cloud would store it: the configured fields plus the values the cloud
// chooses itself, which are a link for each disk and a zone when none is given. Create stores the
// whole result, Update takes single fields from it.
Value Body(const ResourceData& d) {
  Value o = Value::object();
  for (const char* f : kFields) {
    auto [v, ok] = d.GetOkExists(f);
    if (ok) o[f] = v;
  }
  if (o.contains("disk")) {
    for (auto& disk : o["disk"]) disk["self_link"] = "https://cloud.invalid/disks/" + disk["type"].get<std::string>();
  }
  // Stands for the cloud's own choice and exercises an optional computed field: the state gets
  // "zone-a" though the configuration never named a zone.
  if (!o.contains("zone")) o["zone"] = "zone-a";
  return o;
}

Status Create(ResourceData& d, const Meta& meta) {
  Backend& b = Cloud(meta);
  ++b.creates;
  std::string id = "things/" + d.Get("name").get<std::string>();
  // The id is set before the failure, like a create whose object exists but whose wait failed.
  // Mode 2 then clears it again to say that nothing was left behind.
  if (b.fail_create) {
    d.SetId(id);
    TV_TRY_STATUS(d.Set("zone", "zone-x"));
    if (b.fail_create == 2) d.SetId("");
    return Fail(Errorf("Error waiting to create Thing: %s", "operation failed"));
  }
  Value o = Body(d);
  // The first create gives "f1", the second "f2", so a replaced object is recognizable by its
  // fingerprint.
  o["fingerprint"] = "f" + std::to_string(b.creates);
  b.objects[id] = o;
  d.SetId(id);
  // Ending with a read fills the computed fields from the stored object, the same way a later
  // refresh would.
  return Read(d, meta);
}

Status Update(ResourceData& d, const Meta& meta) {
  Backend& b = Cloud(meta);
  ++b.updates;
  Value& o = b.objects[d.Id()];
  // From here until Partial(false), an error return keeps only the fields marked with SetPartial.
  // Each step must therefore mark its fields after storing them, or a failure would record changes
  // that never reached the cloud, or lose ones that did.
  d.Partial(true);
  if (d.HasChange("labels") || d.HasChange("description")) {
    o["labels"] = d.Get("labels");
    o["description"] = d.Get("description");
    o["fingerprint"] = "f-upd" + std::to_string(b.updates);
    d.SetPartial("labels");
    d.SetPartial("description");
  }
  if (d.HasChange("size")) {
    if (b.fail_size_update) return Fail(Errorf("Error updating Thing %q: %s", d.Id(), "quota exceeded"));
    o["size"] = d.Get("size");
    d.SetPartial("size");
  }
  // These fields are not marked, as no step that can fail lies between them and Partial(false).
  // They go through Body so that a changed disk gets its link again.
  for (const char* f : {"tags", "rule", "disk"})
    if (d.HasChange(f)) o[f] = Body(d)[f];
  d.Partial(false);
  return Read(d, meta);
}

Status Delete(ResourceData& d, const Meta& meta) {
  Backend& b = Cloud(meta);
  ++b.deletes;
  // Erasing an unknown id does nothing, so deleting an object that is already gone succeeds.
  b.objects.erase(d.Id());
  return Ok();
}

Status Import(ResourceData& d, const Meta&) {
  std::string id = d.Id();
  // Accepts both forms of id: the prefix "things/" is 7 characters long, so "things/imp" and "imp"
  // both give the name "imp" and end up with the same id. Whether the object exists is left to the
  // refresh that follows.
  std::string name = id.starts_with("things/") ? id.substr(7) : id;
  TV_TRY_STATUS(d.Set("name", name));
  d.SetId("things/" + name);
  return Ok();
}

// Version 0 stored the size as "disk_size".
Result<InstanceState> Migrate(int version, InstanceState s, const Meta&) {
  // Knows the single step from version 0 to 1; another version is an error, not a guess.
  if (version != 0) return Fail(Errorf("Unexpected schema version: %d", version));
  if (auto it = s.attributes.find("disk_size"); it != s.attributes.end()) {
    // The text is copied before the erase, which would invalidate the iterator. Inserting into a
    // map leaves it valid.
    s.attributes["size"] = it->second;
    s.attributes.erase(it);
  }
  return s;
}

Resource Thing() {
  Resource r;
  r.schema = {
      {"name", String().Required().ForceNew()},
      {"description", String().Optional().DiffSuppress(SameIgnoringCase)},
      {"size", Int().Optional().Default(10)},
      {"labels", MapOf(String()).Optional()},
      {"tags", SetOf(String()).Optional()},
      {"rule", SetOf(SchemaMap{{"protocol", String().Required()}, {"ports", ListOf(String()).Optional()}}).Optional()},
      {"disk", ListOf(SchemaMap{{"type", String().Required().ForceNew()},
                                {"size_gb", Int().Optional()},
                                {"self_link", String().Computed()}})
                   .Optional()
                   .MaxItems(1)},
      {"zone", String().Optional().Computed().ForceNew()},
      {"self_link", String().Computed()},
      {"fingerprint", String().Computed()},
  };
  // States stamped with a lower version go through the migration before they are used.
  r.schema_version = 1;
  r.migrate_state = Migrate;
  r.create = Create;
  r.read = Read;
  r.update = Update;
  r.delete_ = Delete;
  r.importer = Import;
  // Two rules that depend on the change itself. A smaller size forces a replacement, so 10 to 5
  // replaces while 10 to 30 updates in place. Changed labels mark the fingerprint as unknown until
  // apply, since Update writes a new one along with them.
  r.customize_diff = All({
      ForceNewIfChange("size", [](const Value& o, const Value& n, const Meta&) { return n.get<int>() < o.get<int>(); }),
      If([](const ResourceDiff& d, const Meta&) { return d.HasChange("labels"); },
         [](ResourceDiff& d, const Meta&) { return d.SetNewComputed("fingerprint"); }),
  });
  return r;
}

Provider TestProvider(std::shared_ptr<Backend> backend) {
  Provider p;
  p.schema = {{"project", String().Optional().DefaultFunc(MultiEnvDefaultFunc({"VZ_TEST_PROJECT_A", "VZ_TEST_PROJECT_B"}, "default-project"))}};
  p.resources["test_thing"] = Thing();
  // The lambda shares ownership of the backend, so it lives as long as the provider or the fixture
  // needs it.
  p.configure = [backend](ResourceData& d, const Provider&) -> Result<Meta> {
    backend->project = d.Get("project").get<std::string>();
    return Meta(backend);
  };
  return p;
}

class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.Configure()); }
  std::shared_ptr<Backend> cloud = std::make_shared<Backend>();
  // Must stay below the backend member: members are initialized in declaration order, and this
  // initializer reads it.
  Harness h{TestProvider(cloud), "test_thing"};
  // Leaves out size and zone, so that each create also covers a schema default and a value chosen
  // by the cloud.
  Value config = {{"name", "a"},
                  {"description", "Hello"},
                  {"labels", {{"env", "dev"}}},
                  {"tags", {"x", "y"}},
                  {"rule", {{{"protocol", "tcp"}, {"ports", {"80", "443"}}}, {{"protocol", "udp"}}}},
                  {"disk", {{{"type", "ssd"}, {"size_gb", 20}}}}};
};

TEST_F(HarnessTest, ConfigureFillsDefaultsAndHostVersion) {
  // Holds only while neither of the two environment variables named in TestProvider is set.
  EXPECT_EQ(cloud->project, "default-project");
  EXPECT_EQ(h.provider().host_version, "0.11+compatible");
  EXPECT_FALSE(h.provider().StopContext().Cancelled());
  h.provider().Stop();
  EXPECT_TRUE(h.provider().StopContext().Cancelled());
}

TEST_F(HarnessTest, CreateThenNoOpPlan) {
  auto plan = h.Apply(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  // Before the create, these values can only be planned as unknown; the checks after the apply
  // show them filled in.
  EXPECT_TRUE(plan->attributes.at("id").new_computed);
  EXPECT_TRUE(plan->attributes.at("self_link").new_computed);
  EXPECT_TRUE(plan->attributes.at("disk.0.self_link").new_computed);
  EXPECT_EQ(plan->attributes.at("size").new_value, "10");  // default
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "things/a");
  EXPECT_EQ(h.Attr("zone"), "zone-a");  // computed by the cloud
  EXPECT_EQ(h.Attr("disk.0.self_link"), "https://cloud.invalid/disks/ssd");
  EXPECT_EQ(h.Attr("tags.#"), "2");
  EXPECT_EQ(h.Get("rule.#"), 2);
  EXPECT_EQ(h.State()->meta.at("schema_version"), "1");
  EXPECT_EQ(cloud->creates, 1);

  // Same configuration, rules in another order, description in another case.
  Value again = config;
  again["rule"] = {{{"protocol", "udp"}}, {{"protocol", "tcp"}, {"ports", {"80", "443"}}}};
  // The repeated "x" collapses, because set items with the same code are one item. The reordered
  // rules keep their codes, and the description's change of case is suppressed.
  again["tags"] = {"y", "x", "x"};
  again["description"] = "HELLO";
  auto second = h.Plan(again);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_TRUE(second->Empty());
}

TEST_F(HarnessTest, InPlaceUpdate) {
  ASSERT_TRUE(h.Apply(config));
  Value changed = config;
  changed["labels"] = {{"env", "prod"}};
  changed["size"] = 20;
  changed["tags"] = {"x", "z"};
  auto plan = h.Apply(changed);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->RequiresNew());
  EXPECT_EQ(plan->attributes.at("labels.env").old_value, "dev");
  EXPECT_EQ(plan->attributes.at("labels.env").new_value, "prod");
  EXPECT_TRUE(plan->attributes.at("fingerprint").new_computed);  // custom diff
  // Sets change by item: y (4225443349) goes, z comes, x stays out of the plan.
  EXPECT_TRUE(plan->attributes.at("tags.4225443349").new_removed);
  EXPECT_EQ(plan->attributes.at("tags.1657960367").new_value, "z");
  EXPECT_FALSE(plan->attributes.contains("tags.2363233923"));
  EXPECT_EQ(cloud->updates, 1);
  EXPECT_EQ(cloud->creates, 1);
  EXPECT_EQ(h.Attr("labels.env"), "prod");
  EXPECT_EQ(h.Attr("size"), "20");
  EXPECT_EQ(h.Attr("fingerprint"), "f-upd1");
  EXPECT_EQ(h.Get("tags"), (Value{"z", "x"}));  // set order by code text
  // The labels now match, so the custom diff no longer marks the fingerprint and the plan settles
  // to empty.
  EXPECT_TRUE(h.Plan(changed)->Empty());
}

TEST_F(HarnessTest, RequiresNewDetection) {
  ASSERT_TRUE(h.Apply(config));
  struct Case {
    const char* what;
    Value change;
    std::vector<std::string> keys;
  } cases[] = {
      {"force-new field", {{"name", "b"}}, {"name"}},
      {"force-new field in a block", {{"disk", {{{"type", "hdd"}, {"size_gb", 20}}}}}, {"disk.0.type"}},
      {"custom diff: shrinking", {{"size", 5}}, {"size"}},
      {"optional computed field set", {{"zone", "zone-b"}}, {"zone"}},
  };
  for (const auto& c : cases) {
    Value v = config;
    // Replaces whole top-level fields and does not merge blocks. That is why the disk case repeats
    // size_gb 20: otherwise the disk type would not be the only difference.
    for (auto it = c.change.begin(); it != c.change.end(); ++it) v[it.key()] = *it;
    auto plan = h.Plan(v);
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << c.what;
    EXPECT_EQ(plan->RequiresNewKeys(), c.keys) << c.what;
    // A replacement is a new object, so its id is unknown again.
    EXPECT_TRUE(plan->attributes.at("id").new_computed) << c.what;
  }
  Value grow = config;
  grow["size"] = 30;
  EXPECT_FALSE(h.Plan(grow)->RequiresNew());
  Value resize = config;
  // size_gb is not a force-new field, unlike the type beside it, so the same block can change in
  // place.
  resize["disk"][0]["size_gb"] = 50;
  EXPECT_FALSE(h.Plan(resize)->RequiresNew());

  // Applying a replacement deletes, then creates.
  Value renamed = config;
  renamed["name"] = "b";
  ASSERT_TRUE(h.Apply(renamed));
  EXPECT_EQ(cloud->deletes, 1);
  // One create from the first apply and one from the replacement.
  EXPECT_EQ(cloud->creates, 2);
  EXPECT_EQ(h.State()->id, "things/b");
  EXPECT_FALSE(cloud->objects.contains("things/a"));
  EXPECT_EQ(h.Attr("labels.env"), "dev");  // unchanged fields are part of the new object
}

TEST_F(HarnessTest, ValidationErrorsComeBackFromPlan) {
  Value bad = config;
  bad.erase("name");
  bad["disk"] = {{{"type", "a"}}, {{"type", "b"}}};
  auto plan = h.Plan(bad);
  ASSERT_FALSE(plan);
  // Validation does not stop at the first problem: both messages come back in one error, joined by
  // a line break.
  EXPECT_EQ(plan.error().Message(),
            "disk: attribute supports 1 item maximum, config has 2 declared\n\"name\": required field is not set");
}

TEST_F(HarnessTest, ImportThenRefresh) {
  // Placed in the cloud directly, so the import has to find an object this provider never created.
  cloud->objects["things/imp"] = {{"name", "imp"}, {"size", 7}, {"zone", "zone-c"}, {"labels", {{"k", "v"}}},
                                  {"fingerprint", "fx"}};
  ASSERT_TRUE(h.Import("imp"));
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "things/imp");
  EXPECT_EQ(h.Attr("size"), "7");
  EXPECT_EQ(h.Attr("labels.k"), "v");
  EXPECT_EQ(h.Attr("self_link"), "https://cloud.invalid/things/imp");
  auto plan = h.Plan({{"name", "imp"}, {"size", 7}, {"labels", {{"k", "v"}}}});
  ASSERT_TRUE(plan) << plan.error().Message();
  // The configuration names no zone, yet "zone-c" causes no change: an optional computed field
  // keeps its value when unset.
  EXPECT_TRUE(plan->Empty());

  // The pass-through importer keeps the id as given and leaves the rest to the read.
  h.provider().resources["test_thing"].importer = ImportStatePassthrough;
  // The full id is needed here. Without the custom importer nothing adds the prefix, and the read
  // would look up "imp" and find nothing.
  ASSERT_TRUE(h.Import("things/imp"));
  EXPECT_EQ(h.State()->id, "things/imp");
  EXPECT_EQ(h.Attr("name"), "imp");
  EXPECT_EQ(h.Attr("zone"), "zone-c");

  // A read that finds the object gone leaves no state.
  cloud->objects.clear();
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.State().has_value());
  // A type without importer refuses import.
  h.provider().resources["test_thing"].importer = nullptr;
  auto refused = h.Import("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "resource test_thing doesn't support import");
}

TEST_F(HarnessTest, FailedUpdateKeepsPartialState) {
  ASSERT_TRUE(h.Apply(config));
  cloud->fail_size_update = true;
  Value changed = config;
  changed["labels"] = {{"env", "prod"}};
  changed["size"] = 99;
  auto r = h.Apply(changed);
  ASSERT_FALSE(r);
  // Labels went from dev to prod and were marked before the size step failed, so the state holds
  // the new labels beside the old size 10.
  EXPECT_EQ(r.error().Message(), "Error updating Thing \"things/a\": quota exceeded");
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.Attr("labels.env"), "prod");  // applied and marked
  EXPECT_EQ(h.Attr("size"), "10");          // not applied: keeps the prior value
  // The next plan still wants the size.
  auto plan = h.Plan(changed);
  ASSERT_TRUE(plan);
  // Only the size is left to plan. The labels were recorded as applied, so neither they nor the
  // fingerprint they affect show up.
  EXPECT_EQ(plan->attributes.size(), 1u);
  EXPECT_EQ(plan->attributes.at("size").new_value, "99");
}

TEST_F(HarnessTest, FailedCreateKeepsOnlyTheIdAndWhatWasSet) {
  cloud->fail_create = 1;
  auto r = h.Apply(config);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Error waiting to create Thing: operation failed");
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "things/a");
  EXPECT_EQ(h.Attr("zone"), "zone-x");
  EXPECT_EQ(h.Attr("labels.env"), "");  // planned, never applied

  cloud->fail_create = 2;
  // Drops the state left by the first failure. With it in place, the next apply would start from
  // an existing object instead of a plain create.
  h.SetState(std::nullopt);
  ASSERT_FALSE(h.Apply(config));
  EXPECT_FALSE(h.State().has_value());  // the id was cleared: no object
}

TEST_F(HarnessTest, MigratesOldStateOnRefresh) {
  cloud->objects["things/old"] = {{"name", "old"}, {"size", 12}, {"zone", "zone-a"}};
  InstanceState old;
  old.id = "things/old";
  old.attributes = {{"id", "things/old"}, {"name", "old"}, {"disk_size", "12"}};
  old.meta["schema_version"] = "0";
  h.SetState(old);
  // A plan reads the old state in its migrated form.
  auto plan = h.Plan({{"name", "old"}, {"size", 12}});
  ASSERT_TRUE(plan) << plan.error().Message();
  // Empty only because the old "disk_size" of 12 is read as "size"; unmigrated, the plan would
  // want to add the size.
  EXPECT_TRUE(plan->Empty());
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("size"), "12");
  EXPECT_EQ(h.Attr("disk_size"), "");
  EXPECT_EQ(h.State()->meta.at("schema_version"), "1");

  InstanceState future = old;
  future.meta["schema_version"] = "0";
  // Swaps in a migration that always fails, to show that its error comes back from the refresh
  // unchanged.
  h.provider().resources["test_thing"].migrate_state = [](int v, InstanceState, const Meta&) -> Result<InstanceState> {
    return Fail(Errorf("Unexpected schema version: %d", v));
  };
  h.SetState(future);
  auto r = h.Refresh();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Unexpected schema version: 0");
}

TEST_F(HarnessTest, DestroyOnlyPlan) {
  ASSERT_TRUE(h.Apply(config));
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
  EXPECT_TRUE(cloud->objects.empty());
  // The delete count tells a real call from the early return in Harness::Destroy, which also
  // reports success.
  EXPECT_EQ(cloud->deletes, 1);
  EXPECT_TRUE(h.Destroy());  // nothing left: no call
  EXPECT_EQ(cloud->deletes, 1);
}

}  // namespace
}  // namespace platform::vz
