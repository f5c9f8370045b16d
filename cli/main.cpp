#include "cli/main.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <new>
#include <string_view>

#include "cli/cmddocs/commands/docs.h"
#include "cli/drellocal/dry_run.h"
#include "cli/launcher.h"
#include "cli/pkg/commands/apply/apply.h"
#include "cli/pkg/commands/export/export.h"
#include "cli/pkg/commands/run.h"
#include "cli/pkg/commands/version/version.h"
#include "cli/pkg/commands/vet/vet.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/structuredout/writer.h"
#include "cli/pkg/vanterbridge/plugin.h"
#include "packagetool/commands/commands.h"
#include "platform/cmdline/command.h"
#include "platform/complete/complete.h"
#include "platform/env.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/log.h"
#include "platform/provider_version.h"

namespace cli {
namespace {

using platform::cmdline::Args;
using platform::cmdline::Command;

struct ApplyFlags {
  commands::apply::ApplyOptions options;
  std::string project;  // deprecated and ignored
};

constexpr std::array<std::string_view, 2> kCloudCommands = {"apply", "export"};

// vet reaches nothing of the cloud part (it validates with the controllers'
// checks, cli/drellocal/checks.h), so every program runs it itself.
platform::Status RunVet(const platform::Context& ctx, const std::string& dir) {
  // Strict mode is read before any document is loaded.
  reconcile::InitStrictMode();
  return commands::vet::RunVet(ctx, dir);
}

// apply in the launcher: a dry run needs nothing of the cloud part (Main
// hands it any other apply).
platform::Status LauncherApply(const platform::Context& ctx, const commands::apply::ApplyOptions& options) {
  if (!options.DryRun) return platform::Fail(LauncherHasNoStep("apply"));
  // Strict mode is read before any document is loaded.
  reconcile::InitStrictMode();
  return drellocal::DryRun(ctx, options);
}

std::unique_ptr<Command> NewApplyCommand(const platform::Context& ctx, bool running_as_plugin,
                                         const CloudSteps* steps) {
  auto flags = std::make_shared<ApplyFlags>();
  auto cmd = std::make_unique<Command>();
  cmd->use = "apply";
  cmd->short_help = cmddocs::commands::ApplyShort;
  cmd->Flags().StringVar(&flags->options.Dir, "file", "f", "", "Directory of configuration to apply");
  cmd->Flags().StringVar(&flags->project, "project", "", "", "Deprecated: KESH project to use");
  (void)cmd->Flags().MarkDeprecated("project", "KESH project flag is unused and deprecated");
  if (running_as_plugin)
    cmd->Flags().BoolVar(&flags->options.DryRun, "dry-run", "", false,
                         "Only print changes that would be made, don't actually make changes");
  cmd->pre_run_e = [flags](Command&, const Args&) -> platform::Status {
    if (flags->options.Dir.empty()) return platform::Fail("must pass -f with directory to apply");
    return platform::Ok();
  };
  auto run = steps ? steps->apply : LauncherApply;
  cmd->run = [flags, ctx, run](Command& self, const Args&) { commands::ExitOnError(self, run(ctx, flags->options)); };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewRootCommand(const platform::Context& ctx, const std::string& name,
                                        bool running_as_plugin, const CloudSteps* steps) {
  auto root = std::make_unique<Command>();
  root->use = name;
  root->short_help = cmddocs::commands::TorvanecliShort;
  root->PersistentFlags().Var("v", "v", "Level", "0", "number for the log level verbosity",
                              [](std::string_view v) -> platform::Status {
                                TV_TRY(int level, platform::cmdline::ParseInt(v));
                                platform::log::SetVerbosity(level);
                                return platform::Ok();
                              });

  auto apply = NewApplyCommand(ctx, running_as_plugin, steps);
  packagetool::commands::NormalizeCommand(*apply);
  root->AddCommand(std::move(apply));
  commands::vet::AddCommandsTo(*root, RunVet);
  commands::exportcmd::AddCommandsTo(*root, steps ? steps->export_pre_run : nullptr,
                                     steps ? steps->export_run : nullptr);
  auto version = commands::version::NewCommand();
  packagetool::commands::NormalizeCommand(*version);
  root->AddCommand(std::move(version));
  for (auto& c : packagetool::commands::GetCommands(name, {"get", "update", "desc", "diff", "install-completion"}))
    root->AddCommand(std::move(c));
  return root;
}

bool IsCloudCommand(const Command& cmd) {
  const Command* top = &cmd;
  while (top->Parent() && top->Parent()->Parent()) top = top->Parent();
  if (!top->Parent()) return false;
  for (std::string_view name : kCloudCommands)
    if (top->Name() == name) return true;
  return false;
}

namespace {

// Whether the command line is an apply that runs as a dry run: its flags
// read as the command reads them (in plug-in mode, where the flag exists),
// with nothing written and nothing else run. A line that fails to read goes
// to the cloud part, which says why.
bool AsksForADryRun(const std::string& name, const std::vector<std::string>& args) {
  if (platform::Getenv("VANTER_AUTH_PLUGIN").empty()) return false;
  static bool dry_run;
  dry_run = false;
  const CloudSteps probe_steps{
      .prepare = [](const platform::Context&) {},
      .apply = [](const platform::Context&, const commands::apply::ApplyOptions& options) -> platform::Status {
        dry_run = options.DryRun;
        return platform::Ok();
      },
      .export_pre_run = nullptr,
      .export_run = nullptr};
  auto probe = NewRootCommand(platform::Context::Background(), name, true, &probe_steps);
  platform::fs::StringWriter quiet;
  probe->SetOut(&quiet);
  probe->SetErr(&quiet);
  const int verbosity = platform::log::Verbosity();
  (void)probe->Execute(Args(args.begin() + 1, args.end()));
  platform::log::SetVerbosity(verbosity);
  return dry_run;
}

constexpr std::string_view kOutOfMemory = "Unexpected error: out of memory\n";

// Addresses held back in structured mode, given back when the run runs out
// of memory: the copy threads need some to send the lines before the error,
// and the error itself, as messages.
constexpr std::size_t kStructuredReserve = std::size_t{4} << 20;
bool structured = false;
void* structured_reserve = nullptr;

// The new handler: the run ends at the first allocation that fails, where it
// fails, with "Unexpected error: out of memory" and status 1. Unwinding
// instead would run destructors that allocate too (a JSON value frees its
// children through a list it allocates), and a second failure inside one
// aborts the process. Writing the message takes no memory; the lines in
// structured output's pipes are sent before the process ends.
[[noreturn]] void OutOfMemory() {
  static std::atomic<bool> ending;
  static std::atomic<pthread_t> ender;
  if (ending.exchange(true)) {
    // Out again on the way out (draining the pipes): the message is written.
    if (::pthread_equal(ender.load(), ::pthread_self())) ::_exit(1);
    // Another thread that runs out meanwhile waits for the end.
    for (;;) ::pause();
  }
  ender = ::pthread_self();
  if (structured_reserve) ::munmap(structured_reserve, kStructuredReserve);
  (void)!::write(2, kOutOfMemory.data(), kOutOfMemory.size());
  if (structured) structuredout::DrainProcessStreams();
  ::_exit(1);
}

// The end of a run that succeeded. In structured mode its output reaches the
// original standard output through a copy thread, after the command has
// written it to the pipe: once both pipes are drained, a run whose output
// could not be sent fails as a command whose output cannot be written does in
// plain mode ("Unexpected error: write: ...", status 1), the error going to
// the original standard error as a message. What standard error could not
// take fails no run, as in plain mode.
int EndOfRun(const platform::Context& ctx) {
  if (!structured) return 0;
  structuredout::DrainProcessStreams();
  if (auto sent = structuredout::StdoutCopyStatus(); !sent) {
    (void)structuredout::Stderr(ctx).Write(platform::Sprintf("Unexpected error: %v\n", sent.error()));
    return 1;
  }
  return 0;
}

}  // namespace

bool completion(Command& root, const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  std::string word = platform::fs::Base(args[1]);
  if (word != "torvanecli" && word != "torvane-cli") return false;
  // The shell's request ends with status 0 whatever came of it.
  if (auto done = platform::complete::Run(word, packagetool::commands::Complete(root, false, nullptr)); !done)
    (void)platform::fs::Stderr().Write(done.error().Message() + "\n");
  return true;
}

int Main(int argc, char** argv, const CloudSteps* steps) {
  std::set_new_handler(OutOfMemory);
  const std::vector<std::string> args(argv, argv + argc);
  const std::string name = platform::fs::Base(args.empty() ? "torvanecli" : args[0]);
  if (!steps && args.size() > 1) {
    // The launcher hands a cloud command to the cloud part before it reads
    // anything (in plug-in mode the configuration on standard input is the
    // cloud part's to read) or writes anything.
    auto probe = NewRootCommand(platform::Context::Background(), name, false, nullptr);
    Command* target = probe->Find(Args(args.begin() + 1, args.end()));
    if (IsCloudCommand(*target) && !(target->Name() == "apply" && AsksForADryRun(name, args)))
      return RunCloudPart(argv);
  }
  (void)vanterbridge::Init();

  platform::Context ctx = platform::Context::Background();
  if (vanterbridge::outputMode() == "structured") {
    ctx = structuredout::WithStructuredOutput(ctx);
    if (auto st = structuredout::CaptureProcessStreams(ctx); !st) {
      (void)platform::fs::Stderr().Write(st.error().Message() + "\n");
      std::exit(2);
    }
    structured = true;
    void* reserve = ::mmap(nullptr, kStructuredReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserve != MAP_FAILED) structured_reserve = reserve;
  }

  platform::SetProviderVersion("torvanecli-" + commands::version::GetVersion().TorvaneCLIVersion);

  if (structuredout::Enabled(ctx)) {
    // The sinks hold the context, and with it the writers, for as long as
    // the logs may write.
    auto to_stderr = [ctx](std::string_view line) { (void)structuredout::Stderr(ctx).Write(line); };
    platform::log::SetPlainOutput(to_stderr);
    platform::log::SetOutput(to_stderr);
  }

  if (steps) steps->prepare(ctx);
  auto root = NewRootCommand(ctx, name, vanterbridge::runningAsPlugin(), steps);
  if (completion(*root, args)) return 0;

  try {
    if (!root->Execute(Args(args.begin() + (args.empty() ? 0 : 1), args.end()))) return 1;
  } catch (const std::bad_alloc&) {
    // Thrown as it is, not by a failed allocation (which ends the run in
    // OutOfMemory): the run fails as any run does, instead of aborting.
    (void)root->ErrOrStderr().Write(kOutOfMemory);
    return 1;
  }
  return EndOfRun(ctx);
}

}  // namespace cli
