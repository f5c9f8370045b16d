#include "packagetool/commands/commands.h"

#include "packagetool/internal/cmddesc/cmddesc.h"
#include "packagetool/internal/cmddiff/cmddiff.h"
#include "packagetool/internal/cmdget/cmdget.h"
#include "packagetool/internal/cmdinit/cmdinit.h"
#include "packagetool/internal/cmdman/cmdman.h"
#include "packagetool/internal/cmdsync/cmdsync.h"
#include "packagetool/internal/cmdupdate/cmdupdate.h"
#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/update/update.h"
#include "platform/env.h"
#include "platform/fs/fd.h"

namespace packagetool::commands {
namespace {

using platform::Status;

void ReplaceAll(std::string& s, std::string_view word, std::string_view replacement) {
  if (word.empty()) return;
  std::size_t pos = 0;
  while ((pos = s.find(word, pos)) != std::string::npos) {
    s.replace(pos, word.size(), replacement);
    pos += replacement.size();
  }
}

void PrintStack(const Status& status) {
  if (status || !platform::EnvSwitchOn(platform::cmdline::kStackTraceEnv)) return;
  if (errors::IsPackageError(status.error())) (void)platform::fs::Stderr().Write(status.error().Stack());
}

}  // namespace

const std::vector<std::pair<std::string, Constructor>>& allCommands() {
  static const auto* table = new std::vector<std::pair<std::string, Constructor>>{
      {"desc", cmddesc::NewCommand},
      {"diff", cmddiff::NewCommand},
      {"get", cmdget::NewCommand},
      {"init", cmdinit::NewCommand},
      {"man", cmdman::NewCommand},
      {"sync", cmdsync::NewCommand},
      {"update", cmdupdate::NewCommand},
      {"install-completion", NewInstallCompletionCommand},
  };
  return *table;
}

std::vector<std::unique_ptr<Command>> GetCommands(const std::string& parent, const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<Command>> out;
  for (const auto& name : names) {
    for (const auto& [n, make] : allCommands()) {
      if (n != name) continue;
      auto cmd = make(parent);
      NormalizeCommand(*cmd);
      out.push_back(std::move(cmd));
    }
  }
  return out;
}

void NormalizeCommand(Command& cmd) {
  if (platform::EnvSwitchOn(platform::cmdline::kSilenceUsageEnv)) cmd.silence_usage = true;
  if (cmd.pre_run_e) {
    cmd.pre_run_e = [prev = std::move(cmd.pre_run_e)](Command& c, const platform::cmdline::Args& args) {
      return HandlePreRunError(c, prev(c, args));
    };
  }
  if (cmd.run_e) {
    cmd.run_e = [prev = std::move(cmd.run_e)](Command& c, const platform::cmdline::Args& args) {
      return HandleError(c, prev(c, args));
    };
  }
}

void FixDocs(std::string_view word, std::string_view replacement, Command& cmd) {
  for (std::string* s : {&cmd.use, &cmd.short_help, &cmd.long_help, &cmd.example}) ReplaceAll(*s, word, replacement);
}

Status HandlePreRunError(Command&, Status status) {
  PrintStack(status);
  return status;
}

Status HandleError(Command&, Status status) {
  if (status) return status;
  PrintStack(status);
  return status;
}

platform::complete::Node Complete(const Command& cmd, bool skip_help, const VisitFlags& visit) {
  using platform::complete::Predictor;
  platform::complete::Node node;
  if (cmd.use.find("DIR") != std::string::npos) node.args = Predictor::Files("*");
  platform::complete::Node help;
  for (const auto& sub : cmd.Commands()) {
    std::string key = sub->use.substr(0, sub->use.find(' '));
    platform::complete::Node child = Complete(*sub, true, visit);
    if (!skip_help) help.sub.emplace(key, child);
    node.sub.emplace(key, std::move(child));
  }
  if (!skip_help) node.sub.emplace("help", std::move(help));
  for (const Flag* f : cmd.LocalFlags()) {
    if (visit) visit(cmd, *f, node);
    if (f->name == "strategy") node.flags.insert_or_assign(f->name, Predictor::Set(update::Strategies()));
    else if (f->name == "pattern") node.flags.insert_or_assign(f->name, Predictor::Set({"%n_%k.yaml"}));
    else node.flags.insert_or_assign(f->name, Predictor::Nothing());
    if (f->IsBool()) node.switches.insert(f->name);
  }
  return node;
}

std::unique_ptr<Command> NewInstallCompletionCommand(const std::string& parent) {
  auto cmd = std::make_unique<Command>();
  cmd->use = "install-completion";
  cmd->short_help = "Install shell completion for zorp commands and flags";
  cmd->long_help =
      "Install shell completion for zorp commands and flags.\n"
      "\n"
      "The completion hook is added to ~/.bashrc (and to ~/.zshrc when that file\n"
      "exists); open a new shell to use it. To remove it again, run the command\n"
      "with COMP_UNINSTALL=1 set. Set COMP_YES=1 to skip the confirmation.";
  cmd->example =
      "  # install the completion hook\n"
      "  zorp install-completion\n"
      "  Install completion for zorp? y\n"
      "\n"
      "  # remove it\n"
      "  COMP_UNINSTALL=1 zorp install-completion\n"
      "  Uninstall completion for zorp? y";
  cmd->pre_run_e = [](Command&, const platform::cmdline::Args&) -> Status {
    if (platform::Getenv("COMP_INSTALL").empty()) {
      if (auto st = platform::Setenv("COMP_INSTALL", "1"); !st) return platform::Fail(errors::Wrap(st.error()));
    }
    return platform::Ok();
  };
  // An install or removal that fails, or whose report cannot be written,
  // fails the command.
  cmd->run_e = [](Command& self, const platform::cmdline::Args&) -> Status {
    Command& root = self.Root();
    std::string name = root.use.substr(0, root.use.find(' '));
    platform::complete::Env env = platform::complete::Env::Process();
    env.out = &self.OutOrStdout();
    if (auto done = platform::complete::Run(name, Complete(root, false, nullptr), env); !done)
      return platform::Fail(errors::Wrap(done.error()));
    return platform::Ok();
  };
  FixDocs("zorp", parent, *cmd);
  return cmd;
}

}  // namespace packagetool::commands
