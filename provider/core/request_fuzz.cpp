// Fuzzes URL templating: a template and the values of a few fields, split at
// 0xFF bytes (template, a, b, name, project_id). Besides looking for crashes,
// hangs and sanitizer reports, it checks every answer against plain
// pass-by-pass expansion on flat text, wherever that stays small enough to
// run: sharing values must never change what a template expands to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "platform/http/url.h"
#include "provider/core/config.h"
#include "provider/core/request.h"
#include "testing/fake_resource_data.h"

namespace {

using provider::core::Config;
using torvane_testing::FakeResourceData;

// Whether a value could meet a path rule in any placement (one segment,
// several, escaped): such values are checked by the request layer's own
// tests, and the reference below gives up on them.
bool mayBeRefused(std::string_view v) {
  if (v.empty()) return true;  // an empty segment of a URL
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f || c == '?' || c == '#' || c == '/' || c == '%') return true;
  return v == "." || v == "..";
}

struct Reference {
  bool ok = false, tooBig = false;  // tooBig: not judged (too large, or a path rule could apply)
  std::string text;
};

// Eleven passes over flat text, each replacing every placeholder.
Reference passByPass(const FakeResourceData& d, const Config& config, std::string text) {
  static const re2::RE2 re("{{([%[:word:]]+)}}");
  auto field = [&](const std::string& name, std::string& out) -> bool {
    auto [v, ok] = d.GetOkExists(name);
    if (!ok) return false;
    out = v.get<std::string>();
    return true;
  };
  for (int depth = 0;; ++depth) {
    Reference r;
    if (depth > 10) {
      r.text = "Recursive substitution detcted";
      return r;
    }
    std::string out;
    re2::StringPiece rest(text), m[2];
    while (re.Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, m, 2)) {
      out.append(rest.data(), size_t(m[0].data() - rest.data()));
      const std::string name(m[1].data(), m[1].size());
      std::string value;
      bool plain = true;
      if (name == "project" || name == "region" || name == "zone") {
        value = name == "project" ? config.Project : name == "region" ? config.Region : config.Zone;
      } else if (name == "project_id_or_project") {
        if (!field("project_id", value) || value.empty()) value = config.Project;
      } else if (name[0] == '%') {
        plain = false;
        if (field(name.substr(1), value)) value = platform::http::PathSegmentEscape(value);
      } else if (!field(name, value)) {
        plain = false;
        if (const std::string* p = config.BasePathByName(name)) value = *p;
      }
      if ((plain || name[0] == '%') && mayBeRefused(value)) {
        r.tooBig = true;
        return r;
      }
      out += value;
      if (out.size() > 4096) {
        r.tooBig = true;
        return r;
      }
      rest.remove_prefix(size_t(m[0].data() - rest.data()) + m[0].size());
    }
    out.append(rest.data(), rest.size());
    if (!re2::RE2::PartialMatch(out, re)) {
      r.ok = true;
      r.text = std::move(out);
      return r;
    }
    text = std::move(out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 5) parts.emplace_back();
    else parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(5);
  FakeResourceData d({{"a", parts[1]}, {"b", parts[2]}, {"name", parts[3]}, {"project_id", parts[4]}});
  Config config;
  config.Project = "prov-p";
  config.Region = "zo-east1";
  config.Zone = "zo-east1-b";
  config.ComputeBasePath = "https://compute.example/v1/";
  auto got = provider::core::replaceVars(d, &config, parts[0]);
  // Query values, "{{+name}}" placements (written, or made by values) and
  // "{{~name}}" ones (a segment that keeps its escaped slashes) are escaped or
  // checked by rules of their own, which the flat reference does not model.
  for (const std::string& part : parts)
    if (part.find_first_of("?+~") != std::string::npos) return 0;
  Reference want = passByPass(d, config, parts[0]);
  if (want.tooBig) return 0;
  if (got.has_value() != want.ok) __builtin_trap();
  if (got ? *got != want.text : got.error().What() != want.text) __builtin_trap();
  return 0;
}
