/*
 * Provides factories for common validate functions. Each returns a closure that owns its limits,
 * so it can be kept in a schema after the factory has returned. OnText and OnInt check the type of
 * the value first and pass the plain text or integer to the inner check. The network check parses
 * the text, rebuilds it in its standard form and compares the two.
 */
#include "platform/vz/validation.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform::vz {

namespace {

Diagnostics One(Error e) {
  Diagnostics d;
  d.errors.push_back(std::move(e));
  return d;
}

std::string Lower(std::string s) {
  // tolower is defined only for unsigned char values and EOF; a plain char may be negative, hence
  // the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs `check` on a text value, refusing other types.
SchemaValidateFunc OnText(std::function<Diagnostics(const std::string& v, const std::string& key)> check) {
  return [check = std::move(check)](const Value& v, const std::string& key) {
    if (!v.is_string()) return One(Errorf("expected type of %s to be string", key));
    return check(v.get<std::string>(), key);
  };
}

SchemaValidateFunc OnInt(std::function<Diagnostics(std::int64_t v, const std::string& key)> check) {
  return [check = std::move(check)](const Value& v, const std::string& key) {
    // No conversion is made here: 3.0 and "3" are refused, so a value written as text must be
    // coerced before it gets here.
    if (!v.is_number_integer()) return One(Errorf("expected type of %s to be integer", key));
    return check(v.get<std::int64_t>(), key);
  };
}

}  // namespace

SchemaValidateFunc StringInSlice(std::vector<std::string> valid, bool ignore_case) {
  return OnText([valid = std::move(valid), ignore_case](const std::string& v, const std::string& key) {
    // An empty list of choices refuses every text. The error shows the value as written, not in
    // lower case.
    for (const auto& s : valid)
      if (v == s || (ignore_case && Lower(v) == Lower(s))) return Diagnostics{};
    return One(Errorf("expected %s to be one of %v, got %s", key, valid, v));
  });
}

SchemaValidateFunc StringLenBetween(int min, int max) {
  return OnText([min, max](const std::string& v, const std::string& key) {
    // The length is counted in bytes, so a character outside ASCII counts as more than one in
    // UTF-8. Both limits are included.
    int n = static_cast<int>(v.size());
    if (n < min || n > max) return One(Errorf("expected length of %s to be in the range (%d - %d), got %s", key, min, max, v));
    return Diagnostics{};
  });
}

SchemaValidateFunc IntBetween(std::int64_t min, std::int64_t max) {
  return OnInt([min, max](std::int64_t v, const std::string& key) {
    if (v < min || v > max) return One(Errorf("expected %s to be in the range (%d - %d), got %d", key, min, max, v));
    return Diagnostics{};
  });
}

SchemaValidateFunc IntAtLeast(std::int64_t min) {
  return OnInt([min](std::int64_t v, const std::string& key) {
    if (v < min) return One(Errorf("expected %s to be at least (%d), got %d", key, min, v));
    return Diagnostics{};
  });
}

SchemaValidateFunc IntAtMost(std::int64_t max) {
  return OnInt([max](std::int64_t v, const std::string& key) {
    if (v > max) return One(Errorf("expected %s to be at most (%d), got %d", key, max, v));
    return Diagnostics{};
  });
}

namespace {

struct Cidr {
  int family = 0;
  unsigned char addr[16] = {};
  int bits = 0;
};

// Gives nothing unless the text is an address, a slash and a prefix length. Host bits may be set;
// that is left to the caller.
std::optional<Cidr> ParseCidr(const std::string& v) {
  size_t slash = v.find('/');
  if (slash == std::string::npos) return std::nullopt;
  Cidr c;
  std::string host = v.substr(0, slash);
  std::string_view len = std::string_view(v).substr(slash + 1);
  // A colon occurs only in IPv6 addresses, so it picks the family, and with it the largest length,
  // 32 or 128.
  c.family = host.find(':') == std::string::npos ? AF_INET : AF_INET6;
  if (inet_pton(c.family, host.c_str(), c.addr) != 1) return std::nullopt;
  int max = c.family == AF_INET ? 32 : 128;
  auto r = std::from_chars(len.data(), len.data() + len.size(), c.bits);
  // from_chars stops at the first character that is no digit, so the end pointer is compared to
  // refuse "24x". A leading zero is refused too: "08" fails, while "0" alone passes.
  if (len.empty() || len.size() > 3 || r.ec != std::errc() || r.ptr != len.data() + len.size() || c.bits < 0 ||
      c.bits > max || (len.size() > 1 && len[0] == '0'))
    return std::nullopt;
  return c;
}

// Clears the bits behind the prefix and writes the address back as text. The argument is a copy,
// so the caller's address keeps its host bits.
std::string Canonical(Cidr c) {
  int bytes = c.family == AF_INET ? 4 : 16;
  for (int i = 0; i < bytes; ++i) {
    int keep = std::clamp(c.bits - i * 8, 0, 8);
    c.addr[i] &= static_cast<unsigned char>(0xFF00 >> keep);
  }
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(c.family, c.addr, buf, sizeof buf);
  return std::string(buf) + "/" + std::to_string(c.bits);
}

}  // namespace

SchemaValidateFunc CIDRNetwork(int min, int max) {
  return OnText([min, max](const std::string& v, const std::string& key) {
    auto c = ParseCidr(v);
    if (!c)
      return One(Errorf("expected %s to contain a valid CIDR, got: %s with err: %s", key, v,
                        Sprintf("invalid CIDR address: %s", v)));
    Diagnostics d;
    std::string canonical = Canonical(*c);
    if (canonical != v)
      d.errors.push_back(Errorf("expected %s to contain a valid network CIDR, expected %s, got %s", key, canonical, v));
    if (c->bits < min || c->bits > max)
      d.errors.push_back(Errorf("expected %q to contain a network CIDR with between %d and %d significant bits, got: %d",
                                key, min, max, c->bits));
    return d;
  });
}

SchemaValidateFunc ValidateJsonString() {
  return OnText([](const std::string& v, const std::string& key) {
    try {
      // Only the parser's exception matters; the parsed value is dropped.
      Value parsed = Value::parse(v);
      (void)parsed;
    } catch (const std::exception& e) {
      return One(Errorf("%q contains an invalid JSON: %s", key, e.what()));
    }
    return Diagnostics{};
  });
}

}  // namespace platform::vz
