/*
 * Fills the CIDR lists of a range type, either from a built-in table or by asking a resolver over
 * HTTPS for TXT records that refer to one another. The read picks the source by range_type; for
 * the looked-up types getCidrBlocks walks from a first record through its includes, and
 * netblock_request fetches one record at a time. A failed request ends the whole walk, so no
 * partial lists are stored, and the id is set only after every list is.
 */
#include "provider/datasources/data_source_zentara_netblock_ip_ranges.h"

#include <deque>
#include <set>

#include "platform/http/curl_transport.h"
#include "platform/http/url.h"
#include "platform/vz/resource_data.h"
#include "provider/core/generated_resource.h"

namespace provider::datasources {

namespace {

using platform::Result;
using platform::Status;

// A row lists IPv4 ranges only; for these types the read leaves cidr_blocks_ipv6 unset.
struct NetblockFixedRanges {
  std::string_view range_type;
  std::vector<std::string> ipv4;
};

const std::vector<NetblockFixedRanges>& NetblockFixedTable() {
  // Built once and never freed, so pointers to its rows stay valid until the program ends. The
  // read keeps such a pointer.
  static const auto* table = new std::vector<NetblockFixedRanges>{
      {"restricted-zentaraapis", {"199.36.153.4/30"}},
      {"private-zentaraapis", {"199.36.153.8/30"}},
      {"dns-forwarders", {"35.199.192.0/19"}},
      {"ozra-forwarders", {"35.235.240.0/20"}},
      {"health-checkers", {"35.191.0.0/16", "130.211.0.0/22"}},
      {"legacy-health-checkers", {"35.191.0.0/16", "209.85.152.0/22", "209.85.204.0/22"}},
  };
  return *table;
}

platform::http::TransportPtr NetblockPlainClient() {
  // Created on first use and then shared by all callers that bring no transport of their own.
  static const platform::http::TransportPtr transport =
      platform::http::NewCurlTransport(platform::http::DefaultTransportOptions());
  return transport;
}

// The tokens of a response: split at every single blank.
std::vector<std::string_view> NetblockTokens(std::string_view text) {
  // The tokens are views into the text, which must outlive them. Two blanks in a row give an empty
  // token and an empty text gives one; the callers match on prefixes, so those drop out.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t blank = text.find(' ', start);
    out.push_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return out;
    start = blank + 1;
  }
}

// The token without the first occurrence of `what`.
std::string NetblockWithout(std::string_view token, std::string_view what) {
  std::string s(token);
  if (auto at = s.find(what); at != std::string::npos) s.erase(at, what.size());
  return s;
}

}  // namespace

// Returns the body as it came, without parsing it. The timeout holds for this one request, so a
// walk over several records can take several times as long.
Result<std::string> netblock_request(const NetblockSource& source, std::string_view name, platform::Duration timeout,
                                     const platform::Context& ctx) {
  platform::http::Request req;
  req.method = "GET";
  req.url = "https://" + std::string(source.hosts.resolver) + "/resolve?name=" + platform::http::QueryEscape(name) +
            "&type=TXT";
  req.context = ctx;
  req.timeout = timeout;
  platform::http::TransportPtr transport = source.transport ? source.transport : NetblockPlainClient();
  auto res = transport->RoundTrip(req);
  if (!res) {
    // An answer that ended early is a failure of reading its body.
    const auto* info = res.error().Find<platform::http::TransportError>();
    // Both kinds mean that an answer had begun but its body could not be read in full, so they get
    // a different text from a request that failed outright. The original error stays wrapped in
    // either case.
    if (info && (info->kind == platform::http::TransportError::Kind::kUnexpectedEOF ||
                 info->kind == platform::http::TransportError::Kind::kTooLarge))
      return platform::Fail(platform::Errorf("Error to retrieve the domains list: %w", res.error()));
    return platform::Fail(platform::Errorf("Error from _cloud-netblocks: %w", res.error()));
  }
  // An answer of a failure status (the resolver's error page, a proxy's) is
  // no record: its words read as entries would give made-up or empty lists.
  if (res->status < 200 || res->status > 299)
    return platform::Fail(
        platform::NewError("Error from _cloud-netblocks: the resolver answered with HTTP status %d", res->status));
  return std::move(res->body);
}

Result<std::map<std::string, std::vector<std::string>>> getCidrBlocks(const NetblockSource& source,
                                                                      std::string_view first,
                                                                      platform::Duration timeout,
                                                                      const platform::Context& ctx) {
  std::vector<std::string> all, ipv4, ipv6;
  std::deque<std::string> queue;
  // The first record counts as seen from the start, so an include that points back to it is not
  // fetched again.
  std::set<std::string, std::less<>> seen{std::string(first)};
  auto include = [&](std::string_view token) {
    std::string name = NetblockWithout(token, "include:");
    // A name is queued only on its first insertion. This ends the walk when records include each
    // other and keeps a record's ranges from being added twice.
    if (seen.insert(name).second) queue.push_back(std::move(name));
  };

  TV_TRY(std::string body, netblock_request(source, first, timeout, ctx));
  int fetches = 1;
  // From the first record only the includes are taken; the address entries come from the records
  // they lead to.
  for (std::string_view token : NetblockTokens(body))
    if (token.starts_with("include:")) include(token);

  // The queue is first in, first out: if the first record includes A and B, and A includes C, the
  // fetches run A, B, C. The ranges are listed in that order.
  while (!queue.empty()) {
    // The first record is already counted, so the limit covers all requests of one walk. It is
    // checked before the next fetch, which bounds a chain of ever new names that the seen set
    // cannot stop.
    if (fetches >= kMaxNetblockFetches)
      return platform::Fail(platform::NewError(
          "Error from _cloud-netblocks: the records name more than %d records to fetch", kMaxNetblockFetches));
    std::string name = std::move(queue.front());
    queue.pop_front();
    TV_TRY(std::string text, netblock_request(source, name, timeout, ctx));
    ++fetches;
    for (std::string_view token : NetblockTokens(text)) {
      if (token.starts_with("ip4")) {
        all.push_back(NetblockWithout(token, "ip4:"));
        // The combined list and the list of the family get the same stripped text, so cidr_blocks
        // holds IPv4 and IPv6 ranges mixed, in the order found.
        ipv4.push_back(all.back());
      } else if (token.starts_with("ip6")) {
        all.push_back(NetblockWithout(token, "ip6:"));
        ipv6.push_back(all.back());
      } else if (token.starts_with("include:")) {
        include(token);
      }
    }
  }
  std::map<std::string, std::vector<std::string>> out;
  // A key exists only if its list has entries; callers have to test for it before reading.
  if (!all.empty()) out["cidr_blocks"] = std::move(all);
  if (!ipv4.empty()) out["cidr_blocks_ipv4"] = std::move(ipv4);
  if (!ipv6.empty()) out["cidr_blocks_ipv6"] = std::move(ipv6);
  return out;
}

Status dataSourceZentaraNetblockIpRangesReadFrom(const NetblockSource& source, platform::vz::ResourceData& d,
                                                 const core::Config& config) {
  // An unset or empty range_type means "cloud-netblocks", and the id then names that type as well.
  std::string range_type = "cloud-netblocks";
  if (auto v = d.Get("range_type"); v.is_string() && !v.get_ref<const std::string&>().empty())
    range_type = v.get<std::string>();

  const NetblockFixedRanges* fixed = nullptr;
  // The table is tried first, so a type listed there never causes a request.
  for (const NetblockFixedRanges& row : NetblockFixedTable())
    if (row.range_type == range_type) fixed = &row;
  if (fixed) {
    TV_TRY_STATUS(d.Set("cidr_blocks_ipv4", fixed->ipv4));
    TV_TRY_STATUS(d.Set("cidr_blocks", fixed->ipv4));
  } else if (range_type == "cloud-netblocks" || range_type == "zentara-netblocks") {
    std::string_view first =
        range_type == "cloud-netblocks" ? source.hosts.cloud_netblocks : source.hosts.zentara_netblocks;
    TV_TRY(auto blocks, getCidrBlocks(source, first, config.synchronousTimeout(), config.context));
    // A list the walk did not find is stored as an empty array, so all three fields are set for
    // the looked-up types.
    for (const char* key : {"cidr_blocks", "cidr_blocks_ipv4", "cidr_blocks_ipv6"})
      TV_TRY_STATUS(d.Set(key, blocks.contains(key) ? platform::vz::Value(blocks[key]) : platform::vz::Value::array()));
  } else {
    return platform::Fail(platform::NewError("Unknown range_type: %s", range_type));
  }
  // The id depends on the range type alone and stays the same when the ranges behind it change.
  d.SetId("netblock-ip-ranges-" + range_type);
  return platform::Ok();
}

Status dataSourceZentaraNetblockIpRangesRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // A plain client, but over the transport the provider was built on: the
  // resolver is asked through whatever stands in for the network.
  return dataSourceZentaraNetblockIpRangesReadFrom({.transport = config->plainTransport}, d, *config);
}

}  // namespace provider::datasources
