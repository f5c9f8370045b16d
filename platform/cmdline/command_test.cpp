/*
 * Runs whole command lines through Execute on a small tool tree and checks what comes back: the
 * status, the variables bound to flags, the arguments the steps recorded and the exact text on two
 * in-memory streams. Flags and steps write into members of the Tool that owns the tree, so every
 * command line gets a fresh Tool and no value leaks from one run to the next. The last tests skip
 * Execute and check the flag help layout and the edit distance directly.
 */
#include "platform/cmdline/command.h"

#include <gtest/gtest.h>

#include "platform/fs/fd.h"
#include "testing/failing_writer.h"

namespace platform::cmdline {
namespace {

// A small tool: "tool [-v N] apply -f DIR [--dry-run] [--tag T]... ARGS" and
// "tool get SRC DEST".
struct Tool {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  fs::StringWriter out, err;
  int verbosity = 0;
  std::string dir, project;
  bool dry_run = false;
  std::vector<std::string> tags;
  std::vector<std::string> apply_args, get_args;
  int apply_runs = 0;
  // Borrowed from the tree: root owns the command, so this pointer is good as long as root is.
  Command* apply = nullptr;

  // The flags keep the addresses of members and the steps capture this, so a Tool must stay where
  // it was built.
  Tool() {
    root->use = "tool";
    root->short_help = "The tool.";
    // The streams are set on the root alone; apply and get reach them through their parent.
    root->SetOut(&out);
    root->SetErr(&err);
    root->PersistentFlags().IntVar(&verbosity, "v", "v", 0, "log level");
    auto a = std::make_unique<Command>();
    a->use = "apply";
    a->short_help = "Apply things.";
    a->example = "  tool apply -f dir";
    a->Flags().StringVar(&dir, "file", "f", "", "Directory to apply");
    a->Flags().BoolVar(&dry_run, "dry-run", "", false, "Only print");
    // The default "x" makes replacing visible: "-t a,b --tag c" has to give a, b, c without x, and
    // a run without the flag keeps x.
    a->Flags().StringSliceVar(&tags, "tag", "t", {"x"}, "Tags");
    a->Flags().StringVar(&project, "project", "", "", "Deprecated: project");
    (void)a->Flags().MarkDeprecated("project", "it is unused");
    // Gives the tests a failure that comes after parsing but before the run step: without -f, dir
    // keeps its empty default and apply_runs stays 0.
    a->pre_run_e = [this](Command&, const Args&) -> Status {
      if (dir.empty()) return Fail(Error("must pass -f"));
      return Ok();
    };
    // apply uses the plain form of the run step and get the form that returns a Status, so both
    // kinds are exercised.
    a->run = [this](Command&, const Args& args) {
      ++apply_runs;
      apply_args = args;
    };
    // The pointer is taken before the move, which leaves a empty.
    apply = a.get();
    root->AddCommand(std::move(a));
    auto g = std::make_unique<Command>();
    g->use = "get SRC DEST";
    g->short_help = "Fetch a thing";
    g->args = ExactArgs(2);
    g->suggest_for = {"clone"};
    g->run_e = [this](Command& self, const Args& args) -> Status {
      get_args = args;
      // Reads args[0], so the argument rule of get has to refuse an empty list. ExactArgs(2) does,
      // and so must a rule that a test puts in its place.
      if (args[0] == "bad") return Fail(Error("cannot get bad"));
      // Keeps the writer's own message behind the prefix, which lets a test tell a lost output
      // from the "bad" failure above.
      if (auto w = self.OutOrStdout().Write("got " + args[0] + "\n"); !w)
        return Fail(Errorf("cannot report: %w", w.error()));
      return Ok();
    };
    root->AddCommand(std::move(g));
  }
  Status Run(Args args) { return root->Execute(args); }
};

TEST(CommandTest, ParsesFlagsInEveryForm) {
  struct Case {
    Args args;
    std::string dir;
    bool dry_run;
    int verbosity;
    std::vector<std::string> tags;
    Args positional;
  };
  // The short flag takes its value apart, attached ("-fd") or after an equals sign that is dropped
  // ("-f=d"). The root's persistent -v works before and after the command name. After "--" the
  // words "--dry-run" and "-x" are plain arguments, so dry_run stays false. A lone "-" is an
  // ordinary value or argument.
  const Case cases[] = {
      {{"apply", "-f", "d"}, "d", false, 0, {"x"}, {}},
      {{"apply", "--file=d", "--dry-run"}, "d", true, 0, {"x"}, {}},
      {{"apply", "--file", "d", "--dry-run=false"}, "d", false, 0, {"x"}, {}},
      {{"apply", "-fd"}, "d", false, 0, {"x"}, {}},
      {{"apply", "-f=d"}, "d", false, 0, {"x"}, {}},
      {{"-v", "3", "apply", "-f", "d"}, "d", false, 3, {"x"}, {}},
      {{"apply", "-f", "d", "--v=2", "extra"}, "d", false, 2, {"x"}, {"extra"}},
      {{"apply", "one", "-f", "d", "-t", "a,b", "--tag", "c", "two"}, "d", false, 0, {"a", "b", "c"}, {"one", "two"}},
      {{"apply", "-f", "d", "--", "--dry-run", "-x"}, "d", false, 0, {"x"}, {"--dry-run", "-x"}},
      {{"apply", "-f", "-"}, "-", false, 0, {"x"}, {}},
      {{"apply", "-f", "d", "-"}, "d", false, 0, {"x"}, {"-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Tool t;
    auto st = t.Run(c.args);
    // A failed ASSERT leaves the whole test, so the remaining cases do not run; the trace above
    // names the case that stopped it.
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(t.apply_runs, 1);
    EXPECT_EQ(t.dir, c.dir);
    EXPECT_EQ(t.dry_run, c.dry_run);
    EXPECT_EQ(t.verbosity, c.verbosity);
    EXPECT_EQ(t.tags, c.tags);
    EXPECT_EQ(t.apply_args, c.positional);
    EXPECT_EQ(t.err.Text(), "");
  }
}

TEST(CommandTest, FlagErrorsPrintErrorLineAndUsage) {
  struct Case {
    Args args;
    std::string message;
  };
  // The quoted flag name depends on the flag: "-v, --v" with a shorthand, just "--dry-run" without
  // one. In the first case a valid flag precedes the unknown one, which must still be reported.
  const Case cases[] = {
      {{"apply", "--dry-run", "--nope"}, "unknown flag: --nope"},
      {{"apply", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"apply", "-f"}, "flag needs an argument: 'f' in -f"},
      {{"apply", "--file"}, "flag needs an argument: --file"},
      {{"apply", "-v", "high"}, "invalid argument \"high\" for \"-v, --v\" flag: parsing \"high\": invalid syntax"},
      {{"apply", "--dry-run=maybe"},
       "invalid argument \"maybe\" for \"--dry-run\" flag: parsing \"maybe\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Tool t;
    auto st = t.Run(c.args);
    ASSERT_FALSE(st);
    // No case supplies a directory, so an exact match also shows that parsing fails before
    // pre_run_e could answer "must pass -f".
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_EQ(t.apply_runs, 0);
    // Compares the beginning only, because the flag lists of the usage text follow.
    EXPECT_TRUE(t.err.Text().starts_with("Error: " + c.message + "\nUsage:\n  tool apply [flags]\n")) << t.err.Text();
    EXPECT_EQ(t.out.Text(), "");
  }
}

TEST(CommandTest, FailingStepsReportErrorAndUsageUnlessSilenced) {
  Tool t;
  auto st = t.Run({"apply"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "must pass -f");
  EXPECT_EQ(t.apply_runs, 0);
  // The usage text is followed by one more line break of its own.
  EXPECT_EQ(t.err.Text(), "Error: must pass -f\n" + t.apply->UsageString() + "\n");

  Tool quiet;
  // Set on the failing command itself; the error line must remain.
  quiet.apply->silence_usage = true;
  ASSERT_FALSE(quiet.Run({"apply"}));
  EXPECT_EQ(quiet.err.Text(), "Error: must pass -f\n");

  Tool run_fails;
  ASSERT_FALSE(run_fails.Run({"get", "bad", "dest"}));
  EXPECT_TRUE(run_fails.err.Text().starts_with("Error: cannot get bad\nUsage:\n  tool get SRC DEST [flags]\n"));

  // Output that could not be written is no misuse: no usage text after it.
  Tool lost;
  torvane_testing::FailingWriter full;
  // Only the output stream fails. Errors still go to the Tool's in-memory writer, where the
  // message can be read.
  lost.root->SetOut(&full);
  ASSERT_FALSE(lost.Run({"get", "loud", "dest"}));
  EXPECT_EQ(lost.err.Text(), "Error: cannot report: write: no space left on device\n");
}

TEST(CommandTest, ArgumentRules) {
  struct Case {
    ArgRule rule;
    Args args;
    std::string error;  // empty: accepted
  };
  // The noun follows the limit, not the number received: "1 arg" but "2 args". RangeArgs uses the
  // fixed form "arg(s)".
  const Case cases[] = {
      {ExactArgs(2), {"a", "b"}, ""},
      {ExactArgs(2), {"a"}, "accepts 2 args, received 1"},
      {ExactArgs(1), {}, "accepts 1 arg, received 0"},
      {MaximumNArgs(1), {"a", "b"}, "accepts at most 1 arg, received 2"},
      {MinimumNArgs(1), {}, "requires at least 1 arg, only received 0"},
      {RangeArgs(1, 2), {"a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {NoArgs(), {"x"}, "unknown command \"x\" for \"tool get\""},
      {ArbitraryArgs(), {"x", "y", "z"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Tool t;
    // get is the second command added by Tool, hence index 1; adding another command before it
    // would make this pick the wrong one.
    Command* get = t.root->Commands()[1].get();
    // The rule is replaced before the run, as Execute checks it before the run step records
    // get_args.
    get->args = c.rule;
    Args line = {"get"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    auto st = t.Run(line);
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_EQ(t.get_args, c.args);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
}

TEST(CommandTest, UnknownCommandSuggestsAndPointsToHelp) {
  Tool t;
  // "aply" is one edit away from "apply". The root has no -f flag, yet the unknown command is what
  // gets reported.
  auto st = t.Run({"aply", "-f", "x"});
  ASSERT_FALSE(st);
  EXPECT_EQ(t.err.Text(),
            "Error: unknown command \"aply\" for \"tool\"\n\nDid you mean this?\n\tapply\n\n"
            "Run 'tool --help' for usage.\n");
  Tool t2;
  // "clone" is five edits from "get", so this hint rests on the suggest_for list of get.
  ASSERT_FALSE(t2.Run({"clone"}));
  EXPECT_NE(t2.err.Text().find("Did you mean this?\n\tget\n"), std::string::npos);
  Tool t3;
  ASSERT_FALSE(t3.Run({"zzzzzz"}));
  // Without a suggestion the blank lines around the hint disappear too.
  EXPECT_EQ(t3.err.Text(), "Error: unknown command \"zzzzzz\" for \"tool\"\nRun 'tool --help' for usage.\n");
}

TEST(CommandTest, HelpInAllItsForms) {
  // Defaults that are empty or false are not shown, while the tag default is. The deprecated
  // project flag is missing, the help flag appears although Tool never declares it, and the root's
  // -v moves to the global section.
  const std::string apply_help =
      "Apply things.\n\n"
      "Usage:\n"
      "  tool apply [flags]\n"
      "\n"
      "Examples:\n"
      "  tool apply -f dir\n"
      "\n"
      "Flags:\n"
      "      --dry-run       Only print\n"
      "  -f, --file string   Directory to apply\n"
      "  -h, --help          help for apply\n"
      "  -t, --tag strings   Tags (default [x])\n"
      "\n"
      "Global Flags:\n"
      "  -v, --v int   log level\n";
  // Three of these forms give no directory and still succeed, so help is served before pre_run_e
  // can refuse the command.
  for (Args args : {Args{"apply", "--help"}, Args{"apply", "-h"}, Args{"help", "apply"}, Args{"apply", "-f", "d", "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tool t;
    ASSERT_TRUE(t.Run(args));
    EXPECT_EQ(t.out.Text(), apply_help);
    EXPECT_EQ(t.apply_runs, 0);
    EXPECT_EQ(t.err.Text(), "");
  }
  // Here -v is listed among the root's own flags, and the help command is listed without having
  // been added by Tool.
  const std::string root_help =
      "The tool.\n\n"
      "Usage:\n"
      "  tool [command]\n"
      "\n"
      "Available Commands:\n"
      "  apply       Apply things.\n"
      "  get         Fetch a thing\n"
      "  help        Help about any command\n"
      "\n"
      "Flags:\n"
      "  -h, --help    help for tool\n"
      "  -v, --v int   log level\n"
      "\n"
      "Use \"tool [command] --help\" for more information about a command.\n";
  // The empty command line prints help because the root has no run step.
  for (Args args : {Args{}, Args{"--help"}, Args{"help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tool t;
    ASSERT_TRUE(t.Run(args));
    EXPECT_EQ(t.out.Text(), root_help);
  }
  Tool t;
  // An unknown topic is not a failure: the status is good and the notice goes to the output
  // stream.
  ASSERT_TRUE(t.Run({"help", "nothing"}));
  EXPECT_TRUE(t.out.Text().starts_with("Unknown help topic \"nothing\"\nUsage:\n  tool [command]\n"));
}

// Help that cannot be written fails the command with the write's error
// (and no usage text after it), in every form; a later write that would go
// through changes nothing.
TEST(CommandTest, HelpThatCannotBeWrittenIsAnError) {
  for (Args args : {Args{}, Args{"--help"}, Args{"apply", "-h"}, Args{"help"}, Args{"help", "apply"},
                    Args{"help", "nothing"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tool t;
    torvane_testing::FailingWriter once;
    t.root->SetOut(&once);
    Status st = t.Run(args);
    ASSERT_FALSE(st);
    // The write's message arrives without a prefix, unlike the one get adds to its own failed
    // write.
    EXPECT_EQ(st.error().Message(), "write: no space left on device");
    EXPECT_EQ(t.err.Text(), "Error: write: no space left on device\n");
    EXPECT_EQ(once.Text(), "");
  }
}

TEST(CommandTest, HiddenCommandsRunButAreNotListed) {
  Tool t;
  auto secret = std::make_unique<Command>();
  secret->use = "secret";
  secret->short_help = "Not for users";
  secret->hidden = true;
  bool ran = false;
  secret->run = [&](Command&, const Args&) { ran = true; };
  t.root->AddCommand(std::move(secret));
  // Hiding affects the listing only; the command is still found by its name.
  ASSERT_TRUE(t.Run({"secret"}));
  EXPECT_TRUE(ran);
  EXPECT_EQ(t.root->UsageString().find("secret"), std::string::npos);
}

TEST(CommandTest, DeprecatedAndHiddenFlags) {
  Tool t;
  ASSERT_TRUE(t.Run({"apply", "-f", "d", "--project", "p"}));
  EXPECT_EQ(t.project, "p");
  // The notice goes to the error stream while the run itself succeeds and the value is stored.
  EXPECT_EQ(t.err.Text(), "Flag --project has been deprecated, it is unused\n");
  EXPECT_EQ(t.apply->UsageString().find("project"), std::string::npos);
  ASSERT_TRUE(t.apply->Flags().MarkHidden("dry-run"));
  EXPECT_EQ(t.apply->UsageString().find("dry-run"), std::string::npos);
  // Marking a name that was never added returns an error.
  EXPECT_FALSE(t.apply->Flags().MarkHidden("none"));
  // changed records use on the command line, even for a hidden flag; dry-run was not given and
  // stays unchanged.
  EXPECT_TRUE(t.apply->Flags().Lookup("project")->changed);
  EXPECT_FALSE(t.apply->Flags().Lookup("dry-run")->changed);
}

TEST(CommandTest, StreamsComeFromTheNearestCommand) {
  Tool t;
  fs::StringWriter own;
  t.apply->SetErr(&own);
  ASSERT_FALSE(t.Run({"apply"}));
  EXPECT_EQ(t.err.Text(), "");
  EXPECT_TRUE(own.Text().starts_with("Error: must pass -f\n"));
  // Compares addresses: apply has its own error stream but must still hand out the very writer set
  // on the root.
  EXPECT_EQ(&t.apply->OutOrStdout(), &t.out);
  t.root->SetIn("input text");
  EXPECT_EQ(*t.apply->ReadIn(), "input text");
}

TEST(CommandTest, MultiLineFlagUsageAndDefaults) {
  Command c;
  c.use = "get";
  std::string pattern;
  // Left without a value here, since adding the flag stores the default at once.
  int n;
  bool on;
  c.Flags().StringVar(&pattern, "pattern", "", "%n_%k.yaml", "Pattern.\nMore text\n");
  c.Flags().IntVar(&n, "count", "", 3, "How many");
  c.Flags().BoolVar(&on, "auto-set", "", true, "Automatic");
  // The order is by name, not by adding. The longest left part, "      --pattern string", has 22
  // characters, so texts start after 25. The usage ends in a line break, which puts the default on
  // a line of its own, one space further in.
  EXPECT_EQ(c.Flags().Usages(),
            "      --auto-set         Automatic (default true)\n"
            "      --count int        How many (default 3)\n"
            "      --pattern string   Pattern.\n"
            "                         More text\n"
            "                          (default \"%n_%k.yaml\")\n");
}

TEST(CommandTest, Levenshtein) {
  EXPECT_EQ(Levenshtein("", "abc"), 3);
  EXPECT_EQ(Levenshtein("aply", "apply"), 1);
  // Three edits: k to s, e to i, and a final g.
  EXPECT_EQ(Levenshtein("kitten", "sitting"), 3);
}

}  // namespace
}  // namespace platform::cmdline
