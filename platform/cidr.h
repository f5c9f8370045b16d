// CIDR arithmetic for IPv4 and IPv6 ranges such as "10.0.0.0/8".
#pragma once

#include <array>
#include <string>

#include "platform/error.h"

namespace platform {

struct Cidr {
  int family = 0;  // AF_INET or AF_INET6
  std::array<unsigned char, 16> addr{};
  int prefix = 0;
  int Bits() const;  // 32 or 128
  // The network of the range: host bits cleared.
  Cidr Network() const;
  // "addr/prefix" in the canonical address form.
  std::string String() const;
  // True when ip lies in this range (same family, same network bits).
  bool Contains(const Cidr& ip) const;
};

// Parses "addr/prefix"; fails with "invalid CIDR address: <text>".
Result<Cidr> ParseCidr(const std::string& text);

// Parses a bare IPv4 or IPv6 address (a range of one host); fails with
// "invalid IP address: <text>".
Result<Cidr> ParseIp(const std::string& text);

}  // namespace platform
