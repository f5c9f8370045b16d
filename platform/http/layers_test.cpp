// The decorator layers (token, logging) and the dumps they rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/http/dump.h"
#include "platform/http/logging.h"
#include "platform/http/token.h"
#include "platform/http/url.h"
#include "platform/json.h"
#include "platform/rest/api_error.h"
#include "testing/fake_clock.h"

namespace platform::http {
namespace {

// Records what reaches it and answers 200.
class Recorder final : public Transport {
 public:
  Result<Response> RoundTrip(const Request& r) override {
    seen.push_back(r);
    Response resp;
    resp.status = 200;
    resp.status_text = "200 OK";
    resp.header.Add("Set-Cookie", "sid=abc");
    resp.body = R"({"access_token":"ya29.secret","expires_in":3599})";
    return resp;
  }
  std::vector<Request> seen;
};

class CountingSource final : public TokenSource {
 public:
  Result<http::Token> Token() override {
    int n = ++calls;
    if (fail) return Fail(Error("token source is out of tokens"));
    return http::Token{.access_token = "tok-" + std::to_string(n), .expiry = expiry};
  }
  std::atomic<int> calls{0};
  bool fail = false;
  std::optional<TimePoint> expiry;
};

TEST(BearerTransport, FetchesATokenForEveryRequest) {
  auto source = std::make_shared<CountingSource>();
  auto inner = std::make_shared<Recorder>();
  auto t = NewBearerTransport(source, inner);
  Request req{.url = "https://api.example/v1/x"};
  ASSERT_TRUE(t->RoundTrip(req));
  ASSERT_TRUE(t->RoundTrip(req));
  ASSERT_EQ(inner->seen.size(), 2u);
  EXPECT_EQ(inner->seen[0].header.Get("Authorization"), "Bearer tok-1");
  EXPECT_EQ(inner->seen[1].header.Get("Authorization"), "Bearer tok-2");
  EXPECT_FALSE(req.header.Has("Authorization"));  // the caller's request is untouched
}

TEST(BearerTransport, TokenFailureSendsNothing) {
  auto source = std::make_shared<CountingSource>();
  source->fail = true;
  auto inner = std::make_shared<Recorder>();
  auto r = NewBearerTransport(source, inner)->RoundTrip({.method = "POST", .url = "https://u:pw@api.example/v1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().What(), "POST \"https://u:xxxxx@api.example/v1\": token source is out of tokens");
  EXPECT_TRUE(inner->seen.empty());
}

TEST(ReuseTokenSource, KeepsATokenUntilItExpires) {
  torvane_testing::FakeClock clock;
  auto source = std::make_shared<CountingSource>();
  source->expiry = clock.Now() + std::chrono::minutes(5);
  auto reuse = ReuseTokenSource(source, clock);
  EXPECT_EQ(reuse->Token()->access_token, "tok-1");
  EXPECT_EQ(reuse->Token()->access_token, "tok-1");
  clock.Advance(std::chrono::minutes(5) - std::chrono::seconds(5));  // inside the early-expiry margin
  EXPECT_EQ(reuse->Token()->access_token, "tok-2");

  // A token without expiry is kept for good.
  auto forever = std::make_shared<CountingSource>();
  auto r2 = ReuseTokenSource(forever, clock);
  r2->Token();
  clock.Advance(std::chrono::hours(100));
  EXPECT_EQ(r2->Token()->access_token, "tok-1");
  EXPECT_EQ(forever->calls, 1);
}

TEST(Token, NeverPrintsItsValue) {
  http::Token t{.access_token = "ya29.secret"};
  EXPECT_EQ(Sprintf("%v", t).find("ya29"), std::string::npos);
  EXPECT_EQ(t.Type(), "Bearer");
  EXPECT_EQ(http::Token{.token_type = "bearer"}.Type(), "Bearer");
}

TEST(Dump, WireFormWithSecretsMasked) {
  Request req{.method = "POST", .url = "https://api.example:8443/v1/x?alt=json"};
  req.header.Add("Authorization", "Bearer ya29.secret");
  req.header.Add("X-Goog-Api-Key", "AIzaKEY");
  req.header.Add("Cookie", "sid=1");
  req.header.Add("User-Agent", "torvanecli/beta");
  req.body = R"({"masterAuth":{"password":"hunter2","username":"admin"},"name":"c"})";
  std::string d = DumpRequest(req, true);
  EXPECT_TRUE(d.starts_with("POST /v1/x?alt=json HTTP/1.1\r\nHost: api.example:8443\r\n")) << d;
  EXPECT_NE(d.find("Authorization: Bearer <redacted>\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("X-Goog-Api-Key: <redacted>\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Cookie: <redacted>\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("User-Agent: torvanecli/beta\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Content-Length: "), std::string::npos) << d;
  for (const char* secret : {"ya29", "AIzaKEY", "sid=1", "hunter2"}) EXPECT_EQ(d.find(secret), std::string::npos) << secret;
  EXPECT_NE(d.find("admin"), std::string::npos);

  EXPECT_EQ(DumpRequest(req, false).find("masterAuth"), std::string::npos);
}

TEST(Dump, BodiesThatAreNotJSONOrHoldNoSecretsStayAsTheyAre) {
  struct Case {
    const char* body;
    bool same;
  };
  const Case cases[] = {
      {"plain text", true},
      {R"({"name":"x","items":[1,2]})", true},
      {"{not json", true},
      {R"([{"clientKey":"KEY"}])", false},
      {R"({"privateKeyData":"PEM","refresh_token":"r"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string masked = MaskBody(c.body);
    EXPECT_EQ(masked == c.body, c.same) << masked;
    if (!c.same) {
      EXPECT_NE(masked.find(kMasked), std::string::npos);
    }
  }
}

TEST(Dump, EverySecretMemberIsMasked) {
  // Each member in the spellings the APIs use; matched without regard to
  // case, "_" and "-", at any depth.
  const char* members[] = {"access_token", "refresh_token", "id_token",       "client_secret", "privateKey",
                           "privateKeyData", "password",    "clientKey",      "authToken",     "secret",
                           "accessToken",  "refreshToken",  "REFRESH-TOKEN",  "Client_Secret", "idToken"};
  for (const char* member : members) {
    SCOPED_TRACE(member);
    nlohmann::json body = {{"outer", {{"items", {{{member, "s3cr3t-value"}, {"name", "kept"}}}}}}};
    std::string masked = MaskBody(body.dump());
    EXPECT_EQ(masked.find("s3cr3t-value"), std::string::npos) << masked;
    EXPECT_EQ(nlohmann::json::parse(masked)["outer"]["items"][0][member], kMasked);
    EXPECT_NE(masked.find("kept"), std::string::npos);
  }
  // Names that only contain a secret member's name stay.
  for (const char* member : {"tokenType", "secretVersion", "passwordPolicy", "refresh"}) {
    std::string body = nlohmann::json{{member, "shown"}}.dump();
    EXPECT_EQ(MaskBody(body), body) << member;
  }
}

TEST(LoggingTransport, DumpsBothWaysWithTheTokenMasked) {
  auto inner = std::make_shared<Recorder>();
  auto source = std::make_shared<CountingSource>();
  std::vector<std::string> lines;
  bool on = true;
  auto t = NewLoggingTransport({.label = "Cloud", .enabled = [&] { return on; },
                                .sink = [&](std::string_view s) { lines.emplace_back(s); }},
                               NewBearerTransport(source, inner));
  ASSERT_TRUE(t->RoundTrip({.url = "https://api.example/v1"}));
  // The logging layer sits above the token layer here, so it sees no token;
  // below it (the usual order) the header is masked.
  auto below = NewBearerTransport(source, NewLoggingTransport({.label = "Cloud", .enabled = nullptr,
                                                               .sink = [&](std::string_view s) { lines.emplace_back(s); }},
                                                              inner));
  ASSERT_TRUE(below->RoundTrip({.url = "https://api.example/v1"}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("Cloud API Request Details:")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Cloud API Response Details:")) << lines[1];
  EXPECT_NE(lines[3].find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(lines[2].find("Authorization: Bearer <redacted>"), std::string::npos) << lines[2];
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("tok-"), std::string::npos) << l;
    EXPECT_EQ(l.find("ya29.secret"), std::string::npos) << l;
    EXPECT_EQ(l.find("sid=abc"), std::string::npos) << l;
  }
  on = false;
  ASSERT_TRUE(t->RoundTrip({.url = "https://api.example/v1"}));
  EXPECT_EQ(lines.size(), 4u);
}

// A member is named by its text as a JSON reader reads it, escapes and
// all, and a member named twice (the reader keeps the last value) shows
// neither value.
TEST(Dump, AMemberNamedWithEscapesOrTwiceIsMasked) {
  const std::string cases[] = {
      R"({"private\u004beyData":"SECRET-1"})",
      R"({"private\u004beyData":"SECRET-1","privateKeyData":{"n":1}})",
      R"({"privateKeyData":"SECRET-1","private\u004beyData":{"n":1}})",
      R"({"privateKeyData":"SECRET-1","privateKeyData":[1]})",
      R"({"pass\u0077ord": "SECRET-1", "n": 1)",  // no JSON text: masked as text
  };
  for (const std::string& body : cases) {
    const std::string masked = MaskBody(body);
    EXPECT_EQ(masked.find("SECRET-1"), std::string::npos) << body << "\n" << masked;
    EXPECT_EQ(MaskSecretText(body).find("SECRET-1"), std::string::npos) << body;
  }
  // Names that read as no secret member stay.
  const std::string plain = R"({"na\u006de":"shown","a\"b":1})";
  EXPECT_EQ(MaskBody(plain), plain);
  EXPECT_EQ(MaskSecretText(plain), plain);
}

TEST(Dump, BodiesAreReadAsJSONWhateverTheirFirstByte) {
  AddSecretMembers({"rootPassword"});
  // A byte-order mark, blanks, a registered member of any type at any depth.
  const std::string bom = "\xEF\xBB\xBF";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {bom + R"({"password":"pw-1","name":"kept"})", {"pw-1"}},
      {"\n\t " + std::string(R"({"db":{"rootPassword":{"v":"pw-2"}}})"), {"pw-2"}},
      {bom + R"([{"rootPassword":["pw-3",4]}])", {"pw-3"}},
  };
  for (const auto& [body, secrets] : cases) {
    std::string masked = MaskBody(body);
    for (const std::string& secret : secrets) EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    EXPECT_NE(masked.find(kMasked), std::string::npos) << masked;
  }
  // A body that is no JSON text, or one nested too deeply to be read, is
  // masked as text: every secret member's value.
  const std::string deep = std::string(2000, '[') + R"({"rootPassword": "pw-4", "refresh_token": "rt", "n": 1})" +
                           std::string(2000, ']');
  for (const std::string& body : {std::string(R"(oops {"rootPassword": "pw-4", "refresh_token": "rt", "n": 1)"), deep}) {
    std::string masked = MaskBody(body);
    EXPECT_EQ(masked.find("pw-4"), std::string::npos) << masked.substr(0, 200);
    EXPECT_EQ(masked.find("\"rt\""), std::string::npos);
    EXPECT_NE(masked.find(R"("n": 1)"), std::string::npos);
  }
}

TEST(Dump, SecretValuesOfARequestAreRedactedWhereTheyStand) {
  AddSecretMembers({"sharedSecret"});
  nlohmann::json body = {{"name", "t"}, {"sharedSecret", "s3cr3t"}, {"auth", {{"password", "hunter22"}, {"pin", 7}}}};
  std::vector<std::string> values = SecretValuesOf(body);
  EXPECT_EQ(values, (std::vector<std::string>{"hunter22", "s3cr3t"}));
  EXPECT_EQ(RedactValues("bad secret s3cr3t, and hunter22!", values), "bad secret <redacted>, and <redacted>!");
  // The longest value first; a marker already there stays whole.
  EXPECT_EQ(RedactValues("ab abc <redacted>", {"ab", "abc", "red"}), "<redacted> <redacted> <redacted>");
  EXPECT_EQ(RedactValues("nothing here", values), "nothing here");
  // Where a value stands as one of its own, never inside other text.
  const struct {
    const char* text;
    const char* want;
  } standing[] = {
      {"projects/p/locations/us-central1/jobs/j1", "projects/p/locations/us-central1/jobs/j1"},
      {R"({"pin": "1", "n": 10, "m": 1})", R"({"pin": "<redacted>", "n": 10, "m": <redacted>})"},
      {"key=1&x=21", "key=<redacted>&x=21"},
      {"POST /v1/x HTTP/1.1\r\nHost: 127.0.0.1:8080", "POST /v1/x HTTP/1.1\r\nHost: 127.0.0.1:8080"},
      {"pin 1 is refused: 1.", "pin <redacted> is refused: <redacted>."},
      {"1", "<redacted>"},
  };
  for (const auto& c : standing) EXPECT_EQ(RedactValues(c.text, {"1"}), c.want) << c.text;
  EXPECT_EQ(RedactValues("xs3cr3t, s3cr3tx, (s3cr3t)", {"s3cr3t"}), "xs3cr3t, s3cr3tx, (<redacted>)");
  EXPECT_EQ(RedactValues("a-b!c d-b!c-", {"-b!c"}), "a<redacted> d<redacted>-") << "edges that are no word characters";
  // A JSON text echoes a value after an escape, and a value that holds what
  // JSON escapes in its escaped form.
  const struct {
    const char* text;
    std::string value;
    const char* want;
  } escaped[] = {
      {R"({"message": "body:\r\n\r\ns3cr3t\r\n--b--"})", "s3cr3t", R"({"message": "body:\r\n\r\n<redacted>\r\n--b--"})"},
      // "\\n" is a line break in a JSON text that a JSON text holds.
      {R"("\ts3cr3t \u0026s3cr3t \\ns3cr3t \\\ns3cr3t")", "s3cr3t",
       R"("\t<redacted> \u0026<redacted> \\n<redacted> \\\n<redacted>")"},
      {R"({"message": "got a \"b\"\nc\\ d"})", "a \"b\"\nc\\ d", R"({"message": "got <redacted>"})"},
      {"got a \"b\"\nc\\ d", "a \"b\"\nc\\ d", "got <redacted>"},
      {R"(x\u00261)", "1", R"(x\u0026<redacted>)"},
      {R"(x\u00zz1 \x1)", "1", R"(x\u00zz1 \x1)"},
  };
  for (const auto& c : escaped) EXPECT_EQ(RedactValues(c.text, {c.value}), c.want) << c.text;
  // A value is never replaced in part of an escape: one that would start at
  // an escape's letter, or end at its backslash, takes the escape whole, so
  // the text stays a JSON text.
  const struct {
    const char* text;
    std::string value;
    const char* want;
  } splitting[] = {
      {R"("r\n<redacted>")", "n", R"("r<redacted><redacted>")"},
      {R"("\n")", "n", R"("<redacted>")"},
      {R"("r\n")", "r\\", R"("<redacted>")"},
      {R"("a\\")", "\\", R"("a<redacted>")"},
      {R"("a\u0041 b")", "u0041", R"("a<redacted> b")"},
      {R"("\\n")", "n", R"("\\<redacted>")"},  // a backslash, then "n"
      {R"("\nx")", "n", R"("\nx")"},
  };
  for (const auto& c : splitting) {
    const std::string redacted = RedactValues(c.text, {c.value});
    EXPECT_EQ(redacted, c.want) << c.text;
    EXPECT_TRUE(platform::ParseJSON(redacted)) << redacted;
  }

  // The logging layer hides what the server echoes of the request.
  class Echo final : public Transport {
   public:
    Result<Response> RoundTrip(const Request& r) override {
      Response resp;
      resp.status = 400;
      resp.body = R"({"error": {"message": "value )" + SecretValuesOf(std::string_view(*r.body))[0] + R"( is weak"}})";
      return resp;
    }
  };
  std::vector<std::string> lines;
  auto t = NewLoggingTransport(
      {.label = "Cloud", .enabled = nullptr, .sink = [&](std::string_view s) { lines.emplace_back(s); }},
      std::make_shared<Echo>());
  ASSERT_TRUE(t->RoundTrip({.method = "POST", .url = "https://api.example/v1", .body = body.dump()}));
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
    EXPECT_EQ(l.find("hunter22"), std::string::npos) << l;
  }
  EXPECT_NE(lines[1].find("value <redacted> is weak"), std::string::npos) << lines[1];
}

// A service may write any character of a text with an escape, and a JSON
// text inside a JSON text has its escapes escaped again: a value is found
// as the answer's strings hold it once read, however many times.
TEST(Dump, SecretValuesAreFoundUnderEveryJSONEscape) {
  const struct {
    const char* text;
    std::string value;
    const char* want;
  } cases[] = {
      {R"({"echo": "p\u00e4ss"})", "p\u00e4ss", R"({"echo": "<redacted>"})"},
      {R"({"echo": "p\u00E4ss"})", "p\u00e4ss", R"({"echo": "<redacted>"})"},
      {R"({"echo": "\u0073\u0033cr3t"})", "s3cr3t", R"({"echo": "<redacted>"})"},
      {R"({"echo": "\u003cb\u003e|a\/b"})", "<b>|a/b", R"({"echo": "<redacted>"})"},
      {R"({"echo": "x\ud83d\ude00y"})", "x\U0001F600y", R"({"echo": "<redacted>"})"},
      {R"({"echo": "media:\u000d\u000as3cr3t\u000d\u000a--b--"})", "s3cr3t",
       R"({"echo": "media:\u000d\u000a<redacted>\u000d\u000a--b--"})"},
      // Inside a JSON text inside a JSON text, and one more level down.
      {R"({"m": "{\"password\":\"p\\u00e4ss\"}"})", "p\u00e4ss", R"({"m": "{\"password\":\"<redacted>\"}"})"},
      {R"("\\\\u0073\\u0033cr3t")", "s3cr3t", R"("<redacted>")"},
      {R"("{\"v\":\"a\\\"b\"}")", "a\"b", R"("{\"v\":\"<redacted>\"}")"},
      // Read, the value still stands where it stood, and only there.
      {R"({"zone": "us-central\u0031", "n": "\u0031"})", "1", R"({"zone": "us-central\u0031", "n": "<redacted>"})"},
      {R"(HTTP\/1.1 x\u00zz1 \ud800s3cr3tx)", "1", R"(HTTP\/1.1 x\u00zz1 \ud800s3cr3tx)"},
      {R"("\ud800s3cr3t", "\\u00e4s3cr3t")", "s3cr3t", R"("\ud800<redacted>", "\\u00e4<redacted>")"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactValues(c.text, {c.value}), c.want) << c.text;

  // A value several JSON texts deep, each level written with every
  // character it may escape escaped: no reading of the result holds it.
  const std::string secret = "p\u00e4ss/<w\u00f6rd>";
  nlohmann::json level = {{"password", secret}};
  for (int depth = 1; depth <= 5; ++depth) {
    std::string text;
    for (char ch : level.dump(-1, ' ', true)) text += ch == '/' ? "\\/" : ch == '<' ? "\\u003c" : std::string(1, ch);
    const std::string redacted = RedactValues(text, {secret});
    EXPECT_NE(redacted.find(kMasked), std::string::npos) << text;
    nlohmann::json read = nlohmann::json::parse(redacted);
    for (int inner = depth; inner > 1; --inner) read = nlohmann::json::parse(read.begin()->get<std::string>());
    EXPECT_EQ(read, (nlohmann::json{{"password", kMasked}})) << redacted;
    level = {{"text", text}};
  }
}

// The token layer sits below the dumps, which never see its header: a
// service that echoes the request's headers would show the token. Each
// token it sends is hidden wherever an answer echoes it.
TEST(Dump, ATokenThatAnAnswerEchoesIsRedacted) {
  class Echo final : public Transport {
   public:
    Result<Response> RoundTrip(const Request& r) override {
      Response resp;
      resp.status = 401;
      resp.body = nlohmann::json{{"error", {{"code", 401}, {"message", "refused " + r.header.Get("Authorization")}}},
                                 {"headers", {{"authorization", r.header.Get("Authorization")}}}}
                      .dump(-1, ' ', true);
      return resp;
    }
  };
  std::vector<std::string> lines;
  auto t = NewLoggingTransport(
      {.label = "Cloud", .enabled = nullptr, .sink = [&](std::string_view s) { lines.emplace_back(s); }},
      NewBearerTransport(StaticTokenSource({.access_token = "ya29.echoed-t\u00f6ken"}), std::make_shared<Echo>()));
  auto answered = t->RoundTrip({.method = "GET", .url = "https://api.example/v1"});
  ASSERT_TRUE(answered);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"authorization\":\"Bearer <redacted>\""), std::string::npos) << lines[1];
  Status st = rest::CheckResponse(*answered);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error 401: refused Bearer <redacted>");
  for (const std::string& l : lines) EXPECT_EQ(l.find("echoed-t"), std::string::npos) << l;
}

TEST(RequestURL, TheLastCheckBeforeSending) {
  for (const char* ok : {"https://h/v1/projects/p/n", "https://h/v1/a..b/.x/x.?q=../..", "https://h", "https://h/a%2Fb",
                         "https://h/", "https://h/v1/things/", "https://h/v1/n?next=a//b"})
    EXPECT_TRUE(CheckRequestURL(ok)) << ok;
  const std::pair<const char*, const char*> refused[] = {
      {"https://h/v1/n#x", "\"#\""},
      {"https://h/v1/../other", "a \"..\" path element"},
      {"https://h/v1/./n", "a \".\" path element"},
      {"https://h/v1/%2E%2e/other", "a \"..\" path element"},
      {"https://h/v1/n x", "a blank or control character"},
      {"https://h/v1/n\r\nHost: x", "a blank or control character"},
      {"https://h/v1/things//rollout", "an empty path element"},
      {"https://h//v1/n", "an empty path element"},
  };
  for (const auto& [url, what] : refused) {
    Status st = CheckRequestURL(url);
    ASSERT_FALSE(st) << url;
    EXPECT_NE(st.error().What().find(std::string(what) + " is not allowed in a URL"), std::string::npos)
        << st.error().What();
  }
}

// A link from an answer is requested with the token only on the origin of
// the service that named it, however the link writes its authority.
TEST(URL, ALinkFromAnAnswerMustLieOnTheServicesOrigin) {
  auto base = ParseURL("https://API.example/deploymentmanager/v2/");
  ASSERT_TRUE(base);
  EXPECT_EQ(OriginOf(*base), "https://api.example");
  for (const char* same : {"https://api.example/deploymentmanager/v2/projects/p/global/operations/o",
                           "HTTPS://Api.Example/other/path?x=1", "https://api.example:443/x", "https://api.example"})
    EXPECT_TRUE(OnOrigin(same, *base)) << same;
  for (const char* other :
       {"https://127.0.0.2:8443/deploymentmanager/v2/projects/p/global/operations/o", "http://api.example/x",
        "https://api.example:8443/x", "https://api.example.evil.example/x", "https://evil.example/api.example/x",
        "https://api.example@evil.example/x", "https://user:pw@api.example/x", "https://evil.example\\@api.example/x",
        "https://api%2Eexample/x", "https://api.example:0443/x", "https://api.example:/x", "//api.example/x",
        "/deploymentmanager/v2/projects/p", "", "https://api.example\t/x", "https://[::1]/x"})
    EXPECT_FALSE(OnOrigin(other, *base)) << other;
  auto loopback = ParseURL("https://[::1]:8443/v1/");
  ASSERT_TRUE(loopback);
  EXPECT_TRUE(OnOrigin("https://[::1]:8443/upload?id=1", *loopback));
  EXPECT_FALSE(OnOrigin("https://[::2]:8443/upload?id=1", *loopback));
}

TEST(URL, ParsesAndSetsQueryParameters) {
  auto u = ParseURL("HTTPS://user:pw@Example.COM:8443/v1/a%2Fb?x=1&y=2#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/v1/a%2Fb");
  EXPECT_EQ(u->query, "x=1&y=2");
  EXPECT_EQ(u->RequestURI(), "/v1/a%2Fb?x=1&y=2");
  EXPECT_EQ(RedactURL("https://user:pw@h/p"), "https://user:xxxxx@h/p");

  for (const char* bad : {"no-scheme", "https://h:99999/", "https://h:x/", "https://[::1/"}) {
    EXPECT_FALSE(ParseURL(bad)) << bad;
  }
  auto set = SetQueryParams("https://h/v1?z=9&alt=xml&alt=proto", {{"alt", "json"}});
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, "https://h/v1?alt=json&z=9");
  EXPECT_EQ(QueryEscape("a b/c&d"), "a+b%2Fc%26d");
  EXPECT_EQ(*Unescape("a+b%2F", true), "a b/");
  EXPECT_FALSE(Unescape("%zz", false));
}

}  // namespace
}  // namespace platform::http
