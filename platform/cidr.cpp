/*
 * Parses addresses and ranges into a Cidr and compares them by masking. The parsers fill family,
 * address bytes and prefix, and Contains reduces both sides to their network before comparing.
 */
#include "platform/cidr.h"

#include <arpa/inet.h>

namespace platform {

int Cidr::Bits() const { return family == AF_INET6 ? 128 : 32; }

Cidr Cidr::Network() const {
  Cidr n = *this;
  int bytes = Bits() / 8;
  for (int i = 0; i < bytes; ++i) {
    // The number of network bits left for byte i. For /12, byte 0 has 12 and stays, byte 1 has 4
    // and is masked with 0xF0, and byte 2 has -4 and becomes zero.
    int keep = prefix - i * 8;
    if (keep >= 8) continue;
    n.addr[static_cast<size_t>(i)] &= keep <= 0 ? 0 : static_cast<unsigned char>(0xFF << (8 - keep));
  }
  return n;
}

std::string Cidr::String() const {
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(family, addr.data(), buf, sizeof buf);
  return std::string(buf) + "/" + std::to_string(prefix);
}

bool Cidr::Contains(const Cidr& ip) const {
  if (family != ip.family) return false;
  Cidr masked = ip;
  masked.prefix = prefix;
  return masked.Network().addr == Network().addr;
}

Result<Cidr> ParseIp(const std::string& text) {
  Cidr c;
  c.family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
  if (inet_pton(c.family, text.c_str(), c.addr.data()) != 1) return Fail(Error("invalid IP address: " + text));
  c.prefix = c.Bits();
  return c;
}

Result<Cidr> ParseCidr(const std::string& text) {
  auto bad = [&] { return Fail(Error("invalid CIDR address: " + text)); };
  size_t slash = text.find('/');
  if (slash == std::string::npos) return bad();
  Cidr c;
  std::string host = text.substr(0, slash);
  c.family = host.find(':') == std::string::npos ? AF_INET : AF_INET6;
  if (inet_pton(c.family, host.c_str(), c.addr.data()) != 1) return bad();
  std::string_view mask = std::string_view(text).substr(slash + 1);
  // Decimal without sign or leading zeros, as addresses are written.
  if (mask.empty() || mask.size() > 3 || (mask.size() > 1 && mask[0] == '0')) return bad();
  // With three digits at most, n stays below 1000 and cannot overflow.
  int n = 0;
  for (char ch : mask) {
    if (ch < '0' || ch > '9') return bad();
    n = n * 10 + (ch - '0');
  }
  if (n > c.Bits()) return bad();
  c.prefix = n;
  return c;
}

}  // namespace platform
