// Shell completion. The shell runs the program with COMP_LINE (the command
// line) and COMP_POINT (the cursor's byte offset) set; the program prints one
// candidate per line for the word under the cursor. The hook that makes the
// shell do so is "complete -C BINARY NAME", written to ~/.bashrc (and to
// ~/.zshrc, with bash-style completion switched on, when that file exists)
// when COMP_INSTALL=1 is set, and removed again with COMP_UNINSTALL=1.
// Both ask for confirmation on standard input unless COMP_YES=1 is set.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::fs {
class Writer;
}

namespace platform::complete {

// Offers the values of a word.
class Predictor {
 public:
  enum class Kind { kNothing, kFiles, kSet };
  static Predictor Nothing() { return Predictor(Kind::kNothing, {}, {}); }
  // Directories, and files whose name matches a glob pattern.
  static Predictor Files(std::string pattern) { return Predictor(Kind::kFiles, std::move(pattern), {}); }
  static Predictor Set(std::vector<std::string> words) { return Predictor(Kind::kSet, {}, std::move(words)); }

  Kind kind() const { return kind_; }
  const std::string& pattern() const { return pattern_; }
  const std::vector<std::string>& words() const { return words_; }
  // The candidates for a word that begins with prefix.
  std::vector<std::string> Predict(std::string_view prefix) const;

 private:
  Predictor(Kind k, std::string p, std::vector<std::string> w)
      : kind_(k), pattern_(std::move(p)), words_(std::move(w)) {}
  Kind kind_;
  std::string pattern_;
  std::vector<std::string> words_;
};

// One command of the tree being completed.
struct Node {
  std::map<std::string, Node> sub;
  std::map<std::string, Predictor> flags;  // by long name, offered as "--name"
  std::set<std::string> switches;          // flags that take no value
  std::optional<Predictor> args;           // positional arguments
};

// The candidates for the last word of line (the text before the cursor; its
// first word is the program).
std::vector<std::string> Candidates(const Node& root, std::string_view line);

// What the driver reads and writes; Process() is the real process.
struct Env {
  std::function<std::optional<std::string>(const std::string&)> lookup;
  fs::Writer* out = nullptr;
  std::function<std::string()> read_answer;  // one line of standard input
  std::function<Result<std::string>()> binary;  // absolute path of this program
  static Env Process();
};

// Answers a completion request, or installs or removes the hook for name:
// true when the environment asks for one of them, false when for neither.
// A hook already installed, or one already removed, is reported and is no
// failure; an install or removal that fails ("Install completion for NAME
// failed: ...") is an error, and so is output that cannot be written.
Result<bool> Run(std::string_view name, const Node& root, const Env& env = Env::Process());

// The hook edits on their own (home: the user's home directory): whether
// they changed a file (false: the hook was already there, or already gone).
Result<bool> Install(std::string_view name, const std::string& binary, const std::string& home);
Result<bool> Uninstall(std::string_view name, const std::string& home);

}  // namespace platform::complete
