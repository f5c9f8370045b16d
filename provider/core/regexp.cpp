/*
 * Compiles RE2 patterns once into a process-wide cache and runs unanchored matches with them. A
 * lookup takes a shared lock; a miss compiles the pattern and stores it under an exclusive one.
 * The match helpers take a compiled pattern and don't touch the cache.
 */
#include "provider/core/regexp.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <re2/re2.h>

#include "platform/log.h"

namespace provider::core {

namespace {

struct Cache {
  std::shared_mutex mu;
  std::map<std::string, std::unique_ptr<re2::RE2>, std::less<>> compiled;
};

Cache& TheCache() {
  // Never deleted, so the patterns stay usable while static destructors run at exit.
  static Cache* c = new Cache;
  return *c;
}

std::unique_ptr<re2::RE2> Compile(std::string_view pattern) {
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  return re;
}

}  // namespace

const re2::RE2* cachedRegexp(std::string_view pattern) {
  Cache& c = TheCache();
  {
    std::shared_lock l(c.mu);
    auto it = c.compiled.find(pattern);
    if (it != c.compiled.end()) return it->second->ok() ? it->second.get() : nullptr;
  }
  auto re = Compile(pattern);
  std::unique_lock l(c.mu);
  // Compilation ran unlocked, so another thread may have stored this pattern first; emplace then
  // keeps that entry, and pointers already handed out stay valid. Failed patterns are kept too, so
  // later calls return null without recompiling.
  auto [it, inserted] = c.compiled.emplace(std::string(pattern), std::move(re));
  return it->second->ok() ? it->second.get() : nullptr;
}

const re2::RE2& mustCompile(std::string_view pattern) {
  const re2::RE2* re = cachedRegexp(pattern);
  if (!re) platform::log::Fatalf("pattern %q does not compile", pattern);
  return *re;
}

bool regexpFind(const re2::RE2& re, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::vector<std::string> regexpFindSubmatch(const re2::RE2& re, std::string_view text) {
  // Slot 0 takes the whole match, so "(a)|(b)" needs three; on "b" the result is "b", "", "b".
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  re2::StringPiece input(text.data(), text.size());
  if (!re.Match(input, 0, input.size(), re2::RE2::UNANCHORED, groups.data(), n)) return {};
  std::vector<std::string> out;
  out.reserve(groups.size());
  for (const auto& g : groups) out.emplace_back(g.data() ? std::string(g.data(), g.size()) : std::string());
  return out;
}

}  // namespace provider::core
