#include "cli/pkg/vanter/vanter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "cli/pkg/vanter/accesstoken.h"
#include "platform/log.h"
#include "testing/stubs/stub_program.h"

namespace cli::vanter {
namespace {

using torvane_testing::stubs::EmptyDir;
using torvane_testing::stubs::StubAnswer;
using torvane_testing::stubs::StubProgram;

// Sets PATH for one test and captures the diagnostic log.
class VanterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
    platform::log::SetOutput([this](std::string_view line) {
      std::lock_guard l(mu_);
      lines_.emplace_back(line);
    });
    SetPluginAuthToken("");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    platform::log::SetOutput(nullptr);
    platform::log::SetVerbosity(0);
    SetPluginAuthToken("");
  }
  std::unique_ptr<StubProgram> Stub(std::vector<StubAnswer> answers) {
    auto s = StubProgram::Create("vanter", answers);
    EXPECT_TRUE(s);
    setenv("PATH", (*s)->Dir().c_str(), 1);
    return std::move(*s);
  }
  void NoVanter() { setenv("PATH", empty_.Path().c_str(), 1); }
  std::vector<std::string> Lines() {
    std::lock_guard l(mu_);
    return lines_;
  }
  bool Logged(std::string_view text) {
    for (const std::string& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  platform::Context ctx = platform::Context::Background();

 private:
  std::string old_path_;
  EmptyDir empty_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

template <class T>
platform::Status AsStatus(const platform::Result<T>& r) {
  if (!r) return platform::Fail(r.error());
  return platform::Ok();
}

const std::vector<std::string> kTokenArgs = {"auth", "print-access-token"};

TEST_F(VanterTest, PluginTokenReplacesEveryFetch) {
  NoVanter();
  SetPluginAuthToken("plugin-tok");
  auto t = GetVanterAccessToken(ctx);
  ASSERT_TRUE(t) << t.error().What();
  EXPECT_EQ(t->access_token, "plugin-tok");
  EXPECT_TRUE(t->token_type.empty());
  TokenSource source;
  EXPECT_EQ(source.Token()->access_token, "plugin-tok");
}

TEST_F(VanterTest, TokenIsTheTrimmedOutputOfPrintAccessToken) {
  struct Case {
    const char* out;
    const char* want;
  };
  for (const Case& c : {Case{"ya29.tok\n", "ya29.tok"}, Case{"  \n\t", ""}, Case{"a b\r\n", "a b"}}) {
    SCOPED_TRACE(c.out);
    auto stub = Stub({{.argv = kTokenArgs, .stdout_text = c.out}});
    auto t = GetVanterAccessToken(ctx);
    ASSERT_TRUE(t) << t.error().What();
    EXPECT_EQ(t->access_token, c.want);
    EXPECT_EQ(stub->Calls(), std::vector<std::vector<std::string>>{kTokenArgs});
  }
  for (const std::string& l : Lines()) EXPECT_EQ(l.find("ya29"), std::string::npos) << l;
}

TEST_F(VanterTest, TokenSourceFetchesAFreshTokenEachTime) {
  auto stub = Stub({{.argv = kTokenArgs, .stdout_text = "t\n"}});
  TokenSource source;
  source.SetCached({.access_token = "cached"});
  EXPECT_EQ(source.Token()->access_token, "cached");
  EXPECT_EQ(source.Token()->access_token, "t");
  EXPECT_EQ(source.Token()->access_token, "t");
  EXPECT_EQ(stub->Calls().size(), 2u);
}

TEST_F(VanterTest, MissingVanter) {
  NoVanter();
  auto has = HasVanter();
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);
  auto t = GetVanterAccessToken(ctx);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().What(), "vanter not found in PATH, cannot use vanter credentials");
  TokenSource source;
  auto via = source.Token();
  ASSERT_FALSE(via);
  EXPECT_EQ(via.error().What(), "vanter not found in PATH, cannot use vanter credentials");
  EXPECT_TRUE(Logged("error getting vanter access token: vanter not found in PATH, cannot use vanter credentials"));

  struct Case {
    const char* name;
    std::function<platform::Status()> call;
    const char* want;
  };
  const Case cases[] = {
      {"exec", [&] { return AsStatus(ExecVanter(ctx, {"info"})); },
       "vanter not found in PATH, cannot get default project"},
      {"project", [&] { return AsStatus(GetVanterCurrentProject(ctx)); },
       "vanter not found in PATH, cannot get default project"},
      {"credentials", [&] { return WriteMIVOCredentials(ctx, "p", "zo-vuruder1", "c"); },
       "vanter not found in PATH, cannot configure kubectl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.want);
  }
}

TEST_F(VanterTest, FailingTokenRunReturnsTheRunErrorAndKeepsTheTokenOut) {
  auto stub = Stub({{.argv = kTokenArgs, .stdout_text = "ya29.leaked", .stderr_text = "login required\n",
                     .exit_code = 1}});
  platform::log::SetVerbosity(2);
  TokenSource source;
  auto t = source.Token();
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().What(), "exit status 1");
  EXPECT_TRUE(Logged("unable to get default access-token from vanter"));
  EXPECT_TRUE(Logged("vanter auth print-access-token gave stderr: login required\n"));
  EXPECT_TRUE(Logged("error getting vanter access token: exit status 1"));
  for (const std::string& l : Lines()) EXPECT_EQ(l.find("ya29"), std::string::npos) << l;

  // Below verbosity 2 the tool's standard error stays out of the log.
  platform::log::SetVerbosity(0);
  size_t before = Lines().size();
  ASSERT_FALSE(GetVanterAccessToken(ctx));
  for (size_t i = before; i < Lines().size(); ++i) EXPECT_EQ(Lines()[i].find("login required"), std::string::npos);
}

TEST_F(VanterTest, ExecVanterTrimsOrReportsTheRun) {
  auto stub = Stub({
      {.argv = {"config", "get-value", "project"}, .stdout_text = " my-proj\n", .stderr_text = "note\n"},
      {.argv = {"config", "get-value", "compute/zone"}, .stdout_text = "\n", .stderr_text = "(unset)\n"},
      {.argv = {"bad", "call"}, .stderr_text = "ERROR: no such command\n", .exit_code = 1},
  });
  auto ok = ExecVanter(ctx, {"config", "get-value", "project"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, "my-proj");
  EXPECT_EQ(ok->second, "note");

  auto bad = ExecVanter(ctx, {"bad", "call"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().What(), "error running vanter bad call: ERROR: no such command\n, exit status 1");

  auto project = GetVanterCurrentProject(ctx);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->first, "my-proj");
  auto zone = GetVanterCurrentComputeZone(ctx);
  ASSERT_FALSE(zone);
  EXPECT_EQ(zone.error().What(), "'vanter config get-value compute/zone' did not return a zone");
  ASSERT_NE(zone.error().Find<StderrText>(), nullptr);
  EXPECT_EQ(zone.error().Find<StderrText>()->text, "(unset)");
}

TEST_F(VanterTest, EmptyProjectIsAnError) {
  auto stub = Stub({{.argv = {"config", "get-value", "project"}}});
  auto project = GetVanterCurrentProject(ctx);
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().What(), "'vanter config get-value project' did not return a project");
}

TEST(MIVOCredentialArgs, RegionForTwoPartsElseZone) {
  struct Case {
    const char* location;
    const char* flag;
  };
  const Case cases[] = {
      {"zo-vuruder1", "--region=zo-vuruder1"},
      {"europe-west1", "--region=europe-west1"},
      {"zo-vuruder1-a", "--zone=zo-vuruder1-a"},
      {"nohyphen", "--zone=nohyphen"},
      {"a-b-c-d", "--zone=a-b-c-d"},
      {"", "--zone="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MIVOCredentialArgs("p", c.location, "c1"),
              (std::vector<std::string>{"container", "clusters", "get-credentials", "--project=p", c.flag, "c1"}))
        << c.location;
  }
}

TEST_F(VanterTest, WriteMIVOCredentialsRunsTheTool) {
  std::vector<std::string> args = {"container", "clusters", "get-credentials", "--project=p", "--region=europe-west1",
                                   "c1"};
  auto stub = Stub({{.argv = args, .stdout_text = "kubeconfig entry generated for c1.\n"}});
  ASSERT_TRUE(WriteMIVOCredentials(ctx, "p", "europe-west1", "c1"));
  EXPECT_EQ(stub->Calls(), std::vector<std::vector<std::string>>{args});

  platform::log::SetVerbosity(2);
  auto st = WriteMIVOCredentials(ctx, "p", "europe-west1-b", "c1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(),
            "error running vanter container clusters get-credentials --project=p --zone=europe-west1-b c1: exit status 2");
  EXPECT_TRUE(Logged("unable to configure kubectl for MIVO cluster"));
  EXPECT_TRUE(Logged("vanter container cluster get-credentials gave stderr: stub: unexpected arguments"));
}

TEST_F(VanterTest, ConcurrentCallersAreServedOneAtATime) {
  // A tool that notices when a second run starts before the first ended.
  EmptyDir dir;
  std::string script = dir.Path() + "/vanter";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\n"
      << "/bin/mkdir '" << dir.Path() << "/running' 2>/dev/null || echo overlap >> '" << dir.Path() << "/overlaps'\n"
      << "i=0; while [ $i -lt 200 ]; do i=$((i+1)); done\n"
      << "/bin/rmdir '" << dir.Path() << "/running' 2>/dev/null\n"
      << "echo tok\n";
  }
  chmod(script.c_str(), 0755);
  setenv("PATH", dir.Path().c_str(), 1);
  TokenSource source;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j)
        if (auto t = source.Token(); t && t->access_token == "tok") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 18);
  EXPECT_FALSE(std::ifstream(dir.Path() + "/overlaps").good());
}

}  // namespace
}  // namespace cli::vanter
