// Fuzzes Sprintf with arbitrary format texts over arguments of every kind
// the formatter knows, extreme values included, and Quote with arbitrary
// bytes. A formatter must never crash, read out of bounds, overflow or
// allocate without bound, whatever the format says.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the arguments; the rest is the format.
  const unsigned pick = data[0];
  const std::string format(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text(format.rbegin(), format.rend());
  std::string out;
  switch (pick % 4) {
    case 0:
      out = platform::Sprintf(format, std::numeric_limits<long long>::min(),
                              std::numeric_limits<unsigned long long>::max(), -1, 2.5e300, text, true);
      break;
    case 1: {
      nlohmann::json j = nlohmann::json::parse(R"({"a":[1,-9223372036854775808,"x",null,true,1.5]})");
      out = platform::Sprintf(format, j, platform::Error(text), std::chrono::nanoseconds(INT64_MIN),
                              std::vector<std::string>{text, "b"}, std::map<std::string, int>{{"k", 1}});
      break;
    }
    case 2:
      out = platform::Sprintf(format, static_cast<int>(pick), std::numeric_limits<double>::quiet_NaN(), '\x7f',
                              std::numeric_limits<int64_t>::max(), std::optional<int>());
      break;
    default:
      out = platform::Sprintf(format, text);
      out += platform::Quote(format);
      out += platform::Errorf("%w: %v", platform::Error(text), format).Message();
  }
  // Widths and precisions are capped, so the text stays within reach.
  if (out.size() > 100u * 1024 * 1024) __builtin_trap();
  return 0;
}
