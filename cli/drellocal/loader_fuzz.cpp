// Fuzzing the document loader: a file's bytes through LoadFile (read, parse,
// register). Every document it loads must print as YAML that reads back to
// the same value.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/drellocal/drellocal.h"

namespace {

// Equal values: numbers by value (a whole double prints as an integer),
// NaN equal to NaN.
bool Same(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) {
    double x = a.get<double>(), y = b.get<double>();
    return x == y || (x != x && y != y) || a == b;
  }
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key()) || !Same(it.value(), b[it.key()])) return false;
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!Same(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("loader-fuzz.yaml", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  cli::reconcile::SyncContext sc;
  if (!cli::drellocal::LoadFile(sc, path)) return 0;
  for (const cli::generic::ObjectPtr& o : sc.Universe) {
    auto text = o->ToYAML();
    if (!text) continue;
    auto back = cli::generic::Parse(*text);
    if (!back || back->size() != 1 || !Same((*back)[0]->Map(), o->Map())) {
      std::fprintf(stderr, "broken promise: a loaded document prints as YAML that reads back otherwise:\n%s\n",
                   text->c_str());
      std::abort();
    }
  }
  return 0;
}
