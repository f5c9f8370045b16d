#include "platform/http/dump.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/http/url.h"

namespace platform::http {
namespace {

std::string Lower(std::string_view s) { return AsciiLower(s); }

bool Contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool IsSecretMember(std::string_view key) {
  std::string k = Lower(key);
  std::erase(k, '_');
  std::erase(k, '-');
  static constexpr std::string_view kNames[] = {"accesstoken", "refreshtoken",   "idtoken",  "clientsecret",
                                                "privatekey",  "privatekeydata", "password", "clientkey",
                                                "authtoken",   "secret"};
  for (std::string_view n : kNames)
    if (k == n) return true;
  return false;
}

void MaskJSON(nlohmann::json& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (IsSecretMember(it.key()) && !it.value().is_object() && !it.value().is_array())
        it.value() = std::string(kMasked);
      else
        MaskJSON(it.value());
    }
  } else if (j.is_array()) {
    for (auto& v : j) MaskJSON(v);
  }
}

void DumpHeaders(std::string& out, const Header& h) {
  for (const auto& [k, v] : h.Fields()) {
    out += k;
    out += ": ";
    out += MaskHeaderValue(k, v);
    out += "\r\n";
  }
}

}  // namespace

bool IsSecretHeader(std::string_view name) {
  std::string n = Lower(name);
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "set-cookie" ||
         Contains(n, "token") || Contains(n, "secret") || Contains(n, "password") || Contains(n, "api-key") ||
         Contains(n, "apikey");
}

std::string MaskHeaderValue(std::string_view name, std::string_view value) {
  if (!IsSecretHeader(name)) return std::string(value);
  // Keep the scheme word of a credential ("Bearer <redacted>").
  std::string n = Lower(name);
  if (n == "authorization" || n == "proxy-authorization") {
    size_t sp = value.find(' ');
    if (sp != std::string_view::npos) return std::string(value.substr(0, sp + 1)) + std::string(kMasked);
  }
  return std::string(kMasked);
}

std::string MaskBody(std::string_view body) {
  size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (body[first] != '{' && body[first] != '[')) return std::string(body);
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::string(body);
  nlohmann::json masked = j;
  MaskJSON(masked);
  if (masked == j) return std::string(body);
  return masked.dump(2);
}

std::string DumpRequest(const Request& r, bool with_body) {
  std::string out;
  auto u = ParseURL(r.url);
  out += r.method.empty() ? "GET" : r.method;
  out += ' ';
  out += u ? u->RequestURI() : RedactURL(r.url);
  out += " HTTP/1.1\r\n";
  if (u && !r.header.Has("Host")) out += "Host: " + u->HostPort() + "\r\n";
  DumpHeaders(out, r.header);
  if (r.body && !r.header.Has("Content-Length")) out += "Content-Length: " + std::to_string(r.body->size()) + "\r\n";
  out += "\r\n";
  if (with_body && r.body) out += MaskBody(*r.body);
  return out;
}

std::string DumpResponse(const Response& r, bool with_body) {
  std::string out = r.proto + " " + (r.status_text.empty() ? std::to_string(r.status) : r.status_text) + "\r\n";
  DumpHeaders(out, r.header);
  out += "\r\n";
  if (with_body) out += MaskBody(r.body);
  return out;
}

}  // namespace platform::http
