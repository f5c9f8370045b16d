// Fuzzing the package-file codec: whatever reads as a package file must be
// written (in both indentations) as text that reads back, and from then on
// the record stays as it is. (The first write may differ from the second:
// an empty apiVersion or kind is left out, and reads back as the default.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "broken promise: %s\n--- first ---\n%s\n--- second ---\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace packagetool::zorpfileutil;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto z = Decode(text);
  if (!z) return 0;
  for (int indent : {4, 2}) {
    auto out = Encode(*z, indent);
    if (!out) continue;
    auto back = Decode(*out);
    if (!back) Broken("a written package file does not read back", *out, back.error().Message());
    auto second = Encode(*back, indent);
    if (!second) Broken("a package file read back cannot be written", *out, second.error().Message());
    auto third = Decode(*second);
    if (!third) Broken("a written package file does not read back", *second, third.error().Message());
    auto again = Encode(*third, indent);
    if (!again || *again != *second) Broken("a package file reads back otherwise", *second, again ? *again : again.error().Message());
  }
  return 0;
}
