// The engine fixture's routing and set-up, compiled once for every test
// program that drives a generated type against the fake cloud.
#include "provider/core/engine_test_support.h"

#include <algorithm>
#include <cctype>

#include "provider/core/text.h"

namespace provider::core {

namespace enginetest {

std::string Camel(std::string_view key) { return core::lowerCamel(key); }

std::string PathTemplate(std::string_view tmpl, std::string_view base, const std::vector<std::string>& multi,
                                std::string* query) {
  std::string t(tmpl);
  if (t.starts_with("{{")) {
    size_t end = t.find("}}");
    if (end != std::string::npos && t.substr(0, end).ends_with("BasePath")) t = std::string(base) + t.substr(end + 2);
  }
  if (size_t q = t.find('?'); q != std::string::npos) {
    if (query) *query = t.substr(q + 1);
    t.resize(q);
  }
  std::string out;
  size_t at = 0;
  while (at < t.size()) {
    size_t open = t.find("{{", at);
    if (open == std::string::npos) {
      out += t.substr(at);
      break;
    }
    out += t.substr(at, open - at);
    size_t close = t.find("}}", open);
    std::string name = t.substr(open + 2, close - open - 2);
    const bool escaped = name.starts_with("%");
    if (escaped) name.erase(0, 1);
    // A placeholder that is the whole path below the base holds a relative
    // name of several segments ("{{MonitoringBasePath}}{{name}}"), as does
    // one written "{{+name}}".
    const bool spans = name.starts_with("+");
    if (spans) name.erase(0, 1);
    if (name.starts_with("~")) name.erase(0, 1);
    bool whole = out == base && close + 2 == t.size();
    // So does one right below the base that a collection follows: a parent
    // given by its full name ("{{HealthcareBasePath}}{{dataset}}/fhirStores").
    bool parent = out == base && name != "project";
    bool plus = spans || whole || parent || escaped || std::find(multi.begin(), multi.end(), name) != multi.end();
    out += (plus ? "{+" : "{") + name + "}";
    at = close + 2;
  }
  return out;
}

const Field* FieldOf(const ResourceDescriptor& d, std::string_view key) {
  for (const Field& f : d.fields)
    if (f.key == key) return &f;
  return nullptr;
}

std::string ApiName(const Field& f) { return f.api.empty() ? Camel(f.key) : std::string(f.api); }

std::string NamingParam(const std::string& query, const std::string& own) {
  std::string byField, byName;
  size_t at = 0;
  while (at < query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    at = end + 1;
    size_t eq = pair.find("={{");
    if (eq == std::string::npos) continue;
    std::string param = pair.substr(0, eq);
    if (pair.substr(eq) == "={{" + own + "}}" && byField.empty()) byField = param;
    if ((param.ends_with("Id") || param.ends_with("_id")) && byName.empty()) byName = param;
  }
  return !byField.empty() ? byField : byName;
}

}  // namespace enginetest

std::vector<torvane_testing::fakecloud::ResourceRoute> RoutesFor(const ResourceDescriptor& d,
                                                                         std::string_view base) {
  using torvane_testing::fakecloud::ResourceRoute;
  using namespace enginetest;
  std::vector<std::string> multi;
  if (!d.server_name.member.empty())
    multi.emplace_back(d.server_name.field.empty() ? d.server_name.member : d.server_name.field);
  ResourceRoute r;
  r.base = std::string(base);
  const WaitKind wait = d.create_wait.kind == WaitKind::kSame ? d.wait.kind : d.create_wait.kind;
  // Application hosting's custom waits poll common operations that the
  // service names under the application ("apps/p/operations/o1").
  const bool ambrinWait = wait == WaitKind::kCustom && d.create_url.starts_with("{{AmbrinBasePath}}");
  r.operations = wait == WaitKind::kCompute ? ResourceRoute::Operations::kCompute
                 : (wait == WaitKind::kRest || wait == WaitKind::kRestWithResponse || ambrinWait)
                     ? ResourceRoute::Operations::kRest
                     : ResourceRoute::Operations::kNone;
  r.create_method = std::string(d.create_method);
  r.update_method = std::string(d.update_method);
  r.delete_method = std::string(d.delete_method);
  // A delete by the update's own method (a PATCH that empties a member of
  // the object) is a write, not a removal.
  if (d.delete_method == d.update_method) r.delete_method = "DELETE";
  // An update that posts the whole object to its collection again (a
  // version redeployed) replaces what the create made.
  // So does one that posts it to the object's own path (a singleton set
  // whole, as an agent).
  const std::string_view updateUrl = d.update_url.empty() ? d.read_url : d.update_url;
  r.create_replaces = d.update != UpdateForm::kNone && !d.create_url.empty() && updateUrl == d.create_url &&
                      d.update_method == d.create_method;
  std::string query;
  r.collection = PathTemplate(d.create_url, base, multi, &query);
  // The object's URL: the read's, or for a type read through its
  // collection's list, the one its deletes go to.
  std::string_view objectUrl = d.read_url;
  if (!d.nested.parent_url.empty()) {
    std::string list = PathTemplate(d.nested.parent_url, base, multi);
    // The create goes to the list ("holds"), or to the list's path followed
    // by the still-empty name ("overrides/{name}").
    const bool ownList = !d.nested.patch_parent && !d.create_url.empty() &&
                         (r.collection == list ||
                          (list.ends_with('/') && r.collection.starts_with(list) &&
                           r.collection.find('/', list.size()) == std::string::npos &&
                           r.collection[list.size()] == '{'));
    if (!ownList) {
      r.object = list;
      r.collection = r.object.substr(0, r.object.rfind('/'));
      r.create_method = "POST";
      // A list written through a verb of the parent (".../setThings") sets
      // the parent's member.
      if (d.nested.patch_parent && !d.nested.write_url.empty()) {
        const std::string parent(d.nested.parent_url);
        const std::string u(d.nested.write_url.substr(0, d.nested.write_url.find('?')));
        if (u.size() > parent.size() && u.starts_with(parent) && u[parent.size()] == '/')
          r.verbs.push_back(u.substr(parent.size()));
      }
      // A type that writes the list through verbs of the parent
      // (".../addThings", ".../removeThings") gets them as list verbs.
      if (!d.nested.patch_parent) {
        const std::string parent(d.nested.parent_url);
        auto verb = [&](std::string_view url, bool remove) {
          const std::string u(url.substr(0, url.find('?')));
          if (u.size() > parent.size() && u.starts_with(parent) && u[parent.size()] == '/')
            r.list_verbs.push_back(
                {.verb = u.substr(parent.size()), .member = std::string(d.nested.list_key), .remove = remove});
        };
        verb(d.create_url, false);
        verb(d.delete_url, true);
      }
      return {r};
    }
    r.collection = list;
    r.list_member = std::string(d.nested.list_key);
    objectUrl = !d.delete_url.empty() ? d.delete_url : !d.update_url.empty() ? d.update_url : d.read_url;
  }
  r.object = PathTemplate(objectUrl, base, multi);
  // The field of the object's last placeholder names the object.
  std::string own = r.object.substr(r.object.rfind('{') + 1);
  own = own.substr(own.front() == '+' ? 1 : 0, own.find('}') - (own.front() == '+' ? 1 : 0));
  const Field* ownField = FieldOf(d, own);
  // A name the configuration gives is the client's even when the create
  // answer is where the type takes it from.
  const bool configured = ownField && (ownField->flags & (F::Required | F::Optional)) != 0 &&
                          (ownField->flags & F::Computed) == 0;
  const bool serverNamed =
      (!d.server_name.member.empty() && !configured) ||
      (ownField && (ownField->flags & (F::OutputOnly | F::Identity | F::FromOperation)) != 0);
  if (r.collection == r.object || d.create_method == "PUT") {
    r.naming = ResourceRoute::Naming::kPath;
  } else if (std::string param = NamingParam(query, own); !param.empty()) {
    r.naming = ResourceRoute::Naming::kQuery;
    r.name_member = param;
  } else if (serverNamed) {
    r.naming = ResourceRoute::Naming::kServer;
  } else {
    r.naming = ResourceRoute::Naming::kBody;
    if (ownField) r.name_member = ApiName(*ownField);
  }
  // The server's own name for the object is its "name", unless the type
  // names the object by another member and gives "name" itself (a build
  // trigger: named by its "id", its "name" the client's).
  const bool clientGivesName = std::any_of(d.fields.begin(), d.fields.end(), [&](const Field& f) {
    return ApiName(f) == "name" && (f.flags & (F::Required | F::Optional)) != 0 && &f != ownField;
  });
  if (r.naming == ResourceRoute::Naming::kQuery ||
      (r.naming == ResourceRoute::Naming::kServer && !(clientGivesName && ownField && ApiName(*ownField) != "name")))
    r.server_fields.push_back("name");
  // A server that names the object reports the id under the member of the
  // field that holds it ("indexId"); an operation that the create starts
  // names the object in its metadata where an identity field is taken from
  // there ("metadata.index").
  if (r.naming == ResourceRoute::Naming::kServer && ownField && ApiName(*ownField) != "name")
    r.id_member = ApiName(*ownField);
  for (const Field& f : d.fields) {
    if ((f.flags & F::Identity) != 0 && f.answer.starts_with("metadata."))
      r.metadata_name_member = std::string(f.answer.substr(std::string_view("metadata.").size()));
    // A secret the create answer alone gives (a key's secret).
    if ((f.flags & F::Identity) != 0 && (f.flags & F::Sensitive) != 0 && f.answer.empty())
      r.answer_secrets.push_back(ApiName(f));
  }
  if (r.operations == ResourceRoute::Operations::kCompute)
    for (const char* f : {"selfLink", "id", "creationTimestamp"}) r.server_fields.push_back(f);
  auto serverField = [&r](const std::string& name) {
    if (std::find(r.server_fields.begin(), r.server_fields.end(), name) == r.server_fields.end())
      r.server_fields.push_back(name);
  };
  for (const Field& f : d.fields) {
    std::string api = ApiName(f);
    if (api == "fingerprint" || api == "labelFingerprint") serverField(api);
    // A full name that only the finished operation gives (a domain
    // mapping's "apps/p/domainMappings/example.com").
    if (api == "name" && (f.flags & F::FromOperation) != 0 && (f.flags & F::OutputOnly) != 0) serverField(api);
  }
  const std::string object(d.read_url);
  for (const UpdateGroup& g : d.groups) {
    if (g.fingerprint) serverField(std::string(g.fingerprint_member));
    // A group PUT to the object itself writes the group's members (a key's
    // state), not the whole object.
    if (g.method == "PUT" && (g.url.empty() || g.url == d.read_url) &&
        std::none_of(r.member_verbs.begin(), r.member_verbs.end(), [](const auto& mv) { return mv.verb.empty(); }))
      r.member_verbs.push_back({.verb = "", .http_method = "PUT"});
    // A group URL below the object is a verb; the object with a query is
    // the object. A verb below another path of the same placeholders (a
    // service that serves it without "global/") makes that path an alias of
    // the object.
    std::string verb;
    if (g.url.size() > object.size() && g.url.starts_with(object) && g.url[object.size()] != '?') {
      verb = g.url.substr(object.size());
    } else if (size_t slash = g.url.rfind('/'); slash != std::string_view::npos && g.url.find('?') == std::string_view::npos &&
                                                g.url.find("{{", slash) == std::string_view::npos) {
      const std::string alias = PathTemplate(g.url.substr(0, slash), base, multi);
      auto placeholders = [](const std::string& path) {
        std::vector<std::string> names;
        for (size_t at = path.find('{'); at != std::string::npos; at = path.find('{', at + 1))
          names.push_back(path.substr(at, path.find('}', at) - at));
        std::sort(names.begin(), names.end());
        return names;
      };
      if (alias != r.object && placeholders(alias) == placeholders(r.object)) {
        verb = g.url.substr(slash);
        if (std::find(r.object_aliases.begin(), r.object_aliases.end(), alias) == r.object_aliases.end())
          r.object_aliases.push_back(alias);
      }
    }
    if (!verb.empty()) {
      r.verbs.push_back(verb);
      // A verb that takes its body as the whole value clears the group's
      // members the body lacks (unless an encoder renames them).
      const bool merges = !g.omit_emptied && UpdateRuleFor(g.method, g.url, false) == BodyRule::kMergingUpdate;
      if (!merges && !g.encoder)
        for (std::string_view key : g.fields)
          if (const Field* f = FieldOf(d, key); f && !(f->flags & (F::UrlOnly | F::StateOnly | F::OutputOnly))) {
            const std::string api = ApiName(*f);
            r.verb_members[verb].push_back(api.substr(0, api.find('.')));
          }
    }
  }
  if (d.labels_after_create && std::find(r.verbs.begin(), r.verbs.end(), "/setLabels") == r.verbs.end())
    r.verbs.push_back("/setLabels");
  std::vector<ResourceRoute> routes = {r};
  // The object a create is made in, which its plan reads
  // (`create_reads_parent`), and the objects its sources name in the
  // type's own service (a subnetwork's network), are served as their
  // service serves them: the test puts them, and one that is not there
  // answers 404 (to a write that names it too).
  auto readsOnly = [&](std::string object) {
    ResourceRoute read{.base = r.base, .reads_only = true};
    read.collection = object.substr(0, object.rfind('/'));
    read.object = std::move(object);
    routes.push_back(std::move(read));
  };
  if (d.create_reads_parent) readsOnly(CreateParentUrl(r.collection));
  const std::string_view ownBase = d.create_url.substr(0, d.create_url.find("}}") + 2);
  for (const Field& f : d.fields) {
    if (f.source.empty() || f.source != ownBase) continue;
    const std::string c(f.expand.arg);
    if (f.expand.tag == Expand::Tag::kGlobalRef) readsOnly(r.base + "projects/{project}/global/" + c + "/{name}");
    if (f.expand.tag == Expand::Tag::kRegionalRef)
      readsOnly(r.base + "projects/{project}/regions/{region}/" + c + "/{name}");
    if (f.expand.tag == Expand::Tag::kZonalRef) readsOnly(r.base + "projects/{project}/zones/{zone}/" + c + "/{name}");
  }
  return routes;
}

std::string EndpointSettingFor(std::string_view field) {
  for (const EndpointSetting& e : EndpointSettings())
    if (e.configField == field || e.configField2 == field) return std::string(e.key);
  ADD_FAILURE() << "no endpoint setting fills " << field;
  return "";
}

::testing::AssertionResult EngineFixture::Start(const ResourceDescriptor& d,
                                                const std::map<std::string, std::string>& bases,
                                                nlohmann::json settings, int polls) {
  std::optional<TestCloud> c = StartTestCloud({.operation_polls = polls}, &clock);
  if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
  cloud = std::move(c->fake);
  for (const auto& [field, prefix] : bases) {
    std::string url = d.read_url.empty() ? std::string(d.nested.parent_url) : std::string(d.read_url);
    if (url.starts_with("{{" + field + "}}"))
      for (auto& route : RoutesFor(d, prefix)) {
        if (adjust_routes) adjust_routes(route);
        cloud->AddRoute(std::move(route));
      }
    settings[EndpointSettingFor(field)] = cloud->URL() + prefix;
  }
  if (!settings.contains("project")) settings["project"] = "p";
  if (!settings.contains("access_token")) settings["access_token"] = "token-1";
  settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
  configured = settings;
  LoadEnv env{.baseTransport = c->transport, .clock = &clock};
  auto p = providerWithoutTables(env);
  p->resources.emplace(std::string(d.type), *BuildGeneratedResource(d));
  h.emplace(*p, std::string(d.type));
  if (auto st = h->Configure(settings); !st) return ::testing::AssertionFailure() << st.error().Message();
  config = platform::vz::MetaAs<Config>(h->provider().meta());
  return ::testing::AssertionSuccess();
}

platform::vz::Harness EngineFixture::Another() {
  platform::vz::Harness other(h->provider(), h->Info().type);
  if (auto st = other.Configure(configured); !st) ADD_FAILURE() << st.error().Message();
  return other;
}

std::vector<torvane_testing::fakecloud::Recorded> EngineFixture::Calls(std::string_view method) const {
  std::vector<torvane_testing::fakecloud::Recorded> out;
  for (const auto& r : cloud->Requests())
    if (r.method == method) out.push_back(r);
  return out;
}

nlohmann::json EngineFixture::Sent(std::string_view method) const {
  auto calls = Calls(method);
  if (calls.empty() || calls.back().body.empty()) return nullptr;
  return nlohmann::json::parse(calls.back().body);
}

void EngineFixture::PutParent(const std::string& path, nlohmann::json object) {
  if (object.is_null()) object = {{"name", path.substr(path.find('/') + 1)}};
  cloud->Put(path, std::move(object));
}

std::vector<std::string> EngineFixture::Methods() const {
  std::vector<std::string> out;
  for (const auto& r : cloud->Requests()) out.push_back(r.method);
  return out;
}

std::string Query(const torvane_testing::fakecloud::Recorded& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? "<absent>" : it->second;
}

}  // namespace provider::core
