/*
 * Runs LookPath and Run against real programs of the host, such as sh, printf and sleep, and
 * checks what comes back. Scripts mostly go through Sh, while tests that need their own name,
 * environment or context build a Command directly. Failures are told apart by the error's message
 * and by its payload: NotFound, ExitError or Cancelled. The working directory and an environment
 * variable are changed for the whole process, so these tests must not run in parallel threads.
 */
#include "platform/process/process.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/context.h"
#include "testing/fake_clock.h"

namespace platform::process {
namespace {

// The script follows -c and the last "sh" becomes its $0, so arguments already in c arrive as $1
// onwards. The command is a copy: a caller can change its own and pass it again, as
// WorkingDirectory does.
Result<Output> Sh(const std::string& script, Command c = {}) {
  c.name = "sh";
  c.args.insert(c.args.begin(), {"-c", script, "sh"});
  return process::Run(Context::Background(), c);
}

// printf reuses its format until the arguments run out, so each argument gives one bracketed
// record. Splitting or expansion by a shell would change the records, and a lost empty argument
// would drop its "[]".
TEST(ProcessTest, ArgumentsReachTheChildVerbatim) {
  const std::vector<std::string> args = {"plain", "two words", "", "$HOME", "'quoted'", "a\"b", "*", "x;rm -rf y",
                                         "line\nbreak"};
  Command c{.name = "printf", .args = {"[%s]\n"}};
  c.args.insert(c.args.end(), args.begin(), args.end());
  auto out = process::Run(Context::Background(), c);
  ASSERT_TRUE(out) << out.error().Message();
  std::string want;
  for (const auto& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(out->stdout_text, want);
}

// A path that exists but cannot be executed, here a file of mode 0644 and a directory, must fail
// without the NotFound payload. Only a missing program carries it.
TEST(ProcessTest, ProgramNotFoundIsTellableFromOtherFailures) {
  char dir[] = "/tmp/proctestXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string plain = std::string(dir) + "/plain";
  std::ofstream(plain) << "data";
  chmod(plain.c_str(), 0644);

  struct Case {
    std::string name;
    bool not_found;
    // Empty when the wording is not compared.
    std::string message;
  };
  const Case cases[] = {
      {"torvane-no-such-program", true, "exec: \"torvane-no-such-program\": executable file not found in $PATH"},
      {std::string(dir) + "/missing", true,
       "exec: \"" + std::string(dir) + "/missing\": stat " + std::string(dir) + "/missing: no such file or directory"},
      {plain, false, ""},
      {dir, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = LookPath(c.name);
    ASSERT_FALSE(path);
    auto run = process::Run(Context::Background(), Command{.name = c.name});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().Find<NotFound>() != nullptr, c.not_found) << run.error().Message();
    if (!c.message.empty()) {
      EXPECT_EQ(run.error().Message(), c.message);
    }
  }
  std::remove(plain.c_str());
  rmdir(dir);
}

TEST(ProcessTest, LookPathUsesTheGivenEnvironment) {
  // Shows that sh exists on this process's own PATH, so the failures below can only come from the
  // environment given.
  auto found = LookPath("sh");
  ASSERT_TRUE(found);
  std::vector<std::string> env = {"PATH=/nonexistent"};
  EXPECT_FALSE(LookPath("sh", &env));
  auto out = process::Run(Context::Background(), Command{.name = "sh", .args = {"-c", "echo hi"}, .env = env});
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().Find<NotFound>(), nullptr);
}

TEST(ProcessTest, ProgramFoundThroughARelativePathEntryIsRefused) {
  char dir[] = "/tmp/proctestXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string sub = std::string(dir) + "/bin";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // The same script lies in both directories, so "." and an empty entry would reach the copy in
  // dir, and "bin" the one in sub.
  for (const std::string& d : {std::string(dir), sub}) {
    std::ofstream(d + "/torvane-planted") << "#!/bin/sh\necho ran\n";
    chmod((d + "/torvane-planted").c_str(), 0755);
  }
  char old_cwd[4096];
  ASSERT_TRUE(getcwd(old_cwd, sizeof old_cwd));
  // The relative PATH entries resolve against this directory, so the change must come before the
  // lookups.
  ASSERT_EQ(chdir(dir), 0);

  const std::string refused = "exec: \"torvane-planted\": cannot run executable found relative to current directory";
  struct Case {
    std::string path;
    std::string want;  // the error; empty: found
  } cases[] = {
      {"PATH=/nonexistent:", refused},  // an empty entry is the working directory
      {"PATH=.", refused},
      {"PATH=bin:/nonexistent", refused},
      {"PATH=/nonexistent:" + sub, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> env = {c.path};
    auto found = LookPath("torvane-planted", &env);
    auto run = process::Run(Context::Background(), Command{.name = "torvane-planted", .env = env});
    if (c.want.empty()) {
      ASSERT_TRUE(found) << found.error().Message();
      EXPECT_EQ(*found, sub + "/torvane-planted");
      ASSERT_TRUE(run) << run.error().Message();
      EXPECT_EQ(run->stdout_text, "ran\n");
      continue;
    }
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().Message(), c.want);
    // The refusal is not a NotFound, because the program was there.
    EXPECT_EQ(found.error().Find<NotFound>(), nullptr);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().Message(), c.want);
  }
  // Goes back before the directories are removed; sub goes first, since rmdir takes only an empty
  // directory.
  ASSERT_EQ(chdir(old_cwd), 0);
  for (const std::string& d : {sub, std::string(dir)}) {
    std::remove((d + "/torvane-planted").c_str());
    rmdir(d.c_str());
  }
}

TEST(ProcessTest, EnvironmentInheritedOrGiven) {
  ::setenv("TORVANE_PROCESS_TEST", "inherited value", 1);
  auto inherited = Sh("printf %s \"$TORVANE_PROCESS_TEST\"");
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->stdout_text, "inherited value");

  // The environment given below has no PATH, so env is located beforehand and run by its full
  // path. It prints its whole environment, so any inherited variable would show up in the output.
  auto found = LookPath("env");
  ASSERT_TRUE(found);
  auto given = process::Run(Context::Background(), Command{.name = *found, .env = std::vector<std::string>{"A=1", "B=two"}});
  ASSERT_TRUE(given) << given.error().Message();
  EXPECT_EQ(given->stdout_text, "A=1\nB=two\n");
  ::unsetenv("TORVANE_PROCESS_TEST");
}

TEST(ProcessTest, WorkingDirectory) {
  Command c;
  c.dir = "/";
  auto out = Sh("pwd", c);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "/\n");

  // The failure of the directory change must surface as an error of its own, not as an exit status
  // of the child or a missing program.
  c.dir = "/nonexistent-dir-for-test";
  auto bad = Sh("pwd", c);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "chdir /nonexistent-dir-for-test: no such file or directory");
  EXPECT_EQ(bad.error().Find<NotFound>(), nullptr);
}

// A failed run returns no Output, so the captured text has to travel in the ExitError. The sinks
// must have received the same bytes, each from its own stream.
TEST(ProcessTest, NonZeroExitKeepsOutputAndTeesLive) {
  std::string teed_out, teed_err;
  Command c;
  c.stdout_sink = [&](std::string_view s) { teed_out += s; };
  c.stderr_sink = [&](std::string_view s) { teed_err += s; };
  auto out = Sh("echo out; echo oops >&2; exit 3", c);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "exit status 3");
  const ExitError* x = out.error().Find<ExitError>();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->exit_code, 3);
  EXPECT_EQ(x->stdout_text, "out\n");
  EXPECT_EQ(x->stderr_text, "oops\n");
  EXPECT_EQ(teed_out, "out\n");
  EXPECT_EQ(teed_err, "oops\n");
  EXPECT_EQ(out.error().Find<process::Cancelled>(), nullptr);
}

TEST(ProcessTest, EndedBySignal) {
  // $$ is the shell's own process id, so the shell ends itself by the signal instead of exiting
  // with a status.
  auto out = Sh("kill -TERM $$");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "signal: terminated");
  ASSERT_NE(out.error().Find<ExitError>(), nullptr);
  EXPECT_EQ(out.error().Find<ExitError>()->signal, SIGTERM);
}

TEST(ProcessTest, LargeStdinAndOutputOnBothStreamsDoNotDeadlock) {
  std::string big;
  // Three megabytes are far more than a default pipe buffer. A Run that wrote all the input before
  // reading would block, with tee blocked on its full output.
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
  Command c{.stdin_text = big};
  // Copies stdin to both streams, so that both pipes fill while input is
  // still being written.
  auto out = Sh("tee /dev/stderr", c);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->stdout_text, big);
  EXPECT_EQ(out->stderr_text, big);
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the writing
// process. Run must survive that and still report the child's success.
TEST(ProcessTest, ChildThatIgnoresStdinDoesNotEndUs) {
  Command c{.stdin_text = std::string(4 * 1024 * 1024, 'x')};
  auto out = Sh("exit 0", c);
  EXPECT_TRUE(out) << out.error().Message();
}

// cat ends only at end of file, so the test would hang if the child waited on a terminal or an
// open pipe.
TEST(ProcessTest, NoStdinReadsEmpty) {
  auto out = Sh("cat; echo done");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "done\n");
}

// Cancelling from the sink guarantees that the child is already running, without sleeping in the
// test. exec puts sleep in the shell's place, so the kill reaches the process that holds the
// pipes.
TEST(ProcessTest, CancellationKillsTheChild) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  Command c{.name = "sh", .args = {"-c", "echo ready; exec sleep 100"}};
  c.stdout_sink = [cancel = cancel](std::string_view s) {
    if (s.find("ready") != std::string_view::npos) cancel();
  };
  auto out = process::Run(ctx, c);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "signal: killed");
  EXPECT_NE(out.error().Find<process::Cancelled>(), nullptr);
  // Both payloads are on the one error: Cancelled gives the cause, ExitError the signal and the
  // output up to the kill.
  ASSERT_NE(out.error().Find<ExitError>(), nullptr);
  EXPECT_EQ(out.error().Find<ExitError>()->stdout_text, "ready\n");
}

TEST(ProcessTest, CancellationDoesNotWaitForAGrandchildHoldingThePipes) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  // The background sleep keeps standard output open after its parent dies.
  Command c{.name = "sh", .args = {"-c", "sleep 2 & echo ready; wait"}};
  c.stdout_sink = [cancel = cancel](std::string_view s) {
    if (s.find("ready") != std::string_view::npos) cancel();
  };
  auto out = process::Run(ctx, c);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().Find<process::Cancelled>(), nullptr);
}

TEST(ProcessTest, CancelledContextStartsNothing) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  // Sh runs under the background context, not ctx, so this command succeeds in spite of the
  // cancel.
  auto out = Sh("echo should-not-run");
  ASSERT_TRUE(out);
  auto none = process::Run(ctx, Command{.name = "sh", .args = {"-c", "echo x"}});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Find<process::Cancelled>(), nullptr);
}

// The first output moves the fake clock a minute on, past the deadline of 30 seconds, so the
// deadline passes with no real waiting. Run must read the time from the command's clock for this
// to work.
TEST(ProcessTest, PassedDeadlineKillsTheChild) {
  torvane_testing::FakeClock clock;
  Context ctx = Context::Background().WithDeadline(clock.Now() + std::chrono::seconds(30));
  Command c{.name = "sh", .args = {"-c", "echo ready; exec sleep 100"}};
  c.clock = &clock;
  c.stdout_sink = [&](std::string_view) { clock.Advance(std::chrono::minutes(1)); };
  auto out = process::Run(ctx, c);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().Find<process::Cancelled>(), nullptr);
}

}  // namespace
}  // namespace platform::process
