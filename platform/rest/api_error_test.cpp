/*
 * Checks how answers become errors: parsing, wording, redaction, the search along a cause chain,
 * and the cutting of long texts. Most tests pass a hand-made answer to CheckResponse and then look
 * at both the error's text and its ApiError. The two are checked apart because the text is bounded
 * while the record keeps everything.
 */
#include "platform/rest/api_error.h"

#include <gtest/gtest.h>

#include "platform/rest/operation_failure.h"

namespace platform::rest {
namespace {

http::Response Answer(int status, std::string body) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  // Set so that the tests can see that the headers are kept in the record.
  r.header.Add("Content-Type", "application/json");
  return r;
}

TEST(ApiError, ParsedFromErrorAnswers) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    // The code expected in the record, which differs from the status when the document gives a
    // usable code of its own.
    int code;
    const char* message;
    size_t items;
    const char* text;
  };
  const Case cases[] = {
      {"error document", 404,
       R"({"error":{"code":404,"message":"Repo not found","errors":[{"reason":"notFound","message":"Repo not found"}]}})",
       404, "Repo not found", 1, "Error 404: Repo not found, notFound"},
      {"code 0 falls back to the status", 403, R"({"error":{"code":0,"message":"denied"}})", 403, "denied", 0,
       "Error 403: denied"},
      {"document code wins", 400, R"({"error":{"code":409,"message":"taken"}})", 409, "taken", 0, "Error 409: taken"},
      {"several items", 400,
       R"({"error":{"code":400,"message":"bad","errors":[{"reason":"a","message":"m1"},{"reason":"b","message":"m2"}]}})",
       400, "bad", 2, "Error 400: bad\nMore details:\nReason: a, Message: m1\nReason: b, Message: m2"},
      {"not JSON", 502, "<html>bad gateway</html>", 502, "", 0,
       "got HTTP response code 502 with body: <html>bad gateway</html>"},
      {"error not an object", 500, R"({"error":"boom"})", 500, "", 0,
       "got HTTP response code 500 with body: {\"error\":\"boom\"}"},
      {"a code no status is keeps the status", 400, R"({"error":{"code":1e300,"message":"odd"}})", 400, "odd", 0,
       "Error 400: odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = CheckResponse(Answer(c.status, c.body));
    ASSERT_FALSE(st);
    const ApiError* api = FindApiError(st.error());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->code, c.code);
    EXPECT_EQ(api->message, c.message);
    EXPECT_EQ(api->errors.size(), c.items);
    EXPECT_EQ(api->body, c.body);
    EXPECT_EQ(api->header.Get("Content-Type"), "application/json");
    EXPECT_EQ(st.error().What(), c.text);
  }
  // Any body will do for a success, even an empty one, since it is not parsed.
  EXPECT_TRUE(CheckResponse(Answer(200, "")));
  EXPECT_TRUE(CheckResponse(Answer(204, "")));
}

TEST(ApiError, TheRequestsSecretsNeverReachTheError) {
  auto st = CheckResponse(
      Answer(400, R"({"error":{"code":400,"message":"key k-123 is weak","errors":[{"reason":"weak","message":"k-123"}]}})"),
      {"k-123"});
  ASSERT_FALSE(st);
  // The item's message is compared after redaction. "<redacted>" differs from the main message, so
  // it is still shown in brackets.
  EXPECT_EQ(st.error().What(), "Error 400: key <redacted> is weak, weak (<redacted>)");
  EXPECT_EQ(FindApiError(st.error())->body.find("k-123"), std::string::npos);
}

TEST(ApiError, InnermostAlongTheChain) {
  Error inner = NewApiError({.code = 404, .message = "gone"});
  Error outer = NewApiError({.code = 500, .message = "outer"});
  // Both errors are wrapped side by side. The depth-first walk reaches outer and then inner, so
  // the last one visited, 404, is the answer.
  Error chain = Errorf("error fetching repo %q: %w", "r", Errorf("%w: %w", outer, inner));
  ASSERT_NE(FindApiError(chain), nullptr);
  EXPECT_EQ(FindApiError(chain)->code, 404);
  EXPECT_TRUE(IsApiErrorWithCode(chain, 404));
  // The 500 is in the chain too, but only the innermost error counts.
  EXPECT_FALSE(IsApiErrorWithCode(chain, 500));
  // Quoted with %v the record is gone: only the text remains.
  Error quoted = Errorf("failed: %v", inner);
  EXPECT_EQ(FindApiError(quoted), nullptr);
  EXPECT_EQ(quoted.What(), "failed: Error 404: gone");
}

// An answer's texts are cut to kMaxAnswerText bytes in the error's text (a
// message of megabytes made every line that reported it as long); the
// record keeps them whole for the rules that look at them.
TEST(ApiError, AnAnswersLongTextsAreCutInTheErrorsText) {
  const std::string huge(1 << 20, 'm');
  // Expects the last marker exactly at the bound, with 32 bytes to spare for the suffix. For the
  // first case below, the message is cut to 8192 bytes plus a suffix of 25, and "Error 500: " adds
  // 11. The whole 8228 bytes are cut again at 8192, which removes the inner marker and leaves "
  // ... (36 more bytes)".
  auto cut = [](const std::string& text, const std::string& head) {
    const size_t marker = text.rfind(" ... (");
    return text.size() <= kMaxAnswerText + 32 && text.starts_with(head) && marker == kMaxAnswerText &&
           text.ends_with(" more bytes)");
  };
  Status st = CheckResponse(Answer(500, R"({"error":{"code":500,"message":")" + huge + R"("}})"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(cut(st.error().What(), "Error 500: mmm")) << st.error().What().size();
  EXPECT_EQ(FindApiError(st.error())->message, huge);

  // The same text without JSON around it becomes the body, which takes the other branch of String.
  st = CheckResponse(Answer(500, huge));
  ASSERT_FALSE(st);
  EXPECT_TRUE(cut(st.error().What(), "got HTTP response code 500 with body: mmm")) << st.error().What().size();
  EXPECT_EQ(FindApiError(st.error())->body, huge);

  // Ten thousand items of a kilobyte: the text stops at the bound.
  std::string items;
  for (int i = 0; i < 10000; ++i)
    items += std::string(i ? "," : "") + R"({"reason":"r","message":")" + std::string(1000, 'x') + "\"}";
  st = CheckResponse(Answer(400, R"({"error":{"code":400,"message":"bad","errors":[)" + items + "]}}"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(cut(st.error().What(), "Error 400: bad\nMore details:\nReason: r, Message: xxx"))
      << st.error().What().size();
  // The bound applies to the text alone: the record still holds all the items.
  EXPECT_EQ(FindApiError(st.error())->errors.size(), 10000u);

  // An operation's failure likewise.
  st = OperationFailure(huge, "", 0);
  ASSERT_FALSE(st);
  EXPECT_TRUE(cut(st.error().What(), "mmm")) << st.error().What().size();

  // The cut falls before a character, not inside one.
  const std::string wide = std::string(kMaxAnswerText - 1, 'a') + "\xC3\xA9" + "tail";
  // The text has 8191 + 2 + 4 = 8197 bytes, and byte 8192 is the second half of the two-byte
  // character. The cut steps back to 8191, which leaves 6 bytes uncounted in the shown part.
  EXPECT_EQ(CutAnswerText(wide), std::string(kMaxAnswerText - 1, 'a') + " ... (6 more bytes)");
  // A text of exactly the bound is returned whole, without a marker.
  EXPECT_EQ(CutAnswerText(std::string(kMaxAnswerText, 'a')), std::string(kMaxAnswerText, 'a'));
  EXPECT_EQ(CutAnswerText("short"), "short");
}

}  // namespace
}  // namespace platform::rest
