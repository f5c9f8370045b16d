// End-to-end tests: run the built program.
#include "cli/main.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "bridge/pkg/servicemapping/embed/assets.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/vz/provider/provider.h"
#include "platform/context.h"
#include "platform/fs/files.h"
#include "platform/process/process.h"
#include "cli/drellocal/cloud_env_test.h"
#include "cli/drellocal/mivo/fake_container_test.h"
#include "cli/pkg/kesh/services.h"
#include "testing/fakekube/cluster_fixture.h"
#include "testing/fakekube/fakekube.h"
#include "testing/stubs/stub_program.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "cli/main.h"
#include "cli/pkg/reconcile/bridge_assembly.h"
#include "cli/pkg/vanterbridge/plugin.h"
#include "platform/cmdline/command.h"
#include "platform/env.h"
#include "provider/core/api_clients.h"
#include "provider/projects/project_cloud_test.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/under_asan.h"

namespace cli {
namespace {

using Strings = std::vector<std::string>;
using nlohmann::json;

// A code of -1 stands for a run that gave no exit status at all; err then holds the runner's own
// error message, not the program's standard error.
struct Outcome {
  int code = 0;
  std::string out, err;
};

// The build tree the programs under test are in.
std::string BinaryDir() {
  // The fallback "build" is a relative path, so without the variable the tests have to be started
  // from the directory that holds the build tree.
  const char* dir = std::getenv("TORVANE_BINARY_DIR");
  return dir ? dir : "build";
}

// The name holds a slash, so the program is started by path and not looked up in PATH. Tests can
// therefore hand it a PATH without any tools and still get it running.
std::string Binary() { return BinaryDir() + "/torvanecli"; }

// A new directory of one document that vet finds fault with, so that vet
// writes too; "" when it cannot be made.
std::string DirOfAFaultyDocument() {
  // The ConfigMap lacks the torvane.dev/cluster annotation, which is the fault vet reports. A
  // dry-run apply still prints the document, so the same directory serves both commands. The
  // caller checks for "" and removes the directory when done.
  auto made = platform::fs::MakeTempDir(platform::fs::TempDir(), "full-");
  if (!made ||
      !platform::fs::WriteFile(*made + "/a.yaml",
                               "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: ns\n"))
    return "";
  return *made;
}

// Runs the program with a clean environment plus vars.
Outcome Torvanecli(const Strings& args, const std::map<std::string, std::string>& vars = {},
                   std::optional<std::string> stdin_text = std::string()) {
  // The child gets this process's environment, less what could steer the program, plus vars.
  // Standard input is an empty text unless a test gives one, which plug-in mode accepts as no
  // configuration.
  std::vector<std::string> env;
  for (const auto& kv : platform::process::Environ()) {
    // Variables with these prefixes switch plug-in mode, structured output, completion, strict
    // mode and the usage text. One left over in the shell that starts the tests would change their
    // results, so a test has to name each one it wants in vars.
    if (kv.starts_with("VANTER_") || kv.starts_with("COMP_") || kv.starts_with("TORVANECLI_")) continue;
    // An inherited entry that vars replaces is left out, so that the child does not see the name
    // twice. With PATH in vars, "PATH=/usr/bin" is cut at the '=' to "PATH", found, and skipped;
    // the loop below then adds the new value.
    if (vars.contains(kv.substr(0, kv.find('=')))) continue;
    env.push_back(kv);
  }
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  platform::process::Command c{.name = Binary(), .args = args, .env = env, .stdin_text = stdin_text};
  auto r = platform::process::Run(platform::Context::Background(), c);
  // Run gives a value only for exit status 0. Any other status arrives as an error that carries an
  // ExitError, with both streams in it.
  if (r) return Outcome{0, r->stdout_text, r->stderr_text};
  // An error without an ExitError means that the program did not run to an exit status, for
  // instance because it could not be started. That fails the test here, and the -1 keeps later
  // comparisons with 0 or 1 from passing.
  const auto* x = r.error().Find<platform::process::ExitError>();
  EXPECT_NE(x, nullptr) << r.error().Message();
  if (!x) return Outcome{-1, "", r.error().Message()};
  return Outcome{x->exit_code, x->stdout_text, x->stderr_text};
}

// Splits at each newline and drops it. "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and
// an empty text gives no lines, so the size of the result is the number of lines printed.
Strings Lines(const std::string& text) {
  Strings out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  // Keeps a last line that has no newline at its end, so that output cut short still shows up in a
  // comparison.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

TEST(ProgramTest, VersionPrintsOneLine) {
  Outcome o = Torvanecli({"version"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "");
  // The whole output has to match, so a second line or a missing build stamp fails. The version
  // name and the tag are spelled out here and have to be changed together with the build's; the
  // commit, date and platform are checked by form alone.
  EXPECT_TRUE(RE2::FullMatch(o.out,
                             R"(Version: version\.Version\{TorvaneCLIVersion:"beta", GitCommit:"[0-9a-f]{40}", )"
                             R"(GitTag:"0\.2\.29", BuildDate:"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", )"
                             R"(GoOs:"[a-z0-9]+", GoArch:"[a-z0-9]+"\}\n)"))
      << o.out;
}

TEST(ProgramTest, ApplyWithoutDirectoryFailsWithUsage) {
  Outcome o = Torvanecli({"apply"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("Error: must pass -f with directory to apply\nUsage:\n  torvanecli apply [flags]\n"))
      << o.err;
  EXPECT_NE(o.err.find("-f, --file string   Directory of configuration to apply"), std::string::npos);
  EXPECT_EQ(o.err.find("--project"), std::string::npos);  // deprecated flags are hidden
  // With the usage text silenced, the error line is all of standard error, so this comparison is
  // exact where the one above can check a beginning only.
  Outcome quiet = Torvanecli({"apply"}, {{"TORVANECLI_SILENCE_USAGE", "1"}});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.err, "Error: must pass -f with directory to apply\n");
}

TEST(ProgramTest, ApplyOfAMissingDirectoryFails) {
  Outcome o = Torvanecli({"apply", "-f", "no-such-dir", "--project", "p"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  // The flag's deprecation notice comes first because flags are parsed before the command runs.
  // The failed load belongs to the run itself and is reported as "Unexpected error:", while the
  // argument checks below are reported as "Error:".
  EXPECT_TRUE(o.err.starts_with("Flag --project has been deprecated, KESH project flag is unused and deprecated\n"
                                "Unexpected error: error loading from no-such-dir: "))
      << o.err;
  Outcome get = Torvanecli({"get", "a", "b"});
  EXPECT_EQ(get.code, 1);
  EXPECT_TRUE(get.err.starts_with("Error: ambiguous repo/dir@version specify '.git' in argument\n")) << get.err;
  Outcome no_cluster = Torvanecli({"export"});
  EXPECT_EQ(no_cluster.code, 1);
  EXPECT_TRUE(no_cluster.err.starts_with("Error: must pass -c or --cluster with a cluster to export from\nUsage:"));
}

// Both runs use the same arguments and differ in VANTER_AUTH_PLUGIN alone. Directory "d" is
// expected not to exist, so the plug-in run fails too, but with a load error: it got past the flag
// that the plain run rejects.
TEST(ProgramTest, DryRunExistsOnlyAsPlugin) {
  Outcome plain = Torvanecli({"apply", "-f", "d", "--dry-run"});
  EXPECT_EQ(plain.code, 1);
  EXPECT_TRUE(plain.err.starts_with("Error: unknown flag: --dry-run\n")) << plain.err;
  Outcome plugin = Torvanecli({"apply", "-f", "d", "--dry-run"}, {{"VANTER_AUTH_PLUGIN", "1"}});
  EXPECT_EQ(plugin.code, 1);
  EXPECT_EQ(plugin.err.find("unknown flag"), std::string::npos) << plugin.err;
  EXPECT_NE(plugin.err.find("Unexpected error:"), std::string::npos);
  Outcome help = Torvanecli({"apply", "--help"}, {{"VANTER_AUTH_PLUGIN", "1"}});
  EXPECT_NE(help.out.find("--dry-run       Only print changes that would be made, don't actually make changes"),
            std::string::npos)
      << help.out;
}

TEST(ProgramTest, PluginConfiguration) {
  struct Case {
    std::string input;
    int code;
    std::string err_prefix;  // of the message after the log header
  };
  // The cases are a text that is no JSON, a token of the wrong type, a key in another letter case,
  // which is accepted, and no input at all, which counts as no configuration.
  const Case cases[] = {
      {"{bad json s3cr3t", 255, "failed to parse plugin configuration: "},
      {R"({"auth_token": 42})", 255,
       "failed to parse plugin configuration: json: cannot unmarshal number into field auth_token of type string"},
      {R"({"AUTH_TOKEN": "s3cr3t"})", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Verbosity 9 makes the program log a great deal, which gives the check for the token below
    // something to search. The broken input holds the same word, so the parse error may not quote
    // its input either.
    Outcome o = Torvanecli({"version", "-v", "9"}, {{"VANTER_AUTH_PLUGIN", "true"}}, c.input);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.err.find("s3cr3t"), std::string::npos) << o.err;
    if (c.code == 255) {
      // A configuration that cannot be parsed ends the run through a fatal log line and status
      // 255. The dot in the pattern does not match a newline, so the full match also proves that
      // this line is all of standard error.
      EXPECT_TRUE(RE2::FullMatch(o.err, R"(F\d{4} [\d:.]+ plugin\.cpp:\d+\] (.*)\n)")) << o.err;
      EXPECT_NE(o.err.find("] " + c.err_prefix), std::string::npos) << o.err;
      EXPECT_EQ(o.out, "");
    } else {
      EXPECT_TRUE(o.out.starts_with("Version: "));
    }
  }
}

TEST(ProgramTest, StructuredOutputWrapsEveryLine) {
  // One JSON object a line, with the keys in this order. A fraction of a second may not end in a
  // zero, and "body" may be absent, which is how a blank line of output comes through.
  const RE2 message(R"re(\{"version":"1","timestamp":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d*[1-9])?(?:Z|[+-]\d\d:\d\d))",)re"
                    R"re("stream":"(stdout|stderr)"(?:,"body":"(?:[^"\\]|\\.)*")?\})re");
  Outcome plain = Torvanecli({"--help"});
  Outcome o = Torvanecli({"--help"}, {{"VANTER_OUTPUT", "structured"}});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "");
  Strings bodies;
  for (const auto& line : Lines(o.out)) {
    EXPECT_TRUE(RE2::FullMatch(line, message)) << line;
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["stream"], "stdout");
    // A message without a body counts as an empty line, so that the blank lines of the help text
    // keep their places and the list can be compared with the plain output line by line.
    bodies.push_back(j.value("body", ""));
  }
  EXPECT_EQ(bodies, Lines(plain.out));

  Outcome failing = Torvanecli({"apply"}, {{"VANTER_OUTPUT", "structured"}});
  EXPECT_EQ(failing.code, 1);
  EXPECT_EQ(failing.out, "");
  Strings err_lines = Lines(failing.err);
  // The first element is read below, so too few lines have to end the test here. The usage text
  // after the error accounts for the further lines.
  ASSERT_GE(err_lines.size(), 3u);
  for (const auto& line : err_lines) EXPECT_TRUE(RE2::FullMatch(line, message)) << line;
  EXPECT_EQ(nlohmann::json::parse(err_lines[0])["body"], "Error: must pass -f with directory to apply");
  EXPECT_EQ(nlohmann::json::parse(err_lines[0])["stream"], "stderr");

  // The value has to be exactly "structured". Another letter case or a trailing space gives plain
  // output, not an error.
  for (const char* not_exact : {"Structured", "structured "}) {
    Outcome p = Torvanecli({"version"}, {{"VANTER_OUTPUT", not_exact}});
    EXPECT_TRUE(p.out.starts_with("Version: ")) << not_exact;
  }
}

TEST(ProgramTest, StructuredOutputLosesNothingAtExit) {
  // The process ends right after writing: through main's return, through the
  // exit of a failed run step, and through a fatal log line.
  for (int i = 0; i < 10; ++i) {
    // Whether output gets lost at exit depends on timing between the writing and the end of the
    // process, so a single good run would show little. Each of the ten rounds tries an exit that
    // succeeds and one that fails.
    Outcome v = Torvanecli({"version"}, {{"VANTER_OUTPUT", "structured"}});
    ASSERT_EQ(v.code, 0);
    Strings lines = Lines(v.out);
    ASSERT_EQ(lines.size(), 1u) << v.out;
    EXPECT_TRUE(nlohmann::json::parse(lines[0])["body"].get<std::string>().starts_with("Version: version.Version{"));

    Outcome run = Torvanecli({"apply", "-f", "d"}, {{"VANTER_OUTPUT", "structured"}});
    ASSERT_EQ(run.code, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(nlohmann::json::parse(run.err)["body"].get<std::string>().starts_with(
        "Unexpected error: error loading from d: "))
        << run.err;
  }
}

// Runs `torvanecli version` in this process with structured output and one
// free descriptor, which is one too few for a pipe.
[[noreturn]] void VersionWithoutPipes() {
  ::setenv("VANTER_OUTPUT", "structured", 1);
  ::unsetenv("VANTER_AUTH_PLUGIN");
  // The call to dup returns the lowest free descriptor number. With 0, 1 and 2 open it is 3; the
  // limit then becomes 4, which leaves number 3 as the one that can still be opened, while a pipe
  // needs two.
  int lowest = ::dup(2);
  if (lowest < 0) std::_Exit(3);
  ::close(lowest);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  // Status 3 marks a set-up that failed. It differs from the expected 2, so the test cannot pass
  // without the limit in place.
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
  char name[] = "torvanecli";
  char version[] = "version";
  char* argv[] = {name, version, nullptr};
  // Ends the process at once with Main's status, should Main return. The argument count leaves out
  // the null that closes argv.
  std::_Exit(Main(2, argv));
}

// Structured output starts by moving both streams onto pipes; when no pipe
// can be made, the program says so and stops with status 2.
TEST(ProgramDeathTest, StructuredOutputWithoutPipesStopsWithStatus2) {
#if TORVANE_UNDER_ASAN
  // The sanitizers' runtime makes pipes of its own for its checks, and the
  // descriptor limit would fail those first; the plain build runs this test.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  // The statement runs in a child process, so the lowered descriptor limit and the changed
  // environment do not reach the other tests. The pattern covers all of standard error, start to
  // end.
  EXPECT_EXIT(VersionWithoutPipes(), ::testing::ExitedWithCode(2), "^unable to create pipe\n$");
}

TEST(ProgramTest, HelpInAllItsForms) {
  Outcome a = Torvanecli({"help", "apply"});
  Outcome b = Torvanecli({"apply", "--help"});
  Outcome c = Torvanecli({"apply", "-h"});
  EXPECT_EQ(a.code, 0);
  EXPECT_TRUE(a.out.starts_with("Apply configuration changes for Torvane infrastructure.\n\nUsage:\n  torvanecli apply"));
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, c.out);
  Outcome root = Torvanecli({});
  EXPECT_EQ(root.code, 0);
  EXPECT_TRUE(root.out.starts_with("The cli for Torvane infrastructure.\n\nUsage:\n  torvanecli [command]\n"));
  // A command is listed either with padding and a description after its name, or with the name
  // alone on its line. The pattern takes both forms, so a command without a description still
  // counts as listed.
  for (const char* cmd : {"apply", "vet", "export", "version", "get", "update", "desc", "diff", "install-completion"})
    EXPECT_TRUE(RE2::PartialMatch(root.out, std::string("\n  ") + cmd + R"( +\S|\n  )" + cmd + "\n")) << cmd;
  Outcome unknown = Torvanecli({"aply"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.err.starts_with("Error: unknown command \"aply\" for \"torvanecli\"\n\nDid you mean this?\n\tapply\n"));
}

TEST(ProgramTest, CompletionMode) {
  // A first argument that names the program, also with a path before it, switches to completion.
  // With no COMP_LINE there is no request to answer, so the program prints nothing and succeeds,
  // instead of calling the word an unknown command.
  for (const char* word : {"torvanecli", "/usr/local/bin/torvane-cli"}) {
    Outcome idle = Torvanecli({word});
    EXPECT_EQ(idle.code, 0);
    EXPECT_EQ(idle.out, "");
    EXPECT_EQ(idle.err, "");
  }
  // These are the arguments a shell passes to a completion program: the command, the word being
  // completed and the word before it. COMP_POINT is 13 because "torvanecli" has 10 characters, the
  // space is the 11th and "up" ends at 13, so the cursor stands at the end.
  Outcome o = Torvanecli({"torvanecli", "up", "torvanecli"}, {{"COMP_LINE", "torvanecli up"}, {"COMP_POINT", "13"}});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "update\n");
  // The line ends in a space, so the word to complete is still empty and all values of the flag
  // are offered. Neither COMP_POINT nor the other two arguments are given here, and the answer is
  // still complete.
  Outcome s = Torvanecli({"torvanecli"}, {{"COMP_LINE", "torvanecli update --strategy "}});
  EXPECT_EQ(s.out, "fast-forward\nforce-delete-replace\nalpha-git-patch\nresource-merge\n");
  Outcome h = Torvanecli({"torvanecli"}, {{"COMP_LINE", "torvanecli help ex"}});
  EXPECT_EQ(h.out, "export\n");
}

// One home directory goes through install, repeated install, removal and repeated removal, so each
// step depends on the file the one before left. HOME points at it to keep the .bashrc of whoever
// runs the tests out of play, and COMP_YES answers the question that the last step answers on
// standard input.
TEST(ProgramTest, InstallCompletionIntoATemporaryHome) {
  std::string home = *platform::fs::MakeTempDir("", "home-");
  Outcome o = Torvanecli({"install-completion"}, {{"HOME", home}, {"COMP_YES", "1"}});
  EXPECT_EQ(o.code, 0) << o.err;
  auto rc = platform::fs::ReadFile(home + "/.bashrc");
  ASSERT_TRUE(rc);
  // The file holds the hook and nothing else, and the hook names the program by an absolute path,
  // so that it works from whatever directory the shell is in.
  EXPECT_TRUE(RE2::FullMatch(*rc, "complete -C /\\S+/torvanecli torvanecli\n")) << *rc;
  // A hook already installed, or already removed, is what was asked for.
  Outcome again = Torvanecli({"install-completion"}, {{"HOME", home}, {"COMP_YES", "1"}});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "Install completion for torvanecli: already installed\n");
  EXPECT_EQ(again.err, "");
  Outcome removed = Torvanecli({"install-completion"}, {{"HOME", home}, {"COMP_YES", "1"}, {"COMP_UNINSTALL", "1"}});
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.out, "Uninstall completion for torvanecli: done\n");
  EXPECT_EQ(*platform::fs::ReadFile(home + "/.bashrc"), "");
  Outcome none = Torvanecli({"install-completion"}, {{"HOME", home}, {"COMP_YES", "1"}, {"COMP_UNINSTALL", "1"}});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "Uninstall completion for torvanecli: not installed\n");
  EXPECT_EQ(none.err, "");
  // An install that cannot write its hook fails the command.
  std::string blocked = *platform::fs::MakeTempDir("", "home-");
  // A directory in the place of .bashrc cannot be opened as a file for writing, not even by a user
  // who may write everywhere, which a mere change of permissions would not ensure.
  ASSERT_TRUE(platform::fs::MkdirAll(blocked + "/.bashrc"));
  Outcome failed = Torvanecli({"install-completion"}, {{"HOME", blocked}, {"COMP_YES", "1"}});
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(failed.err.starts_with("Error: Install completion for torvanecli failed: ")) << failed.err;
  ASSERT_TRUE(platform::fs::RemoveAll(blocked));
  // Without COMP_YES the program asks and reads the answer from standard input. After "n" the
  // question is the whole output, the status is 0, and the file stays as empty as the removal
  // above left it.
  Outcome declined = Torvanecli({"install-completion"}, {{"HOME", home}}, "n\n");
  EXPECT_EQ(declined.code, 0);
  EXPECT_EQ(declined.out, "Install completion for torvanecli? ");
  EXPECT_EQ(*platform::fs::ReadFile(home + "/.bashrc"), "");
  ASSERT_TRUE(platform::fs::RemoveAll(home));
}

std::string SourceDir() {
  // As with the build tree, the fallback is relative: without the variable the tests have to start
  // in the source root to find the fixtures and examples.
  const char* dir = std::getenv("TORVANE_SOURCE_DIR");
  return dir ? dir : ".";
}

TEST(ProgramTest, ApplyEndToEndAgainstTheFakes) {
  auto f = torvane_testing::fakekube::ClusterFixture::Start(&kesh::kContainer);
  ASSERT_TRUE(f) << f.error().Message();
  auto& fixture = *f;
  fixture->AddCluster("demo-project", "zo-vuruder1", "demo");
  auto dir = platform::fs::MakeTempDir("", "e2e");
  ASSERT_TRUE(dir);
  const std::string cluster = "    torvane.dev/cluster: mivo://demo-project/zo-vuruder1/demo\n";
  // The file gives the documents in the reverse of the order they can be applied in: Deployment,
  // then its Namespace, then the CustomResourceDefinition. The checks below can therefore pass
  // only if apply sorts them.
  ASSERT_TRUE(platform::fs::WriteFile(*dir + "/app.yaml",
                                      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n"
                                      "  namespace: shop\n  annotations:\n" + cluster +
                                      "---\napiVersion: v1\nkind: Namespace\nmetadata:\n  name: shop\n"
                                      "  annotations:\n" + cluster +
                                      "---\napiVersion: apiextensions.k8s.io/v1\nkind: CustomResourceDefinition\n"
                                      "metadata:\n  name: widgets.example.com\n  annotations:\n" + cluster));
  // In plug-in mode the token comes as JSON on standard input. It has to turn up in two places
  // later: in the kubeconfig that kubectl gets, and in the program's own requests to the cluster.
  Outcome o = Torvanecli({"apply", "-f", *dir}, {{"VANTER_AUTH_PLUGIN", "1"}}, R"({"auth_token": "e2e-token"})");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Reconciliation completed successfully\n")) << o.out;
  EXPECT_NE(o.out.find("applied\n"), std::string::npos);  // kubectl's own output is shown
  auto calls = fixture->kubectl->Calls();
  // There is one kubectl call for the definitions and a second one for everything else. The size
  // is asserted because both calls are read by index below.
  ASSERT_EQ(calls.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].size(), 5u);
    // The kubeconfig's path differs from run to run, so it is compared with itself; the other
    // arguments are fixed. The documents go in on standard input, as "-f -" says.
    EXPECT_EQ(calls[i], (Strings{"apply", "--kubeconfig", calls[i][2], "-f", "-"}));
    // The kubeconfig holds the token, so it is readable by its owner alone while kubectl runs and
    // is gone once the run has ended. The stub kept the mode and a copy of the contents for these
    // checks.
    EXPECT_EQ(fixture->kubectl->SavedFileMode(i), "600");
    EXPECT_FALSE(platform::fs::Stat(calls[i][2]));
    std::string kc = fixture->kubectl->SavedFile(i);
    EXPECT_NE(kc.find("token: e2e-token"), std::string::npos) << kc;
    EXPECT_NE(kc.find("server: https://" + fixture->kube->Endpoint()), std::string::npos) << kc;
  }
  std::string crds = fixture->kubectl->Stdin(0), rest = fixture->kubectl->Stdin(1);
  EXPECT_NE(crds.find("name: widgets.example.com"), std::string::npos) << crds;
  EXPECT_EQ(crds.find("kind: Namespace"), std::string::npos);
  // Compares positions in the text: the Namespace has to stand before the Deployment that lives in
  // it, although the input has them the other way round.
  EXPECT_LT(rest.find("kind: Namespace"), rest.find("kind: Deployment")) << rest;
  EXPECT_NE(rest.find("\n---\n"), std::string::npos);
  EXPECT_EQ(fixture->kube->Requests().at(0).authorization, "Bearer e2e-token");
  ASSERT_TRUE(platform::fs::RemoveAll(*dir));
}

// The bootstrap controllers through the built program: the fake cloud stands
// in for the service-usage, source-repository and resource-manager APIs (by
// the endpoint overrides), the stub vanter hands out the token.
class ProgramControllersTest : public drellocal::testenv::CloudEnv {
 protected:
  int OperationPolls() const override { return 0; }  // the program's clock is real
  void SetUp() override {
    // The base class sets up the environment first; the records below are then added to it. The
    // service starts as disabled and the policy has an owner but nothing more, so a first apply
    // has something to change in both.
    drellocal::testenv::CloudEnv::SetUp();
    PutService("demo-proj", "compute.zentaraapis.com", "DISABLED");
    PutPolicy("demo-proj", {{"version", 1},
                            {"etag", "BwXhqDl"},
                            {"bindings", {{{"role", "roles/owner"}, {"members", {"user:admin@demo.dev"}}}}}});
  }
  std::string Basic() const { return SourceDir() + "/cli/drellocal/testdata/fixtures/basic"; }
};

TEST_F(ProgramControllersTest, BasicFixtureThenNothingToWrite) {
  Outcome o = Torvanecli({"apply", "-f", Basic()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Reconciliation completed successfully\n")) << o.out;
  auto writes = Writes();
  // The size is asserted because the second write is read by index. It has to carry the etag that
  // SetUp stored, which ties the new policy to the one that was read before.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(writes[1].body)["policy"]["etag"], "BwXhqDl");
  EXPECT_EQ(o.err.find("ya29.tok"), std::string::npos);  // the token is never logged

  // The fake keeps the state that the first apply wrote, and only the record of requests is
  // cleared. The second apply then finds the cloud as the documents want it and has to send no
  // write.
  cloud->ClearRequests();
  o = Torvanecli({"apply", "-f", Basic()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(Writes().empty());
}

TEST_F(ProgramControllersTest, DriftIsAWarningOrInStrictModeAnError) {
  // The repository already exists with a mirror that the document does not mention. Apply cannot
  // make that change, so it has to report it as drift. The two spaces inside the braces of the
  // expected text belong to the message.
  cloud->Put("v1/projects/demo-proj/repos/config",
             {{"name", "projects/demo-proj/repos/config"}, {"mirrorConfig", {{"url", "https://git.example/config"}}}});
  const std::string change = "{Path:MirrorConfig Actual:{https://git.example/config  } Expected:<nil>}";
  Outcome o = Torvanecli({"apply", "-f", Basic()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("unsupported change: " + change), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.ends_with("Reconciliation completed successfully\n")) << o.out;

  cloud->ClearRequests();
  // The first run changed nothing about the mirror, so the same drift is met again. Strict mode
  // turns it from a warning into a failure, and nothing may be written before the run stops.
  o = Torvanecli({"apply", "-f", Basic()}, {{"TORVANECLI_STRICT_MODE", "1"}});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("error reconciling SourceRepo:demo-proj/config: unsupported changes: map[MirrorConfig:Change["
                       "Path=MirrorConfig,Actual=\"{https://git.example/config  }\",Expected=\"<nil>\"]]"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.out.find("Reconciliation completed successfully"), std::string::npos) << o.out;
  EXPECT_TRUE(Writes().empty());
}

TEST_F(ProgramControllersTest, WithoutVanterTheRunFails) {
  // Without a usable PATH the credentials helper cannot be found. The run has to fail before it
  // sends any write, and not go on without a token.
  Outcome o = Torvanecli({"apply", "-f", Basic()}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("vanter not found in PATH, cannot use vanter credentials"), std::string::npos) << o.err;
  EXPECT_TRUE(Writes().empty());
}

TEST(ProgramTest, DryRunOfTheShippedExample) {
  // A dry run prints the documents themselves, separated by "---", and not the closing line of a
  // real apply.
  Outcome o = Torvanecli({"apply", "--dry-run", "-f", SourceDir() + "/examples/demo"}, {{"VANTER_AUTH_PLUGIN", "1"}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("apiVersion: ")) << o.out;
  EXPECT_NE(o.out.find("\n---\n"), std::string::npos);
  EXPECT_EQ(o.out.find("Reconciliation completed successfully"), std::string::npos);
}

// A command whose output cannot be written fails as vet does: the dry run
// in the launcher (which runs it itself) and in the cloud part, version,
// help in every form, and install-completion (whose hook is installed, but
// whose report is lost). The package commands that list or compare have
// their own case in the package tool's program tests.
TEST(ProgramTest, OutputThatCannotBeWrittenFailsTheRun) {
  // Each write to this device fails with "no space left on device", which stands in for a full
  // disk. Where the device does not exist the test is skipped.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string demo = DirOfAFaultyDocument();
  ASSERT_FALSE(demo.empty());
  auto home = platform::fs::MakeTempDir(platform::fs::TempDir(), "home-");
  ASSERT_TRUE(home);
  const std::string dir = BinaryDir();
  // The two texts tell who reports the lost output: a command's run step ends with "Unexpected
  // error:", whereas help, desc and install-completion report through the command framework as
  // "Error:".
  const std::string unexpected = "Unexpected error: write: no space left on device\n";
  const std::string framework = "Error: write: no space left on device\n";
  struct Case {
    std::string program;
    Strings args;
    std::string err;  // standard error: no usage text, output being no misuse
  } cases[] = {
      {Binary(), {"vet", "-f", demo}, unexpected},
      {Binary(), {"apply", "--dry-run", "-f", demo}, unexpected},
      {dir + "/libexec/torvanecli/torvanecli-cloud", {"apply", "--dry-run", "-f", demo}, unexpected},
      {Binary(), {"version"}, unexpected},
      {dir + "/libexec/torvanecli/torvanecli-cloud", {"version"}, unexpected},
      {Binary(), {}, framework},
      {Binary(), {"help"}, framework},
      {Binary(), {"--help"}, framework},
      {Binary(), {"help", "get"}, framework},
      {Binary(), {"version", "--help"}, framework},
      {Binary(), {"diff", "--help"}, framework},
      {Binary(), {"install-completion"}, framework},
      {Binary(), {"desc", demo}, framework},
  };
  for (const Case& c : cases) {
    const std::string what = c.program + " " + (c.args.empty() ? "" : c.args[0]) + (c.args.size() > 1 ? " " + c.args[1] : "");
    // The shell is needed for the redirection alone. The word after the script becomes its $0 and
    // the rest becomes "$@", and exec puts the program in the shell's place, so the status and
    // standard error are the program's own.
    Strings args = {"-c", "exec \"$@\" >/dev/full", "sh", c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The environment is built from nothing instead of inherited. Plug-in mode is set because
    // --dry-run is unknown without it, and HOME and COMP_YES let install-completion run without a
    // question and away from the real home.
    std::vector<std::string> env = {"VANTER_AUTH_PLUGIN=1", "PATH=/usr/bin:/bin", "HOME=" + *home, "COMP_YES=1"};
    platform::process::Command cmd{.name = "/bin/sh", .args = args, .env = env, .stdin_text = std::string()};
    auto r = platform::process::Run(platform::Context::Background(), cmd);
    // A success is the failure here: the program lost its output and did not say so. There is no
    // ExitError to look at then, so the loop goes on to the next case.
    if (r) {
      ADD_FAILURE() << what << " exits 0";
      continue;
    }
    const auto* x = r.error().Find<platform::process::ExitError>();
    ASSERT_NE(x, nullptr) << r.error().Message();
    EXPECT_EQ(x->exit_code, 1) << what;
    // The comparison is exact, so a usage text after the error, or a second report of the same
    // failure, fails the case.
    EXPECT_EQ(x->stderr_text, c.err) << what;
  }
  // The hook was installed: only its report was lost.
  auto rc = platform::fs::ReadFile(*home + "/.bashrc");
  ASSERT_TRUE(rc);
  EXPECT_TRUE(RE2::FullMatch(*rc, "complete -C /\\S+/torvanecli torvanecli\n")) << *rc;
  ASSERT_TRUE(platform::fs::RemoveAll(demo));
  ASSERT_TRUE(platform::fs::RemoveAll(*home));
}

// In structured mode a command writes its output to a pipe, and a copy
// thread sends it on: a run whose output cannot be sent fails as in plain
// mode, with the write's error as a message on standard error, once the
// pipes are drained. A run that fails keeps its own error; what standard
// error cannot take fails no run, as in plain mode.
TEST(ProgramTest, StructuredOutputThatCannotBeSentFailsTheRun) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string demo = DirOfAFaultyDocument();
  ASSERT_FALSE(demo.empty());
  const std::string dir = BinaryDir();
  const std::string cloud = dir + "/libexec/torvanecli/torvanecli-cloud";
  // There is no newline at the end, unlike in the plain-mode test, because each message holds one
  // line of output without its line end.
  const std::string unsent = "Unexpected error: write: no space left on device";
  const std::string to_full = "exec \"$@\" >/dev/full", errors_to_full = "exec \"$@\" 2>/dev/full";
  struct Case {
    std::string program;
    Strings args;
    std::string redirect;
    int code;
    std::string err_body;  // the one message on standard error, if any
  } cases[] = {
      {Binary(), {"vet", "-f", demo}, to_full, 1, unsent},
      {Binary(), {"apply", "--dry-run", "-f", demo}, to_full, 1, unsent},
      {cloud, {"apply", "--dry-run", "-f", demo}, to_full, 1, unsent},
      {Binary(), {"version"}, to_full, 1, unsent},
      {cloud, {"version"}, to_full, 1, unsent},
      {Binary(), {"--help"}, to_full, 1, unsent},
      {Binary(), {"vet", "-f", demo + "/none"}, to_full, 1, "Unexpected error: error loading from " + demo + "/none"},
      {Binary(), {"version"}, errors_to_full, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.program + " " + c.args[0] + " " + c.redirect;
    Strings args = {"-c", c.redirect, "sh", c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Both variables matter: plug-in mode makes --dry-run known, and structured output puts the
    // pipe between the command and its real standard output.
    std::vector<std::string> env = {"VANTER_AUTH_PLUGIN=1", "VANTER_OUTPUT=structured", "PATH=/usr/bin:/bin"};
    platform::process::Command cmd{.name = "/bin/sh", .args = args, .env = env, .stdin_text = std::string()};
    auto r = platform::process::Run(platform::Context::Background(), cmd);
    // Unlike in the plain-mode test, one case is expected to succeed, so both results of Run are
    // brought into one form before they are compared.
    Outcome o;
    if (r) {
      o = Outcome{0, r->stdout_text, r->stderr_text};
    } else {
      const auto* x = r.error().Find<platform::process::ExitError>();
      ASSERT_NE(x, nullptr) << r.error().Message();
      o = Outcome{x->exit_code, x->stdout_text, x->stderr_text};
    }
    EXPECT_EQ(o.code, c.code) << what << ": " << o.err;
    // This is the run whose standard error goes to the full device. The captured standard error is
    // empty because of the redirection, and standard output still has to hold the one version
    // message, undamaged.
    if (c.err_body.empty()) {
      EXPECT_EQ(o.err, "") << what;
      Strings lines = Lines(o.out);
      ASSERT_EQ(lines.size(), 1u) << what << ": " << o.out;
      EXPECT_TRUE(json::parse(lines[0])["body"].get<std::string>().starts_with("Version: ")) << o.out;
      continue;
    }
    Strings lines = Lines(o.err);
    ASSERT_EQ(lines.size(), 1u) << what << ": " << o.err;
    json message = json::parse(lines[0]);
    EXPECT_EQ(message["stream"], "stderr") << what;
    const std::string body = message["body"];
    // The write error is known in full and compared exactly. The load error goes on with its
    // cause, so just its beginning is checked; it also shows that a run's own error is kept and
    // not replaced by the one from the lost output.
    if (c.err_body == unsent) {
      EXPECT_EQ(body, unsent) << what;
    } else {
      EXPECT_TRUE(body.starts_with(c.err_body)) << what << ": " << body;
    }
  }
  ASSERT_TRUE(platform::fs::RemoveAll(demo));
}

// A run that runs out of memory (here under an address-space limit, as
// `ulimit -v` sets one) says so and fails as any run does, instead of
// aborting.
TEST(ProgramTest, RunningOutOfMemoryIsAnErrorNotAnAbort) {
#if TORVANE_UNDER_ASAN
  GTEST_SKIP() << "the sanitizers' runtime takes more addresses than the limit leaves";
#endif
  auto made = platform::fs::MakeTempDir(platform::fs::TempDir(), "oom-");
  ASSERT_TRUE(made);
  // Some 22 MB of documents, which a dry run does not hold in 64 MiB.
  const std::string padding(400, 'x');
  // Each document has about 475 bytes, 400 of them padding, so 8 files of 6,000 documents make up
  // some 22.8 million bytes. Parsed, they take more room than the text does.
  for (int f = 0; f < 8; ++f) {
    std::string text;
    for (int d = 0; d < 6000; ++d)
      text += platform::Sprintf("%sapiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm-%d-%d\ndata:\n  a: %s\n",
                                d ? "---\n" : "", f, d, padding);
    ASSERT_TRUE(platform::fs::WriteFile(platform::Sprintf("%s/f%d.yaml", *made, f), text));
  }
  // The shell's limit is counted in KiB, so 65536 is 64 MiB. It is set in the shell and stays in
  // force across exec, so it holds for the program without limiting the test itself.
  platform::process::Command cmd{
      .name = "/bin/sh",
      .args = {"-c", "ulimit -v 65536 && exec \"$@\"", "sh", Binary(), "apply", "--dry-run", "-f", *made},
      .env = std::vector<std::string>{"VANTER_AUTH_PLUGIN=1", "PATH=/usr/bin:/bin"},
      .stdin_text = std::string()};
  auto r = platform::process::Run(platform::Context::Background(), cmd);
  // A run that succeeds here has not met the condition under test. If the program comes to need
  // less memory, the documents have to grow or the limit has to shrink.
  ASSERT_FALSE(r) << "the run fitted in the limit";
  const auto* x = r.error().Find<platform::process::ExitError>();
  ASSERT_NE(x, nullptr) << r.error().Message();
  EXPECT_EQ(x->exit_code, 1) << r.error().Message() << ": " << x->stderr_text;
  // The message is the whole of standard error and standard output stays empty: no part of the
  // documents is printed before the run gives up.
  EXPECT_EQ(x->stderr_text, "Unexpected error: out of memory\n");
  EXPECT_EQ(x->stdout_text, "");
  ASSERT_TRUE(platform::fs::RemoveAll(*made));
}

// Wherever a run runs out of memory, it ends there with the same error and
// status, in the launcher and in the cloud part: a failed allocation that
// unwound the stack instead ran destructors that allocate too (a JSON value
// frees its children through a list it allocates), and a second failure
// inside one aborted the run (status 134). Each program's dry run goes
// under limits from the least its `version` runs in, 512 KiB apart, up to
// the first it fits in.
TEST(ProgramTest, RunningOutOfMemoryEndsTheRunAtEveryLimit) {
#if TORVANE_UNDER_ASAN
  GTEST_SKIP() << "the sanitizers' runtime takes more addresses than the limit leaves";
#endif
  auto made = platform::fs::MakeTempDir(platform::fs::TempDir(), "oom-");
  ASSERT_TRUE(made);
  // 10,000 small documents in 10 files (1.2 MB): each run takes some 20 ms.
  for (int f = 0; f < 10; ++f) {
    std::string text;
    for (int d = 0; d < 1000; ++d)
      text += platform::Sprintf("%sapiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm-%d-%d\n  namespace: ns\n"
                                "data:\n  a: b\n  c: d\n",
                                d ? "---\n" : "", f, d);
    ASSERT_TRUE(platform::fs::WriteFile(platform::Sprintf("%s/f%d.yaml", *made, f), text));
  }
  const std::string dir = BinaryDir();
  // The exit status, standard output and error of a run under a limit of
  // `kib` KiB of addresses.
  auto run = [](long kib, const Strings& command) {
    // The limit is put into the shell script as a number, and the command follows as the shell's
    // arguments, so that its paths need no quoting.
    Strings args = {"-c", platform::Sprintf("ulimit -v %d && exec \"$@\"", kib), "sh"};
    args.insert(args.end(), command.begin(), command.end());
    platform::process::Command cmd{.name = "/bin/sh",
                                   .args = args,
                                   .env = std::vector<std::string>{"VANTER_AUTH_PLUGIN=1", "PATH=/usr/bin:/bin"},
                                   .stdin_text = std::string()};
    auto r = platform::process::Run(platform::Context::Background(), cmd);
    if (r) return Outcome{0, r->stdout_text, r->stderr_text};
    const auto* x = r.error().Find<platform::process::ExitError>();
    // A run that yields no exit status comes back as -1. The search for the first limit takes that
    // as too little memory, while the main loop reports it as a failure, since it expects status
    // 1.
    if (!x) return Outcome{-1, "", r.error().Message()};
    return Outcome{x->exit_code, x->stdout_text, x->stderr_text};
  };
  // Both are in KiB: steps of 512 KiB, up to 524,288 KiB, which is 512 MiB. The upper bound keeps
  // both searches finite when a program fits under no limit at all.
  constexpr long kStep = 512, kMost = 512 * 1024;
  for (const std::string& program : {Binary(), dir + "/libexec/torvanecli/torvanecli-cloud"}) {
    SCOPED_TRACE(program);
    // The search for the least limit goes in coarse steps of 4 times 512 KiB: 4096, 6144, 8192 and
    // so on. If version first succeeds at 8192, the dry run below is tried at 8192, 8704, 9216 and
    // on, so that an allocation fails at a different place each time.
    long kib = 4096;
    while (kib < kMost && run(kib, {program, "version"}).code != 0) kib += 4 * kStep;
    ASSERT_LT(kib, kMost) << "version runs under no limit";
    int failed_runs = 0;
    for (;; kib += kStep) {
      // The loop has no condition of its own, so this assertion is what ends it when the dry run
      // does not fit under any limit tried.
      ASSERT_LT(kib, kMost) << "the dry run fits under no limit";
      Outcome o = run(kib, {program, "apply", "--dry-run", "-f", *made});
      // The first limit that the dry run fits in ends the test for this program. At each limit
      // below it, the run must have ended with status 1, the one message and no output.
      if (o.code == 0) break;
      ++failed_runs;
      EXPECT_EQ(o.code, 1) << kib << " KiB: " << o.err;
      EXPECT_EQ(o.err, "Unexpected error: out of memory\n") << kib << " KiB";
      EXPECT_EQ(o.out, "") << kib << " KiB";
    }
    // If the dry run already fits in the least limit for version, the loop checked nothing, and
    // the test would pass without having seen a run out of memory.
    EXPECT_GT(failed_runs, 0) << "the dry run fits where version does";
  }
  ASSERT_TRUE(platform::fs::RemoveAll(*made));
}

TEST(ProgramTest, VetPrintsFindingsAndExitsZero) {
  auto dir = platform::fs::MakeTempDir(platform::fs::TempDir(), "vet-");
  ASSERT_TRUE(dir);
  ASSERT_TRUE(platform::fs::WriteFile(*dir + "/a.yaml",
                                      "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: ns\n"));
  Outcome o = Torvanecli({"vet", "-f", *dir});
  // Findings are the output of vet and not a failure, so the status stays 0. A directory that
  // cannot be loaded, below, does fail the run.
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "ConfigMap ns/cm: metadata.annotations.torvane.dev/cluster: Required value: specify clusterID "
                   "using annotation torvane.dev/cluster\n");
  Outcome missing = Torvanecli({"vet", "-f", *dir + "/none"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(missing.err.starts_with("Unexpected error: error loading from " + *dir + "/none: ")) << missing.err;
  ASSERT_TRUE(platform::fs::RemoveAll(*dir));

  // No project is given, so export has to ask the vanter tool for the default one, and the empty
  // PATH makes that fail before the cloud is reached.
  Outcome no_tool = Torvanecli({"export", "-c", "c"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(no_tool.code, 1);
  EXPECT_TRUE(no_tool.err.starts_with("Error: vanter not found in PATH, cannot get default project\n")) << no_tool.err;
}

// A managed cluster through the built program: the fake container API
// creates it (operations done at once), the fake Kubernetes API serves it,
// the stub vanter writes its credentials and the stub kubectl applies the
// document that names it.
TEST(ProgramTest, ClusterFixtureCreatesTheClusterThenAppliesInsideIt) {
  using cli::drellocal::mivo::FakeContainer;
  using torvane_testing::fakecloud::Answer;
  using torvane_testing::fakecloud::FakeCloud;
  using torvane_testing::fakecloud::Recorded;
  using torvane_testing::stubs::StubProgram;
  FakeContainer fake(0);
  ASSERT_TRUE(fake.cloud);
  auto kube = torvane_testing::fakekube::FakeKube::Start();
  ASSERT_TRUE(kube) << kube.error().Message();
  (*kube)->PutObject("/api/v1/namespaces/kube-system",
                     {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "kube-system"}}}});
  // The created cluster is served by the fake Kubernetes API and reports a peering.
  fake.cloud->Handle("projects.locations.clusters.create", [&](const Recorded& r, FakeCloud& c) {
    // Answers a create as the cloud would: the cluster that was sent is taken from the request and
    // completed with what the cloud itself adds. The result is stored so that later reads find it,
    // and the answer is an operation, not the cluster.
    nlohmann::json cluster = nlohmann::json::parse(r.body)["cluster"];
    // The second argument merges nested objects key by key. Without it, an object in the record
    // would replace the whole object of the same name that the program sent.
    cluster.update((*kube)->ClusterRecord("proj", "zo-a", "c1"), true);
    cluster["selfLink"] = "https://container.zentaraapis.com/v1beta1/projects/proj/locations/zo-a/clusters/c1";
    // The document says nothing about a peering name. It is reported here so that the strict run
    // at the end can show that such a value does not count as drift.
    cluster["privateClusterConfig"] = {{"peeringName", "peer-c1"}};
    cluster["legacyAbac"] = nlohmann::json::object();  // the API reports it even when empty
    // Each pool gets its running state and is stored below the cluster under its own path as well,
    // since a node pool can also be read by itself.
    for (auto& np : cluster["nodePools"]) np["status"] = "RUNNING";
    std::string path = torvane_testing::fakekube::FakeKube::ClusterRecordPath("proj", "zo-a", "c1");
    c.Put(path, cluster);
    for (const auto& np : cluster["nodePools"]) c.Put(path + "/nodePools/" + np.value("name", ""), np);
    return Answer::JSON(fake.NewOperation(r.params.at("parent")));
  });
  // The same list tells the stub which command line to accept and is looked for later among its
  // recorded calls, so that the two cannot drift apart.
  const Strings credentials = {"container", "clusters", "get-credentials", "--project=proj", "--region=zo-a", "c1"};
  auto vanter = StubProgram::Create("vanter", {{.argv = {"auth", "print-access-token"}, .stdout_text = "ya29.tok\n"},
                                               {.argv = credentials}});
  ASSERT_TRUE(vanter);
  auto kubectl = StubProgram::CreateCapturing("kubectl", "--kubeconfig", {}, {.stdout_text = "applied\n"});
  ASSERT_TRUE(kubectl);
  // The stubs' directories come first, so that they are found before any real vanter or kubectl on
  // the machine; the rest of PATH stays available.
  const std::string path = (*vanter)->Dir() + ":" + (*kubectl)->Dir() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
  const std::string dir = SourceDir() + "/cli/drellocal/testdata/fixtures/cluster";

  Outcome o = Torvanecli({"apply", "-f", dir, "-v", "2"}, {{"PATH", path}});  // the create request is logged
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Reconciliation completed successfully\n")) << o.out;
  auto creates = fake.Calls("projects.locations.clusters.create");
  ASSERT_EQ(creates.size(), 1u);
  nlohmann::json sent = nlohmann::json::parse(creates[0].body)["cluster"];
  EXPECT_EQ(sent["nodePools"][0]["name"], "pool");
  // The password has to reach the cloud in the request but may not be seen in the output. The
  // check for "<redacted>" shows that the request was logged at all; without it, the search for
  // the password would also pass on an empty log.
  EXPECT_EQ(sent["masterAuth"]["password"], "s3cret-master-pw");
  EXPECT_NE(o.err.find("<redacted>"), std::string::npos) << o.err;
  for (const std::string& text : {o.out, o.err}) EXPECT_EQ(text.find("s3cret-master-pw"), std::string::npos) << text;
  auto calls = (*vanter)->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), credentials), calls.end());
  ASSERT_EQ((*kubectl)->Calls().size(), 1u);
  EXPECT_NE((*kubectl)->Stdin(0).find("name: settings"), std::string::npos) << (*kubectl)->Stdin(0);
  EXPECT_NE((*kubectl)->SavedFile(0).find("server: https://" + (*kube)->Endpoint()), std::string::npos);
  EXPECT_FALSE((*kube)->Requests().empty());  // the cluster was probed

  // The fake now holds the created cluster, so a second apply may do nothing but read it. The
  // document inside the cluster still goes through kubectl again, which makes two calls in all.
  fake.cloud->ClearRequests();
  o = Torvanecli({"apply", "-f", dir}, {{"PATH", path}});
  EXPECT_EQ(o.code, 0) << o.err;
  for (const auto& r : fake.cloud->Requests()) EXPECT_EQ(r.http_method, "GET") << r.method;
  EXPECT_EQ((*kubectl)->Calls().size(), 2u);
  EXPECT_EQ(o.err.find("unsupported change"), std::string::npos) << o.err;

  // The cluster matches its document, so strict mode finds nothing either
  // (the peering name the cloud reports is not the document's to set).
  o = Torvanecli({"apply", "-f", dir}, {{"PATH", path}, {"TORVANECLI_STRICT_MODE", "1"}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Reconciliation completed successfully\n")) << o.out;
}

// The bridge is registered, not built: `version` inflates no service mapping
// and configures no provider.
TEST(MainTest, VersionLeavesTheBridgeUnbuilt) {
  // The counters belong to this process and other tests may have moved them, so the values from
  // before are kept and compared, not zero. For the same reason Main is called here directly: the
  // counters of a started program could not be read.
  const std::uint64_t inflated = bridge::embed::InflatedBytes();
  const std::size_t providers = bridge::provider::NewCalls();
  std::string arg0 = "torvanecli", arg1 = "version";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  EXPECT_EQ(Main(2, argv), 0);
  EXPECT_EQ(bridge::embed::InflatedBytes(), inflated);
  EXPECT_EQ(bridge::provider::NewCalls(), providers);
  // The measure counts: reading the mappings moves it.
  ASSERT_TRUE(bridge::servicemappingloader::ServiceMappingLoader::New());
  EXPECT_GT(bridge::embed::InflatedBytes(), inflated);
}

// export through the built program, end to end: the command reads the
// cluster and lists its pools, the built-in bridge imports and reads each
// through the provider's cluster and node-pool types (node counts from the
// instance group managers), and all.yaml is written owner-only, with no
// secret in any output at the highest verbosity.
class ProgramExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake serves several versions of the same APIs, because the command's own client and the
    // bridge's provider each reach the cloud in their own way.
    auto c = torvane_testing::fakecloud::FakeCloud::Start(
        {.services = {&kesh::kContainer, &provider::core::api::ContainerV1beta1::Service(),
                      &provider::core::api::ComputeV1::Service(), &provider::core::api::ComputeBeta::Service()}});
    ASSERT_TRUE(c) << c.error().Message();
    cloud = std::move(*c);
    // The paths given to the fake have no leading slash, while the paths of recorded and scripted
    // requests do.
    const std::string cluster = "v1beta1/projects/p1/locations/" + zone + "/clusters/c1";
    // Both pools claim an initial count of 1, while their managers below have sizes of 3 and 5. A
    // nodeCount of 3 or 5 in the export can therefore have come from the managers alone.
    const json pools = {{{"name", "np1"}, {"initialNodeCount", 1}, {"instanceGroupUrls", {Manager("m1")}}},
                        {{"name", "np2"}, {"initialNodeCount", 1}, {"instanceGroupUrls", {Manager("m2")}}}};
    cloud->Put(cluster, {{"name", "c1"},
                         {"location", zone},
                         {"zone", zone},
                         {"status", "RUNNING"},
                         {"description", "the demo cluster"},
                         {"network", "projects/p1/global/networks/default"},
                         {"currentMasterVersion", "1.16.8-x.3"},
                         {"masterAuth",
                          {{"username", "admin"},
                           {"password", std::string(kPassword)},
                           {"clientKey", std::string(kClientKey)},
                           {"clientCertificate", "cert-pem"}}},
                         {"nodePools", pools}});
    // The pools are part of the cluster's record and are also stored one by one, with a status,
    // because the export reads each pool as a resource of its own.
    for (const json& pool : pools) {
      json record = pool;
      record["status"] = "RUNNING";
      cloud->Put(cluster + "/nodePools/" + pool["name"].get<std::string>(), record);
    }
    for (auto [name, size] : {std::pair{"m1", 3}, std::pair{"m2", 5}})
      cloud->Put("projects/p1/zones/" + zone + "/instanceGroupManagers/" + name,
                 {{"name", name},
                  {"targetSize", size},
                  {"instanceGroup", "https://www.zentaraapis.com/compute/v1/projects/p1/zones/" + zone +
                                        "/instanceGroups/" + name + "-grp"}});
    auto v = torvane_testing::stubs::StubProgram::Create(
        "vanter", {{.argv = {"auth", "print-access-token"}, .stdout_text = std::string(kToken) + "\n"}});
    ASSERT_TRUE(v);
    vanter = std::move(*v);
    auto d = platform::fs::MakeTempDir(platform::fs::TempDir(), "export-e2e-");
    ASSERT_TRUE(d);
    dir = *d;
  }
  void TearDown() override { ASSERT_TRUE(platform::fs::RemoveAll(dir)); }

  std::string Manager(const std::string& name) const {
    return "https://www.zentaraapis.com/compute/v1/projects/p1/zones/" + zone + "/instanceGroupManagers/" + name;
  }
  Outcome Export(const std::string& out) {
    const std::string root = cloud->URL();
    // PATH holds the stub's directory and nothing else. The certificate file lets the program
    // accept the fake's TLS certificate, and -v 10 with VZ_LOG=TRACE brings out the most log text
    // to search for secrets. The root ends in a slash, so the version paths are added without one.
    return Torvanecli({"export", "-c", "c1", "-p", "p1", "-l", zone, "-o", out, "-v", "10"},
                      {{"PATH", vanter->Dir()},
                       {"VZ_LOG", "TRACE"},
                       {"SSL_CERT_FILE", cloud->CAFile()},
                       {kesh::EndpointOverrideVariable("container"), root},
                       {"ZENTARA_CONTAINER_BETA_CUSTOM_ENDPOINT", root + "v1beta1/"},
                       {"ZENTARA_COMPUTE_CUSTOM_ENDPOINT", root + "compute/v1/"},
                       {"ZENTARA_COMPUTE_BETA_CUSTOM_ENDPOINT", root + "compute/beta/"}});
  }
  // Looks for each secret in both streams. It is used after a failed export as well, because error
  // texts can quote requests and answers.
  static void ExpectNoSecret(const Outcome& o) {
    for (const char* secret : {kToken, kPassword, kClientKey}) {
      EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
    }
  }

  // The three secrets are distinct and unlike any other text in the test, so a match can be no
  // accident, and the failure message tells which of them was printed.
  static constexpr char kToken[] = "ya29.tok-export-7f3a";
  static constexpr char kPassword[] = "pw-master-9c1d5e";
  static constexpr char kClientKey[] = "client-key-4b8e2a";
  const std::string zone = "zo-vuruder1-a";
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::unique_ptr<torvane_testing::stubs::StubProgram> vanter;
  std::string dir;
};

TEST_F(ProgramExportTest, WritesTheClusterAndItsPools) {
  const std::string out = dir + "/out";
  Outcome o = Export(out);
  ASSERT_EQ(o.code, 0) << o.err;
  // The three resources are the cluster and its two node pools.
  EXPECT_TRUE(o.out.ends_with("Successfully exported 3 resources to the file [" + out + "/all.yaml]\n")) << o.out;
  ExpectNoSecret(o);

  struct stat st {};
  ASSERT_EQ(::stat((out + "/all.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto text = platform::fs::ReadFile(out + "/all.yaml");
  ASSERT_TRUE(text);
  // Three documents, each followed by "---".
  std::vector<std::string> docs;
  // Each document runs up to the next separator, and the search goes on behind it, 4 being the
  // length of "---\n". Text after the last separator would be dropped here, which is why the
  // file's ending is checked as well.
  for (size_t at = 0, end; (end = text->find("---\n", at)) != std::string::npos; at = end + 4)
    docs.push_back(text->substr(at, end - at));
  ASSERT_EQ(docs.size(), 3u) << *text;
  EXPECT_TRUE(text->ends_with("---\n"));
  EXPECT_NE(docs[0].find("kind: ContainerCluster"), std::string::npos) << docs[0];
  EXPECT_NE(docs[0].find("the demo cluster"), std::string::npos) << docs[0];
  for (int i : {1, 2}) EXPECT_NE(docs[i].find("kind: ContainerNodePool"), std::string::npos) << docs[i];
  EXPECT_NE(docs[1].find("name: np1"), std::string::npos) << docs[1];
  EXPECT_NE(docs[1].find("nodeCount: 3"), std::string::npos) << docs[1];
  EXPECT_NE(docs[2].find("name: np2"), std::string::npos) << docs[2];
  EXPECT_NE(docs[2].find("nodeCount: 5"), std::string::npos) << docs[2];
}

TEST_F(ProgramExportTest, AFailingManagerReadEndsTheExport) {
  // The same manager is refused under both versions of the compute API, since the provider is
  // given an endpoint for each. The manager m1 stays readable, so one refused read is enough to
  // end the export.
  cloud->Script({.path = "/compute/v1/projects/p1/zones/" + zone + "/instanceGroupManagers/m2"},
                torvane_testing::fakecloud::Answer::Error(403, "manager read denied", "forbidden"), 100);
  cloud->Script({.path = "/compute/beta/projects/p1/zones/" + zone + "/instanceGroupManagers/m2"},
                torvane_testing::fakecloud::Answer::Error(403, "manager read denied", "forbidden"), 100);
  Outcome o = Export(dir + "/out");
  EXPECT_EQ(o.code, 1);
  // The cluster's own read reads its pools' managers: its asset fails first.
  EXPECT_NE(o.err.find("Unexpected error: failed to export asset [//container.zentaraapis.com/projects/p1/locations/" +
                       zone + "/clusters/c1]: "),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("manager read denied"), std::string::npos);
  ExpectNoSecret(o);
}

// The project road: a Project document in plug-in mode reaches the cloud
// resource provider through the bridge. The fake cloud stands in for the
// resource manager, cloud billing, service usage and compute (by the
// provider's custom-endpoint variables). A create pauses for real seconds,
// so it runs in process on a fake clock; the built program then runs
// against what it made.
class ProgramProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = torvane_testing::fakecloud::FakeCloud::Start(
        {.services = provider::projects::projecttest::ProjectCloud::Services(), .operation_polls = 2});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    // It works on the fake cloud and can be made only once that has started, hence the optional.
    projects.emplace(*cloud);
    const std::string root = cloud->URL();
    // These variables are used in two ways: set in this process for the in-process apply, and
    // passed to the built program. They point the provider at the fake and turn plug-in mode on.
    vars = {{"SSL_CERT_FILE", cloud->CAFile()},
            {"ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT", root + "v1/"},
            {"ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT", root + "v1/"},
            {"ZENTARA_SERVICE_USAGE_CUSTOM_ENDPOINT", root + "v1/"},
            {"ZENTARA_COMPUTE_CUSTOM_ENDPOINT", root + "compute/v1/"},
            {"VANTER_AUTH_PLUGIN", "1"}};
    auto d = platform::fs::MakeTempDir(platform::fs::TempDir(), "project-");
    ASSERT_TRUE(d);
    dir = *d;
  }
  void TearDown() override {
    // The in-process apply clears the variables itself, but a failed assertion can leave it early,
    // so they are cleared here again and cannot reach the tests that follow.
    for (const auto& [k, v] : vars) (void)platform::Unsetenv(k);
    (void)platform::fs::RemoveAll(dir);
  }

  // The document: a project in folder 123 with billing account B, one
  // label, and the default network removed.
  void WriteProject(const std::string& label, bool container = true) {
    // Without a container the folder annotation is left out and the rest stays the same, so the
    // error in that case can come from the missing container alone.
    std::string doc =
        "apiVersion: resourcemanager.vrask.torvane.dev/v1beta1\nkind: Project\nmetadata:\n  name: demo-proj-1\n"
        "  labels:\n    team: " + label + "\n  annotations:\n" +
        (container ? "    vrask.torvane.dev/folder-id: \"123\"\n" : "") +
        "    vrask.torvane.dev/auto-create-network: \"false\"\n"
        "spec:\n  name: Demo project\n  billingAccountRef:\n    external: B\n";
    ASSERT_TRUE(platform::fs::WriteFile(dir + "/project.yaml", doc));
  }

  // apply through the command tree in this process: the variables set, the
  // plug-in configuration on standard input, the provider on the fake clock.
  void ApplyInProcess() {
    // The variables have to be set before the plug-in starts up, because VANTER_AUTH_PLUGIN is
    // among them and decides whether the configuration on standard input is read.
    for (const auto& [k, v] : vars) ASSERT_TRUE(platform::Setenv(k, v));
    ASSERT_TRUE(InitPlugin(R"({"auth_token": ")" + kToken + R"("})"));
    ASSERT_TRUE(vanterbridge::runningAsPlugin());
    // Gives the bridge this fixture's clock, so that its pauses take no real time. The function
    // refers to the fixture, so the default assembly has to be put back before the test ends,
    // which happens right after the command has run.
    reconcile::SetDefaultBridgeAssembly([this] { return reconcile::NewBuiltInBridgeAssemblyWithClock(clock); });
    auto root = NewRootCommand(platform::Context::Background(), "torvanecli", true);
    // The status is kept and checked at the very end. An assertion here would leave the method
    // with the fake clock, the token and the variables still in place.
    platform::Status st = root->Execute({"apply", "-f", dir});
    reconcile::SetDefaultBridgeAssembly(reconcile::NewBuiltInBridgeAssembly);
    // The plug-in state is the process's: the token goes, then plug-in mode,
    // so that later tests of this program find neither.
    ASSERT_TRUE(InitPlugin("{}"));
    for (const auto& [k, v] : vars) (void)platform::Unsetenv(k);
    (void)platform::Unsetenv("VANTER_AUTH_PLUGIN");
    // With its variable gone, a second start-up takes the process out of plug-in mode.
    ASSERT_TRUE(vanterbridge::Init());
    ASSERT_TRUE(st) << st.error().What();
  }

  // The plug-in start-up with `config` on standard input.
  static platform::Status InitPlugin(const std::string& config) {
    // Puts a pipe in the place of standard input for one start-up. The text is written before
    // anyone reads, so it has to fit into the pipe's buffer, which the short configurations here
    // do; a longer one would block the write for good.
    int fds[2];
    if (pipe(fds) != 0) return platform::Fail("pipe");
    bool written = write(fds[1], config.data(), config.size()) == static_cast<ssize_t>(config.size());
    // The write end has to be closed before the start-up reads, since the reader sees the end of
    // its input only when no writer is left.
    close(fds[1]);
    // The real standard input is kept under another number and put back afterwards, so that later
    // code in this process does not read from the spent pipe.
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    platform::Status init = vanterbridge::Init();
    dup2(saved, 0);
    close(saved);
    // A short write is reported only now, after standard input is back in its place; leaving
    // earlier would have kept the pipe there.
    if (!written) return platform::Fail("write");
    return init;
  }

  // With `debug`, every diagnostic line of the program and the provider is written.
  Outcome ApplyBinary(bool debug = false) {
    // Works on a copy, so that the debug setting applies to this run alone and does not stay in
    // the fixture's variables.
    std::map<std::string, std::string> env = vars;
    Strings args = {"apply", "-f", dir};
    if (debug) {
      env["VZ_LOG"] = "DEBUG";
      args.insert(args.end(), {"-v", "9"});
    }
    return Torvanecli(args, env, R"({"auth_token": ")" + kToken + R"("})");
  }

  // "METHOD /path" of the requests that change something.
  Strings Writes() const {
    // Requests other than GET count as writes, in the order they were sent, for example "PUT
    // /v1/projects/demo-proj-1". An empty list means that the run left the cloud as it was.
    Strings out;
    for (const auto& r : cloud->Requests())
      if (r.http_method != "GET") out.push_back(r.http_method + " " + r.path);
    return out;
  }

  inline static const std::string kToken = "ya29.project-e2e-token";
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::optional<provider::projects::projecttest::ProjectCloud> projects;
  std::map<std::string, std::string> vars;
  std::string dir;
  torvane_testing::FakeClock clock;
};

TEST_F(ProgramProjectTest, CreateInProcessThenTheProgramFindsNothingToDo) {
  // The network and its firewall rule are there before the project is made, as if the cloud had
  // created them along with it. The document asks for no default network, so the apply has to
  // remove both.
  projects->PutNetwork("demo-proj-1", "default");
  projects->PutFirewall("demo-proj-1", "default-allow-ssh", "default");
  WriteProject("core");
  {
    // Captures this process's log at level 9 for the in-process run alone; the block ends the
    // capture before the built program is started.
    torvane_testing::LogCapture log(9);
    ApplyInProcess();
    EXPECT_EQ(log.All().find(kToken), std::string::npos);
  }
  auto stored = projects->Project("demo-proj-1");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["name"], "Demo project");
  EXPECT_EQ((*stored)["parent"], nlohmann::json({{"type", "folder"}, {"id", "123"}}));
  // The second label is not in the document: it is added on the way to the cloud, to mark the
  // project as managed.
  EXPECT_EQ((*stored)["labels"], nlohmann::json({{"team", "core"}, {"managed-by-vrask", "true"}}));
  EXPECT_EQ(projects->BillingAccount("demo-proj-1"), "B");
  EXPECT_FALSE(projects->Has("projects/demo-proj-1/global/networks/default"));
  EXPECT_FALSE(projects->Has("projects/demo-proj-1/global/firewalls/default-allow-ssh"));
  for (const auto& r : cloud->Requests()) EXPECT_EQ(r.header.Get("Authorization"), "Bearer " + kToken);
  auto pauses = clock.Sleeps();
  // A pause of 10 seconds was asked of the fake clock. That shows that the clock did reach the
  // provider and that the test did not wait for real.
  EXPECT_NE(std::find(pauses.begin(), pauses.end(), std::chrono::seconds(10)), pauses.end());

  // The built program reads the project and changes nothing.
  cloud->ClearRequests();
  Outcome o = ApplyBinary();
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Reconciliation completed successfully\n")) << o.out;
  // Makes sure that the program did talk to the cloud. A run that sent nothing would pass the
  // check for no writes as well.
  EXPECT_FALSE(cloud->Requests().empty());
  EXPECT_EQ(Writes(), Strings{});

  // One changed label is one update of the project.
  WriteProject("platform");
  cloud->ClearRequests();
  // Debug output is on so that the update is logged, which the check of the PUT line confirms.
  // Only with that line present does the search for the token at the end say something about
  // logged requests.
  o = ApplyBinary(true);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Writes(), Strings{"PUT /v1/projects/demo-proj-1"});
  EXPECT_NE(o.err.find("PUT /v1/projects/demo-proj-1"), std::string::npos) << "the request was logged";
  EXPECT_EQ((*projects->Project("demo-proj-1"))["labels"]["team"], "platform");
  for (const std::string& text : {o.out, o.err}) EXPECT_EQ(text.find(kToken), std::string::npos) << text;
}

TEST_F(ProgramProjectTest, WithoutAContainerTheProgramSendsNothing) {
  WriteProject("core", false);
  Outcome o = ApplyBinary();
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("error fetching live state: error converting resource config: error resolving container "
                       "value: no annotation found that matches one of the required containers"),
            std::string::npos)
      << o.err;
  // Not even a read is sent: the container is resolved while the document is converted, before the
  // provider asks the cloud for the live state.
  EXPECT_TRUE(cloud->Requests().empty());
  EXPECT_EQ(o.err.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace cli
