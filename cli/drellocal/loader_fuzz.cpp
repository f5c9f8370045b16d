// Fuzzing the document loader: a file's bytes through LoadFile (read, parse,
// register). Every document it loads must print as YAML that reads back to
// the same value.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/drellocal/drellocal.h"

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
    // Compared as text: NaN is no equal of itself.
    if (!back || back->size() != 1 || (*back)[0]->Map().dump() != o->Map().dump()) {
      std::fprintf(stderr, "broken promise: a loaded document prints as YAML that reads back otherwise:\n%s\n",
                   text->c_str());
      std::abort();
    }
  }
  return 0;
}
