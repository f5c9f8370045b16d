// A tree of commands with POSIX-style flags, help and usage texts.
//
//   auto root = std::make_unique<Command>();
//   root->use = "tool";
//   auto apply = std::make_unique<Command>();
//   apply->use = "apply";
//   apply->Flags().StringVar(&dir, "file", "f", "", "Directory to apply");
//   apply->run_e = [&](Command&, const Args&) { return DoApply(dir); };
//   root->AddCommand(std::move(apply));
//   Status st = root->Execute(args);  // args without the program name
//
// Execute finds the command named by the leading words, parses its flags
// (its own, its persistent ones and those of its ancestors), checks the
// argument rule and runs the pre-run and run steps. A failure prints
// "Error: MESSAGE" and, unless silence_usage is set, the usage text to the
// command's error stream, and is returned. "--help"/"-h" and "help CMD" print
// help to the output stream. A command without a run step prints its help.
// Help that cannot be written is such a failure (without the usage text).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cmdline/flags.h"
#include "platform/error.h"

namespace platform::fs {
class Writer;
}

namespace platform::cmdline {

// Names of the environment switches of every command-line tool built on this
// framework ("true" or "1" turn them on): no usage text after a failing
// command, and the stack of a failing command's error on standard error.
inline constexpr const char* kSilenceUsageEnv = "TORVANECLI_SILENCE_USAGE";
inline constexpr const char* kStackTraceEnv = "TORVANECLI_STACK_TRACE";

class Command;
using Args = std::vector<std::string>;
using Step = std::function<void(Command&, const Args&)>;
using StepE = std::function<Status(Command&, const Args&)>;
using ArgRule = std::function<Status(const Command&, const Args&)>;

// Argument rules.
ArgRule NoArgs();
ArgRule ArbitraryArgs();
ArgRule ExactArgs(int n);
ArgRule MinimumNArgs(int n);
ArgRule MaximumNArgs(int n);
ArgRule RangeArgs(int min, int max);

class Command {
 public:
  Command();
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;         // "name [args]"; the first word is the name
  std::string short_help;  // one line, shown in lists of commands
  std::string long_help;   // shown by help
  std::string example;
  std::vector<std::string> aliases;
  std::vector<std::string> suggest_for;  // mistyped names that suggest this command
  bool hidden = false;
  bool silence_usage = false;   // no usage text after a failure
  bool silence_errors = false;  // no "Error:" line after a failure
  ArgRule args;                 // empty: any arguments (unknown commands are refused at the root)

  // Steps; the E forms return an error, the plain forms return nothing.
  Step pre_run;
  StepE pre_run_e;
  Step run;
  StepE run_e;

  void AddCommand(std::unique_ptr<Command> sub);
  const std::vector<std::unique_ptr<Command>>& Commands() const { return commands_; }
  Command* Parent() const { return parent_; }
  Command& Root();
  bool Runnable() const { return run || run_e; }

  std::string Name() const;
  std::string CommandPath() const;
  // The full usage line: the parent path, the use text and " [flags]".
  std::string UseLine() const;

  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_; }
  const FlagSet& Flags() const { return flags_; }
  const FlagSet& PersistentFlags() const { return persistent_; }
  // The command's own flags: its local and persistent flags, by name.
  std::vector<Flag*> LocalFlags() const;
  // The persistent flags of its ancestors.
  std::vector<Flag*> InheritedFlags() const;

  // Streams; unset ones come from the parent, at the root the process's
  // standard output and error.
  void SetOut(fs::Writer* w) { out_ = w; }
  void SetErr(fs::Writer* w) { err_ = w; }
  void SetIn(std::string text) { in_ = std::move(text); }
  fs::Writer& OutOrStdout() const;
  fs::Writer& ErrOrStderr() const;
  // The whole input: the text given with SetIn, else standard input.
  Result<std::string> ReadIn() const;

  std::string UsageString() const;
  std::string HelpString() const;

  // Runs the command line args (without the program name) on this tree.
  Status Execute(const Args& args);
  // The command that the command line args (without the program name) name:
  // the leading command names walked as Execute walks them; this one when
  // they name none of its commands.
  Command* Find(Args args);

 private:
  friend struct Executor;
  Flag* FindFlag(std::string_view name) const;
  Flag* FindFlagOwn(std::string_view name) const;
  Flag* FindShort(std::string_view shorthand) const;
  void EnsureHelpFlag();

  std::string NameAndAliases() const;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  FlagSet flags_;
  FlagSet persistent_;
  fs::Writer* out_ = nullptr;
  fs::Writer* err_ = nullptr;
  std::optional<std::string> in_;
  bool help_flag_ = false;
};

// The edit distance of two words, for suggestions.
int Levenshtein(std::string_view a, std::string_view b);

}  // namespace platform::cmdline
