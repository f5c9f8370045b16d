#include "provider/dns_build_scheduling/dns_cloud_test.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace provider::dns_build_scheduling::dnstest {

using nlohmann::json;
using platform::rest::Body;
using platform::rest::Method;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

namespace {

constexpr Method kDnsStoreMethods[] = {
    {"resourceRecordSets.list", "GET", "dns/v1/projects/{project}/managedZones/{managedZone}/rrsets", Body::kNone,
     "rrsets"},
    {"changes.create", "POST", "dns/v1/projects/{project}/managedZones/{managedZone}/changes", Body::kRequired},
    {"changes.get", "GET", "dns/v1/projects/{project}/managedZones/{managedZone}/changes/{changeId}"},
    {"managedZones.get", "GET", "dns/v1/projects/{project}/managedZones/{managedZone}"},
    {"dnsKeys.list", "GET", "dns/v1/projects/{project}/managedZones/{managedZone}/dnsKeys", Body::kNone, "dnsKeys"},
};
constexpr platform::rest::Service kDnsStore{"dns", "v1", "", kDnsStoreMethods};

std::atomic<int> g_page_size{0};
std::atomic<int> g_next_change{1};

std::string Text(const json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

std::string SetPath(const std::string& zone_path, const json& rrset) {
  return zone_path + "/rrsets/" + Text(rrset, "name") + "/" + Text(rrset, "type");
}

std::string QueryOf(const Recorded& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? "" : it->second;
}

// The zone a request names, kept below the version path the request came
// by ("dns/v1beta2/projects/p/managedZones/z" for the API's default path),
// where the zone type's own requests keep it.
std::string ZoneOf(const Recorded& r) {
  std::string below = r.path.substr(1);
  below.resize(below.find("projects/"));
  return below + "projects/" + r.params.at("project") + "/managedZones/" + r.params.at("managedZone");
}

// A set's record data in the service's own order (sorted): data have no
// order, and the service answers them so whatever order a change gave.
json DataOf(const json& rrset) {
  json data = rrset.value("rrdatas", json::array());
  if (data.is_array()) std::sort(data.begin(), data.end());
  return data;
}

Answer ZoneNotFound(const std::string& zone) {
  return Answer::Error(404, "The 'parameters.managedZone' resource named '" + zone + "' does not exist.",
                       "notFound");
}

}  // namespace

const platform::rest::Service& DnsCloud::Service() { return kDnsStore; }

void SetDnsPageSize(int n) { g_page_size = n; }

std::string DnsCloud::ZonePath(const std::string& project, const std::string& zone) {
  return "dns/v1/projects/" + project + "/managedZones/" + zone;
}

DnsCloud::DnsCloud(FakeCloud& cloud) : cloud_(&cloud) {
  cloud.Handle("changes.create", [](const Recorded& r, FakeCloud& c) {
    const std::string zone = r.params.at("managedZone");
    const std::string zone_path = ZoneOf(r);
    if (!c.Resource(zone_path)) return ZoneNotFound(zone);
    json change = json::parse(r.body, nullptr, false);
    if (!change.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "invalid");
    json deletions = change.value("deletions", json::array());
    json additions = change.value("additions", json::array());
    // Checked whole before anything is applied: a change applies at once or
    // not at all.
    std::map<std::string, json> held;
    for (const auto& [path, rs] : c.Resources())
      if (path.starts_with(zone_path + "/rrsets/")) held[path] = rs;
    for (size_t i = 0; i < deletions.size(); ++i) {
      const json& rs = deletions[i];
      auto at = held.find(SetPath(zone_path, rs));
      if (at == held.end())
        return Answer::Error(404, "The 'entity.change.deletions[" + std::to_string(i) + "]' resource named '" +
                                      Text(rs, "name") + " (" + Text(rs, "type") + ")' does not exist.",
                             "notFound");
      // A deletion names the set whole: its TTL and data must be the ones
      // held (the data in any order).
      if (rs.value("ttl", json()) != at->second.value("ttl", json()) || DataOf(rs) != DataOf(at->second))
        return Answer::Error(412, "Precondition not met for 'entity.change.deletions[" + std::to_string(i) + "]'",
                             "conditionNotMet");
      held.erase(at);
    }
    for (const json& rs : additions) {
      if (held.contains(SetPath(zone_path, rs)))
        return Answer::Error(409, "The resource 'entity.change.additions[0]' named '" + Text(rs, "name") + " (" +
                                      Text(rs, "type") + ")' already exists",
                             "alreadyExists");
      held[SetPath(zone_path, rs)] = rs;
    }
    for (const json& rs : deletions) c.Remove(SetPath(zone_path, rs));
    for (const json& rs : additions) {
      json stored = rs;
      if (rs.contains("rrdatas")) stored["rrdatas"] = DataOf(rs);
      stored["kind"] = "dns#resourceRecordSet";
      c.Put(SetPath(zone_path, rs), stored);
    }
    const std::string id = std::to_string(g_next_change++);
    change["id"] = id;
    change["kind"] = "dns#change";
    change["status"] = "pending";
    change["startTime"] = "2026-01-02T03:04:05.000Z";
    c.Put(zone_path + "/changes/" + id, change);
    return Answer::JSON(change);
  });
  // By the store's path, whichever version's path the request took.
  cloud.Handle("changes.get", [](const Recorded& r, FakeCloud& c) {
    const std::string path = ZoneOf(r) + "/changes/" + r.params.at("changeId");
    auto change = c.Resource(path);
    if (!change) return Answer::Error(404, "The 'parameters.changeId' resource named '" + r.params.at("changeId") +
                                               "' does not exist.",
                                      "notFound");
    json answer = *change;
    // Pending once, done from then on.
    json next = *change;
    next["status"] = "done";
    next["isServing"] = true;
    c.Put(path, next);
    return Answer::JSON(answer);
  });
  cloud.Handle("managedZones.get", [](const Recorded& r, FakeCloud& c) {
    const std::string zone = r.params.at("managedZone");
    auto held = c.Resource(ZoneOf(r));
    return held ? Answer::JSON(*held) : ZoneNotFound(zone);
  });
  cloud.Handle("resourceRecordSets.list", [](const Recorded& r, FakeCloud& c) {
    const std::string zone = r.params.at("managedZone");
    const std::string zone_path = ZoneOf(r);
    if (!c.Resource(zone_path)) return ZoneNotFound(zone);
    const std::string name = QueryOf(r, "name"), type = QueryOf(r, "type");
    std::vector<json> sets;
    for (const auto& [path, rs] : c.Resources()) {
      if (!path.starts_with(zone_path + "/rrsets/")) continue;
      if (!name.empty() && Text(rs, "name") != name) continue;
      if (!type.empty() && Text(rs, "type") != type) continue;
      sets.push_back(rs);
    }
    std::size_t from = 0;
    if (std::string token = QueryOf(r, "pageToken"); !token.empty()) from = std::stoul(token);
    const std::size_t size = g_page_size > 0 ? static_cast<std::size_t>(g_page_size.load()) : sets.size();
    json page = {{"kind", "dns#resourceRecordSetsListResponse"}, {"rrsets", json::array()}};
    for (std::size_t i = from; i < sets.size() && i < from + size; ++i) page["rrsets"].push_back(sets[i]);
    if (from + size < sets.size()) page["nextPageToken"] = std::to_string(from + size);
    return Answer::JSON(page);
  });
  // The zone's DNSSEC keys, one page, in the store's order.
  cloud.Handle("dnsKeys.list", [](const Recorded& r, FakeCloud& c) {
    const std::string zone = r.params.at("managedZone");
    const std::string zone_path = ZoneOf(r);
    if (!c.Resource(zone_path)) return ZoneNotFound(zone);
    json page = {{"kind", "dns#dnsKeysListResponse"}, {"dnsKeys", json::array()}};
    for (const auto& [path, key] : c.Resources())
      if (path.starts_with(zone_path + "/dnsKeys/")) page["dnsKeys"].push_back(key);
    return Answer::JSON(page);
  });
}

void DnsCloud::PutZone(const std::string& project, const std::string& zone, const std::string& dns_name) const {
  cloud_->Put(ZonePath(project, zone), {{"name", zone}, {"dnsName", dns_name}, {"kind", "dns#managedZone"}});
}

void DnsCloud::PutRecordSet(const std::string& project, const std::string& zone, const json& rrset) const {
  cloud_->Put(SetPath(ZonePath(project, zone), rrset), rrset);
}

void DnsCloud::PutDnsKey(const std::string& project, const std::string& zone, const json& key) const {
  cloud_->Put(ZonePath(project, zone) + "/dnsKeys/" + Text(key, "id"), key);
}

std::vector<json> DnsCloud::RecordSets(const std::string& project, const std::string& zone) const {
  std::vector<json> out;
  const std::string prefix = ZonePath(project, zone) + "/rrsets/";
  for (const auto& [path, rs] : cloud_->Resources())
    if (path.starts_with(prefix)) out.push_back(rs);
  return out;
}

}  // namespace provider::dns_build_scheduling::dnstest
