/*
 * Implements a tree of commands with flags, help text and argument rules. Execute hands the words
 * to an Executor at the root, which walks down the command names, parses the remaining words with
 * the flags visible from the command it found, and then shows help or runs the checks and
 * callbacks. Commands own their children and point back to their parent, and flags, output, error
 * output and input are looked up along that chain. Flag values and the changed mark are stored in
 * the flags themselves, so they outlast one Execute.
 */
#include "platform/cmdline/command.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

#include "platform/fs/fd.h"

namespace platform::cmdline {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Plural(int n) { return n == 1 ? "arg" : "args"; }

// A flag name as help and errors show it: "-f, --file" or "--file".
std::string FlagTitle(const Flag& f) {
  return f.shorthand.empty() ? "--" + f.name : "-" + f.shorthand + ", --" + f.name;
}

// Decides what help lists and what suggestions offer. A command left out here can still be run by
// name, because Sub does not ask.
bool Available(const Command& c) { return !c.hidden && (c.Runnable() || !c.Commands().empty()); }

}  // namespace

// A surplus word is reported as an unknown command, since on a command that takes no arguments it
// is most likely a mistyped subcommand.
ArgRule NoArgs() {
  return [](const Command& c, const Args& a) -> Status {
    if (!a.empty()) return Fail(Errorf("unknown command %q for %q", a[0], c.CommandPath()));
    return Ok();
  };
}
ArgRule ArbitraryArgs() {
  return [](const Command&, const Args&) { return Ok(); };
}
ArgRule ExactArgs(int n) {
  return [n](const Command&, const Args& a) -> Status {
    if (static_cast<int>(a.size()) != n) return Fail(Errorf("accepts %d %s, received %d", n, Plural(n), a.size()));
    return Ok();
  };
}
ArgRule MinimumNArgs(int n) {
  return [n](const Command&, const Args& a) -> Status {
    if (static_cast<int>(a.size()) < n)
      return Fail(Errorf("requires at least %d %s, only received %d", n, Plural(n), a.size()));
    return Ok();
  };
}
ArgRule MaximumNArgs(int n) {
  return [n](const Command&, const Args& a) -> Status {
    if (static_cast<int>(a.size()) > n)
      return Fail(Errorf("accepts at most %d %s, received %d", n, Plural(n), a.size()));
    return Ok();
  };
}
ArgRule RangeArgs(int min, int max) {
  return [min, max](const Command&, const Args& a) -> Status {
    int got = static_cast<int>(a.size());
    if (got < min || got > max) return Fail(Errorf("accepts between %d and %d arg(s), received %d", min, max, got));
    return Ok();
  };
}

// Computes the edit distance while keeping two rows of the table. prev[j] is the cost of turning
// the part of a handled so far into the first j characters of b. Swapped letters count as two
// edits, so "gte" and "get" are 2 apart.
int Levenshtein(std::string_view a, std::string_view b) {
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three choices are dropping a character of a, adding one of b, and keeping or replacing
      // the current one.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The swap leaves the newest row in prev. With an empty a the loop does not run, and the first
  // row gives the length of b.
  return prev[b.size()];
}

Command::Command() = default;
Command::~Command() = default;

void Command::AddCommand(std::unique_ptr<Command> sub) {
  // The child stores a plain pointer to this command, so the parent must stay at the same address
  // for as long as the child is used.
  sub->parent_ = this;
  commands_.push_back(std::move(sub));
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

// Takes the first word of use. Without a space, find returns npos and substr yields the whole
// string.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + Name() : Name(); }

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  bool has_flags = !LocalFlags().empty() || !InheritedFlags().empty();
  // A use text that already places "[flags]" itself is left alone.
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out = flags_.Sorted();
  for (Flag* f : persistent_.Sorted()) out.push_back(f);
  // Each set arrives sorted on its own, so the joined list has to be sorted again.
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

// Gathers the persistent flags of the ancestors. A flag this command defines under the same name
// hides the inherited one, in step with the lookup order of FindFlag.
std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  for (const Command* p = parent_; p; p = p->parent_)
    for (Flag* f : p->persistent_.Sorted())
      if (!FindFlagOwn(f->name)) out.push_back(f);
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

Flag* Command::FindFlagOwn(std::string_view name) const {
  if (Flag* f = flags_.Lookup(name)) return f;
  return persistent_.Lookup(name);
}

Flag* Command::FindFlag(std::string_view name) const {
  if (Flag* f = FindFlagOwn(name)) return f;
  // The nearest ancestor wins. Flags an ancestor holds as non-persistent are not searched, so they
  // are unknown to its subcommands.
  for (const Command* p = parent_; p; p = p->parent_)
    if (Flag* f = p->persistent_.Lookup(name)) return f;
  return nullptr;
}

Flag* Command::FindShort(std::string_view shorthand) const {
  if (Flag* f = flags_.LookupShort(shorthand)) return f;
  if (Flag* f = persistent_.LookupShort(shorthand)) return f;
  for (const Command* p = parent_; p; p = p->parent_)
    if (Flag* f = p->persistent_.LookupShort(shorthand)) return f;
  return nullptr;
}

fs::Writer& Command::OutOrStdout() const {
  // The nearest command with a writer wins, so setting one on the root redirects the whole tree
  // unless a subcommand has its own.
  for (const Command* c = this; c; c = c->parent_)
    if (c->out_) return *c->out_;
  return fs::Stdout();
}

fs::Writer& Command::ErrOrStderr() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->err_) return *c->err_;
  return fs::Stderr();
}

Result<std::string> Command::ReadIn() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->in_) return *c->in_;
  // With no input set along the chain, standard input is read to its end.
  return fs::ReadAll(0, "/dev/stdin");
}

std::string Command::NameAndAliases() const {
  std::string out = Name();
  for (const auto& a : aliases) out += ", " + a;
  return out;
}

void Command::EnsureHelpFlag() {
  // Makes repeated calls harmless and leaves a help flag defined by the program, here or
  // inherited, in place.
  if (FindFlag("help")) return;
  // The shorthand is given up when "h" already belongs to another visible flag; --help still works
  // then.
  flags_.BoolVar(&help_flag_, "help", FindShort("h") ? "" : "h", false, "help for " + Name());
}

// Builds the text section by section and leaves out the empty ones. LocalFlags holds the help flag
// only once EnsureHelpFlag has run, so callers do that first.
std::string Command::UsageString() const {
  std::vector<const Command*> subs;
  for (const auto& c : commands_)
    if (Available(*c)) subs.push_back(c.get());
  std::sort(subs.begin(), subs.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });

  std::string out = "Usage:\n";
  if (Runnable()) out += "  " + UseLine() + "\n";
  if (!subs.empty()) out += "  " + CommandPath() + " [command]\n";
  if (!aliases.empty()) out += "\nAliases:\n  " + NameAndAliases() + "\n";
  if (!example.empty()) out += "\nExamples:\n" + TrimRight(example) + "\n";
  if (!subs.empty()) {
    // Names are padded to the longest one, with 11 as the least width. "get" is thus followed by
    // 11 - 3 + 1 = 9 spaces, and the longest name still gets one.
    std::size_t pad = 11;
    for (const Command* c : subs) pad = std::max(pad, c->Name().size());
    out += "\nAvailable Commands:\n";
    for (const Command* c : subs) {
      std::string name = c->Name();
      out += "  " + name + std::string(pad - name.size() + 1, ' ') + c->short_help;
      // Removes the padding that would trail on the line when a command has no short help.
      out = TrimRight(std::move(out)) + "\n";
    }
  }
  std::string local = FlagUsages(LocalFlags());
  if (!local.empty()) out += "\nFlags:\n" + local;
  std::string inherited = FlagUsages(InheritedFlags());
  if (!inherited.empty()) out += "\nGlobal Flags:\n" + inherited;
  if (!subs.empty())
    out += "\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.\n";
  return out;
}

std::string Command::HelpString() const {
  std::string desc = TrimRight(long_help.empty() ? short_help : long_help);
  std::string out = desc.empty() ? "" : desc + "\n\n";
  return out + UsageString();
}

// Finds and runs the command for one command line.
struct Executor {
  Command& root;

  // Whether a word is a flag that takes the next word as its value.
  static bool TakesValue(const Command& c, const std::string& word) {
    if (word.starts_with("--")) {
      // The value is already part of the word, so the next word is free.
      if (word.find('=') != std::string::npos) return false;
      const Flag* f = c.FindFlag(std::string_view(word).substr(2));
      // An unknown flag counts as taking no value; the word after it may then be read as a command
      // name, and ParseFlags reports the flag later.
      return f && !f->IsBool();
    }
    if (word.size() < 2 || word.find('=') != std::string::npos) return false;
    // "-abc": only the last letter may take the next word.
    const Flag* f = c.FindShort(std::string_view(word).substr(word.size() - 1));
    return f && !f->IsBool() && word.size() == 2;
  }

  // The index of the first word that is not a flag or a flag's value.
  static std::optional<std::size_t> FirstPositional(const Command& c, const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // After "--" there are plain arguments, so no command name is looked for beyond it.
      if (a == "--") return std::nullopt;
      // A lone "-" is shorter than two characters and counts as a positional word.
      if (a.size() > 1 && a[0] == '-') {
        if (TakesValue(c, a)) ++i;
        continue;
      }
      return i;
    }
    return std::nullopt;
  }

  // Matches the exact name or an alias, in the order the commands were added.
  static Command* Sub(const Command& c, std::string_view name) {
    for (const auto& s : c.Commands()) {
      if (s->Name() == name) return s.get();
      for (const auto& a : s->aliases)
        if (a == name) return s.get();
    }
    return nullptr;
  }

  // Walks the leading command names; removes them from args.
  static Command* Find(Command& start, Args& args) {
    Command* c = &start;
    for (;;) {
      // The flags of the command reached so far decide which words are values. With a boolean
      // --verbose on the root, "--verbose pkg get x" ends at get with "--verbose x" left in args,
      // so flags may stand before command names.
      auto i = FirstPositional(*c, args);
      if (!i) return c;
      Command* s = Sub(*c, args[*i]);
      if (!s) return c;
      // Taking the name out makes the next word the first positional for the following round, and
      // keeps the name from reaching the command as an argument.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(*i));
      c = s;
    }
  }

  static std::string Suggestions(const Command& c, const std::string& typed) {
    std::vector<std::string> out;
    for (const auto& s : c.Commands()) {
      if (!Available(*s)) continue;
      // A name is near when it lies within two edits or begins with the typed text, ignoring case.
      // The suggest_for words below must match exactly.
      bool near = Levenshtein(Lower(typed), Lower(s->Name())) <= 2 ||
                  Lower(s->Name()).starts_with(Lower(typed));
      for (const auto& w : s->suggest_for) near = near || w == typed;
      if (near) out.push_back(s->Name());
    }
    // Empty text lets the caller append the result whether or not there is a suggestion.
    if (out.empty()) return "";
    std::string text = "\n\nDid you mean this?\n";
    for (const auto& s : out) text += "\t" + s + "\n";
    return text;
  }

  static Status SetFlag(Command& c, Flag& f, std::string_view value) {
    if (auto st = f.set(value); !st)
      return Fail(Errorf("invalid argument %q for %q flag: %s", value, FlagTitle(f), st.error().Message()));
    // Set after the value was accepted, so a rejected value does not mark the flag as given.
    f.changed = true;
    if (!f.deprecated.empty())
      (void)c.ErrOrStderr().Write(Sprintf("Flag --%s has been deprecated, %s\n", f.name, f.deprecated));
    return Ok();
  }

  // Parses the flags in args; returns the positional arguments.
  static Result<Args> ParseFlags(Command& c, const Args& args) {
    // Flags are set as they are met, left to right. When a later word fails, the earlier ones keep
    // their new values; a repeated flag is set once per occurrence.
    Args positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--") {
        // The "--" itself is dropped and the rest is copied unread, even words that begin with a
        // dash.
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      if (a.starts_with("--")) {
        std::string_view body = std::string_view(a).substr(2);
        auto eq = body.find('=');
        // Without '=', eq is npos and the name is the whole body.
        std::string_view name = body.substr(0, eq);
        Flag* f = c.FindFlag(name);
        if (!f) return Fail(Errorf("unknown flag: --%s", name));
        std::string value;
        // The order matters. An attached value wins, even an empty one; a boolean without one
        // becomes "true" and leaves the next word alone, so "--force false" keeps "false" as an
        // argument. Other flags take the next word, even if it starts with a dash.
        if (eq != std::string_view::npos) value = std::string(body.substr(eq + 1));
        else if (f->IsBool()) value = "true";
        else if (i + 1 < args.size()) value = args[++i];
        else return Fail(Errorf("flag needs an argument: --%s", name));
        TV_TRY_STATUS(SetFlag(c, *f, value));
        continue;
      }
      if (a.size() > 1 && a[0] == '-') {
        std::string_view letters = std::string_view(a).substr(1);
        for (std::size_t j = 0; j < letters.size(); ++j) {
          std::string_view letter = letters.substr(j, 1);
          Flag* f = c.FindShort(letter);
          if (!f) return Fail(Errorf("unknown shorthand flag: %q in %s", letter[0], a));
          // What follows the letter is either more letters or its value. In "-vn5" with a boolean
          // v, v is set to "true" and n receives "5"; "-n=5" gives the same value, and "-v=false"
          // turns v off.
          std::string_view rest = letters.substr(j + 1);
          std::string value;
          if (f->IsBool()) {
            if (!rest.starts_with("=")) {
              TV_TRY_STATUS(SetFlag(c, *f, "true"));
              continue;
            }
            value = std::string(rest.substr(1));
          } else if (!rest.empty()) {
            value = std::string(rest.starts_with("=") ? rest.substr(1) : rest);
          } else if (i + 1 < args.size()) {
            value = args[++i];
          } else {
            return Fail(Errorf("flag needs an argument: %q in -%s", letter[0], letter));
          }
          TV_TRY_STATUS(SetFlag(c, *f, value));
          // The value used up the rest of the word, so its characters must not be read as further
          // letters.
          break;
        }
        continue;
      }
      positional.push_back(a);
    }
    return positional;
  }

  static void Report(Command& c, const Error& err, bool usage) {
    // The silence settings count on the command that failed or on the root, so a program can
    // switch the output off for all commands in one place.
    Command& r = c.Root();
    // Output that could not be written is no misuse of the command.
    usage = usage && !err.Find<fs::WriteFailure>();
    if (!c.silence_errors && !r.silence_errors) (void)c.ErrOrStderr().Write("Error: " + err.Message() + "\n");
    if (usage && !c.silence_usage && !r.silence_usage) (void)c.ErrOrStderr().Write(c.UsageString() + "\n");
  }

  void AddHelpCommand() {
    // Does nothing for a program without subcommands, for one with its own help command, or on a
    // second Execute, when the command added earlier is found.
    if (root.commands_.empty() || Sub(root, "help")) return;
    auto help = std::make_unique<Command>();
    help->use = "help [command]";
    help->short_help = "Help about any command";
    help->long_help = Sprintf("Help provides help for any command in the application.\n"
                              "Simply type %s help [path to command] for full details.",
                              root.Name());
    // Help that cannot be written fails the command, with no usage text
    // after the error.
    help->silence_usage = true;
    // Captures nothing and looks up the root when it runs, then follows the words down the tree as
    // command names or aliases.
    help->run_e = [](Command& self, const Args& args) -> Status {
      Command& top = self.Root();
      Command* target = &top;
      for (const auto& a : args) {
        Command* s = Sub(*target, a);
        if (!s) {
          // An unknown topic is answered on standard output with the root's usage, and the command
          // succeeds if that can be written.
          TV_TRY_STATUS(self.OutOrStdout().Write(Sprintf("Unknown help topic %q\n", a)));
          top.EnsureHelpFlag();
          return self.OutOrStdout().Write(top.UsageString());
        }
        target = s;
      }
      target->EnsureHelpFlag();
      return self.OutOrStdout().Write(target->HelpString());
    };
    root.AddCommand(std::move(help));
  }

  Status Run(const Args& input) {
    // Must come before Find, or the word "help" would not resolve to a command.
    AddHelpCommand();
    Args args = input;
    Command* c = Find(root, args);
    c->EnsureHelpFlag();
    // A word left over at a root with subcommands and no argument rule is taken for a mistyped
    // command. It gets suggestions and a short hint instead of the full usage text that Report
    // prints. Subcommands fall through to their own rule.
    if (c == &root && !c->commands_.empty() && !c->args) {
      if (auto i = FirstPositional(*c, args)) {
        Error err = Errorf("unknown command %q for %q%s", args[*i], c->CommandPath(), Suggestions(*c, args[*i]));
        if (!c->silence_errors) {
          (void)c->ErrOrStderr().Write("Error: " + err.Message() + "\n");
          (void)c->ErrOrStderr().Write(Sprintf("Run '%s --help' for usage.\n", c->CommandPath()));
        }
        return Fail(err);
      }
    }
    auto positional = ParseFlags(*c, args);
    if (!positional) {
      Report(*c, positional.error(), true);
      return Fail(positional.error());
    }
    // Help comes before the argument rule, so --help works without the required arguments. A
    // command that merely groups others shows its help as well.
    if (c->help_flag_ || !c->Runnable()) {
      if (auto st = c->OutOrStdout().Write(c->HelpString()); !st) {
        // Failing to write the help is not a misuse, so no usage text follows the error.
        Report(*c, st.error(), false);
        return st;
      }
      return Ok();
    }
    if (c->args) {
      // The rule sees the positional words after flag parsing and runs before any callback, which
      // can therefore rely on the argument count it enforces.
      if (auto st = c->args(*c, *positional); !st) {
        Report(*c, st.error(), true);
        return st;
      }
    }
    // The callback that can fail takes precedence; pre_run is skipped when both are set. An error
    // here keeps the main callback from running.
    if (c->pre_run_e) {
      if (auto st = c->pre_run_e(*c, *positional); !st) {
        Report(*c, st.error(), true);
        return st;
      }
    } else if (c->pre_run) {
      c->pre_run(*c, *positional);
    }
    // run_e likewise wins over run. Its error is printed by Report and also returned, so a caller
    // need not print it again unless errors are silenced.
    if (c->run_e) {
      if (auto st = c->run_e(*c, *positional); !st) {
        Report(*c, st.error(), true);
        return st;
      }
    } else {
      c->run(*c, *positional);
    }
    return Ok();
  }
};

Status Command::Execute(const Args& args) {
  // Called on a subcommand, this starts again at the root with the same words, so they must spell
  // the path from there.
  if (parent_) return Root().Execute(args);
  return Executor{*this}.Run(args);
}

// The words are taken by value because the search erases the command names from its list.
Command* Command::Find(Args args) { return Executor::Find(*this, args); }

}  // namespace platform::cmdline
