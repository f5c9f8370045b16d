// Test support of the data analytics group: requests as "METHOD /path?query"
// lines (the query without "alt" and "prettyPrint", in name order).
#pragma once

#include <string>
#include <vector>

#include "provider/core/engine_test_support.h"

namespace provider::analytics::analyticstest {

inline std::vector<std::string> Trace(const torvane_testing::fakecloud::FakeCloud& cloud) {
  std::vector<std::string> out;
  for (const auto& r : cloud.Requests()) {
    std::string line = r.http_method + " " + r.path;
    char sep = '?';
    for (const auto& [k, v] : r.query) {
      if (k == "alt" || k == "prettyPrint") continue;
      line += sep + k + "=" + v;
      sep = '&';
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace provider::analytics::analyticstest
