#include "testing/fakecloud/answer_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/constants.h"

namespace torvane_testing::fakecloud {

using nlohmann::json;

namespace {

// Where a bare name of a reference member lies: collections in the order
// they are tried, each in a scope: "global", the answering object's region
// ("{region}", from its region or zone), its zone ("{zone}"), or its own
// scope ("{scope}": global, its region or its zone). `construct`: with no
// stored match, the first collection in its scope is the link.
struct LinkMember {
  std::string_view member;
  std::string_view scope;
  std::array<std::string_view, 9> collections;
  bool construct = true;
};

// The members of compute records that hold references, as the resource
// records describe them. A member with no collection takes relative paths
// and links only: its bare text is not a name the service resolves (a
// template's machine type stays a bare name, a next hop may be an address,
// a network endpoint names its instance by name, an image may be a family's
// short name).
constexpr LinkMember kLinkMembers[] = {
    {"network", "global", {"networks"}},
    {"subnetwork", "{region}", {"subnetworks"}},
    {"region", "", {}},
    {"zone", "", {}},
    {"router", "{region}", {"routers"}},
    {"vpnGateway", "{region}", {"vpnGateways"}},
    {"targetVpnGateway", "{region}", {"targetVpnGateways"}},
    {"peerExternalGateway", "global", {"externalVpnGateways"}},
    {"peerVeltGateway", "{region}", {"vpnGateways"}},
    {"interconnect", "global", {"interconnects"}},
    {"nextHopGateway", "global", {"gateways"}},
    {"nextHopVpnTunnel", "{region}", {"vpnTunnels"}},
    {"nextHopInstance", "{zone}", {"instances"}},
    {"instanceTemplate", "global", {"instanceTemplates"}},
    {"nodeTemplate", "{region}", {"nodeTemplates"}},
    {"sslPolicy", "global", {"sslPolicies"}},
    {"securityPolicy", "global", {"securityPolicies"}},
    {"urlMap", "{scope}", {"urlMaps"}},
    {"backendService", "{scope}", {"backendServices"}},
    {"defaultService", "{scope}", {"backendServices", "backendBuckets"}},
    {"service", "{scope}", {"backendServices", "backendBuckets"}, false},
    {"healthChecks", "{scope}", {"healthChecks", "httpHealthChecks", "httpsHealthChecks"}},
    {"httpHealthChecks", "global", {"httpHealthChecks"}},
    {"httpsHealthChecks", "global", {"httpsHealthChecks"}},
    {"sslCertificates", "{scope}", {"sslCertificates"}},
    {"backupPool", "{region}", {"targetPools"}},
    {"targetPools", "{region}", {"targetPools"}},
    {"resourcePolicies", "{region}", {"resourcePolicies"}},
    {"target", "{scope}",
     {"targetHttpProxies", "targetHttpsProxies", "targetSslProxies", "targetTcpProxies", "targetGrpcProxies",
      "targetPools", "targetInstances", "targetVpnGateways", "serviceAttachments"},
     false},
    {"group", "{zone}", {"instanceGroups", "networkEndpointGroups"}, false},
    {"instance", "", {}},
    {"sourceDisk", "", {}},
    {"sourceImage", "", {}},
    {"sourceSnapshot", "", {}},
    {"instances", "", {}},
    {"users", "", {}},
    {"licenses", "", {}},
    {"natIps", "", {}},
    {"drainNatIps", "", {}},
    {"nextHopIlb", "", {}},
    {"machineType", "", {}},
    {"diskType", "", {}},
    {"source", "", {}},
    {"url", "", {}},
    {"selfLink", "", {}},
    {"targetLink", "", {}},
    {"collectorIlb", "", {}},
    {"subnetworks", "", {}},
    {"networks", "", {}},
    {"peerNetwork", "", {}},
};

const LinkMember* FindLinkMember(std::string_view member) {
  for (const LinkMember& m : kLinkMembers)
    if (m.member == member) return &m;
  return nullptr;
}

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The parts of an object's relative path ("projects/p/regions/r/...").
struct Scope {
  std::string project, region, zone;
  std::string Own() const {
    if (!zone.empty()) return "zones/" + zone;
    if (!region.empty()) return "regions/" + region;
    return "global";
  }
};

Scope ScopeOf(std::string_view object) {
  Scope s;
  const std::vector<std::string> seg = Segments(object);
  for (size_t i = 0; i + 1 < seg.size(); ++i) {
    if (seg[i] == "projects" && s.project.empty()) s.project = seg[i + 1];
    if (seg[i] == "regions" && s.region.empty()) s.region = seg[i + 1];
    if (seg[i] == "zones" && s.zone.empty()) s.zone = seg[i + 1];
  }
  // A zone's region is the zone without its last part ("us-central1-a").
  if (s.region.empty() && !s.zone.empty()) {
    if (size_t dash = s.zone.rfind('-'); dash != std::string::npos) s.region = s.zone.substr(0, dash);
  }
  return s;
}

// The relative path of a full link ("https://h/compute/v1/projects/p/..."): from
// its "projects/" segment on; "" when it has none.
std::string RelativeOfLink(std::string_view link) {
  const size_t scheme = link.find("://");
  if (scheme == std::string_view::npos) return "";
  const size_t at = link.find("/projects/", scheme + 3);
  return at == std::string_view::npos ? "" : std::string(link.substr(at + 1));
}

bool IsLink(std::string_view v) { return v.starts_with("https://") || v.starts_with("http://"); }

// A full compute link: its path holds "compute/<version>/projects/".
bool IsComputeLink(std::string_view v, std::string_view root) {
  if (!IsLink(v)) return false;
  if (v.starts_with(root) && v.substr(root.size()).starts_with("projects/")) return true;
  const size_t scheme = v.find("://");
  const size_t at = v.find("/compute/", scheme + 3);
  if (at == std::string_view::npos) return false;
  const size_t version = v.find('/', at + 9);
  return version != std::string_view::npos && v.substr(version).starts_with("/projects/");
}

std::string BareName(const LinkMember& m, const std::string& value, const Scope& s,
                     const std::map<std::string, json>* store) {
  if (s.project.empty()) return "";
  const std::string project = "projects/" + s.project + "/";
  if (m.member == "region") return project + "regions/" + value;
  if (m.member == "zone") return project + "zones/" + value;
  if (m.collections[0].empty()) return "";
  auto scopeText = [&](std::string_view scope) -> std::string {
    if (scope == "global") return "global";
    if (scope == "{region}") return s.region.empty() ? "" : "regions/" + s.region;
    if (scope == "{zone}") return s.zone.empty() ? "" : "zones/" + s.zone;
    return s.Own();
  };
  // A stored object of one of the collections, in the member's own scope
  // first, then globally, then in the object's region.
  if (store) {
    std::vector<std::string> scopes = {scopeText(m.scope), "global"};
    if (!s.region.empty()) scopes.push_back("regions/" + s.region);
    for (const std::string& scope : scopes) {
      if (scope.empty()) continue;
      for (std::string_view c : m.collections) {
        if (c.empty()) break;
        const std::string key = project + scope + "/" + std::string(c) + "/" + value;
        if (store->contains(key)) return key;
      }
    }
  }
  if (!m.construct) return "";
  const std::string scope = scopeText(m.scope);
  return scope.empty() ? "" : project + scope + "/" + std::string(m.collections[0]) + "/" + value;
}

// Members that services answer even when empty, by the end of their dotted
// path ("X.*": every member of X): an empty object whose presence is the
// setting (a subscription that never expires, a routing choice, a
// reverse-lookup zone, automatic replication, a function's retry of failed
// events, each add-on a cluster holds, which is on when its switch is off),
// and a compute switch whose absence means something else than false
// (automatic restart, on when left out).
constexpr std::string_view kAnsweredWhenEmpty[] = {
    "addonsConfig.*",
    "expirationPolicy",
    "multiClusterRoutingUseAny",
    "reverseLookupConfig",
    "replication.automatic",
    "failurePolicy.retry",
    "restoreDefault",
    "booleanPolicy",
    "legacyAbac",
    "scheduling.automaticRestart",
    "failurePolicy.retry",
    "condition.isLive",
};

// Members that hold maps of texts (labels, environment variables,
// properties): their entries are no members of a record, and an entry whose
// value is "" is answered as it is. A member of one of these names whose
// value holds anything but texts is a record (a compute record's "metadata").
constexpr std::string_view kTextMaps[] = {
    "labels",           "userLabels",        "resourceLabels", "annotations",           "headers",
    "httpHeaders",      "attributes",        "envVariables",   "environmentVariables",  "betaSettings",
    "substitutions",    "requests",          "limits",         "nodeAffinityLabels",    "labelExtractors",
    "dimensions",       "metadata",          "pypiPackages",   "properties",            "parameters",
    "driverLogLevels",  "customAttributes",  "airflowConfigOverrides", "extensionHeaders", "options",
    "redisConfigs",
};

// A member's name in lower camel case: the storage service's records name
// their members in snake case ("custom_attributes").
std::string CamelName(std::string_view member) {
  std::string out;
  bool up = false;
  for (char ch : member) {
    if (ch == '_' && !out.empty()) {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    up = false;
  }
  return out;
}

bool IsTextMap(std::string_view member, const json& v) {
  if (!v.is_object()) return false;
  const std::string name = CamelName(member);
  if (std::find(std::begin(kTextMaps), std::end(kTextMaps), name) == std::end(kTextMaps)) return false;
  return std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

struct Shaper {
  const AnswerContext& c;

  // The service's links: the compute link host and the request's version.
  std::string Link(const std::string& rel) const {
    return ComputeLinkRoot(c.compute_base.empty() ? "compute/v1/" : c.compute_base) + rel;
  }

  bool Kept(const std::string& path) const {
    if (std::find(c.zero_members.begin(), c.zero_members.end(), path) != c.zero_members.end()) return true;
    return std::any_of(std::begin(kAnsweredWhenEmpty), std::end(kAnsweredWhenEmpty), [&](std::string_view m) {
      std::string_view p = path;
      if (m.ends_with(".*")) {
        // Any member of the object: the path without its last member.
        const size_t dot = p.rfind('.');
        if (dot == std::string_view::npos) return false;
        p = p.substr(0, dot);
        m.remove_suffix(2);
      }
      return p == m || (p.size() > m.size() && p.ends_with(m) && p[p.size() - m.size() - 1] == '.');
    });
  }

  static bool IsZero(const json& v) {
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v == 0;
    if (v.is_number_float()) return v.get<double>() == 0.0;
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return v.empty();
    return v.is_null();
  }

  // Zero members left out, bottom up.
  void OmitZero(json& v, const std::string& path) const {
    if (v.is_array()) {
      for (json& e : v) OmitZero(e, path);
      return;
    }
    if (!v.is_object()) return;
    for (auto m = v.begin(); m != v.end();) {
      const std::string at = path.empty() ? m.key() : path + "." + m.key();
      if (!IsTextMap(m.key(), *m)) OmitZero(*m, at);
      if (IsZero(*m) && !Kept(at))
        m = v.erase(m);
      else
        ++m;
    }
  }

  void LinkText(json& v, const LinkMember* m, const std::string& object) const {
    if (!v.is_string()) return;
    const std::string text = v.get<std::string>();
    if (text.empty()) return;
    std::string rel;
    if (IsLink(text)) {
      if (m || IsComputeLink(text, c.root)) rel = RelativeOfLink(text);
    } else if (m) {
      rel = ComputeRelativePath(std::string(m->member), text, object, c.store);
    }
    if (!rel.empty()) v = Link(rel);
  }

  // References in full link form, in the record `v` whose own relative
  // path is `object`.
  void Links(json& v, const std::string& object) const {
    if (v.is_array()) {
      for (json& e : v) Links(e, object);
      return;
    }
    if (!v.is_object()) return;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const LinkMember* m = FindLinkMember(it.key());
      if (it->is_string()) {
        LinkText(*it, m, object);
      } else if (it->is_array() && std::all_of(it->begin(), it->end(), [](const json& e) { return e.is_string(); })) {
        for (json& e : *it) LinkText(e, m, object);
      } else {
        Links(*it, object);
      }
    }
  }

  // A compute object at `rel`: its self link and the link of its region or zone.
  void ComputeObject(json& v, const std::string& rel) const {
    if (!v.is_object() || rel.empty() || !rel.starts_with("projects/")) return;
    const std::vector<std::string> seg = Segments(rel);
    // Objects of a collection: projects/P/global/C/N, projects/P/regions/R/C/N, ...
    if (seg.size() < 5) return;
    if (!v.contains("selfLink")) v["selfLink"] = Link(rel);
    for (const char* scope : {"region", "zone"}) {
      const std::string word = std::string(scope) + "s";
      if (seg[2] == word && !v.contains(scope)) v[scope] = Link("projects/" + seg[1] + "/" + word + "/" + seg[3]);
    }
  }

  std::string ComputeRel(std::string_view path) const {
    std::string_view p = path;
    if (p.starts_with(c.compute_base)) p.remove_prefix(c.compute_base.size());
    return std::string(p);
  }

  void StorageSelfLinks(json& v) const {
    if (v.is_array()) {
      for (json& e : v) StorageSelfLinks(e);
      return;
    }
    if (!v.is_object()) return;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "selfLink" && it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        const size_t scheme = text.find("://");
        size_t at = text.find("/b/", scheme == std::string::npos ? 0 : scheme + 3);
        if (at != std::string::npos)
          *it = "https://" + std::string(platform::constants::SharedApiHost) + "/storage/v1" + text.substr(at);
      } else {
        StorageSelfLinks(*it);
      }
    }
  }
};

}  // namespace

bool IsComputeLinkMember(const std::string& member) { return FindLinkMember(member) != nullptr; }

std::string ComputeLinkRoot(const std::string& base) {
  return "https://" + std::string(platform::constants::ComputeSelfLinkHost) + "/" + base;
}

std::string ComputeRelativePath(const std::string& member, const std::string& value, const std::string& object,
                                const std::map<std::string, json>* store) {
  if (value.empty()) return "";
  if (IsLink(value)) return RelativeOfLink(value);
  if (value.starts_with("projects/")) return value;
  const Scope s = ScopeOf(object);
  if (value.starts_with("global/") || value.starts_with("regions/") || value.starts_with("zones/"))
    return s.project.empty() ? "" : "projects/" + s.project + "/" + value;
  if (value.find('/') != std::string::npos) return "";
  const LinkMember* m = FindLinkMember(member);
  return m ? BareName(*m, value, s, store) : "";
}

void ShapeAnswer(json& answer, const AnswerContext& context) {
  const Shaper shaper{context};
  if (context.compute) {
    const std::string rel = shaper.ComputeRel(context.path);
    if (context.object) shaper.ComputeObject(answer, rel);
    if (context.list && answer.is_object() && answer.contains(context.list_member) &&
        answer[context.list_member].is_array()) {
      for (json& item : answer[context.list_member]) {
        const std::string own = item.is_object() && item.contains("name") && item["name"].is_string()
                                    ? rel + "/" + item["name"].get<std::string>()
                                    : std::string();
        shaper.ComputeObject(item, own);
        shaper.Links(item, own.empty() ? rel : own);
      }
    } else {
      shaper.Links(answer, rel);
    }
  }
  if (context.storage) shaper.StorageSelfLinks(answer);
  shaper.OmitZero(answer, "");
}

}  // namespace torvane_testing::fakecloud
