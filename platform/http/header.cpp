#include <cctype>

#include "platform/http/http.h"
#include "platform/http/url.h"

namespace platform::http {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Header::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (EqualFold(k, name)) return v;
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_)
    if (EqualFold(k, name)) out.push_back(v);
  return out;
}

bool Header::Has(std::string_view name) const {
  for (const auto& f : fields_)
    if (EqualFold(f.first, name)) return true;
  return false;
}

void Header::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void Header::Add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return EqualFold(f.first, name); });
}

const Error& UnexpectedEOF() {
  static const Error e("unexpected EOF");
  return e;
}

Error MakeTransportError(TransportError info, Error cause) {
  Error outer = Errorf("%s %q: %w", info.method, info.url, cause);
  return outer.WithPayload(std::move(info));
}

std::string RedactURL(std::string_view raw) {
  auto u = ParseURL(raw);
  if (!u || u->password.empty()) return std::string(raw);
  u->password = "xxxxx";
  return u->String();
}

}  // namespace platform::http
