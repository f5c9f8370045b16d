#include "packagetool/commands/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "packagetool/internal/cmdupdate/cmdupdate.h"
#include "packagetool/internal/docs/topics.h"
#include "packagetool/internal/gitutil/gitutil.h"
#include "packagetool/internal/util/update/update.h"
#include "platform/env.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"

namespace packagetool::commands {
namespace {

using platform::cmdline::Args;
using platform::complete::Predictor;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(platform::LookupEnv(name_)) {
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& v) {
    if (v) (void)platform::Setenv(name_, *v);
    else (void)platform::Unsetenv(name_);
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Captures what is written to file descriptor 2.
class CaptureStderr {
 public:
  CaptureStderr() {
    path_ = *platform::fs::MakeTempFile("", "stderr-");
    saved_ = ::dup(2);
    int fd = ::open(path_.c_str(), O_WRONLY);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string Finish() {
    ::dup2(saved_, 2);
    ::close(saved_);
    std::string text = platform::fs::ReadFile(path_).value_or("");
    (void)platform::fs::Remove(path_);
    return text;
  }

 private:
  std::string path_;
  int saved_;
};

std::unique_ptr<Command> Root(const std::vector<std::string>& names) {
  auto root = std::make_unique<Command>();
  root->use = "torvanecli";
  int verbosity;
  root->PersistentFlags().IntVar(&verbosity, "v", "v", 0, "log level");
  for (auto& c : GetCommands("torvanecli", names)) root->AddCommand(std::move(c));
  return root;
}

TEST(CommandsTest, GetCommandsInTheGivenOrderWithTheProgramName) {
  auto cmds = GetCommands("mytool", {"install-completion", "get", "nonesuch", "diff"});
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0]->Name(), "install-completion");
  EXPECT_EQ(cmds[0]->short_help, "Install shell completion for mytool commands and flags");
  EXPECT_NE(cmds[0]->long_help.find("COMP_UNINSTALL=1"), std::string::npos);
  EXPECT_NE(cmds[0]->example.find("mytool install-completion"), std::string::npos);
  EXPECT_EQ(cmds[1]->use, "get REPO_URI[.git]/PKG_PATH[@VERSION] LOCAL_DEST_DIRECTORY");
  EXPECT_EQ(cmds[2]->Name(), "diff");
  EXPECT_TRUE(GetCommands("x", {}).empty());
  std::vector<std::string> names;
  for (const auto& [n, _] : allCommands()) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"desc", "diff", "get", "init", "man", "sync", "update",
                                             "install-completion"}));
}

// The help names the cache directory the code uses, whatever the program's
// name did to the tool word in the texts.
TEST(CommandsTest, HelpNamesTheCacheDirectoryTheCodeUses) {
  ScopedEnv home("HOME", "/home/op");
  ScopedEnv cache("ZORP_CACHE_DIR", "");
  auto dir = gitutil::CacheDir();
  ASSERT_TRUE(dir);
  ASSERT_EQ(*dir, "/home/op/.zorp/repos");
  auto update = cmdupdate::NewCommand("torvanecli");
  EXPECT_NE(update->long_help.find("(default \"~/.zorp/repos/\")"), std::string::npos) << update->long_help;
  EXPECT_EQ(update->long_help.find("torvanecli/repos"), std::string::npos) << update->long_help;
  bool found = false;
  for (const auto& t : docs::HelpTopics("torvanecli")) {
    EXPECT_EQ(t.long_help.find("torvanecli/repos"), std::string::npos) << t.name;
    found = found || t.long_help.find("~/.zorp/repos.") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST(CommandsTest, FixDocsReplacesOnlyTheExactWord) {
  Command c;
  c.use = "zorp get";
  c.short_help = "zorp and Zorpfile";
  c.long_help = "use zorp; ZORP_CACHE_DIR stays";
  c.example = "  zorp get x\n  zorp diff";
  FixDocs("zorp", "torvanecli", c);
  EXPECT_EQ(c.use, "torvanecli get");
  EXPECT_EQ(c.short_help, "torvanecli and Zorpfile");
  EXPECT_EQ(c.long_help, "use torvanecli; ZORP_CACHE_DIR stays");
  EXPECT_EQ(c.example, "  torvanecli get x\n  torvanecli diff");
}

TEST(CommandsTest, UsageSwitchSilencesOnlyForTrueOrOne) {
  struct Case {
    std::optional<std::string> value;
    bool silenced;
  };
  for (const Case& c : {Case{"1", true}, Case{"true", true}, Case{"TRUE", false}, Case{"yes", false},
                        Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    ScopedEnv env(platform::cmdline::kSilenceUsageEnv, c.value);
    auto root = Root({"get"});
    platform::fs::StringWriter err;
    root->SetErr(&err);
    ASSERT_FALSE(root->Execute({"get", "a", "b"}));
    EXPECT_TRUE(err.Text().starts_with("Error: ambiguous repo/dir@version specify '.git' in argument\n"));
    EXPECT_EQ(err.Text().find("Usage:") == std::string::npos, c.silenced) << err.Text();
  }
}

TEST(CommandsTest, StackSwitchPrintsTheCapturedStackBeforeTheErrorLine) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ScopedEnv env(platform::cmdline::kStackTraceEnv, on ? std::optional<std::string>("1") : std::nullopt);
    auto root = Root({"get"});
    platform::fs::StringWriter err;
    root->SetErr(&err);
    CaptureStderr capture;
    auto st = root->Execute({"get", "a", "b"});
    std::string stack = capture.Finish();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "ambiguous repo/dir@version specify '.git' in argument");
    EXPECT_EQ(stack.empty(), !on);
    EXPECT_EQ(stack, on ? st.error().Stack() : "");
  }
}

TEST(CommandsTest, NormalizeWrapsOnlyErrorReturningSteps) {
  Command plain;
  int runs = 0;
  plain.run = [&](Command&, const Args&) { ++runs; };
  plain.pre_run = [&](Command&, const Args&) { ++runs; };
  NormalizeCommand(plain);
  EXPECT_FALSE(plain.run_e);
  EXPECT_FALSE(plain.pre_run_e);
  plain.run(plain, {});
  EXPECT_EQ(runs, 1);

  Command withe;
  withe.pre_run_e = [](Command&, const Args&) -> platform::Status { return platform::Fail("pre failed"); };
  withe.run_e = [](Command&, const Args&) { return platform::Ok(); };
  NormalizeCommand(withe);
  EXPECT_EQ(withe.pre_run_e(withe, {}).error().Message(), "pre failed");
  EXPECT_TRUE(withe.run_e(withe, {}));
}

TEST(CommandsTest, CompletionTreeOfTheProgram) {
  auto root = Root({"get", "update", "desc", "diff", "install-completion"});
  platform::complete::Node tree = Complete(*root, false);
  std::vector<std::string> top, help;
  for (const auto& [k, _] : tree.sub) top.push_back(k);
  for (const auto& [k, _] : tree.sub.at("help").sub) help.push_back(k);
  EXPECT_EQ(top, (std::vector<std::string>{"desc", "diff", "get", "help", "install-completion", "update"}));
  EXPECT_EQ(help, (std::vector<std::string>{"desc", "diff", "get", "install-completion", "update"}));
  EXPECT_FALSE(tree.sub.at("update").sub.contains("help"));
  EXPECT_TRUE(tree.flags.contains("v"));

  const auto& strategy = tree.sub.at("update").flags.at("strategy");
  EXPECT_EQ(strategy.kind(), Predictor::Kind::kSet);
  EXPECT_EQ(strategy.words(), update::Strategies());
  EXPECT_EQ(tree.sub.at("get").flags.at("pattern").words(), std::vector<std::string>{"%n_%k.yaml"});
  EXPECT_EQ(tree.sub.at("diff").flags.at("diff-type").kind(), Predictor::Kind::kNothing);
  EXPECT_TRUE(tree.sub.at("update").switches.contains("dry-run"));
  EXPECT_FALSE(tree.sub.at("update").switches.contains("strategy"));
  for (const char* with_files : {"get", "diff", "update", "desc"}) {
    ASSERT_TRUE(tree.sub.at(with_files).args) << with_files;
    EXPECT_EQ(tree.sub.at(with_files).args->kind(), Predictor::Kind::kFiles);
    EXPECT_EQ(tree.sub.at(with_files).args->pattern(), "*");
  }
  EXPECT_FALSE(tree.sub.at("install-completion").args);

  int visited = 0;
  Complete(*root, false, [&](const Command&, const Flag&, platform::complete::Node&) { ++visited; });
  EXPECT_EQ(visited, 1 + 2 + 4 + 4);  // v; get; update; diff
}

TEST(CommandsTest, InstallCompletionWritesTheHookIntoTheHomeDirectory) {
  std::string home = *platform::fs::MakeTempDir("", "home-");
  ScopedEnv h("HOME", home);
  ScopedEnv yes("COMP_YES", "1");
  ScopedEnv uninstall("COMP_UNINSTALL", std::nullopt);
  {
    ScopedEnv install("COMP_INSTALL", std::nullopt);
    auto root = Root({"install-completion"});
    ASSERT_TRUE(root->Execute({"install-completion"}));
    EXPECT_EQ(platform::Getenv("COMP_INSTALL"), "1");
    auto rc = platform::fs::ReadFile(home + "/.bashrc");
    ASSERT_TRUE(rc);
    EXPECT_TRUE(rc->starts_with("complete -C /")) << *rc;
    EXPECT_TRUE(rc->ends_with(" torvanecli\n")) << *rc;
  }
  {
    ScopedEnv install("COMP_INSTALL", "0");
    ASSERT_TRUE(platform::fs::Remove(home + "/.bashrc"));
    auto root = Root({"install-completion"});
    ASSERT_TRUE(root->Execute({"install-completion"}));
    EXPECT_EQ(platform::Getenv("COMP_INSTALL"), "0");
    EXPECT_FALSE(platform::fs::Exists(home + "/.bashrc"));
  }
  ASSERT_TRUE(platform::fs::RemoveAll(home));
}

}  // namespace
}  // namespace packagetool::commands
