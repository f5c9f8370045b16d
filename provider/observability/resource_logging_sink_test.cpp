/*
 * Runs the four logging sink records through plan, apply, refresh, import and destroy against a
 * fake logging cloud, checking both the requests sent and the state kept. A test makes a harness
 * for one record and applies a JSON config; Trace, Calls, Query and Body then look at what reached
 * the cloud, and Attr at what was stored. The harnesses of one test share its cloud, so recorded
 * requests and stored sinks pile up until ClearRequests or Remove.
 */
#include "provider/observability/resource_logging_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/constants.h"
#include "provider/observability/logging_cloud_test.h"

namespace provider::observability {
namespace {

using namespace loggingtest;
using ::testing::HasSubstr;

// Both sides use this value: the fake service hands it to a sink that asks for no identity of its
// own, and the project sink must recognise it to read unique_writer_identity back as false.
const std::string kShared(platform::constants::LoggingSharedWriterIdentity);

class SinkTest : public LoggingTest {
 protected:
  // Creates answer as the service does: a sink gets the shared writer
  // identity unless it asks for one of its own.
  void ServeWriterIdentities() {
    // An apply reads the sink back right after creating it, so the handler has to store what it
    // answers; without the Put, the GET that follows would find nothing.
    cloud->Handle("sinks.create", [](const Recorded& r, FakeCloud& c) {
      json sink = json::parse(r.body);
      const bool own = Query(r, "uniqueWriterIdentity") == "true";
      sink["writerIdentity"] = own ? "serviceAccount:p-123@logging-p.zentaraserviceaccount.com" : kShared;
      // The store's keys have no leading slash: a POST to "/v2/folders/123/sinks" with the name
      // "s" is kept under "v2/folders/123/sinks/s", the path the later GET asks for.
      c.Put(r.path.substr(1) + "/" + sink.value("name", ""), sink);
      return Answer::JSON(sink);
    });
  }
};

TEST_F(SinkTest, EveryKindCreatesUnderItsParentAndPatchesOnlyWhatChanged) {
  ServeWriterIdentities();
  struct Case {
    const char* name;
    std::function<std::shared_ptr<platform::vz::Resource>()> record;
    std::string type;
    json parent;  // the kind's own fields
    // The POST path, the sink id, the parent attribute with its stored value, and the
    // uniqueWriterIdentity query value. Folder and organization values lose their collection when
    // stored, so "folders/123" becomes "123"; a billing account keeps it, so
    // "billingAccounts/0A-1B" stays whole.
    std::string collection, id, storedKey, storedValue, unique;
    // True for the kinds that have include_children, whose PATCH carries the field even when the
    // config never set it.
    bool includeChildren;
  };
  const Case cases[] = {
      {"billing account", resourceLoggingBillingAccountSink, "zentara_logging_billing_account_sink",
       {{"billing_account", "0A-1B"}}, "/v2/billingAccounts/0A-1B/sinks", "billingAccounts/0A-1B/sinks/s",
       "billing_account", "0A-1B", "true", false},
      {"billing account given as its path", resourceLoggingBillingAccountSink, "zentara_logging_billing_account_sink",
       {{"billing_account", "billingAccounts/0A-1B"}}, "/v2/billingAccounts/0A-1B/sinks",
       "billingAccounts/0A-1B/sinks/s", "billing_account", "billingAccounts/0A-1B", "true", false},
      {"folder given as its link", resourceLoggingFolderSink, "zentara_logging_folder_sink",
       {{"folder", "https://logging.zentaraapis.com/v2/folders/123"}}, "/v2/folders/123/sinks", "folders/123/sinks/s",
       "folder", "123", "true", true},
      {"folder given with its collection", resourceLoggingFolderSink, "zentara_logging_folder_sink",
       {{"folder", "folders/123"}}, "/v2/folders/123/sinks", "folders/123/sinks/s", "folder", "123", "true", true},
      {"folder given as a number", resourceLoggingFolderSink, "zentara_logging_folder_sink", {{"folder", "123"}},
       "/v2/folders/123/sinks", "folders/123/sinks/s", "folder", "123", "true", true},
      {"organization", resourceLoggingOrganizationSink, "zentara_logging_organization_sink",
       {{"org_id", "organizations/5"}, {"include_children", true}}, "/v2/organizations/5/sinks",
       "organizations/5/sinks/s", "org_id", "5", "true", true},
      {"project", resourceLoggingProjectSink, "zentara_logging_project_sink", {{"project", "p-two"}},
       "/v2/projects/p-two/sinks", "projects/p-two/sinks/s", "project", "p-two", "false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    auto h = MakeHarness(c.type, c.record());
    json config = {{"name", "s"}, {"destination", "storage.zentaraapis.com/logs"}, {"filter", "severity>=ERROR"}};
    config.update(c.parent);
    auto created = h.Apply(config);
    ASSERT_TRUE(created) << created.error().What();
    EXPECT_EQ(Trace(), (Strings{"POST " + c.collection, "GET /v2/" + c.id}));
    Recorded post = cloud->Requests().at(0);
    EXPECT_EQ(Query(post, "uniqueWriterIdentity"), c.unique);
    json sent = {{"name", "s"}, {"destination", "storage.zentaraapis.com/logs"}, {"filter", "severity>=ERROR"}};
    // Only a true value goes into a create. The folder cases leave it unset, so their body has no
    // includeChildren, although their PATCH will send false.
    if (c.parent.value("include_children", false)) sent["includeChildren"] = true;
    EXPECT_EQ(Body(post), sent) << "empty members stay out of a create";
    EXPECT_EQ(h.State()->id, c.id);
    EXPECT_EQ(h.Attr(c.storedKey), c.storedValue);
    // A folder given as a link was stored as "123", so this plan is empty only if the comparison
    // treats the two spellings as one folder.
    auto again = h.Plan(config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);

    cloud->ClearRequests();
    config["filter"] = "severity>=WARNING";
    auto updated = h.Apply(config);
    ASSERT_TRUE(updated) << updated.error().What();
    EXPECT_EQ(Trace(), (Strings{"PATCH /v2/" + c.id, "GET /v2/" + c.id}));
    Recorded patch = cloud->Requests().at(0);
    // The mask names the changed field alone, while the body also repeats the destination and, for
    // folders and organizations, includeChildren.
    EXPECT_EQ(Query(patch, "updateMask"), "filter");
    EXPECT_EQ(Query(patch, "uniqueWriterIdentity"), c.unique);
    json body = {{"destination", "storage.zentaraapis.com/logs"}, {"filter", "severity>=WARNING"}};
    if (c.includeChildren) body["includeChildren"] = c.parent.value("include_children", false);
    EXPECT_EQ(Body(patch), body);
    EXPECT_EQ(h.Attr("filter"), "severity>=WARNING");
    // The three folder cases end at the same sink, as do the two billing account ones, so each
    // case removes its own before the next.
    cloud->Remove("v2/" + c.id);
  }
}

TEST_F(SinkTest, OptionsBlockGoesAsAnObjectAndReadsBack) {
  auto h = MakeHarness("zentara_logging_folder_sink", resourceLoggingFolderSink());
  json config = {{"name", "s"}, {"folder", "123"}, {"destination", "d"},
                 {"stavrum_options", {{{"use_partitioned_tables", false}}}}};
  ASSERT_TRUE(h.Apply(config));
  // The block goes out as an empty object instead of being dropped with its false member; its
  // presence has to survive the round trip, or the state would lose a block the config still has.
  EXPECT_EQ(Body(Calls("sinks.create").at(0))["stavrumOptions"], json::object()) << "false is left out";
  EXPECT_EQ(h.Attr("stavrum_options.#"), "1");
  EXPECT_EQ(h.Attr("stavrum_options.0.use_partitioned_tables"), "false");
  EXPECT_TRUE(h.Plan(config)->Empty());

  cloud->ClearRequests();
  config["stavrum_options"][0]["use_partitioned_tables"] = true;
  ASSERT_TRUE(h.Apply(config));
  Recorded patch = Calls("sinks.patch").at(0);
  // Destination is unchanged, so the mask holds only the block, and it names the block as a whole,
  // not its member.
  EXPECT_EQ(Query(patch, "updateMask"), "stavrumOptions");
  EXPECT_EQ(Body(patch)["stavrumOptions"], (json{{"usePartitionedTables", true}}));
  EXPECT_EQ(h.Attr("stavrum_options.0.use_partitioned_tables"), "true");

  // A sink without options reads back an empty list.
  cloud->Put("v2/folders/123/sinks/s", {{"name", "s"}, {"destination", "d"}});
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("stavrum_options.#"), "0");
}

TEST_F(SinkTest, ProjectSinkTakesTheProvidersProjectAndReadsItsWriterIdentity) {
  ServeWriterIdentities();
  auto h = MakeHarness("zentara_logging_project_sink", resourceLoggingProjectSink());
  json config = {{"name", "s"}, {"destination", "d"}};
  ASSERT_TRUE(h.Apply(config));
  Recorded post = Calls("sinks.create").at(0);
  EXPECT_EQ(post.path, "/v2/projects/p-one/sinks");
  EXPECT_EQ(Query(post, "uniqueWriterIdentity"), "false");
  EXPECT_EQ(h.Attr("project"), "p-one");
  EXPECT_EQ(h.Attr("writer_identity"), kShared);
  EXPECT_EQ(h.Attr("unique_writer_identity"), "false") << "the shared identity is no identity of its own";
  EXPECT_TRUE(h.Plan(config)->Empty());

  auto own = MakeHarness("zentara_logging_project_sink", resourceLoggingProjectSink());
  json ownConfig = {{"name", "own"}, {"destination", "d"}, {"unique_writer_identity", true}};
  ASSERT_TRUE(own.Apply(ownConfig));
  EXPECT_EQ(Query(Calls("sinks.create").at(1), "uniqueWriterIdentity"), "true");
  EXPECT_EQ(own.Attr("unique_writer_identity"), "true");
  EXPECT_TRUE(own.Plan(ownConfig)->Empty());

  // Null takes the provider's project away; with none in the config either, the apply has no
  // parent to build a path from.
  auto none = MakeHarness("zentara_logging_project_sink", resourceLoggingProjectSink(), {{"project", nullptr}});
  auto failed = none.Apply(config);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("project: required field is not set"));
  // Still the two creates from above: the missing project is noticed before a request is sent.
  EXPECT_EQ(Calls("sinks.create").size(), 2u);
}

// Plans each change without applying it, so every case for a harness starts from the same applied
// state and their order does not matter.
TEST_F(SinkTest, ChangesThatReplaceAndChangesThatPlanNothing) {
  ServeWriterIdentities();
  auto org = MakeHarness("zentara_logging_organization_sink", resourceLoggingOrganizationSink());
  const json orgConfig = {{"name", "s"}, {"org_id", "5"}, {"destination", "d"}, {"filter", "severity>=ERROR"}};
  ASSERT_TRUE(org.Apply(orgConfig));
  // A project sink's identity of its own is asked for when the sink is made:
  // a PATCH would leave the sink writing under the identity it has.
  auto project = MakeHarness("zentara_logging_project_sink", resourceLoggingProjectSink());
  const json projectConfig = {{"name", "s"}, {"destination", "d"}};
  ASSERT_TRUE(project.Apply(projectConfig));
  const struct {
    const char* name;
    platform::vz::Harness& h;
    const json& config;
    json change;
    // Doubles as the expected outcome of both checks: a change here either replaces the sink or
    // plans nothing, and none updates in place.
    bool replaces;
  } cases[] = {
      {"another organization", org, orgConfig, {{"org_id", "6"}}, true},
      {"the same organization with its collection", org, orgConfig, {{"org_id", "organizations/5"}}, false},
      {"including the children", org, orgConfig, {{"include_children", true}}, true},
      {"a filter with spaces around it", org, orgConfig, {{"filter", "  severity>=ERROR "}}, false},
      {"an identity of its own", project, projectConfig, {{"unique_writer_identity", true}}, true},
      {"another project", project, projectConfig, {{"project", "p-two"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json changed = c.config;
    changed.update(c.change);
    auto plan = c.h.Plan(changed);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_EQ(plan->Empty(), !c.replaces) << DiffText(*plan);
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << DiffText(*plan);
  }
}

TEST_F(SinkTest, ImportTakesTheParentFromTheIdOfItsOwnKind) {
  cloud->Put("v2/organizations/5/sinks/audit", {{"name", "audit"}, {"destination", "d"}});
  auto org = MakeHarness("zentara_logging_organization_sink", resourceLoggingOrganizationSink());
  ASSERT_TRUE(org.Import("organizations/5/sinks/audit"));
  EXPECT_EQ(org.State()->id, "organizations/5/sinks/audit");
  EXPECT_EQ(org.Attr("org_id"), "5");
  EXPECT_EQ(org.Attr("destination"), "d");

  // The three ids fail for different reasons: an unknown collection word, a known one followed by
  // "exports" where "sinks" belongs, and a well-formed folder sink id given to the project kind.
  const struct {
    std::string id, error;
  } refused[] = {
      {"users/5/sinks/x",
       "Logging resource type users is not valid. Valid resource types: []string{\"billingAccounts\", \"folders\", "
       "\"organizations\", \"projects\"}"},
      {"projects/p/exports/x", "unable to parse logging sink id \"projects/p/exports/x\""},
      {"folders/123/sinks/s", "Error importing logging sink, invalid resourceType \"folders\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    auto h = MakeHarness("zentara_logging_project_sink", resourceLoggingProjectSink());
    platform::Status st = h.Import(c.id);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.error);
  }
}

// Separates a sink that is gone, which clears the state without an error, from a request that
// failed, which must leave the state as it was.
TEST_F(SinkTest, GoneSinksAndFailedRequests) {
  auto h = MakeHarness("zentara_logging_folder_sink", resourceLoggingFolderSink());
  json config = {{"name", "s"}, {"folder", "123"}, {"destination", "d"}};
  ASSERT_TRUE(h.Apply(config));

  // The scripted answer takes precedence over the stored sink, which still exists here; a 403 must
  // not be read as absence.
  cloud->Script({.method = "sinks.get"}, Answer::Error(403, "Permission denied", "forbidden"));
  platform::Status denied = h.Refresh();
  ASSERT_FALSE(denied);
  EXPECT_THAT(denied.error().What(), HasSubstr("Error reading Folder Logging Sink s: "));
  EXPECT_THAT(denied.error().What(), HasSubstr("Permission denied"));
  EXPECT_TRUE(h.Exists());

  cloud->Script({.method = "sinks.delete"}, Answer::Error(400, "Sink is in use", "failedPrecondition"));
  platform::Status failed = h.Destroy();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("Error 400: Sink is in use"));
  EXPECT_TRUE(h.Exists());

  // A sink deleted behind the provider's back: the delete counts it deleted.
  cloud->Remove("v2/folders/123/sinks/s");
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
  // A single DELETE shows that the not-found answer is taken as success straight away, with no
  // retry and no read before it.
  EXPECT_EQ(Trace(), (Strings{"DELETE /v2/folders/123/sinks/s"}));

  // And a read that finds it gone drops it from the state.
  ASSERT_TRUE(h.Apply(config));
  cloud->Remove("v2/folders/123/sinks/s");
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

TEST_F(SinkTest, ValuesThatWouldMoveTheRequestAreRefused) {
  auto h = MakeHarness("zentara_logging_folder_sink", resourceLoggingFolderSink());
  // Put into the path as it is, the "?" would end it after "123" and turn the rest, including
  // "/sinks", into a query.
  auto applied = h.Apply({{"name", "s"}, {"folder", "123?alt=media"}, {"destination", "d"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(), "invalid value for parent: \"?\" is not allowed in a URL path");
  auto imported = MakeHarness("zentara_logging_folder_sink", resourceLoggingFolderSink());
  // Everything after "sinks/" counts as the sink's name, so the check sees
  // "s/../../../../v1/projects/p" and stops at its ".." elements, which would otherwise lead out
  // of folders/123.
  platform::Status st = imported.Import("folders/123/sinks/s/../../../../v1/projects/p");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "invalid value for sink: a \"..\" path element is not allowed in a URL path");
  EXPECT_TRUE(cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::observability
