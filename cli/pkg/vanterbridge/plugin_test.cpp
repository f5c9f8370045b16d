#include "cli/pkg/vanterbridge/plugin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace cli::vanterbridge {
namespace {

// Standard input that cannot be read (here a directory) ends a plug-in run
// before anything else happens.
TEST(PluginInitDeathTest, UnreadableConfigurationIsFatal) {
  EXPECT_EXIT(
      {
        int dir = ::open("/", O_RDONLY | O_DIRECTORY);
        if (dir < 0 || ::dup2(dir, 0) < 0) std::_Exit(3);
        ::setenv("VANTER_AUTH_PLUGIN", "1", 1);
        (void)Init();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "failed to read plugin configuration: read /dev/stdin: is a directory");
}

TEST(PluginConfigTest, Decoding) {
  struct Case {
    std::string input;
    std::string token;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {R"({"auth_token":"tok"})", "tok", ""},
      {R"({"AUTH_TOKEN":"tok"})", "tok", ""},
      {R"({"Auth_Token":"a","auth_token":"b"})", "b", ""},
      {R"({"auth_token":"b","AUTH_TOKEN":"a"})", "a", ""},
      {R"({"other":1,"nested":{"auth_token":"x"}})", "", ""},
      {R"({"auth_token":null})", "", ""},
      {"null", "", ""},
      {" \n{\"auth_token\":\"t\"}\n", "t", ""},
      {R"({"auth_token":5})", "", "json: cannot unmarshal number into field auth_token of type string"},
      {R"({"auth_token":["x"]})", "", "json: cannot unmarshal array into field auth_token of type string"},
      {R"(["auth_token"])", "", "json: cannot unmarshal array into the plugin configuration"},
      {R"("text")", "", "json: cannot unmarshal string into the plugin configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = ParseConfig(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->AuthToken, c.token);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

TEST(PluginConfigTest, SyntaxErrorsNeverShowTheToken) {
  for (std::string input : {R"({"auth_token": "s3cr3t-value)", R"({"auth_token": "s3cr3t-value" x})",
                            R"({"auth_token": s3cr3t-value})", "not json s3cr3t-value"}) {
    SCOPED_TRACE(input);
    auto r = ParseConfig(input);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().Message().empty());
    EXPECT_EQ(r.error().Message().find("s3cr3t"), std::string::npos) << r.error().Message();
    EXPECT_EQ(r.error().Message().find("[json.exception"), std::string::npos);
  }
}

TEST(PluginConfigTest, RedactedMasksTheToken) {
  EXPECT_EQ(platform::Sprintf("%+v", Redacted(jsonConfig{"s3cr3t"})), "{AuthToken:<redacted>}");
  EXPECT_EQ(platform::Sprintf("%+v", Redacted(jsonConfig{""})), "{AuthToken:}");
}

}  // namespace
}  // namespace cli::vanterbridge
