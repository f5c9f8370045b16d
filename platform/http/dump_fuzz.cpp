// Fuzzes the masking of traffic dumps with arbitrary bodies: whatever a body
// holds (JSON after any first byte, broken JSON, JSON nested too deeply,
// text), no secret member's value may be left in what a dump shows, and the
// request's secret values never survive redaction, as the text stands or as
// a JSON reader reads it.
#include <algorithm>
#include <cctype>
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

// For each byte of a text, whether it lies inside a JSON escape after its
// first byte ("n" of "\n", "0" of "\u0041"): the text there is the
// escape's character, not its letters.
std::vector<bool> InsideEscapes(std::string_view text) {
  std::vector<bool> inside(text.size(), false);
  auto hex = [&](size_t at) {
    if (at + 4 > text.size()) return false;
    for (size_t i = at; i < at + 4; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  for (size_t i = 0; i + 1 < text.size();) {
    size_t size = 1;
    if (text[i] == '\\') {
      if (std::string_view("\"\\/bfnrt").find(text[i + 1]) != std::string_view::npos) size = 2;
      else if (text[i + 1] == 'u' && hex(i + 2)) size = 6;
    }
    for (size_t k = i + 1; k < i + size; ++k) inside[k] = true;
    i += size;
  }
  return inside;
}

// No value stands alone in the text, unless a masked value beside it made
// it so (inside other text it may stay: "1" in "us-central1"), or it is the
// letters of an escape ("n" of "\n" is a line break). Values with "<" or
// ">" could meet the marker's edges.
void CheckGone(std::string_view text, const std::vector<std::string>& secrets) {
  const std::vector<bool> escaped = InsideEscapes(text);
  // Where the markers are: a short value ("t") may be part of one.
  std::vector<bool> marker(text.size(), false);
  for (size_t at = text.find(kMasked); at != std::string::npos; at = text.find(kMasked, at + kMasked.size()))
    std::fill(marker.begin() + static_cast<std::ptrdiff_t>(at),
              marker.begin() + static_cast<std::ptrdiff_t>(at + kMasked.size()), true);
  for (const std::string& s : secrets) {
    if (s.find_first_of("<>") != std::string::npos) continue;
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) {
      const size_t end = at + s.size();
      bool inMarker = false;
      for (size_t i = at; i < end; ++i) inMarker = inMarker || marker[i];
      if (escaped[at] || (end < text.size() && escaped[end])) continue;
      if (inMarker || !platform::http::StandsAlone(text, at, s.size())) continue;
      const bool besideMarker = (at > 0 && marker[at - 1]) || (end < text.size() && marker[end]);
      if (!besideMarker) std::abort();
    }
  }
}

// The same holds for every text a JSON reader reads from a value (member
// names and strings), and from a string that is itself a JSON text, at any
// depth: an answer may write a value with any escapes.
void CheckReadTexts(const nlohmann::json& v, const std::vector<std::string>& secrets) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      CheckGone(it.key(), secrets);
      CheckReadTexts(it.value(), secrets);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) CheckReadTexts(e, secrets);
  } else if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    CheckGone(text, secrets);
    if (auto inner = platform::ParseJSON(text); inner && (inner->is_structured() || inner->is_string()))
      CheckReadTexts(*inner, secrets);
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

  // What the request sent in secret members never stands alone in a text
  // made from an answer, as it is or as it reads.
  if (parsed) {
    const std::vector<std::string> secrets = platform::http::SecretValuesOf(*parsed);
    const std::string redacted = platform::http::RedactValues(std::string(body), secrets);
    CheckGone(redacted, secrets);
    if (auto read = platform::ParseJSON(redacted)) CheckReadTexts(*read, secrets);
  }
  return 0;
}
