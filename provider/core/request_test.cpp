/*
 * Runs the request layer against a scripted fake cloud and a fake clock, then checks the URL
 * templating, the error tests and the retry rules without any server. The fixture stacks a client
 * on a retry transport, so a test can enter at either level: RoundTrip for the transport's own
 * retries, sendRequest for those plus the retries of whole calls. Scripted answers are used up in
 * order, and the tests tell the two levels apart by counting requests and reading the clock. The
 * templating tests check replaceVars against fixed results and against a simple second
 * implementation fed with generated templates.
 */
#include "provider/core/request.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/http/url.h"

#include "provider/core/cloud_test_support.h"
#include "platform/rest/api_error.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "platform/env.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/fake_resource_data.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::FakeClock;
using torvane_testing::FakeResourceData;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;

// Builds the retry transport and a client over it for each test. The requests go to the fake
// cloud, and the waits between them go to the fake clock, so a thirty-second retry round takes no
// real time.
class RequestTest : public CloudTest {
 protected:
  // The base SetUp has to run first, since the lines after it build on the transport and the clock
  // it prepares.
  void SetUp() override {
    CloudTest::SetUp();
    retry = NewTransportWithDefaultRetries(base, clock);
    // The client gets the same transport and clock that the tests hold, so waits made deep inside
    // sendRequest can be read from clock.Now() and clock.Sleeps().
    config.client = std::make_shared<HttpClient>(retry, std::chrono::seconds(0), retry, clock);
    config.userAgent = "ua-test";
  }
  // Adds up the recorded waits, which shows how long a retry round lasted without fixing the
  // length of each wait.
  platform::Duration totalSleep() {
    platform::Duration sum{0};
    for (auto d : clock.Sleeps()) sum += d;
    return sum;
  }

  // Kept beside the client so that a test can call RoundTrip directly and see the transport's
  // retries without the call-level ones above it.
  std::shared_ptr<retryTransport> retry;
  Config config;
};

TEST_F(RequestTest, RetryTransportRetriesA503Once) {
  cloud->Script({.path = "/v1/things/a"}, {.status = 503});
  cloud->Script({.path = "/v1/things/a"}, Answer::JSON({{"ok", true}}));
  platform::http::Request req;
  req.url = cloud->URL() + "v1/things/a";
  // The retry messages are logged at debug level, so the level is raised before the call. It is
  // put back before the first check on the answer: a failing ASSERT leaves the test at once and
  // would otherwise leave the variable set for later tests.
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  torvane_testing::LogCapture log;
  auto r = retry->RoundTrip(req);
  ASSERT_TRUE(platform::Unsetenv("VZ_LOG"));
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(log.Has("[DEBUG] Retry Transport: Waiting 500ms before trying request again")) << log.All();
  EXPECT_TRUE(log.Has("[DEBUG] Retry Transport: Returning after 2 attempts")) << log.All();
  EXPECT_EQ(cloud->Requests().size(), 2u);
  EXPECT_EQ(clock.Sleeps(), std::vector<platform::Duration>{std::chrono::milliseconds(500)});
}

TEST_F(RequestTest, RetryTransportStopsAfterThirtySecondsWithTheLastAnswer) {
  // Far more answers than the transport can use up, so the round ends because of the time limit
  // and not because the script runs dry.
  cloud->Script({.path = "/v1/things/a"}, Answer::Error(503, "busy"), 100);
  platform::http::Request req;
  req.url = cloud->URL() + "v1/things/a";
  auto r = retry->RoundTrip(req);
  // Running out of time is no error at this level: the caller gets the last 503 as an ordinary
  // answer, and turning it into an API error is left to sendRequest.
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->status, 503);
  // Waits of 0.5, 1, 1.5, 2.5, 4, 6.5 and 10.5 s, then the rest of the 30 s.
  EXPECT_EQ(cloud->Requests().size(), 8u);
  // Each wait is the sum of the two before it. The first seven make 26.5 s; the next would be 17 s
  // but is cut to the remaining 3.5 s, and no ninth request follows it.
  EXPECT_EQ(totalSleep(), std::chrono::seconds(30));
}

// A read under an endless 429 or 503 gives up when the retry transport
// does (the request's deadline, 30 s here), as the typed clients' reads do,
// instead of starting that round over for its whole five-minute budget. A
// write keeps its budget, and so does a read's retry on the type's own
// rules, which the transport does not know.
TEST_F(RequestTest, AReadGivesUpOnAnEndlessPassingFaultWhereTheTransportDoes) {
  // Waits of 0.5, 1, 1.5, 2.5, 4, 6.5 and 10.5 s, then the rest of the 30 s:
  // eight answers, and the read ends with the last.
  for (int status : {429, 503}) {
    SCOPED_TRACE(status);
    cloud->ClearRequests();
    // The clock runs on from one status to the next, so each round is measured from its own start.
    const platform::TimePoint start = clock.Now();
    // Exactly the eight answers one round uses up. A leftover would be served to the next status,
    // or to the calls further down, and spoil their counts.
    cloud->Script({.path = "/v1/things/a"}, Answer::Error(status, "busy"), 8);
    auto r = sendRequest(config, "GET", "", cloud->URL() + "v1/things/a", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(platform::rest::IsApiErrorWithCode(r.error(), status)) << r.error().What();
    EXPECT_EQ(clock.Now() - start, std::chrono::seconds(30));
    EXPECT_EQ(cloud->Requests().size(), 8u);
  }

  cloud->ClearRequests();
  // The transport passes a 400 straight through, so each request here is one whole call: three
  // refused by the server and retried on the predicate, then the one that succeeds.
  cloud->Script({.path = "/v1/things/a"}, Answer::Error(400, "not ready yet"), 3);
  cloud->Script({.path = "/v1/things/a"}, Answer::JSON({{"ok", true}}));
  // A predicate answers with a pair: whether to retry, and a text that gives the reason.
  RetryErrorPredicateFunc notReady = [](const platform::Error& e) {
    return std::pair{e.What().find("not ready yet") != std::string::npos, std::string("not ready")};
  };
  auto ready = sendRequest(config, "GET", "", cloud->URL() + "v1/things/a", std::nullopt, {notReady});
  ASSERT_TRUE(ready) << ready.error().What();
  EXPECT_EQ(cloud->Requests().size(), 4u);

  const platform::TimePoint start = clock.Now();
  // Enough answers to outlast a two-minute budget made of several transport rounds, so the script
  // cannot be what ends the call.
  cloud->Script({.path = "/v1/things/a"}, Answer::Error(503, "busy"), 1000);
  auto w = sendRequestWithTimeout(config, "POST", "", cloud->URL() + "v1/things/a", json::object(),
                                  std::chrono::minutes(2));
  ASSERT_FALSE(w);
  // Only a lower bound: passing thirty seconds proves that a write starts new transport rounds,
  // and the check leaves open how far the last round may run past the budget.
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(2));
}

// Pins which answers the transport repeats. Among the server errors 500, 502 and 503 are repeated
// but 501 and 504 are not, and a 409 is repeated only when its body gives the reason
// operationInProgress.
TEST_F(RequestTest, RetryTransportDoesNotRetryOtherErrors) {
  struct Case {
    Answer answer;
    // Requests the cloud should see: 1 when the answer is handed back at once, 2 when it is
    // retried.
    size_t attempts;
  };
  const Case cases[] = {
      {Answer::Error(404, "gone"), 1},
      {Answer::Error(409, "conflict"), 1},
      {{.status = 409, .body = R"({"error":{"code":409,"errors":[{"reason":"operationInProgress"}]}})"}, 2},
      {Answer::Error(429, "slow down"), 2},
      {Answer::Error(500, "internal"), 2},
      {Answer::Error(502, "bad gateway"), 2},
      {Answer::Error(503, "unavailable"), 2},
      {Answer::Error(501, "not implemented"), 1},
      {Answer::Error(504, "gateway timeout"), 1},
  };
  for (const Case& c : cases) {
    cloud->ClearRequests();
    // One answer is scripted per case, so a retry meets the cloud's unscripted answer. The count
    // stops at 2 because that answer is not retried in turn.
    cloud->Script({.path = "/v1/things/a"}, c.answer);
    platform::http::Request req;
    req.url = cloud->URL() + "v1/things/a";
    // Even a 404 or 501 comes back as a successful result, since the transport reports an error
    // status as an answer.
    ASSERT_TRUE(retry->RoundTrip(req));
    EXPECT_EQ(cloud->Requests().size(), c.attempts) << c.answer.body;
  }
}

TEST_F(RequestTest, SendRequestHeadersQueryAndBody) {
  // The user-project header needs both this switch and a project. The second call below leaves the
  // switch on but passes an empty project, and the header must then be missing.
  config.UserProjectOverride = true;
  cloud->Script({.path = "/v1/things"}, Answer::JSON({{"name", "a"}}));
  // The URL already carries alt=xml, which has to be replaced. Were alt=json merely appended, the
  // server would see two values, which is why the count of "alt" is checked as well as its value.
  auto r = sendRequest(config, "POST", "billing-p", cloud->URL() + "v1/things?alt=xml&x=1",
                       json{{"b", "<&>"}, {"a", 1}});
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ((*r)["name"], "a");
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header.Get("User-Agent"), "ua-test");
  EXPECT_EQ(reqs[0].header.Get("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header.Get("X-Zent-User-Project"), "billing-p");
  EXPECT_EQ(reqs[0].query.count("alt"), 1u);
  EXPECT_EQ(reqs[0].query.find("alt")->second, "json");
  EXPECT_EQ(reqs[0].body, "{\"a\":1,\"b\":\"\\u003c\\u0026\\u003e\"}\n");

  cloud->ClearRequests();
  cloud->Script({.path = "/v1/things"}, {.status = 204});
  r = sendRequest(config, "GET", "", cloud->URL() + "v1/things", std::nullopt);
  ASSERT_TRUE(r) << r.error().What();
  // A 204 has no body to decode, so it succeeds with a JSON null. That differs from a 200 whose
  // body is the text null, which is refused as not being an object.
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(cloud->Requests()[0].header.Has("X-Zent-User-Project"));
}

// Valid JSON is not enough: a 200 answer must hold an object, so that callers can look up members
// without checking the type first. The error names the method, the URL and the type found.
TEST_F(RequestTest, SendRequestRefusesAnAnswerThatIsNotAnObject) {
  const struct {
    const char* body;
    const char* want;
  } cases[] = {
      {"[1, 2]", "the response body of GET https://127.0.0.1:PORT/v1/things is a JSON array, not an object"},
      {"\"text\"", "the response body of GET https://127.0.0.1:PORT/v1/things is a JSON string, not an object"},
      {"null", "the response body of GET https://127.0.0.1:PORT/v1/things is a JSON null, not an object"},
  };
  for (const auto& c : cases) {
    cloud->Script({.path = "/v1/things"}, {.status = 200, .body = c.body});
    auto r = sendRequest(config, "GET", "", cloud->URL() + "v1/things", std::nullopt);
    ASSERT_FALSE(r) << c.body;
    std::string want = c.want;
    // The fake cloud's port is known only at run time, so it is put into the expected text here.
    want.replace(want.find("PORT"), 4, std::to_string(cloud->Port()));
    EXPECT_EQ(r.error().Message(), want);
  }
}

TEST_F(RequestTest, SendRequestRetriesWholeCallsAndReturnsTheApiError) {
  // A 400 is not retried at either level; its API error reaches the caller.
  cloud->Script({.path = "/v1/things"}, Answer::Error(400, "bad", "invalid"));
  auto r = sendRequest(config, "GET", "", cloud->URL() + "v1/things", std::nullopt);
  ASSERT_FALSE(r);
  // The API error is looked up in the error chain, so the check holds however many layers of
  // context sendRequest wraps around it.
  const auto* api = platform::rest::FindApiError(r.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->code, 400);
  EXPECT_EQ(api->message, "bad");
  EXPECT_EQ(cloud->Requests().size(), 1u);

  // An extra rule retries a 404 at the call level.
  cloud->ClearRequests();
  cloud->Script({.path = "/v1/things"}, Answer::Error(404, "not yet"));
  cloud->Script({.path = "/v1/things"}, Answer::JSON({{"ok", true}}));
  r = sendRequest(config, "GET", "", cloud->URL() + "v1/things", std::nullopt,
                  {isNotFoundRetryableError("GET operation")});
  // The transport does not repeat a 404, so the second request can come only from the call-level
  // retry that the extra rule switched on.
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(cloud->Requests().size(), 2u);
}

TEST_F(RequestTest, PaginatedListFollowsNextPageToken) {
  // The token holds a space and "&" on purpose. Sent unescaped, "&c" would start a parameter of
  // its own and the server would read back a shorter token.
  cloud->Script({.path = "/v1/items"}, Answer::JSON({{"items", {1, 2}}, {"nextPageToken", "a b&c"}}));
  cloud->Script({.path = "/v1/items"}, Answer::JSON({{"items", {3, 4, 5}}}));
  auto r = paginatedListRequest("", cloud->URL() + "v1/items", config,
                                [](const json& page) -> platform::Result<std::vector<json>> {
                                  // A page without "items" counts as an empty page and not as an
                                  // error.
                                  return page.value("items", json::array()).get<std::vector<json>>();
                                });
  ASSERT_TRUE(r) << r.error().What();
  // Items keep the order of the pages, and the second page ends the list because it brings no
  // nextPageToken.
  EXPECT_EQ(json(*r), json({1, 2, 3, 4, 5}));
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  ASSERT_EQ(reqs[1].query.count("pageToken"), 1u);
  EXPECT_EQ(reqs[1].query.find("pageToken")->second, "a b&c");
}

TEST(ReplaceVarsTest, Placeholders) {
  Config config;
  config.Project = "prov-p";
  config.ComputeBasePath = "https://compute.example/beta/";
  // The token is a provider setting but no base path, so a template must not be able to read it:
  // "[{{AccessToken}}]" comes out as "[]".
  config.AccessToken = "secret-token";
  // The number and the flag check that values which are not text are written out as "3" and
  // "true". The empty project_id checks that project_id_or_project then falls back to the
  // provider's project.
  FakeResourceData d({{"name", "a/b c"},
                      {"size", 3},
                      {"on", true},
                      {"project_id", ""},
                      {"email", "sa@p.iam:x=y&z+w$;,?%~"}});
  struct Case {
    std::string tmpl, want;
  };
  // The two email rows show that the escaping depends on the place. In a query "=", "&", "+" and
  // "$" are escaped and "," is kept; as a path segment it is the other way round. "@", ":" and "~"
  // stay as they are in both.
  const Case cases[] = {
      {"{{ComputeBasePath}}{{name}}", "https://compute.example/beta/a/b c"},
      {"{{ComputeBasePath}}projects/{{project}}/n/{{+name}}", "https://compute.example/beta/projects/prov-p/n/a/b c"},
      {"{{ComputeBasePath}}n?parent={{email}}&size={{size}}",
       "https://compute.example/beta/n?parent=sa@p.iam:x%3Dy%26z%2Bw%24%3B,%3F%25~&size=3"},
      {"x/{{%name}}", "x/a%2Fb%20c"},
      {"{{%email}}", "sa@p.iam:x=y&z+w$%3B%2C%3F%25~"},
      {"{{size}}-{{on}}", "3-true"},
      {"{{project_id_or_project}}", "prov-p"},
      {"[{{AccessToken}}][{{nothing}}]", "[][]"},
  };
  for (const Case& c : cases) {
    auto r = replaceVars(d, &config, c.tmpl);
    ASSERT_TRUE(r) << c.tmpl << ": " << r.error().What();
    EXPECT_EQ(*r, c.want) << c.tmpl;
  }
}

TEST(ReplaceVarsTest, NestedAndRecursiveSubstitution) {
  Config config;
  // "{{a}}" needs two passes, one to bring in "{{b}}" and one to bring in "done". "{{loop}}"
  // reproduces itself on each pass, so only the pass limit can end it.
  FakeResourceData d({{"a", "{{b}}"}, {"b", "done"}, {"loop", "{{loop}}"}});
  auto r = replaceVars(d, &config, "{{a}}");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "done");
  r = replaceVars(d, &config, "{{loop}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "Recursive substitution detcted");
}

// The expansion as plain passes over flat text: the reference the expander
// must agree with (fields only; values are checked as the expander does).
platform::Result<std::string> PassByPass(const FakeResourceData& d, std::string text) {
  // Matches "{{", one or more word characters or "%", then "}}". The "+" and "~" forms are outside
  // this set, so the reference leaves them as plain text.
  const re2::RE2 re("{{([%[:word:]]+)}}");
  for (int depth = 0;; ++depth) {
    // Depths 0 to 10 are worked through, which makes eleven passes; text that still holds a
    // placeholder after them is an error.
    if (depth > 10) return platform::Fail("Recursive substitution detcted");
    std::string out;
    // These are views into text, so text may be replaced only after the inner loop and the copy of
    // the tail are done with them.
    re2::StringPiece rest(text), m[2];
    while (re.Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, m, 2)) {
      out.append(rest.data(), size_t(m[0].data() - rest.data()));
      std::string name(m[1].data(), m[1].size());
      bool escaped = name.starts_with("%");
      auto [v, ok] = d.GetOkExists(escaped ? name.substr(1) : name);
      // An unknown name adds nothing, so its placeholder simply disappears.
      if (ok) out += escaped ? platform::http::PathSegmentEscape(v.get<std::string>()) : v.get<std::string>();
      rest.remove_prefix(size_t(m[0].data() - rest.data()) + m[0].size());
      // Values that repeat each other can grow without end in flat text. This error marks the case
      // as not judged, and the caller skips it by its exact wording.
      if (out.size() > 100000) return platform::Fail("too long for the reference");
    }
    out.append(rest.data(), rest.size());
    // The search runs over the joined text, not over the single values, so a placeholder formed
    // where a value meets its surroundings counts too.
    if (!re2::RE2::PartialMatch(out, re)) return out;
    text = std::move(out);
  }
}

TEST(ReplaceVarsTest, AgreesWithPassByPassExpansion) {
  // Small random templates and values over the bytes that make, break and
  // join placeholders; names a, b, c, their escaped forms and unknown names.
  const std::string alphabet = "{{{}}}abc%/x";
  // A fixed seed, so that a failing template turns up again on the next run.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The high half is used because the low bits of such a generator repeat after short cycles.
    return (seed >> 16) % n;
  };
  // max counts pieces, not bytes. About one piece in three is a whole six-byte placeholder such as
  // "{{aa}}" or "{{%b}}", so a max of 8 can give 48 bytes; the others are single bytes, half of
  // them braces.
  auto randomText = [&](size_t max) {
    std::string t;
    for (size_t n = next(uint32_t(max) + 1); n > 0; --n) {
      if (next(3) == 0) t += std::string("{{") + "abc%"[next(4)] + "abcz"[next(4)] + "}}";
      else t += alphabet[next(uint32_t(alphabet.size()))];
    }
    return t;
  };
  Config config;
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    // The field "%a" is a decoy: "{{%a}}" must escape the value of "a", and "never" would show up
    // if the name were looked up with its "%". The field "aa" gives the two-letter names a value
    // to find.
    FakeResourceData d({{"a", randomText(8)}, {"b", randomText(8)}, {"c", randomText(4)},
                        {"aa", randomText(4)}, {"%a", "never"}});
    const std::string tmpl = randomText(12);
    auto want = PassByPass(d, tmpl);
    // Only the reference's own length limit is skipped. A failure at the pass limit is still
    // compared, and the expander has to give the same error.
    if (!want && want.error().What() == "too long for the reference") continue;
    auto got = replaceVars(d, &config, tmpl);
    ++compared;
    ASSERT_EQ(got.has_value(), want.has_value()) << tmpl << " a=" << d.Get("a") << " b=" << d.Get("b");
    if (want) ASSERT_EQ(*got, *want) << tmpl << " a=" << d.Get("a") << " b=" << d.Get("b") << " c=" << d.Get("c");
    else EXPECT_EQ(got.error().What(), want.error().What());
  }
  // Guards against an empty success: were the reference to give up on many inputs, the loop would
  // pass while comparing little.
  EXPECT_GT(compared, 19000);
}

TEST(ReplaceVarsTest, QueryValuesAreEscapedOnceAndKeepTheirParameter) {
  Config config;
  config.Project = "prov p";
  config.MonitoringBasePath = "https://monitoring.example/v3/";
  const std::string kTemplate = "{{MonitoringBasePath}}projects/p/services?serviceId={{id}}&force={{%on}}";
  const std::string kValues[] = {
      "svc-1", "projects/123", "",   "a&force=false", "a+b c", "x=y", "a#frag", "a?b", "100%",
      "{{project}}",  // a query value brings no placeholder
  };
  for (const std::string& id : kValues) {
    SCOPED_TRACE(id);
    FakeResourceData d({{"id", id}, {"on", "true"}});
    auto url = replaceVars(d, &config, kTemplate);
    ASSERT_TRUE(url) << url.error().What();
    // The request layer's query encoding keeps each value whole, in its own
    // parameter, escaped once.
    auto sent = addQueryParams(*url, {{"alt", "json"}});
    ASSERT_TRUE(sent) << sent.error().What();
    auto parsed = platform::http::ParseURL(*sent);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->path, "/v3/projects/p/services");
    auto query = platform::http::ParseQuery(parsed->query);
    // serviceId, force and alt, and nothing else. An unescaped "a&force=false" would add a fourth
    // parameter, and an unescaped "#" would cut off those behind it.
    EXPECT_EQ(query.size(), 3u) << parsed->query;
    ASSERT_EQ(query.count("serviceId"), 1u) << parsed->query;
    // Decoding must give back the very value that went in; "{{project}}" therefore arrives as text
    // and is not expanded.
    EXPECT_EQ(query.find("serviceId")->second, id);
    EXPECT_EQ(query.find("force")->second, "true");
    // A value that went in whole before goes out exactly as it did (raw in
    // the template, then encoded by the request layer).
    if (id.find_first_of("&+ =#?%{") == std::string::npos) {
      // Reached by "svc-1", "projects/123" and the empty text, which hold none of the bytes listed
      // above.
      EXPECT_EQ(*sent, *addQueryParams(config.MonitoringBasePath + "projects/p/services?serviceId=" + id +
                                           "&force=true",
                                       {{"alt", "json"}}));
    }
  }
  // The project, region and zone are query values there too; before the
  // "?" the path rules still hold.
  FakeResourceData d({{"name", "n"}});
  // Declared without a value, so the provider's "prov p" is used, and its space goes out as "%20".
  d.Declare("project", "");
  auto url = replaceVars(d, &config, "{{MonitoringBasePath}}projects/n/x?parent={{project}}");
  ASSERT_TRUE(url) << url.error().What();
  EXPECT_EQ(*url, "https://monitoring.example/v3/projects/n/x?parent=prov%20p");
  FakeResourceData q({{"name", "a?b"}});
  // One value meets both rules here. The "?" would be escaped in the query, but the plain
  // placeholder in the path refuses it, and that fails the whole template. With "{{%name}}" in the
  // path both places escape it.
  auto refused = replaceVars(q, &config, "{{MonitoringBasePath}}x/{{name}}?name={{name}}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().What(), "invalid value for name: \"?\" is not allowed in a URL path");
  auto accepted = replaceVars(q, &config, "{{MonitoringBasePath}}x/{{%name}}?name={{name}}");
  ASSERT_TRUE(accepted) << accepted.error().What();
  EXPECT_EQ(*accepted, "https://monitoring.example/v3/x/a%3Fb?name=a%3Fb");
}

TEST(ReplaceVarsTest, PlaceholdersMadeAcrossValuesAndText) {
  Config config;
  FakeResourceData d({{"open", "{{"}, {"close", "}}"}, {"x", "X"}, {"b", "x"}, {"half", "{{x"}});
  // The first three all read "{{x}}" after one pass and become "X" in the second.
  const std::pair<std::string, std::string> cases[] = {
      {"{{open}}x{{close}}", "X"},   // a placeholder made of two values and the text between
      {"{{{{b}}}}", "X"},            // the value of the inner one names the outer
      {"{{half}}}}", "X"},           // a value opens what the template closes
      {"{{open}}{{open}}", "{{{{"},  // nothing to close: left as made
  };
  for (const auto& [tmpl, want] : cases) {
    auto r = replaceVars(d, &config, tmpl);
    ASSERT_TRUE(r) << tmpl << ": " << r.error().What();
    EXPECT_EQ(*r, want) << tmpl;
  }
}

TEST(ReplaceVarsTest, GrowthCostsTheOutputNotTheIntermediateTexts) {
  Config config;
  // A short value that names itself six times: without sharing, eleven
  // passes make 6^11 copies before the pass limit ends them.
  FakeResourceData self({{"x", "{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}"}});
  auto r = replaceVars(self, &config, "{{x}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "Recursive substitution detcted");

  // A chain of doubling values that ends in text: the output is 2^10 bytes.
  std::map<std::string, platform::vz::Value> chain;
  // Each letter from a to i stands for two of the next, so nine doublings turn one "{{a}}" into
  // 2^9 = 512 copies of j. The values of j go in on the tenth pass, still within the limit of
  // eleven.
  for (char c = 'a'; c < 'j'; ++c) chain[std::string(1, c)] = std::string("{{") + char(c + 1) + "}}{{" + char(c + 1) + "}}";
  chain["j"] = "z";
  FakeResourceData doubling(chain);
  r = replaceVars(doubling, &config, "{{a}}");
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(*r, std::string(512, 'z'));

  // The same chain ending in nothing: the huge intermediate texts vanish.
  chain["j"] = "";
  // With eight copies per level the chain would hold 8^9, about 134 million, placeholders for j
  // before they turn into nothing. Flat text could not be expanded this way in reasonable time or
  // memory.
  for (char c = 'a'; c < 'j'; ++c) {
    std::string v;
    for (int k = 0; k < 8; ++k) v += std::string("{{") + char(c + 1) + "}}";
    chain[std::string(1, c)] = v;
  }
  FakeResourceData vanishing(chain);
  r = replaceVars(vanishing, &config, "<{{a}}>");
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(*r, "<>");

  // Eight copies at each of ten levels is more than any URL: refused.
  chain["j"] = "z";
  FakeResourceData huge(chain);
  r = replaceVars(huge, &config, "{{a}}");
  ASSERT_FALSE(r);
  // The chain that ended in nothing passed with the same intermediate size, so the limit applies
  // to what the template expands to and not to the steps on the way.
  EXPECT_EQ(r.error().What(), "URL template \"{{a}}\" expands to more than 65536 bytes");
}

TEST(ReplaceVarsTest, RefusesValuesThatChangeThePath) {
  Config config;
  config.Project = "prov?x";
  // The base path is provider configuration and is not checked as a value. Its own "?" and "#" go
  // out unchanged and do not start the query, so placeholders behind it still follow the path
  // rules.
  config.ComputeBasePath = "https://compute.example/v1/?x#y/";
  // Where a placeholder stands decides its rule: one segment ("/n/{{name}}"),
  // several by design (first below the base path, or "{{+name}}"), escaped
  // ("{{%name}}"), a query value, or a name that is no URL (an id), which
  // takes a name that every URL escapes whole ("{{~name}}").
  const std::string tmpl[] = {
      "{{ComputeBasePath}}projects/{{project}}/n/{{name}}", "{{ComputeBasePath}}{{name}}",
      "{{ComputeBasePath}}n/{{+name}}/x",                   "{{ComputeBasePath}}n/{{%name}}",
      "projects/{{project}}/n/{{name}}",                    "projects/{{project}}/n/{{~name}}",
  };
  const std::string kSlash = "\"/\"", kQuestion = "\"?\"", kHash = "\"#\"", kDots = "a \"..\" path element",
                    kDot = "a \".\" path element", kControl = "a control character",
                    kEncodedSlash = "a percent-encoded \"/\"", kEncodedDot = "a percent-encoded \".\"",
                    kEncodedQuestion = "a percent-encoded \"?\"", kEncodedHash = "a percent-encoded \"#\"",
                    kEncodedNul = "a percent-encoded NUL", kEmpty = "an empty value",
                    kEmptyElement = "an empty path element", kOk = "";
  struct Case {
    std::string value;
    // Column i belongs to tmpl[i]. Column 3 still refuses "..", since escaping leaves dots as they
    // are. Column 4, an id, takes an empty value or "%2F" but no "?", "#" or dot element. Column 5
    // refuses control characters only.
    std::string refused[6];  // per template: the reason, or "" when accepted
  } cases[] = {
      {"net-1", {kOk, kOk, kOk, kOk, kOk, kOk}},
      {"projects/p/global/networks/n", {kSlash, kOk, kOk, kOk, kOk, kOk}},
      {"a..b/.../x.", {kSlash, kOk, kOk, kOk, kOk, kOk}},
      // Written into one segment as it is, an encoded separator is one
      // decoding away from another path.
      {"n%2Fx", {kEncodedSlash, kEncodedSlash, kEncodedSlash, kOk, kOk, kOk}},
      {"n%3fx", {kEncodedQuestion, kEncodedQuestion, kEncodedQuestion, kOk, kOk, kOk}},
      {"n%23x", {kEncodedHash, kEncodedHash, kEncodedHash, kOk, kOk, kOk}},
      {"n%00x", {kEncodedNul, kEncodedNul, kEncodedNul, kOk, kOk, kOk}},
      {"a%2Eb", {kOk, kEncodedDot, kEncodedDot, kOk, kOk, kOk}},
      // An empty value, or an empty part of a name, leaves an empty segment:
      // the collection's address, not the object's.
      {"", {kEmpty, kEmpty, kEmpty, kEmpty, kOk, kOk}},
      {"projects//n", {kSlash, kEmptyElement, kEmptyElement, kOk, kOk, kOk}},
      {"projects/p/", {kSlash, kEmptyElement, kEmptyElement, kOk, kOk, kOk}},
      {"n?alt=media", {kQuestion, kQuestion, kQuestion, kOk, kQuestion, kOk}},
      {"n#frag", {kHash, kHash, kHash, kOk, kHash, kOk}},
      {"..", {kDots, kDots, kDots, kDots, kDots, kOk}},
      {".", {kDot, kDot, kDot, kDot, kDot, kOk}},
      {"%2e%2E", {kDots, kEncodedDot, kEncodedDot, kDots, kOk, kOk}},
      {"../../other/n", {kSlash, kDots, kDots, kOk, kDots, kOk}},
      {"a/./b", {kSlash, kDot, kDot, kOk, kDot, kOk}},
      {"n\r\nX-Header: v", {kControl, kControl, kControl, kControl, kControl, kControl}},
      {std::string("n\0x", 3), {kControl, kControl, kControl, kControl, kControl, kControl}},
      {"n\x7f", {kControl, kControl, kControl, kControl, kControl, kControl}},
  };
  for (const Case& c : cases) {
    // The resource brings a harmless project of its own, so a refusal can only be about name.
    FakeResourceData d({{"name", c.value}, {"project", "p"}});
    for (size_t i = 0; i < std::size(tmpl); ++i) {
      SCOPED_TRACE(tmpl[i] + " with " + c.value);
      auto r = replaceVars(d, &config, tmpl[i]);
      if (c.refused[i].empty()) {
        EXPECT_TRUE(r) << r.error().What();
      } else {
        ASSERT_FALSE(r) << *r;
        // The message gives the bare field name, without the "+", "%" or "~" of the placeholder,
        // and reads the same for an id as for a URL.
        EXPECT_EQ(r.error().What(), "invalid value for name: " + c.refused[i] + " is not allowed in a URL path");
      }
    }
  }
  FakeResourceData d({{"name", "projects/p/global/networks/n"}, {"project", "p"}});
  EXPECT_EQ(*replaceVars(d, &config, tmpl[1]), "https://compute.example/v1/?x#y/projects/p/global/networks/n");
  EXPECT_EQ(*replaceVars(d, &config, tmpl[3]), "https://compute.example/v1/?x#y/n/projects%2Fp%2Fglobal%2Fnetworks%2Fn");
  // A query value is escaped instead: it can end neither its parameter nor
  // the query.
  FakeResourceData q({{"name", "a&b=c#d?e f"}});
  // The "?" written in the template starts the query, so the name behind it is escaped, while the
  // same bytes in front of it would be refused.
  EXPECT_EQ(*replaceVars(q, &config, "{{ComputeBasePath}}n?parent={{name}}"),
            "https://compute.example/v1/?x#y/n?parent=a%26b%3Dc%23d%3Fe%20f");
  // The project, region and zone are values too, wherever they come from.
  FakeResourceData none({{"name", "n"}});
  // With no value on the resource the provider's "prov?x" is taken, and it has to pass the same
  // check as a field's value.
  none.Declare("project", "");
  auto r = replaceVars(none, &config, "projects/{{project}}/n/{{name}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "invalid value for project: \"?\" is not allowed in a URL path");
}

TEST(ReplaceVarsTest, ProjectRequired) {
  Config config;
  FakeResourceData d({{"name", "n"}});
  // Neither the resource nor the provider has a project here. That is an error of its own, where
  // an unknown name would just expand to nothing.
  d.Declare("project", "");
  auto r = replaceVars(d, &config, "projects/{{project}}/{{name}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "project: required field is not set");
}

TEST(RequestHelpersTest, ApiErrorTestsLookAtTheInnermostApiError) {
  auto api = [](int code, std::string reason = "") {
    platform::rest::ApiError e;
    e.code = code;
    e.message = "m";
    if (!reason.empty()) e.errors.push_back({reason, "m"});
    return platform::rest::NewApiError(e);
  };
  // "%w" keeps the API error in the chain and "%v" copies only its text. The tests below must see
  // the code through the first and not through the second, even though both messages mention the
  // same failure.
  platform::Error wrapped404 = platform::Errorf("outer: %w", api(404));
  platform::Error quoted404 = platform::NewError("outer: %v", api(404));
  EXPECT_TRUE(isZentaraApiErrorWithCode(wrapped404, 404));
  EXPECT_FALSE(isZentaraApiErrorWithCode(quoted404, 404));
  EXPECT_TRUE(isConflictError(platform::Errorf("x: %w", api(409))));
  EXPECT_FALSE(isConflictError(api(400)));
  EXPECT_TRUE(isApiNotEnabledError(api(403, "accessNotConfigured")));
  EXPECT_TRUE(isFailedPreconditionError(platform::Errorf("x: %w", api(400, "failedPrecondition"))));

  FakeResourceData d({{"name", "n"}}, "the-id");
  EXPECT_TRUE(handleNotFoundError(wrapped404, d, "Thing \"n\""));
  EXPECT_EQ(d.Id(), "");
  FakeResourceData d2({{"name", "n"}}, "the-id");
  // The quoted 404 no longer counts as "not found", so the id must stay. Clearing it would drop an
  // object from the state on the strength of a message text.
  auto st = handleNotFoundError(quoted404, d2, "Thing \"n\"");
  ASSERT_FALSE(st);
  EXPECT_EQ(d2.Id(), "the-id");
  EXPECT_TRUE(st.error().What().starts_with("Error reading Thing \"n\": outer:"));

  EXPECT_TRUE(isEmptyValue(json::array()));
  EXPECT_TRUE(isEmptyValue(0));
  EXPECT_TRUE(isEmptyValue(false));
  EXPECT_TRUE(isEmptyValue(nullptr));
  EXPECT_FALSE(isEmptyValue(json{{"a", 1}}));
}

TEST(RetryRulesTest, ChainWalkAndExtraRules) {
  auto api = [](int code, std::string body) {
    platform::rest::ApiError e;
    e.code = code;
    e.body = std::move(body);
    return platform::rest::NewApiError(e);
  };
  EXPECT_TRUE(isRetryableError(platform::Errorf("a: %w", api(500, ""))));
  EXPECT_FALSE(isRetryableError(platform::NewError("a: %v", api(500, ""))));
  EXPECT_FALSE(isRetryableError(api(404, "")));
  EXPECT_TRUE(isRetryableError(api(404, ""), {isNotFoundRetryableError("GET operation")}));
  EXPECT_EQ(isNotFoundRetryableError("GET operation")(api(404, "")).second, "Retry 404s for GET operation");
  // A 409 is normally worth another try here, but a deleted instance's name stays taken for a
  // week, longer than retrying could bridge, so this body switches the rule off.
  EXPECT_FALSE(isSqlOperationInProgressError(
                   api(409, "you cannot reuse the name of the deleted instance until one week from the deletion date."))
                   .first);
  EXPECT_TRUE(isSqlOperationInProgressError(api(409, "busy")).first);
  EXPECT_TRUE(isMonitoringRetryableError(api(409, "Too Many Concurrent Edits")).first);
  // There is no API error in this chain; the rule goes by the text of the network error.
  EXPECT_TRUE(isConnectionResetNetworkError(platform::Error("read: connection reset by peer")).first);
}

TEST(RetryRulesTest, RetryTimeDurationWaitsAndGivesUp) {
  FakeClock clock;
  int runs = 0;
  platform::rest::ApiError e;
  e.code = 503;
  auto st = retryTimeDuration(
      [&]() -> platform::Status {
        ++runs;
        return platform::Fail(platform::rest::NewApiError(e));
      },
      std::chrono::minutes(1), {}, clock);
  ASSERT_FALSE(st);
  // When the budget runs out, the last failure is still in the chain, so callers can look at its
  // code.
  EXPECT_EQ(platform::rest::FindApiError(st.error())->code, 503);
  // Loose bounds: enough runs to show that it retries, few enough to show that the waits grow,
  // without fixing the exact schedule.
  EXPECT_GT(runs, 5);
  EXPECT_LT(runs, 20);
  runs = 0;
  st = retryTimeDuration(
      [&]() -> platform::Status {
        ++runs;
        return platform::Fail("plain");
      },
      std::chrono::minutes(1), {}, clock);
  // An error that no rule knows ends the call after the first run, whatever budget is left.
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace provider::core
