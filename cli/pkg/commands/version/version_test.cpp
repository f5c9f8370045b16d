#include "cli/pkg/commands/version/version.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/fs/fd.h"

namespace cli::commands::version {
namespace {

TEST(VersionTest, RecordAndItsPrintedForm) {
  Version v = GetVersion();
  EXPECT_EQ(v.TorvaneCLIVersion, "beta");
  EXPECT_EQ(v.GitTag, "0.2.29");
  EXPECT_TRUE(RE2::FullMatch(v.GitCommit, "[0-9a-f]{40}")) << v.GitCommit;
  EXPECT_TRUE(RE2::FullMatch(v.BuildDate, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")) << v.BuildDate;
  EXPECT_FALSE(v.GoOs.empty());
  EXPECT_FALSE(v.GoArch.empty());

  Version fixed{"beta", "c0ffee", "0.2.29", "2026-01-02T03:04:05Z", "linux", "amd64"};
  platform::fs::StringWriter out;
  ASSERT_TRUE(fixed.Print(out));
  EXPECT_EQ(out.Text(),
            "Version: version.Version{TorvaneCLIVersion:\"beta\", GitCommit:\"c0ffee\", GitTag:\"0.2.29\", "
            "BuildDate:\"2026-01-02T03:04:05Z\", GoOs:\"linux\", GoArch:\"amd64\"}\n");
  EXPECT_EQ(fixed.Json(),
            R"({"TorvaneCliVersion":"beta","gitCommit":"c0ffee","gitTag":"0.2.29","buildDate":"2026-01-02T03:04:05Z",)"
            R"("goOs":"linux","goArch":"amd64"})");
  Version quoted{"a\"b", "", "", "", "", ""};
  platform::fs::StringWriter q;
  ASSERT_TRUE(quoted.Print(q));
  EXPECT_TRUE(q.Text().starts_with("Version: version.Version{TorvaneCLIVersion:\"a\\\"b\", GitCommit:\"\""));
}

}  // namespace
}  // namespace cli::commands::version
