/*
 * Answers completion requests from the shell and edits the start-up files that make the shell send
 * them. Run picks the task from the environment: a confirmed install or removal goes to Install or
 * Uninstall, a command line to Candidates. Candidates walks the command tree with the words before
 * the last, then completes the last from the node it reached or from a flag's Predictor. HookLine
 * and IsHookFor must agree on the hook's form, or installed hooks are no longer found.
 */
#include "platform/complete/complete.h"

#include <algorithm>
#include <cerrno>
#include <fnmatch.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"

namespace platform::complete {
namespace {

constexpr std::string_view kZshInit = "autoload -U +X bashcompinit && bashcompinit";

// Runs of blanks count as one separator, but a trailing blank still adds an empty last word: "tool
// " gives "tool" and "". The result has at least one element, so Candidates can call back() on it.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(cur));
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  // The word under the cursor, empty after a blank.
  words.push_back(in_word ? cur : std::string());
  return words;
}

std::vector<std::string> WithPrefix(std::vector<std::string> in, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& s : in)
    if (std::string_view(s).starts_with(prefix)) out.push_back(std::move(s));
  return out;
}

std::string ShellQuote(const std::string& s) {
  // An empty string is not plain: unquoted it would vanish from the command, so it becomes ''.
  bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-+=:,@%").find(c) != std::string_view::npos;
  });
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is added
    // and they are opened again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string HookLine(std::string_view name, const std::string& binary) {
  return "complete -C " + ShellQuote(binary) + " " + std::string(name);
}

// The binary's path is not compared, so a hook that runs the name from another path counts too.
// The blank before the name keeps "tool" from matching a hook for "mytool".
bool IsHookFor(std::string_view line, std::string_view name) {
  return line.starts_with("complete -C ") && line.size() > name.size() + 1 &&
         line.ends_with(" " + std::string(name));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The start-up files to edit: ~/.bashrc always, ~/.zshrc when it exists.
std::vector<std::string> RcFiles(const std::string& home) {
  std::vector<std::string> files = {fs::Join(home, ".bashrc")};
  std::string zsh = fs::Join(home, ".zshrc");
  if (fs::Exists(zsh)) files.push_back(zsh);
  return files;
}

Result<std::string> ReadIfExists(const std::string& path) {
  auto text = fs::ReadFile(path);
  // A missing file reads as empty text. Other failures go back to the caller, so an unreadable
  // file is not taken for one without a hook.
  if (!text && fs::IsNotExist(text.error())) return std::string();
  return text;
}

}  // namespace

std::vector<std::string> Predictor::Predict(std::string_view prefix) const {
  switch (kind_) {
    case Kind::kNothing:
      return {};
    case Kind::kSet:
      return WithPrefix(words_, prefix);
    case Kind::kFiles: {
      std::string_view dir_part, base = prefix;
      if (auto slash = prefix.rfind('/'); slash != std::string_view::npos) {
        // The slash stays with the directory: "src/ma" splits into "src/" and "ma", so dir_part +
        // n gives the path as it was typed.
        dir_part = prefix.substr(0, slash + 1);
        base = prefix.substr(slash + 1);
      }
      std::string dir = dir_part.empty() ? "." : std::string(dir_part);
      auto names = fs::ReadDir(dir);
      if (!names) return {};
      std::vector<std::string> out;
      for (const auto& n : *names) {
        if (!std::string_view(n).starts_with(base)) continue;
        if (n.starts_with('.') && !base.starts_with('.')) continue;
        std::string path = std::string(dir_part) + n;
        // Directories are offered whatever the pattern says, since matching files may lie below
        // them.
        if (fs::IsDir(path)) out.push_back(path + "/");
        else if (::fnmatch(pattern_.c_str(), n.c_str(), 0) == 0) out.push_back(path);
      }
      return out;
    }
  }
  return {};
}

std::vector<std::string> Candidates(const Node& root, std::string_view line) {
  std::vector<std::string> words = Words(line);
  const std::string last = words.back();
  const Node* node = &root;
  const Predictor* pending = nullptr;  // a flag waiting for its value
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    if (pending) {
      pending = nullptr;
      continue;
    }
    if (w.size() > 1 && w[0] == '-') {
      std::string_view name = std::string_view(w).substr(w[1] == '-' ? 2 : 1);
      if (name.find('=') != std::string_view::npos) continue;
      auto f = node->flags.find(std::string(name));
      // After a switch or an unknown flag pending stays null, so the next word is read as a
      // command or argument, not as a value.
      if (f != node->flags.end() && !node->switches.contains(f->first)) pending = &f->second;
      continue;
    }
    if (auto s = node->sub.find(w); s != node->sub.end()) node = &s->second;
  }
  // This comes before the test for a dash, so a word in value position is completed as a value
  // even when it starts with one.
  if (pending) return pending->Predict(last);

  std::vector<std::string> out;
  if (last.starts_with("-")) {
    if (auto eq = last.find('='); eq != std::string::npos) {
      // For "--strategy=a" eq is 10, so the name is the 8 characters from index 2.
      std::string name = last.substr(last.starts_with("--") ? 2 : 1, eq - (last.starts_with("--") ? 2 : 1));
      auto f = node->flags.find(name);
      if (f == node->flags.end()) return {};
      for (const auto& v : f->second.Predict(std::string_view(last).substr(eq + 1)))
        out.push_back(last.substr(0, eq + 1) + v);
      return out;
    }
    for (const auto& [name, _] : node->flags) out.push_back("--" + name);
    return WithPrefix(std::move(out), last);
  }
  for (const auto& [name, _] : node->sub) out.push_back(name);
  out = WithPrefix(std::move(out), last);
  if (node->args)
    for (auto& v : node->args->Predict(last)) out.push_back(std::move(v));
  return out;
}

Result<bool> Install(std::string_view name, const std::string& binary, const std::string& home) {
  const std::string hook = HookLine(name, binary);
  const auto files = RcFiles(home);
  // All files are searched before one is written, so a hook found in the second leaves the first
  // untouched.
  for (const auto& f : files) {
    TV_TRY(std::string text, ReadIfExists(f));
    for (const auto& l : Lines(text))
      if (IsHookFor(l, name)) return false;
  }
  for (const auto& f : files) {
    TV_TRY(std::string text, ReadIfExists(f));
    std::string add = (!text.empty() && text.back() != '\n') ? "\n" : "";
    if (f.ends_with(".zshrc")) {
      auto lines = Lines(text);
      // In zsh, bashcompinit defines the complete command, so this line has to stand before the
      // hook. It is added just once.
      if (std::find(lines.begin(), lines.end(), kZshInit) == lines.end()) {
        add.append(kZshInit);
        add.push_back('\n');
      }
    }
    add.append(hook);
    add.push_back('\n');
    TV_TRY_STATUS(fs::AppendFile(f, add, 0644));
  }
  return true;
}

Result<bool> Uninstall(std::string_view name, const std::string& home) {
  bool removed = false;
  for (const auto& f : RcFiles(home)) {
    TV_TRY(std::string text, ReadIfExists(f));
    std::string kept;
    bool changed = false;
    for (const auto& l : Lines(text)) {
      if (IsHookFor(l, name)) {
        changed = true;
        continue;
      }
      // Each kept line gets a line feed, so a rewritten file ends in one even if it did not
      // before.
      kept += l + "\n";
    }
    if (!changed) continue;
    removed = true;
    TV_TRY_STATUS(fs::WriteFile(f, kept));
  }
  return removed;
}

Env Env::Process() {
  Env e;
  e.lookup = [](const std::string& n) { return LookupEnv(n); };
  e.out = &fs::Stdout();
  e.read_answer = [] {
    // Reading single bytes leaves the input after the line feed unread. End of input or an error
    // ends the answer, possibly empty.
    std::string line;
    char c;
    while (::read(0, &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  e.binary = [] { return fs::Executable(); };
  return e;
}

Result<bool> Run(std::string_view name, const Node& root, const Env& env) {
  auto is_one = [&](const char* var) { return env.lookup(var).value_or("") == "1"; };
  const bool uninstall = is_one("COMP_UNINSTALL");
  // When both variables are "1", removal wins.
  const bool install = !uninstall && is_one("COMP_INSTALL");
  if (install || uninstall) {
    const char* action = install ? "Install" : "Uninstall";
    if (!is_one("COMP_YES")) {
      // A question nobody can read is not asked.
      TV_TRY_STATUS(env.out->Write(Sprintf("%s completion for %s? ", action, name)));
      std::string answer = env.read_answer();
      // The first character decides, and an empty answer means no. A refusal returns true because
      // the request has been dealt with.
      if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) return true;
    }
    Result<bool> changed = false;
    auto home = fs::HomeDir();
    if (!home) {
      changed = Fail(home.error());
    } else if (install) {
      auto bin = env.binary();
      changed = bin ? Install(name, *bin, *home) : Result<bool>(Fail(bin.error()));
    } else {
      changed = Uninstall(name, *home);
    }
    if (!changed) return Fail(Errorf("%s completion for %s failed: %w", action, name, changed.error()));
    // What is asked for is already the case: nothing to do, and no failure.
    const char* outcome = *changed ? "done" : install ? "already installed" : "not installed";
    // The edit is already on disk here, so a failed write returns an error although the files may
    // have changed.
    TV_TRY_STATUS(env.out->Write(Sprintf("%s completion for %s: %s\n", action, name, outcome)));
    return true;
  }
  auto line = env.lookup("COMP_LINE");
  if (!line) return false;
  std::string_view text = *line;
  if (auto point = env.lookup("COMP_POINT")) {
    char* end = nullptr;
    // The offset counts only if the whole string is a number from 0 to the line's length;
    // otherwise the full line is completed. With "tool update" and 8, the text becomes "tool upd".
    long p = std::strtol(point->c_str(), &end, 10);
    if (end && *end == '\0' && !point->empty() && p >= 0 && static_cast<std::size_t>(p) <= text.size())
      text = text.substr(0, static_cast<std::size_t>(p));
  }
  std::string out;
  for (const auto& c : Candidates(root, text)) out += c + "\n";
  TV_TRY_STATUS(env.out->Write(out));
  return true;
}

}  // namespace platform::complete
