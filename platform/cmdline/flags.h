// POSIX-style flags: long "--name", "--name=value", "--name value"; short
// "-n", "-nvalue", "-n value", "-n=value" and bundled booleans "-ab". Boolean
// flags take no separate value ("--debug", "--debug=false").
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::cmdline {

struct Flag {
  std::string name{};
  std::string shorthand{};  // one letter, or empty
  std::string usage{};
  std::string type{};       // "string", "bool", "int", "strings" or a type of Var
  std::string def_value{};  // the default as text, shown in help unless empty/zero
  std::string deprecated{};  // non-empty: deprecated with this message (and hidden)
  bool hidden = false;
  bool changed = false;  // set on the command line
  std::function<Status(std::string_view)> set{};
  bool IsBool() const { return type == "bool"; }
};

class FlagSet {
 public:
  Flag& StringVar(std::string* p, std::string name, std::string shorthand, std::string def, std::string usage);
  Flag& BoolVar(bool* p, std::string name, std::string shorthand, bool def, std::string usage);
  Flag& IntVar(int* p, std::string name, std::string shorthand, int def, std::string usage);
  // Repeated flags and comma-separated values accumulate; the first use
  // replaces the default.
  Flag& StringSliceVar(std::vector<std::string>* p, std::string name, std::string shorthand,
                       std::vector<std::string> def, std::string usage);
  // A flag of any type: set receives the text of each value.
  Flag& Var(std::string name, std::string shorthand, std::string type, std::string def_text, std::string usage,
            std::function<Status(std::string_view)> set);

  // Marks a flag deprecated: it is hidden from help, still accepted, and its
  // use prints "Flag --NAME has been deprecated, MESSAGE".
  Status MarkDeprecated(std::string_view name, std::string message);
  Status MarkHidden(std::string_view name);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(std::string_view shorthand) const;
  // All flags, sorted by name.
  std::vector<Flag*> Sorted() const;
  bool Empty() const { return flags_.empty(); }
  bool HasVisible() const;
  // The help lines of the visible flags, aligned, one per line.
  std::string Usages() const;

 private:
  Flag& Add(Flag f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Parses a decimal integer as int flags do.
Result<int> ParseInt(std::string_view v);

// The help lines of the given flags (visible ones only).
std::string FlagUsages(const std::vector<Flag*>& flags);

}  // namespace platform::cmdline
