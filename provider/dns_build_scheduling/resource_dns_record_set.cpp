/*
 * Manages DNS record sets through the change requests of the DNS API: a create, an update and a
 * real delete each send one change made of additions, deletions or both, and wait until it is
 * done. Create and update end with the read, which looks the set up by name and type and stores
 * what the service holds. The small helpers at the top turn state values into request JSON and
 * leave out whatever is empty. The schema function hands all of these to the engine, and an import
 * only fills in the fields by which the read finds the set.
 */
#include "provider/dns_build_scheduling/resource_dns_record_set.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/cidr.h"
#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"

namespace provider::dns_build_scheduling {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

namespace {

// Null or a value of another kind becomes empty text, so callers need no check of their own and
// RecordSetOf leaves the member out.
std::string DnsRecordSetText(const platform::vz::Value& v) {
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Anything but an integer becomes 0. For the count of rrdatas that means no elements to read, for
// the ttl a member that is not sent.
std::int64_t DnsRecordSetInt(const platform::vz::Value& v) {
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

// Turns a client that was never set up into an error, so that callers can use the pointer without
// a check. The config keeps ownership; the pointer must not outlive it.
Result<const core::api::DnsV1*> DnsClientOf(const core::Config& config) {
  if (!config.clientDns) return Fail("the DNS client is not configured");
  return config.clientDns.get();
}

// Prefers the HTTP client's clock, so that the pauses between retries of the read follow the same
// clock as its requests.
platform::Clock& DnsRecordSetClock(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

// The zone's name in the requests: managed_zone names one zone of the
// record set's project by its name, "{project}/{name}", its path
// "projects/{project}/managedZones/{name}" or its link.
std::string ZoneName(const platform::vz::Value& v) {
  // All spellings must end as the bare name, because it becomes the managedZone path parameter and
  // the first part of the id.
  return core::ProjectObjectName("managedZones", DnsRecordSetText(v));
}

// One resource record set as the API takes it: empty members left out.
json RecordSetOf(const std::string& name, const std::string& type, std::int64_t ttl,
                 const std::vector<std::string>& datas) {
  json rs = json::object();
  if (!name.empty()) rs["name"] = name;
  if (!type.empty()) rs["type"] = type;
  if (ttl != 0) rs["ttl"] = ttl;
  if (!datas.empty()) rs["rrdatas"] = datas;
  return rs;
}

// An empty side is left out instead of being sent as an empty array: a create that replaces
// nothing has only additions, a delete only deletions.
json ChangeOf(const std::vector<json>& additions, const std::vector<json>& deletions) {
  json change = json::object();
  if (!additions.empty()) change["additions"] = additions;
  if (!deletions.empty()) change["deletions"] = deletions;
  return change;
}

// A missing member, or an entry that is no object, gives empty text. In a listing such an entry
// simply fails to match a filled-in name and type.
std::string MemberText(const json& o, std::string_view key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct DnsRecordSetWhere {
  std::string project, zone;
};

// The change passed in is the API's answer to changes.create, not the body that was sent. Project
// and zone must be those of that request, as the wait looks for the change there.
Status WaitForDnsChange(const core::Config& config, const core::api::DnsV1& dns, const json& change,
                        const DnsRecordSetWhere& where) {
  // The waiter keeps only the address of env, and the wait uses its clock, so env has to live
  // until WaitForState returns.
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  core::DnsChangeWaiter w{&dns.rest(), &env, change, where.project, where.zone};
  Result<std::any> done = w.Conf().WaitForState(*env.clock);
  if (!done) return Fail(platform::Errorf("Error waiting for Zentara DNS change: %w", done.error()));
  return platform::Ok();
}

std::array<unsigned char, 16> SixteenByteAddress(const std::string& text) {
  auto ip = platform::ParseIp(text);
  if (!ip) return {};
  if (ip->family != AF_INET) return ip->addr;
  std::array<unsigned char, 16> out{};
  out[10] = out[11] = 0xff;
  for (int i = 0; i < 4; ++i) out[12 + i] = ip->addr[i];
  return out;
}

// Removes all quotes at both ends, not just one pair, and lowers the case: "Abc" in quotes becomes
// abc. Quotes in the middle stay. The unsigned char parameter matters because tolower is undefined
// for negative values, which bytes above 127 could otherwise give.
std::string Unquoted(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// Compares the bytes of the addresses, not their text, so 2001:db8::1 and 2001:0DB8:0:0:0:0:0:1
// are no change.
bool ipv6AddressDiffSuppress(const std::string&, const std::string& old_value, const std::string& new_value,
                             const platform::vz::ResourceDataAccess*) {
  return SixteenByteAddress(old_value) == SixteenByteAddress(new_value);
}

bool rrdatasDnsDiffSuppress(const std::string&, const std::string& old_value, const std::string& new_value,
                            const platform::vz::ResourceDataAccess*) {
  return Unquoted(old_value) == Unquoted(new_value);
}

// A new zone, name or project needs a new record set. The ttl, the data and even the type go
// through the update, which can swap one type for another within a single change.
std::shared_ptr<platform::vz::Resource> resourceDnsRecordSet() {
  using namespace platform::vz;
  // The element schema carries the address comparison and the list around it the comparison of
  // quotes and case. The suppressor is set before the schema is moved into the list.
  Schema data = String();
  // Only AAAA data are compared as addresses.
  data.diff_suppress = [](const std::string& k, const std::string& o, const std::string& n,
                          const ResourceDataAccess* d) {
    // Without access to the other fields the type is unknown, so the difference is kept.
    if (!d) return false;
    Value type = d->Get("type");
    return type.is_string() && type.get<std::string>() == "AAAA" && ipv6AddressDiffSuppress(k, o, n, d);
  };
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"managed_zone", String().Required().ForceNew().DiffSuppress(core::ReferenceForms{
                           .form = core::ReferenceForm::kProject, .collection = "managedZones", .resource_scope = true})},
      {"name", String().Required().ForceNew()},
      // Record data has no order: the service answers them in its own.
      {"rrdatas", ListOf(std::move(data)).Required().Unordered().DiffSuppress(rrdatasDnsDiffSuppress)},
      {"ttl", Int().Required()},
      {"type", String().Required()},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceDnsRecordSetCreate;
  r->read = resourceDnsRecordSetRead;
  r->update = resourceDnsRecordSetUpdate;
  r->delete_ = resourceDnsRecordSetDelete;
  r->importer = resourceDnsRecordSetImportState;
  r->customize_diff = core::InResourceProject("managed_zone", "managedZones");
  return r;
}

// Reads the count under rrdatas.# first and then each element by its index: a count of 2 gives
// rrdatas.0 and rrdatas.1. These are the planned values during a create or update and the stored
// ones during a delete.
std::vector<std::string> rrdata(const ResourceData& d) {
  std::vector<std::string> out;
  std::int64_t n = DnsRecordSetInt(d.Get("rrdatas.#"));
  for (std::int64_t i = 0; i < n; ++i) out.push_back(DnsRecordSetText(d.Get(Sprintf("rrdatas.%d", i))));
  return out;
}

Status resourceDnsRecordSetCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::DnsV1* dns, DnsClientOf(*config));
  const std::string name = DnsRecordSetText(d.Get("name"));
  const std::string zone = ZoneName(d.Get("managed_zone"));
  const std::string type = DnsRecordSetText(d.Get("type"));
  const std::int64_t ttl = DnsRecordSetInt(d.Get("ttl"));
  std::vector<json> additions{RecordSetOf(name, type, ttl, rrdata(d))};

  // A set of the same name and type that is already there is replaced by
  // the same change.
  core::logPrintf("[DEBUG] DNS record list request for %q", zone);
  auto listed = dns->rest().ListAll(config->context, "resourceRecordSets.list",
                             {.path = {{"project", project}, {"managedZone", zone}}});
  if (!listed) return Fail(platform::Errorf("Error retrieving record sets for %q: %w", zone, listed.error()));
  std::vector<json> deletions;
  for (const json& rs : *listed)
    if (MemberText(rs, "type") == type && MemberText(rs, "name") == name) deletions.push_back(rs);

  json change = ChangeOf(additions, deletions);
  core::logPrintf("[DEBUG] DNS Record create request: %#v", change);
  auto created = dns->Call(config->context, "changes.create",
                           {.path = {{"project", project}, {"managedZone", zone}}, .body = change});
  if (!created) return Fail(platform::Errorf("Error creating DNS RecordSet: %w", created.error()));
  // Set before the wait: a wait that fails or runs out keeps the set.
  d.SetId(Sprintf("%s/%s/%s", zone, name, type));
  // The kept state names the set as it was sent, so that the next read finds it.
  for (const char* key : {"managed_zone", "name", "type", "ttl", "rrdatas"}) (void)d.Set(key, d.Get(key));
  (void)d.Set("project", project);
  TV_TRY_STATUS(WaitForDnsChange(*config, *dns, *created, {project, zone}));
  // The read replaces the values as sent with those that the service now holds.
  return resourceDnsRecordSetRead(d, meta);
}

// Finds the set by zone, name and type and not by the id, so those fields must be in the state
// first, put there by a create or an import. The zone and the name are not written back.
Status resourceDnsRecordSetRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::DnsV1* dns, DnsClientOf(*config));
  const std::string zone = ZoneName(d.Get("managed_zone"));
  const std::string name = DnsRecordSetText(d.Get("name"));
  const std::string type = DnsRecordSetText(d.Get("type"));
  // Declared outside the lambda so that the result of the successful try is still there after the
  // retries, which have one minute in all.
  std::vector<json> sets;
  Status listed = core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY(sets, dns->rest().ListAll(config->context, "resourceRecordSets.list",
                                  {.path = {{"project", project}, {"managedZone", zone}},
                                   .query = {{"name", name}, {"type", type}}}));
        return platform::Ok();
      },
      std::chrono::minutes(1), {}, DnsRecordSetClock(*config));
  if (!listed) return core::handleNotFoundError(listed.error(), d, Sprintf("DNS Record Set %q", name));
  // The zone answered but holds no such set. An empty id takes it out of the state, so the next
  // plan creates it again.
  if (sets.empty()) {
    d.SetId("");
    return platform::Ok();
  }
  // A name and a type stand for one set in a zone, so several are reported instead of taking the
  // first.
  if (sets.size() > 1) return Fail(Sprintf("Only expected 1 record set, got %d", sets.size()));
  const json& rs = sets.front();
  (void)d.Set("type", rs.contains("type") ? rs["type"] : json(nullptr));
  (void)d.Set("ttl", rs.contains("ttl") ? rs["ttl"] : json(nullptr));
  (void)d.Set("rrdatas", rs.contains("rrdatas") ? rs["rrdatas"] : json(nullptr));
  (void)d.Set("project", project);
  return platform::Ok();
}

// Sends the old set as the deletion and the new one as the addition of one change, so the switch
// from one to the other is a single request. The old half comes from the state, without asking the
// service first.
Status resourceDnsRecordSetUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::DnsV1* dns, DnsClientOf(*config));
  const std::string zone = ZoneName(d.Get("managed_zone"));
  const std::string name = DnsRecordSetText(d.Get("name"));
  auto [old_ttl, new_ttl] = d.GetChange("ttl");
  auto [old_type, new_type] = d.GetChange("type");
  std::vector<std::string> old_datas;
  // The old list has its own length and is counted from the old side. Going from three records to
  // one, this loop reads rrdatas.0 to rrdatas.2, while rrdata reads only the one new element.
  const std::int64_t old_count = DnsRecordSetInt(d.GetChange("rrdatas.#").first);
  for (std::int64_t i = 0; i < old_count; ++i)
    old_datas.push_back(DnsRecordSetText(d.GetChange(Sprintf("rrdatas.%d", i)).first));

  // The whole set is replaced, whichever of its members changed.
  json deleted = RecordSetOf(name, DnsRecordSetText(old_type), DnsRecordSetInt(old_ttl), old_datas);
  // The name is the same in both halves because a new name forces a new resource. With a ttl going
  // from 300 to 600, the deletion has 300 and the addition 600, and both carry the full data.
  json added = RecordSetOf(name, DnsRecordSetText(new_type), DnsRecordSetInt(new_ttl), rrdata(d));
  json change = ChangeOf({added}, {deleted});
  core::logPrintf("[DEBUG] DNS Record change request: %#v old: %#v new: %#v", change, deleted, added);
  auto sent = dns->Call(config->context, "changes.create",
                        {.path = {{"project", project}, {"managedZone", zone}}, .body = change});
  if (!sent) return Fail(platform::Errorf("Error changing DNS RecordSet: %w", sent.error()));
  TV_TRY_STATUS(WaitForDnsChange(*config, *dns, *sent, {project, zone}));
  return resourceDnsRecordSetRead(d, meta);
}

Status resourceDnsRecordSetDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::DnsV1* dns, DnsClientOf(*config));
  const std::string zone = ZoneName(d.Get("managed_zone"));
  const std::string name = DnsRecordSetText(d.Get("name"));
  const std::string type = DnsRecordSetText(d.Get("type"));
  // The NS set at the top of a zone cannot be deleted, so it is only dropped from the state. In
  // the zone example.com. this holds for the NS set named example.com., while one named
  // sub.example.com. goes on to a real deletion. The zone is fetched only for NS sets, as its
  // dnsName is needed for nothing else.
  if (type == "NS") {
    auto got = dns->Call(config->context, "managedZones.get", {.path = {{"project", project}, {"managedZone", zone}}});
    if (!got)
      return Fail(platform::Errorf("Error retrieving managed zone %q from %q: %w", zone, project, got.error()));
    if (MemberText(*got, "dnsName") == name) {
      core::logPrintf("[DEBUG] NS records can't be deleted due to API restrictions, so they're being left in place. "
                      "See %s for more information.",
                      RecordSetDocsUrl);
      d.SetId("");
      return platform::Ok();
    }
  }
  // The deletion describes the set with the ttl and data from the state, since a change names
  // whole sets and not just a name and a type.
  json change = ChangeOf({}, {RecordSetOf(name, type, DnsRecordSetInt(d.Get("ttl")), rrdata(d))});
  core::logPrintf("[DEBUG] DNS Record delete request: %#v", change);
  auto sent = dns->Call(config->context, "changes.create",
                        {.path = {{"project", project}, {"managedZone", zone}}, .body = change});
  // A set that is gone already counts as deleted.
  if (!sent) return core::handleNotFoundError(sent.error(), d, "zentara_dns_record_set");
  TV_TRY_STATUS(WaitForDnsChange(*config, *dns, *sent, {project, zone}));
  // Cleared only once the change is done: when the wait fails, the function has already returned
  // and the set stays in the state.
  d.SetId("");
  return platform::Ok();
}

// Splits the id at its slashes and stores the parts as fields. The ttl and the data are not in the
// id and have to come from a read afterwards.
Status resourceDnsRecordSetImportState(ResourceData& d, const Meta&) {
  std::vector<std::string> parts;
  const std::string id = d.Id();
  // The text behind the last slash is stored before the loop ends, so an id with three slashes
  // gives four parts and one with none gives a single part.
  for (std::size_t from = 0;;) {
    std::size_t slash = id.find('/', from);
    parts.push_back(id.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  // This form already looks like the id that a create sets, so the id stays as it is.
  if (parts.size() == 3) {
    TV_TRY_STATUS(d.Set("managed_zone", parts[0]));
    TV_TRY_STATUS(d.Set("name", parts[1]));
    TV_TRY_STATUS(d.Set("type", parts[2]));
    return platform::Ok();
  }
  if (parts.size() == 4) {
    TV_TRY_STATUS(d.Set("project", parts[0]));
    TV_TRY_STATUS(d.Set("managed_zone", parts[1]));
    TV_TRY_STATUS(d.Set("name", parts[2]));
    TV_TRY_STATUS(d.Set("type", parts[3]));
    d.SetId(parts[1] + "/" + parts[2] + "/" + parts[3]);
    return platform::Ok();
  }
  return Fail(
      "Invalid dns record specifier. Expecting {zone-name}/{record-name}/{record-type} or "
      "{project}/{zone-name}/{record-name}/{record-type}. The record name must include a trailing '.' at the end.");
}

}  // namespace provider::dns_build_scheduling
