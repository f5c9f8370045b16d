// zentara_netblock_ip_ranges: the address ranges of a named kind of traffic
// source. Six kinds are fixed lists; the two published kinds are read from
// SPF-style TXT records through a DNS-over-HTTPS resolver, following their
// "include:" entries breadth first.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"

namespace provider::datasources {

// The two published records and the resolver that answers for them. The
// resolver is asked "https://<resolver>/resolve?name=<record>&type=TXT".
struct NetblockRecordHosts {
  std::string_view cloud_netblocks;
  std::string_view zentara_netblocks;
  std::string_view resolver;
};
inline constexpr NetblockRecordHosts kNetblockRecordHosts{
    .cloud_netblocks = "_cloud-netblocks.zentaracloud.com",
    .zentara_netblocks = "_spf.zentara.com",
    .resolver = "dns.zentara.com",
};

// No walk fetches more records than this.
inline constexpr int kMaxNetblockFetches = 50;

// Where the published kinds are read from, and through what (tests point
// both at a loopback fake).
struct NetblockSource {
  NetblockRecordHosts hosts = kNetblockRecordHosts;
  platform::http::TransportPtr transport = nullptr;  // null: a plain client of the system's CAs
};

// The resolver's answer for one record, its body whole (the status is not
// looked at). Bounded by `timeout` and cancelled with `ctx`.
platform::Result<std::string> netblock_request(const NetblockSource& source, std::string_view name,
                                               platform::Duration timeout, const platform::Context& ctx);

// The walk from the first record: "cidr_blocks", "cidr_blocks_ipv4" and
// "cidr_blocks_ipv6" (a kind without entries is absent). The first record's
// own ip4/ip6 entries are not taken; a record is fetched once whatever
// includes it again.
platform::Result<std::map<std::string, std::vector<std::string>>> getCidrBlocks(const NetblockSource& source,
                                                                                std::string_view first,
                                                                                platform::Duration timeout,
                                                                                const platform::Context& ctx);

platform::Status dataSourceZentaraNetblockIpRangesReadFrom(const NetblockSource& source, platform::vz::ResourceData& d,
                                                           const core::Config& config);
platform::Status dataSourceZentaraNetblockIpRangesRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::datasources
