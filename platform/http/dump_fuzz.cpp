// Fuzzes the masking of traffic dumps with arbitrary bodies: whatever a body
// holds (JSON after any first byte, broken JSON, JSON nested too deeply,
// text), no secret member's value may be left in what a dump shows, and the
// request's secret values never survive redaction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/dump.h"
#include "platform/json.h"

namespace {

using platform::http::kMasked;

bool Registered(std::string_view name) { return name == "rootPassword" || name == "sharedSecret"; }

// Every secret member of a masked value shows the marker (a credential
// member's object or list is searched instead).
void CheckMasked(const nlohmann::json& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const bool secret = platform::http::IsSecretMember(it.key());
      const bool structured = it->is_object() || it->is_array();
      if (secret && (Registered(it.key()) || !structured)) {
        if (*it != kMasked) std::abort();
      } else {
        CheckMasked(*it);
      }
    }
  } else if (v.is_array()) {
    for (const auto& e : v) CheckMasked(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    platform::http::AddSecretMembers({"rootPassword", "sharedSecret"});
    return true;
  }();
  (void)registered;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string masked = platform::http::MaskBody(body);

  auto parsed = platform::ParseJSON(body);
  if (parsed) {
    // A JSON body stays JSON, with every secret member masked.
    auto out = platform::ParseJSON(masked);
    if (!out) std::abort();
    CheckMasked(*out);
  } else if (platform::http::MaskSecretText(masked) != masked) {
    // Masked as text: nothing left to mask.
    std::abort();
  }

  // What the request sent in secret members never survives in a text made
  // from an answer (values with "<" or ">" could meet the marker's edges).
  if (parsed) {
    const std::vector<std::string> secrets = platform::http::SecretValuesOf(*parsed);
    const std::string redacted = platform::http::RedactValues(std::string(body), secrets);
    // Looked for between the markers only: a short value ("t") may be part
    // of the marker itself.
    std::vector<std::string_view> pieces;
    for (size_t b = 0;;) {
      const size_t e = redacted.find(kMasked, b);
      pieces.push_back(std::string_view(redacted).substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + kMasked.size();
    }
    for (const std::string& s : secrets)
      if (s.find_first_of("<>") == std::string::npos)
        for (std::string_view piece : pieces)
          if (piece.find(s) != std::string_view::npos) std::abort();
  }
  return 0;
}
