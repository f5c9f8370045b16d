/*
 * Runs the single-entry access list types against a fake cloud and checks the requests sent, the
 * state kept and the plans that follow. A test starts a fixture on the bucket "photos", applies,
 * imports or refreshes through the fixture's harness, then compares bodies, targets and
 * attributes. The harness state and the fake's request record carry over between steps, so tests
 * reset the state or clear the requests where a step must be judged alone. The last test runs two
 * harnesses on one fake to show that writes to one bucket's lists wait for each other.
 */
#include "provider/storage/resource_storage_bucket_access_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "provider/core/engine_test_support.h"

namespace provider::storage {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// Fills {{StorageBasePath}} in the URL templates, so "{{StorageBasePath}}b/{{%bucket}}/acl"
// becomes "storage/v1/b/photos/acl" on the fake.
const std::map<std::string, std::string> kStorageAccessControlBase = {{"StorageBasePath", "storage/v1/"}};

// Starts the fixture on the bucket "photos" and the objects of it that the
// tests name, held as the service holds them.
::testing::AssertionResult StartOnPhotos(EngineFixture& f, const core::ResourceDescriptor& d) {
  auto started = f.Start(d, kStorageAccessControlBase);
  // A failed start is handed back as it is, so that the caller's ASSERT_TRUE reports its message.
  if (!started) return started;
  // The plan of a new entry reads the bucket or object it belongs to, so these must be on the fake
  // before a test applies anything.
  f.PutParent("storage/v1/b/photos", {{"name", "photos"}});
  // The second name holds a slash, which shows whether a name is sent as one escaped path segment.
  for (const char* object : {"a.txt", "a/b.txt"})
    f.PutParent(std::string("storage/v1/b/photos/o/") + object, {{"bucket", "photos"}, {"name", object}});
  return started;
}

// The requests of the fake, as "METHOD target" (the target as sent, still
// escaped, without the query).
std::vector<std::string> AccessControlTargets(const EngineFixture& f) {
  std::vector<std::string> out;
  // Without a "?" find returns npos, and substr(0, npos) keeps the whole target.
  for (const Recorded& r : f.cloud->Requests()) out.push_back(r.http_method + " " + r.target.substr(0, r.target.find('?')));
  return out;
}

// Follows each type through create, update and delete on the wire, then checks for each configured
// key except the role that changing it alone replaces the entry.
TEST(StorageAccessControl, BodiesPathsAndWhatChangesInPlace) {
  {
    // A bucket entry without a role sends the bucket and the entity only;
    // a new role is one PUT of the whole entry.
    EngineFixture f;
    ASSERT_TRUE(StartOnPhotos(f, kStorageBucketAccessControl));
    ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"entity", "allUsers"}}));
    // The unset role is left out of the body altogether; the comparison is of the whole object, so
    // a "role" key with an empty text would fail it.
    EXPECT_EQ(f.Sent("acl.create"), (json{{"bucket", "photos"}, {"entity", "allUsers"}}));
    EXPECT_EQ(f.h->State()->id, "photos/allUsers");
    // Drops the requests of the create, so that the list below holds those of the update alone.
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}}));
    // The update is one PUT and the read after it. The bucket is not read first here, as it was
    // for the plan of the create.
    EXPECT_EQ(AccessControlTargets(f), (std::vector<std::string>{"PUT /storage/v1/b/photos/acl/allUsers",
                                                                 "GET /storage/v1/b/photos/acl/allUsers"}));
    EXPECT_EQ(f.Sent("acl.update"), (json{{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}}));
    // The read after the PUT stored the new role, so the same configuration has nothing left to
    // change.
    EXPECT_TRUE(f.h->Plan({{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}})->Empty());
  }
  {
    // Names are escaped in every URL, and kept plain in the id.
    EngineFixture f;
    ASSERT_TRUE(StartOnPhotos(f, kStorageObjectAccessControl));
    ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"object", "a/b.txt"}, {"entity", "user-x@y.com"}, {"role", "OWNER"}}));
    // The plan reads the object first: the service refuses an entry of an
    // object it does not hold.
    EXPECT_EQ(AccessControlTargets(f), (std::vector<std::string>{"GET /storage/v1/b/photos/o/a%2Fb.txt",
                                                                 "POST /storage/v1/b/photos/o/a%2Fb.txt/acl",
                                                                 "GET /storage/v1/b/photos/o/a%2Fb.txt/acl/user-x@y.com"}));
    // The id keeps the slash of "a/b.txt", where the URLs above carry "a%2Fb.txt".
    EXPECT_EQ(f.h->State()->id, "photos/a/b.txt/user-x@y.com");
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Destroy());
    // A delete is a single request, with no read of the object before it and none of the entry
    // after it.
    EXPECT_EQ(AccessControlTargets(f),
              (std::vector<std::string>{"DELETE /storage/v1/b/photos/o/a%2Fb.txt/acl/user-x@y.com"}));
  }
  {
    // The default object entry sends the object only when given.
    EngineFixture f;
    ASSERT_TRUE(StartOnPhotos(f, kStorageDefaultObjectAccessControl));
    ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}}));
    EXPECT_EQ(f.Sent("defaultObjectAcl.create"), (json{{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}}));
    // Forgets the first entry, so that the next Apply creates a second one instead of replacing
    // the first.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"entity", "allAuthenticatedUsers"}, {"object", "o1"}, {"role", "READER"}}));
    EXPECT_EQ(f.Sent("defaultObjectAcl.create"),
              (json{{"bucket", "photos"}, {"entity", "allAuthenticatedUsers"}, {"object", "o1"}, {"role", "READER"}}));
  }
  // Every key but the role replaces the entry: a PUT to another entry's URL
  // would leave the old grant in place.
  struct Case {
    const core::ResourceDescriptor* desc;
    json config;
    std::vector<std::string> changed;
  };
  // Shared by the two types that take an object; the bucket type has no such key and gets a
  // configuration of its own below.
  const json object = {{"bucket", "photos"}, {"object", "a.txt"}, {"entity", "allUsers"}, {"role", "READER"}};
  const std::vector<Case> cases = {
      {&kStorageBucketAccessControl, {{"bucket", "photos"}, {"entity", "allUsers"}}, {"bucket", "entity"}},
      {&kStorageDefaultObjectAccessControl, object, {"bucket", "entity", "object"}},
      {&kStorageObjectAccessControl, object, {"bucket", "entity", "object"}},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each type, since the plans below compare against the state that this
    // Apply leaves.
    EngineFixture f;
    ASSERT_TRUE(StartOnPhotos(f, *c.desc));
    // The other bucket and objects the changes name, which the plans read.
    f.PutParent("storage/v1/b/other", {{"name", "other"}});
    // A changed bucket keeps the object "a.txt", so the plan looks for b/other/o/a.txt; a changed
    // object keeps the bucket, so it looks for b/photos/o/other.
    f.PutParent("storage/v1/b/other/o/a.txt", {{"bucket", "other"}, {"name", "a.txt"}});
    f.PutParent("storage/v1/b/photos/o/other", {{"bucket", "photos"}, {"name", "other"}});
    ASSERT_TRUE(f.h->Apply(c.config));
    for (const std::string& key : c.changed) {
      // Each round starts from the applied configuration and alters one key, so the plan must name
      // exactly that key as the cause of the replacement. Plan applies nothing, so the rounds can
      // share one state.
      json changed = c.config;
      changed[key] = "other";
      auto plan = f.h->Plan(changed);
      ASSERT_TRUE(plan) << plan.error().Message();
      EXPECT_EQ(plan->RequiresNewKeys(), std::vector<std::string>{key}) << c.desc->type << " " << key;
    }
  }
}

// Checks what a read takes from the answer (generation, project team, a bucket given as a link)
// and which errors mean that the entry no longer exists.
TEST(StorageAccessControl, ReadsTakeTheAnswerAndKnowWhenTheEntryIsGone) {
  EngineFixture f;
  ASSERT_TRUE(StartOnPhotos(f, kStorageObjectAccessControl));
  const std::string path = "storage/v1/b/photos/o/a.txt/acl/allUsers";
  // The entry is put straight on the fake and never created by the harness, so what the import
  // stores comes from the id and the answer.
  f.cloud->Put(path, {{"bucket", "photos"}, {"object", "a.txt"}, {"entity", "allUsers"}, {"role", "READER"}});
  ASSERT_TRUE(f.h->Import("photos/a.txt/allUsers"));
  EXPECT_EQ(f.h->State()->id, "photos/a.txt/allUsers");
  EXPECT_EQ(f.h->Attr("object"), "a.txt");
  // A copy to go back to: the refreshes below overwrite the harness state.
  const platform::vz::InstanceState stored = *f.h->State();

  struct Case {
    json generation;  // null: absent
    json team;
    std::string want_generation;  // "" with want_error
    std::string want_error;
    std::string want_team;  // "<none>": no block
  };
  // The generation is accepted as text ("850") or as a number, whose fraction is cut (7.9 gives
  // "7"); text that is not a number ("8x") fails the read. An absent team and an empty team object
  // both give no block.
  const std::vector<Case> cases = {
      {"850", nullptr, "850", "", "<none>"},
      {7.9, json::object(), "7", "", "<none>"},
      {nullptr, {{"team", "owners"}}, "", "", "owners"},
      {"8x", nullptr, "", "Error reading ObjectAccessControl: ", ""},
  };
  for (const Case& c : cases) {
    json answer = {{"bucket", "photos"}, {"object", "a.txt"}, {"entity", "allUsers"}, {"role", "READER"}};
    // A null in the case means that the key is missing from the answer, not that it is sent as
    // null. The empty object of the second case is not null, so it is sent.
    if (!c.generation.is_null()) answer["generation"] = c.generation;
    if (!c.team.is_null()) answer["projectTeam"] = c.team;
    f.cloud->Put(path, answer);
    // Back to the imported state, so that no value from the case before can pass for one read now.
    f.h->SetState(stored);
    auto st = f.h->Refresh();
    if (!c.want_error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Message().starts_with(c.want_error)) << st.error().Message();
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    // An absent generation reads as an empty text, which the third case expects.
    EXPECT_EQ(f.h->Attr("generation"), c.want_generation);
    if (c.want_team == "<none>") {
      EXPECT_TRUE(f.h->Get("project_team").empty()) << c.team;
    } else {
      EXPECT_EQ(f.h->Attr("project_team.0.team"), c.want_team);
      // The answer names only the team, so the block exists with its project number empty.
      EXPECT_EQ(f.h->Attr("project_team.0.project_number"), "");
    }
  }

  // The answer's bucket as a link: the bare name configured is no change.
  f.cloud->Put(path, {{"bucket", "https://storage.example/storage/v1/b/photos"}, {"object", "a.txt"},
                      {"entity", "allUsers"}, {"role", "READER"}});
  ASSERT_TRUE(f.h->Refresh());
  // The state keeps the link as the service gave it. The plan below is empty all the same, because
  // the bucket field is compared by compareSelfLinkOrResourceName, under which the link and
  // "photos" name the same bucket.
  EXPECT_EQ(f.h->Attr("bucket"), "https://storage.example/storage/v1/b/photos");
  EXPECT_TRUE(f.h->Plan({{"bucket", "photos"}, {"object", "a.txt"}, {"entity", "allUsers"}, {"role", "READER"}})->Empty());

  // An unknown grantee is gone only for the bucket entry.
  f.cloud->Script({.method = "acl.get"}, Answer::Error(400, "Unknown user email address: x@y.com", "invalid"));
  // The scripted error answers the next acl.get, so the refresh needs a stored entry to look up.
  f.h->SetState(stored);
  auto refused = f.h->Refresh();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("Error reading StorageObjectAccessControl \"photos/a.txt/allUsers\": "))
      << refused.error().Message();

  EngineFixture b;
  ASSERT_TRUE(StartOnPhotos(b, kStorageBucketAccessControl));
  ASSERT_TRUE(b.h->Apply({{"bucket", "photos"}, {"entity", "user-x@y.com"}, {"role", "READER"}}));
  // Saved before the refresh that drops the entry, because the second error below needs an entry
  // to read again.
  const platform::vz::InstanceState entry = *b.h->State();
  b.cloud->Script({.method = "acl.get"}, Answer::Error(400, "Unknown user email address: x@y.com", "invalid"));
  // Collects the log from here on, to show that the entry leaves the state without a "Removing"
  // line.
  DebugLog debug;
  ASSERT_TRUE(b.h->Refresh());
  EXPECT_FALSE(b.h->Exists());
  EXPECT_FALSE(debug.log.Has("Removing")) << debug.log.All();
  // Another 400 is an error.
  b.h->SetState(entry);
  // The code is 400 as before but the text differs: an entry counts as gone only when the code and
  // the text of the descriptor's read_gone row both match.
  b.cloud->Script({.method = "acl.get"}, Answer::Error(400, "Invalid argument", "invalid"));
  EXPECT_FALSE(b.h->Refresh());
}

// The answer names another bucket. The role and the generation are taken from it, but the bucket
// stays as configured: following "elsewhere" would point later requests at a different bucket's
// list.
TEST(StorageAccessControl, TheDefaultObjectEntryKeepsItsOwnBucket) {
  EngineFixture f;
  ASSERT_TRUE(StartOnPhotos(f, kStorageDefaultObjectAccessControl));
  ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}}));
  f.cloud->Put("storage/v1/b/photos/defaultObjectAcl/allUsers",
               {{"bucket", "elsewhere"}, {"entity", "allUsers"}, {"role", "OWNER"}, {"generation", "3"}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("bucket"), "photos");
  EXPECT_EQ(f.h->Attr("role"), "OWNER");
  EXPECT_EQ(f.h->Attr("generation"), "3");
}

// Covers a refused delete, a delete of an entry that is already gone, and the ids that an import
// accepts or refuses.
TEST(StorageAccessControl, DeletesAndImports) {
  EngineFixture f;
  ASSERT_TRUE(StartOnPhotos(f, kStorageBucketAccessControl));
  const json config = {{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}};
  ASSERT_TRUE(f.h->Apply(config));
  // Kept so that the second Destroy starts from the same entry, whatever the refused one did to
  // the state.
  const platform::vz::InstanceState stored = *f.h->State();
  f.cloud->Script({.method = "acl.delete"}, Answer::Error(403, "Forbidden", "forbidden"));
  auto forbidden = f.h->Destroy();
  ASSERT_FALSE(forbidden);
  EXPECT_TRUE(forbidden.error().Message().starts_with("Error reading BucketAccessControl: ")) << forbidden.error().Message();
  f.h->SetState(stored);
  // Removes the entry behind the harness's back, so that the DELETE is answered with 404, which
  // counts as success.
  f.cloud->Remove("storage/v1/b/photos/acl/allUsers");
  EXPECT_TRUE(f.h->Destroy()) << "a 404 is deleted";

  f.cloud->Put("storage/v1/b/photos/acl/allUsers", {{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}});
  // The id is rebuilt from the parts that the pattern captured, not kept as typed, so the longer
  // text also ends as "photos/allUsers".
  for (const std::string id : {"photos/allUsers", "photos/allUsers/extra"}) {
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "photos/allUsers");
    EXPECT_EQ(f.h->Attr("bucket"), "photos");
    EXPECT_EQ(f.h->Attr("entity"), "allUsers");
    // The import read the role too, so the full configuration needs no change.
    EXPECT_TRUE(f.h->Plan(config)->Empty());
  }
  f.h->SetState(std::nullopt);
  // Without a slash there is no entity part, so no accepted format matches.
  auto bad = f.h->Import("photos");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("Import id \"photos\" doesn't match any of the accepted formats: "))
      << bad.error().Message();
}

// Any text is an object name: in a folder, with blanks, "#" or "?". Each
// goes into the entry's URLs as one escaped segment, into the id whole, and
// the id imports the same entry back (the bucket is its first part, the
// grantee its last, the object all between). A ".." folder is granted too,
// but an id holding one is refused, as every import refuses it.
TEST(StorageAccessControl, AnObjectOfAnyNameIsGrantedAndImportedByItsId) {
  struct Case {
    std::string object, escaped;
  };
  // A blank becomes %20, "#" %23, "?" %3F and "/" %2F. Sent as they are, "?" would start the
  // query, "#" a fragment and "/" a new path segment.
  const Case cases[] = {
      {"reports/q1 #1.txt", "reports%2Fq1%20%231.txt"},
      {"a?b", "a%3Fb"},
      {"a/b/c/d.txt", "a%2Fb%2Fc%2Fd.txt"},
  };
  for (const Case& c : cases) {
    // Adds the object's name to any failure inside the loop.
    SCOPED_TRACE(c.object);
    EngineFixture f;
    ASSERT_TRUE(StartOnPhotos(f, kStorageObjectAccessControl));
    // The fake is given the plain name while the requests carry the escaped one.
    f.PutParent("storage/v1/b/photos/o/" + c.object, {{"bucket", "photos"}, {"name", c.object}});
    const json config = {{"bucket", "photos"}, {"object", c.object}, {"entity", "allUsers"}, {"role", "READER"}};
    auto applied = f.h->Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    EXPECT_EQ(AccessControlTargets(f), (std::vector<std::string>{"GET /storage/v1/b/photos/o/" + c.escaped,
                                                                 "POST /storage/v1/b/photos/o/" + c.escaped + "/acl",
                                                                 "GET /storage/v1/b/photos/o/" + c.escaped +
                                                                     "/acl/allUsers"}));
    // For "a/b/c/d.txt" the id is "photos/a/b/c/d.txt/allUsers"; the import must give back all
    // four parts of the middle as one object name.
    const std::string id = "photos/" + c.object + "/allUsers";
    EXPECT_EQ(f.h->State()->id, id);
    // Clears the state, so that the attributes checked below can only come from the import.
    f.h->SetState(std::nullopt);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    ASSERT_TRUE(f.h->State());
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("bucket"), "photos");
    EXPECT_EQ(f.h->Attr("object"), c.object);
    EXPECT_EQ(f.h->Attr("entity"), "allUsers");
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty());
  }
  EngineFixture f;
  ASSERT_TRUE(StartOnPhotos(f, kStorageObjectAccessControl));
  f.PutParent("storage/v1/b/photos/o/up/../x", {{"bucket", "photos"}, {"name", "up/../x"}});
  ASSERT_TRUE(f.h->Apply({{"bucket", "photos"}, {"object", "up/../x"}, {"entity", "allUsers"}, {"role", "READER"}}));
  // Index 0 is the read of the object at plan; the create is the second request.
  EXPECT_EQ(AccessControlTargets(f)[1], "POST /storage/v1/b/photos/o/up%2F..%2Fx/acl");
  EXPECT_EQ(f.h->State()->id, "photos/up/../x/allUsers");
  f.h->SetState(std::nullopt);
  // Clears the record of the create, so that the empty list at the end proves that the refused
  // import sent nothing.
  f.cloud->ClearRequests();
  auto refused = f.h->Import("photos/up/../x/allUsers");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "invalid value for object: a \"..\" path element is not allowed in a URL path");
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// Holds the first read of the bucket entry until released.
struct AccessControlReadGate {
  std::mutex mu;
  std::condition_variable cv;
  // Both are guarded by mu. `holding` says that the first read has arrived and stays true from
  // then on; `released` lets that read go on to its answer.
  bool holding = false, released = false;

  Answer Serve(const Recorded& r, FakeCloud& c) {
    {
      // The inner block drops mu before the lookup, so the answer is built without holding the
      // gate's lock.
      std::unique_lock l(mu);
      // Only the first read finds `holding` false and waits; later ones go straight to the lookup.
      if (!holding) {
        holding = true;
        cv.notify_all();
        // The wait gives up mu while it sleeps, which lets WaitHolding and Release take it. The
        // predicate covers a release that came early and a wakeup without cause.
        cv.wait(l, [this] { return released; });
      }
    }
    // The path starts with "/" and the fake's keys do not, so "/storage/v1/b/photos/acl/allUsers"
    // is looked up as "storage/v1/b/photos/acl/allUsers".
    auto entry = c.Resource(r.path.substr(1));
    return entry ? Answer::JSON(*entry) : Answer::Error(404, "not found", "notFound");
  }
  bool WaitHolding() {
    std::unique_lock l(mu);
    // Returns false after ten seconds, so that a read that never comes fails the test instead of
    // hanging it.
    return cv.wait_for(l, std::chrono::seconds(10), [this] { return holding; });
  }
  void Release() {
    std::lock_guard l(mu);
    released = true;
    cv.notify_all();
  }
};

// Holds one entry's create at its closing read and checks that an entry of the same bucket's
// default object list is not written meanwhile: both types take the bucket's lock and keep it
// through that read.
TEST(StorageAccessControl, EntriesOfOneBucketAreWrittenInTurn) {
  EngineFixture f;
  ASSERT_TRUE(StartOnPhotos(f, kStorageBucketAccessControl));
  // The fixture was started for the bucket type only, so the fake must also learn the routes of
  // the second type.
  for (auto route : core::RoutesFor(kStorageDefaultObjectAccessControl, "storage/v1/")) f.cloud->AddRoute(route);
  // A copy of the fixture's provider with the second type added. The second harness has a state of
  // its own, so the two applies share only the fake, the configuration and the lock.
  platform::vz::Provider both = f.h->provider();
  both.resources.emplace(std::string(kStorageDefaultObjectAccessControl.type),
                         *core::BuildGeneratedResource(kStorageDefaultObjectAccessControl));
  platform::vz::Harness objects(both, std::string(kStorageDefaultObjectAccessControl.type));
  ASSERT_TRUE(objects.Configure(f.configured));
  AccessControlReadGate gate;
  f.cloud->Handle("acl.get", [&gate](const Recorded& r, FakeCloud& c) { return gate.Serve(r, c); });

  auto first = std::async(std::launch::async, [&] { return f.h->Apply({{"bucket", "photos"}, {"entity", "allUsers"}}); });
  // Once the read is held, the first apply has sent its create and is still inside its locked
  // section.
  ASSERT_TRUE(gate.WaitHolding());
  // Started after the first read was recorded, which is why the second "b.get" comes after
  // "acl.get" in the order checked at the end.
  auto second = std::async(std::launch::async, [&] {
    return objects.Apply({{"bucket", "photos"}, {"entity", "allUsers"}, {"role", "READER"}});
  });
  // Gives the second apply time to go ahead if nothing held it back; the check after it shows that
  // not even its create was sent.
  EXPECT_NE(second.wait_for(std::chrono::milliseconds(200)), std::future_status::ready);
  EXPECT_TRUE(f.Calls("defaultObjectAcl.create").empty()) << "the second create went ahead of the first's read";
  gate.Release();
  auto a = first.get();
  ASSERT_TRUE(a) << a.error().Message();
  auto b = second.get();
  ASSERT_TRUE(b) << b.error().Message();
  // Each plan reads the bucket first, which takes no lock.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"b.get", "acl.create", "acl.get", "b.get", "defaultObjectAcl.create",
                                                   "defaultObjectAcl.get"}));
}

}  // namespace
}  // namespace provider::storage
