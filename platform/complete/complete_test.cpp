/*
 * Tests completion from the word level up to the driver. Candidates and Predictor are called
 * directly, on a small command tree and on a temporary directory. Run gets a FakeEnv that supplies
 * variables and answers and collects the output, while the hook edits work on start-up files in a
 * temporary home directory. The last test replaces the output with a failing writer to check what
 * has and has not happened by the time the error comes back.
 */
#include "platform/complete/complete.h"

#include <gtest/gtest.h>

#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "testing/failing_writer.h"

namespace platform::complete {
namespace {

using Strings = std::vector<std::string>;

// Builds the tree shared by the tests. "file" takes a value but has nothing to offer for it, while
// "dry-run" is also listed in switches and so takes none. "help" repeats two of the commands,
// which shows that the walk goes down more than one level.
Node Tree() {
  Node root;
  root.flags.emplace("v", Predictor::Nothing());
  Node apply;
  apply.flags.emplace("file", Predictor::Nothing());
  apply.flags.emplace("dry-run", Predictor::Nothing());
  apply.switches.insert("dry-run");
  Node get;
  get.args = Predictor::Files("*");
  get.flags.emplace("pattern", Predictor::Set({"%n_%k.yaml"}));
  Node update;
  update.flags.emplace("strategy",
                       Predictor::Set({"fast-forward", "force-delete-replace", "alpha-git-patch", "resource-merge"}));
  update.flags.emplace("dry-run", Predictor::Nothing());
  update.switches.insert("dry-run");
  root.sub.emplace("apply", apply);
  root.sub.emplace("get", get);
  root.sub.emplace("update", update);
  Node help;
  help.sub.emplace("apply", apply);
  help.sub.emplace("get", get);
  root.sub.emplace("help", help);
  return root;
}

TEST(CompleteTest, CandidatesForCommandsFlagsAndValues) {
  struct Case {
    std::string line;
    Strings want;
  };
  // Commands and flags are wanted in the sorted order of their maps, but the strategies in the
  // order given to Set. For "tool" alone the program's own word is the one completed, and no
  // command begins with it. "nothing" names no command, so the walk stays at the root and offers
  // its commands again.
  const Case cases[] = {
      {"tool ", {"apply", "get", "help", "update"}},
      {"tool", {}},
      {"tool a", {"apply"}},
      {"tool help ", {"apply", "get"}},
      {"tool help a", {"apply"}},
      {"tool -", {"--v"}},
      {"tool apply --", {"--dry-run", "--file"}},
      {"tool apply --d", {"--dry-run"}},
      {"tool apply --file ", {}},
      {"tool apply --dry-run ", {}},
      {"tool update --strategy ", {"fast-forward", "force-delete-replace", "alpha-git-patch", "resource-merge"}},
      {"tool update --strategy f", {"fast-forward", "force-delete-replace"}},
      {"tool update --strategy=a", {"--strategy=alpha-git-patch"}},
      {"tool update --dry-run --strategy r", {"resource-merge"}},
      {"tool update --strategy fast-forward ", {}},
      {"tool get --pattern ", {"%n_%k.yaml"}},
      {"tool   update   --strategy  al", {"alpha-git-patch"}},
      {"tool nothing ", {"apply", "get", "help", "update"}},
  };
  Node root = Tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Candidates(root, c.line), c.want);
  }
}

class CompleteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *fs::MakeTempDir("", "complete-");
    ASSERT_TRUE(fs::Mkdir(dir_ + "/pkg"));
    ASSERT_TRUE(fs::WriteFile(dir_ + "/a.yaml", ""));
    ASSERT_TRUE(fs::WriteFile(dir_ + "/b.txt", ""));
    ASSERT_TRUE(fs::WriteFile(dir_ + "/.hidden", ""));
  }
  void TearDown() override { ASSERT_TRUE(fs::RemoveAll(dir_)); }
  std::string dir_;
};

TEST_F(CompleteFilesTest, FilePredictorOffersDirectoriesAndMatchingFiles) {
  // Predict does not sort, so the order wanted here is the one ReadDir gives. The hidden file is
  // left out because the typed name is empty.
  EXPECT_EQ(Predictor::Files("*").Predict(dir_ + "/"), (Strings{dir_ + "/a.yaml", dir_ + "/b.txt", dir_ + "/pkg/"}));
  // "pkg" does not match the pattern but is still offered, as directories are.
  EXPECT_EQ(Predictor::Files("*.yaml").Predict(dir_ + "/"), (Strings{dir_ + "/a.yaml", dir_ + "/pkg/"}));
  EXPECT_EQ(Predictor::Files("*").Predict(dir_ + "/p"), (Strings{dir_ + "/pkg/"}));
  EXPECT_EQ(Predictor::Files("*").Predict(dir_ + "/."), (Strings{dir_ + "/.hidden"}));
  EXPECT_EQ(Predictor::Files("*").Predict(dir_ + "/missing/"), Strings{});
  EXPECT_EQ(Candidates(Tree(), "tool get " + dir_ + "/a"), (Strings{dir_ + "/a.yaml"}));
}

struct FakeEnv {
  std::map<std::string, std::string> vars;
  fs::StringWriter out;
  fs::Writer* sink = nullptr;  // in place of out
  std::string answer = "y";
  int asked = 0;
  Env Make() {
    Env e;
    e.lookup = [this](const std::string& n) -> std::optional<std::string> {
      auto it = vars.find(n);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.out = sink ? sink : &out;
    e.read_answer = [this] {
      ++asked;
      return answer;
    };
    // The blank in the path forces the hook to be quoted.
    e.binary = [] { return Result<std::string>("/opt/my tools/torvanecli"); };
    return e;
  }
};

// What the driver made of a request: "handled", "none" or its error.
std::string Outcome(const Result<bool>& r) { return r ? (*r ? "handled" : "none") : r.error().Message(); }

TEST(CompleteRunTest, AnswersCompletionRequestsUpToThePoint) {
  FakeEnv env;
  EXPECT_EQ(Outcome(complete::Run("tool", Tree(), env.Make())), "none");
  EXPECT_EQ(env.out.Text(), "");
  env.vars["COMP_LINE"] = "tool update --strategy fo";
  env.vars["COMP_POINT"] = "8";  // cursor after "tool upd"
  EXPECT_EQ(Outcome(complete::Run("tool", Tree(), env.Make())), "handled");
  EXPECT_EQ(env.out.Text(), "update\n");
  FakeEnv bad_point;
  bad_point.vars["COMP_LINE"] = "tool update --strategy fo";
  // The line has 25 bytes, so 999 is out of range and the point is ignored. The whole line is
  // completed, and of the strategies only "force-delete-replace" begins with "fo".
  bad_point.vars["COMP_POINT"] = "999";
  EXPECT_EQ(Outcome(complete::Run("tool", Tree(), bad_point.Make())), "handled");
  EXPECT_EQ(bad_point.out.Text(), "force-delete-replace\n");
}

// Gives each test an empty home directory. HOME is changed as well because Run finds the directory
// itself, while Install and Uninstall are handed it.
class CompleteInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = *fs::MakeTempDir("", "home-");
    // Copied into a string before setenv, as the pointer from getenv may not survive the change.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", old_home_.c_str(), 1);
    ASSERT_TRUE(fs::RemoveAll(home_));
  }
  // The marker tells a file that cannot be read from an empty one, which an uninstall can leave
  // behind.
  std::string Read(const char* name) { return fs::ReadFile(fs::Join(home_, name)).value_or("<missing>"); }
  std::string home_, old_home_;
};

std::string Changed(const Result<bool>& r) { return r ? (*r ? "changed" : "unchanged") : r.error().Message(); }

TEST_F(CompleteInstallTest, InstallAndUninstallEditTheStartUpFiles) {
  ASSERT_TRUE(fs::WriteFile(home_ + "/.bashrc", "export A=1"));  // no final line feed
  ASSERT_TRUE(fs::WriteFile(home_ + "/.zshrc", "# zsh\n"));
  const std::string hook = "complete -C '/opt/my tools/torvanecli' torvanecli\n";

  EXPECT_EQ(Changed(Install("torvanecli", "/opt/my tools/torvanecli", home_)), "changed");
  EXPECT_EQ(Read(".bashrc"), "export A=1\n" + hook);
  EXPECT_EQ(Read(".zshrc"), "# zsh\nautoload -U +X bashcompinit && bashcompinit\n" + hook);

  // Already installed: nothing changes.
  EXPECT_EQ(Changed(Install("torvanecli", "/other/torvanecli", home_)), "unchanged");
  // The second call named another binary, but a hook is recognised by its command name, so the
  // first path stays.
  EXPECT_EQ(Read(".bashrc"), "export A=1\n" + hook);

  EXPECT_EQ(Changed(Uninstall("torvanecli", home_)), "changed");
  // The line feed that Install put after "export A=1" remains; only the hook line goes.
  EXPECT_EQ(Read(".bashrc"), "export A=1\n");
  EXPECT_EQ(Read(".zshrc"), "# zsh\nautoload -U +X bashcompinit && bashcompinit\n");
  EXPECT_EQ(Changed(Uninstall("torvanecli", home_)), "unchanged");
  EXPECT_EQ(Read(".bashrc"), "export A=1\n");
}

TEST_F(CompleteInstallTest, DriverAsksUnlessToldYes) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string answer;
    bool installed;
    int asked;
  };
  // The last case sets COMP_INSTALL to "0", which is no request, so COMP_YES has no effect and
  // nothing is asked or written.
  const Case cases[] = {
      {{{"COMP_INSTALL", "1"}}, "y", true, 1},
      {{{"COMP_INSTALL", "1"}}, "n", false, 1},
      {{{"COMP_INSTALL", "1"}}, "", false, 1},
      {{{"COMP_INSTALL", "1"}, {"COMP_YES", "1"}}, "n", true, 0},
      {{{"COMP_INSTALL", "0"}, {"COMP_YES", "1"}}, "y", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The cases share one home directory, so a hook left by the case before would hide whether
    // this one installed it.
    ASSERT_TRUE(fs::RemoveAll(home_ + "/.bashrc"));
    FakeEnv env;
    env.vars = c.vars;
    env.answer = c.answer;
    // This checks only that there was no error. The value itself is false in the last case, where
    // nothing was requested.
    EXPECT_TRUE(complete::Run("torvanecli", Tree(), env.Make()));
    EXPECT_EQ(env.asked, c.asked);
    EXPECT_EQ(Read(".bashrc") != "<missing>", c.installed) << Read(".bashrc");
    EXPECT_EQ(Read(".zshrc"), "<missing>");  // never created
    if (c.asked) {
      EXPECT_TRUE(env.out.Text().starts_with("Install completion for torvanecli? "));
    }
  }
  ASSERT_TRUE(Install("torvanecli", "/bin/torvanecli", home_));
  FakeEnv un;
  un.vars = {{"COMP_UNINSTALL", "1"}, {"COMP_YES", "1"}};
  EXPECT_EQ(Outcome(complete::Run("torvanecli", Tree(), un.Make())), "handled");
  // The hook was the only line, so the file is left empty and not deleted.
  EXPECT_EQ(Read(".bashrc"), "");
  EXPECT_EQ(un.out.Text(), "Uninstall completion for torvanecli: done\n");
  // A hook already removed (or one already installed) is what was asked
  // for; a removal (or an install) that fails is the driver's error.
  EXPECT_EQ(Outcome(complete::Run("torvanecli", Tree(), un.Make())), "handled");
  // Both runs write to the same FakeEnv, so the second report follows the first.
  EXPECT_EQ(un.out.Text(), "Uninstall completion for torvanecli: done\n"
                           "Uninstall completion for torvanecli: not installed\n");
  FakeEnv in;
  in.vars = {{"COMP_INSTALL", "1"}, {"COMP_YES", "1"}};
  EXPECT_EQ(Outcome(complete::Run("torvanecli", Tree(), in.Make())), "handled");
  EXPECT_EQ(Outcome(complete::Run("torvanecli", Tree(), in.Make())), "handled");
  EXPECT_EQ(in.out.Text(), "Install completion for torvanecli: done\n"
                           "Install completion for torvanecli: already installed\n");
  ASSERT_TRUE(fs::RemoveAll(home_ + "/.bashrc"));
  // A directory in place of the file cannot be read as text, and as it does exist, it is not
  // treated as a missing file.
  ASSERT_TRUE(fs::MkdirAll(home_ + "/.bashrc"));
  EXPECT_TRUE(Outcome(complete::Run("torvanecli", Tree(), in.Make())).starts_with(
      "Install completion for torvanecli failed: "));
  EXPECT_TRUE(Outcome(complete::Run("torvanecli", Tree(), un.Make())).starts_with(
      "Uninstall completion for torvanecli failed: "));
}

// Output that cannot be written is the driver's error, also where a later
// write would go through: the question is not asked of nobody (no answer is
// read), and an install whose report is lost is no success.
TEST_F(CompleteInstallTest, OutputThatCannotBeWrittenIsAnError) {
  // Each case makes a different write the first one. With COMP_YES the question is skipped, so it
  // is the report that fails, after the hook was written; hence installed is true there. In the
  // other two nothing has been edited.
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    bool installed;
    int asked;
  } cases[] = {
      {"the question", {{"COMP_INSTALL", "1"}}, false, 0},
      {"the report", {{"COMP_INSTALL", "1"}, {"COMP_YES", "1"}}, true, 0},
      {"the candidates", {{"COMP_LINE", "tool upd"}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::RemoveAll(home_ + "/.bashrc"));
    torvane_testing::FailingWriter once;
    FakeEnv env;
    env.vars = c.vars;
    env.sink = &once;
    EXPECT_EQ(Outcome(complete::Run("torvanecli", Tree(), env.Make())), "write: no space left on device");
    EXPECT_EQ(env.asked, c.asked);
    EXPECT_EQ(Read(".bashrc") != "<missing>", c.installed);
    // One write means that Run stopped at the failure and did not go on to a later message.
    EXPECT_EQ(once.Writes(), 1);
  }
}

}  // namespace
}  // namespace platform::complete
