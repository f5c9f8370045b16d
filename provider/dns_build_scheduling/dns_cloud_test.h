// Test support for the DNS types: a fake DNS store on the loopback fake
// cloud. Zones and their record sets are kept below the version path the
// request came by, where the zone type's generic route keeps the zones
// ("dns/v1/" in the tests, which configure that base path, so the typed DNS
// client's paths are "dns/v1/projects/{project}/..."; "dns/v1beta2/", the
// API's default path, in the standalone fake). A change applies its
// deletions, then its additions, to the zone's record sets; it is answered
// "pending" and reads "done" from the next get on. A set's record data are
// kept and answered sorted, the service's order whatever order a change
// gave. A deletion of a set the zone does not hold answers 404, one whose
// TTL or data (in any order) is not the set's 412 (a deletion names the set
// whole), an addition of one it holds 409,
// and any call on a zone the store has not got 404. Listings filter by the
// "name" and "type" query parameters and are paged when `page_size` is
// above 0. Zones are the objects at "<version>/projects/<p>/managedZones/<z>"
// (the zone type's generic route, or Put by the test at "dns/v1/"); its
// DNSSEC keys are listed whole on one page.
//
//   DnsCloud dns(*cloud);
//   dns.PutZone("p", "z1", "example.com.");
//   dns.PutRecordSet("p", "z1", {{"name", "www.example.com."}, {"type", "A"}, ...});
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::dns_build_scheduling::dnstest {

class DnsCloud {
 public:
  // The method table the store serves (from the fake's root).
  static const platform::rest::Service& Service();

  explicit DnsCloud(torvane_testing::fakecloud::FakeCloud& cloud);

  void PutZone(const std::string& project, const std::string& zone, const std::string& dns_name) const;
  void PutRecordSet(const std::string& project, const std::string& zone, const nlohmann::json& rrset) const;
  // A DNSSEC key of the zone, listed by the key list in the order of its "id".
  void PutDnsKey(const std::string& project, const std::string& zone, const nlohmann::json& key) const;
  // The zone's record sets, in the store's order (by name, then type).
  std::vector<nlohmann::json> RecordSets(const std::string& project, const std::string& zone) const;

  static std::string ZonePath(const std::string& project, const std::string& zone);

 private:
  torvane_testing::fakecloud::FakeCloud* cloud_;
};

// Listing pages hold this many sets (0: all on one page); shared by every
// store of the process.
void SetDnsPageSize(int n);

}  // namespace provider::dns_build_scheduling::dnstest
