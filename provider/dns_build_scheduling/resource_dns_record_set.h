// zentara_dns_record_set: every record of one name and one type in a
// managed zone. The DNS API never writes a record set directly: each write
// is a change (whole record sets to delete and to add), polled until the API
// reports it done. The id is "<zone>/<name>/<type>"; reads, updates and
// deletes go by the fields, never by the id.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::dns_build_scheduling {

// The documentation page named when the apex NS set is left in place.
inline constexpr std::string_view RecordSetDocsUrl =
    "https://torvane.dev/docs/provider/resources/dns_record_set.html";

std::shared_ptr<platform::vz::Resource> resourceDnsRecordSet();

platform::Status resourceDnsRecordSetCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceDnsRecordSetRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceDnsRecordSetUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceDnsRecordSetDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// "<zone>/<name>/<type>" (the id stays) or "<project>/<zone>/<name>/<type>"
// (the id becomes the last three).
platform::Status resourceDnsRecordSetImportState(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The configured record data, in configured order, as configured.
std::vector<std::string> rrdata(const platform::vz::ResourceData& d);

// Whether two texts are one IP address (IPv4 equal to its IPv4-mapped IPv6
// form; two texts that are no address are equal too).
bool ipv6AddressDiffSuppress(const std::string& key, const std::string& old_value, const std::string& new_value,
                             const platform::vz::ResourceDataAccess* d);
// Whether two record data differ only by outer double quotes or letter case.
bool rrdatasDnsDiffSuppress(const std::string& key, const std::string& old_value, const std::string& new_value,
                            const platform::vz::ResourceDataAccess* d);

}  // namespace provider::dns_build_scheduling
