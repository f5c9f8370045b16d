/*
 * Runs the channel and service lookups against a scripted fake cloud and checks both the resulting
 * state and the exact requests sent. Scripted answers are consumed in order by the list calls,
 * while an object stored with Put answers the channel's follow-up read. The cases cover filter
 * text, no match and several matches, paging, retry of a busy answer, and lists that do not end.
 * Request counts matter throughout: they show when a lookup stopped, went on to another page or
 * tried again.
 */
#include "provider/datasources/data_source_monitoring.h"

#include <gtest/gtest.h>

#include "platform/rest/pages.h"
#include "provider/core/engine_test_support.h"
#include "provider/datasources/resource_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Match;

// Serves both as a list entry and as the stored object, so the lookup and the read that follows
// agree on name and fields.
const json kChannel = {{"name", "projects/p/notificationChannels/c1"},
                       {"type", "email"},
                       {"displayName", "ops"},
                       {"labels", {{"email_address", "ops@example.com"}}}};

TEST(MonitoringLookups, ChannelFilterIsBuiltFromTheGivenTerms) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  // Stored for the second request: after the list yields the name, the channel is read by that
  // name.
  f.cloud->Put("v3/projects/p/notificationChannels/c1", kChannel);
  struct Case {
    json config;
    std::string filter;
  };
  const Case cases[] = {
      {{{"type", "email"}}, "type=\"email\""},
      {{{"display_name", "x"}, {"labels", {{"k", "v"}}}}, "display_name=\"x\" AND labels.k=\"v\""},
      {{{"display_name", "x"}, {"type", "email"}, {"user_labels", {{"team", "a"}}}},
       "display_name=\"x\" AND type=\"email\" AND user_labels.team=\"a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // The fake is shared by all cases, so earlier requests are dropped to keep the count and
    // indexes below about this case alone.
    f.cloud->ClearRequests();
    f.cloud->Script({.path = "/v3/projects/p/notificationChannels"}, Answer::JSON({{"notificationChannels", {kChannel}}}));
    auto s = f.Read("zentara_monitoring_notification_channel", c.config);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->id, "projects/p/notificationChannels/c1");
    // Two cases configure "x" as display name, yet the state says "ops": the value comes from the
    // channel found, not from the configuration.
    EXPECT_EQ(StateAt(*s, "display_name"), "ops");
    const auto requests = f.cloud->Requests();
    // One list request, then one read of the channel by name.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(core::Query(requests[0], "filter"), c.filter);
    EXPECT_EQ(requests[1].path, "/v3/projects/p/notificationChannels/c1");
  }
}

TEST(MonitoringLookups, ChannelLookupThatFindsNoneOrTwoFails) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  // Labels without display_name or type are refused, and the empty request log shows that it
  // happens before anything is sent.
  auto s = f.Read("zentara_monitoring_notification_channel", {{"labels", {{"k", "v"}}}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "At least one of display_name or type must be provided");
  EXPECT_TRUE(f.cloud->Requests().empty());

  // A list answer without the "notificationChannels" member counts as an empty list, not as a
  // malformed one.
  f.cloud->Script({.path = "/v3/projects/p/notificationChannels"}, Answer::JSON(json::object()));
  s = f.Read("zentara_monitoring_notification_channel", {{"type", "email"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "No NotificationChannel found using filter: type=\"email\"");

  f.cloud->Script({.path = "/v3/projects/p/notificationChannels"},
                  Answer::JSON({{"notificationChannels", {kChannel, kChannel}}}));
  // The configuration names type first, but the expected filter starts with display_name, since
  // the filter builder fixes the order.
  s = f.Read("zentara_monitoring_notification_channel", {{"type", "email"}, {"display_name", "ops"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "Found more than one 1 NotificationChannel matching specified filter: display_name=\"ops\" AND "
            "type=\"email\"");
}

// The filtered lists are paged: a match on a later page is found, and one on
// each of two pages is two.
TEST(MonitoringLookups, LookupsFollowThePages) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put("v3/projects/p/notificationChannels/c1", kChannel);
  const std::string channels = "/v3/projects/p/notificationChannels";
  // The first page has a token but no channels member, so the lookup must go on instead of
  // reporting that nothing was found.
  f.cloud->Script({.path = channels}, Answer::JSON({{"nextPageToken", "t1"}}));
  f.cloud->Script({.path = channels}, Answer::JSON({{"notificationChannels", {kChannel}}}));
  auto s = f.Read("zentara_monitoring_notification_channel", {{"type", "email"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/notificationChannels/c1");
  auto requests = f.cloud->Requests();
  // Two list pages and then the read of the channel.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(core::Query(requests[1], "pageToken"), "t1");
  // The second page must be asked for with the same filter, or it would page through a different
  // list.
  EXPECT_EQ(core::Query(requests[1], "filter"), "type=\"email\"");

  // One match on the first page is not yet enough to stop, so the token is followed; the second
  // page brings the total to two and the lookup fails.
  f.cloud->Script({.path = channels}, Answer::JSON({{"notificationChannels", {kChannel}}, {"nextPageToken", "t1"}}));
  f.cloud->Script({.path = channels}, Answer::JSON({{"notificationChannels", {kChannel}}}));
  s = f.Read("zentara_monitoring_notification_channel", {{"type", "email"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "Found more than one 1 NotificationChannel matching specified filter: type=\"email\"");

  const json service = {{"name", "projects/p/services/svc-1"}, {"ambrin", {{"moduleId", "m"}}}};
  f.cloud->ClearRequests();
  // The same paging for services, this time with an empty array on the first page instead of an
  // absent member.
  f.cloud->Script({.path = "/v3/projects/p/services"}, Answer::JSON({{"services", json::array()}, {"nextPageToken", "a"}}));
  f.cloud->Script({.path = "/v3/projects/p/services"}, Answer::JSON({{"services", {service}}}));
  s = f.Read("zentara_monitoring_ambrin_service", {{"module_id", "m"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/services/svc-1");
  requests = f.cloud->Requests();
  // Only the two list pages are requested: a service's state is filled from the list entry, with
  // no separate read by name.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(core::Query(requests[1], "pageToken"), "a");
  EXPECT_EQ(core::Query(requests[1], "filter"), "ambrin.module_id=\"m\"");
}

TEST(MonitoringLookups, AmbrinServiceIsFoundByItsEscapedModuleFilter) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  const json service = {{"name", "projects/p/services/svc-1"},
                        {"displayName", "front"},
                        {"telemetry", {{"resourceName", "//ambrin/front"}}},
                        {"ambrin", {{"moduleId", "my \"mod\""}}}};
  // A busy monitoring API is waited out, in capitals too.
  f.cloud->Script({.path = "/v3/projects/p/services"}, Answer::Error(409, "TOO MANY CONCURRENT EDITS", "aborted"));
  // Served to the repeated request after the 409, which is why two requests are expected below.
  f.cloud->Script({.path = "/v3/projects/p/services"}, Answer::JSON({{"services", {service}}}));
  auto s = f.Read("zentara_monitoring_ambrin_service", {{"module_id", "my \"mod\""}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/services/svc-1");
  EXPECT_EQ(StateAt(*s, "service_id"), "svc-1");
  EXPECT_EQ(StateAt(*s, "display_name"), "front");
  // The telemetry object of the answer becomes the first element of a list in the state.
  EXPECT_EQ(StateAt(*s, "telemetry.0.resource_name"), "//ambrin/front");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  const auto requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Compared after decoding the query: the quotes and the blank inside the module id arrive
  // unchanged, so the escaping lost nothing.
  EXPECT_EQ(core::Query(requests[1], "filter"), "ambrin.module_id=\"my \"mod\"\"");

  f.cloud->Script({.path = "/v3/projects/p/services"}, Answer::JSON(json::object()));
  s = f.Read("zentara_monitoring_ambrin_service", {{"module_id", "m"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "no Monitoring Services found for data source");

  f.cloud->Script({.path = "/v3/projects/p/services"},
                  Answer::JSON({{"services", {service, service}}}));
  s = f.Read("zentara_monitoring_ambrin_service", {{"module_id", "m"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "more than one Monitoring Services with given identifier found");

  // A service with only a name is still a match. Its telemetry list is empty, and module_id stays
  // at the configured "m" because the answer has no "ambrin" member to take it from.
  f.cloud->Script({.path = "/v3/projects/p/services"}, Answer::JSON({{"services", {{{"name", "projects/p/services/s2"}}}}}));
  s = f.Read("zentara_monitoring_ambrin_service", {{"module_id", "m"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "telemetry.#"), "0");
  EXPECT_EQ(StateAt(*s, "module_id"), "m");
}

// The lookups stop at two entries, but a service that names a new next page
// on every page and never gives one would keep them reading: they end at
// the page bound, and at a repeated token, with an error that says so.
TEST(MonitoringLookups, ListsEndAtThePageBoundOrARepeatedToken) {
  // Lowers the page limit to 4 for the scope of this test, so the bound is reached with four
  // scripted answers.
  const platform::rest::ScopedMaxListPages bound(4);
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  const struct {
    const char* type;
    json config;
    std::string path, member;
  } cases[] = {
      {"zentara_monitoring_notification_channel", {{"type", "email"}}, "/v3/projects/p/notificationChannels",
       "notificationChannels"},
      {"zentara_monitoring_ambrin_service", {{"module_id", "m"}}, "/v3/projects/p/services", "services"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    f.cloud->ClearRequests();
    // Each page is empty and has a fresh token, t1 to t4, so neither the two-entry stop nor the
    // repeated-token check applies and only the bound can end the list.
    for (int page = 1; page <= 4; ++page)
      f.cloud->Script({.path = c.path},
                      Answer::JSON({{c.member, json::array()}, {"nextPageToken", "t" + std::to_string(page)}}));
    auto s = f.Read(c.type, c.config);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("the service did not end the list within 4 pages"), std::string::npos)
        << s.error().Message();
    // The token of the fourth page is not followed: the error comes without a fifth request.
    EXPECT_EQ(f.cloud->Requests().size(), 4u);

    // The first answer hands out "same" and the request made with it gets "same" again, which is
    // the repetition reported, well before the bound of 4.
    f.cloud->Script({.path = c.path}, Answer::JSON({{c.member, json::array()}, {"nextPageToken", "same"}}), 2);
    s = f.Read(c.type, c.config);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("the service repeated page token \"same\""), std::string::npos)
        << s.error().Message();
  }
}

}  // namespace
}  // namespace provider::datasources
