#include "provider/access/iam_target.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/pubsub_utils.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::access {

using nlohmann::json;
using platform::Duration;
using platform::Errorf;
using platform::Fail;
using platform::Sprintf;
using platform::vz::ResourceData;
using Values = std::map<std::string, std::string, std::less<>>;

namespace {

std::string text(const platform::vz::ResourceDataAccess& d, std::string_view key) {
  return core::valueText(d.Get(key));
}

std::string valueOf(const Values& values, std::string_view name) {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

// The subscription a text names: a bare name lives in the project, a full
// name is itself, and a link (a full name after the service's address) names
// the object of its path from "projects/" on, as its comparison takes it.
std::string SubscriptionNameOf(const std::string& project, const std::string& field) {
  std::string name = core::getComputedSubscriptionName(project, field);
  if (name == field && !field.starts_with("projects/"))
    if (Result<std::string> path = core::getRelativePath(field)) return *path;
  return name;
}

// Fills "%s" and "%q" in order from the named values; "%%" is a "%".
std::string FormatNames(const NameFormat& f, const std::function<std::string(std::string_view)>& value) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.format.size(); ++i) {
    char c = f.format[i];
    if (c != '%' || i + 1 >= f.format.size()) {
      out += c;
      continue;
    }
    char verb = f.format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    std::string v = f.values.empty() ? value("id") : next < f.values.size() ? value(f.values[next]) : std::string();
    ++next;
    out += verb == 'q' ? Sprintf("%q", v) : v;
  }
  return out;
}

// The target's identifying values as resource data, for expanding the
// placeholders of URL templates and base paths ("{{location}}" in a regional
// base path). A value that itself holds a placeholder is not offered, so no
// configured text is ever expanded.
class ValuesAsFields final : public platform::vz::ResourceDataAccess {
 public:
  explicit ValuesAsFields(const Values& values) : values_(values) {}
  platform::vz::Value Get(std::string_view key) const override { return GetOkExists(key).first; }
  std::pair<platform::vz::Value, bool> GetOk(std::string_view key) const override {
    auto [v, exists] = GetOkExists(key);
    return {v, exists && !v.get_ref<const std::string&>().empty()};
  }
  std::pair<platform::vz::Value, bool> GetOkExists(std::string_view key) const override {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.find("{{") != std::string::npos) return {"", false};
    return {it->second, true};
  }
  bool HasChange(std::string_view) const override { return false; }
  std::string Id() const override { return ""; }
  Status Set(std::string_view key, const platform::vz::Value&) override {
    return Fail(Sprintf("no field %q", key));
  }
  void SetId(std::string) override {}

 private:
  const Values& values_;
};

// Whether a form of a field begins with a collection ("projects/...",
// "(?P<dataset_id>projects/...)"), and so can be found inside a link.
bool BeginsWithCollection(std::string_view form) {
  if (form.starts_with("^")) form.remove_prefix(1);
  if (form.starts_with("(?P<")) form.remove_prefix(std::min(form.size(), form.find('>') + 1));
  return !form.empty() && std::isalpha(static_cast<unsigned char>(form.front()));
}

// The values a form of the field gives the row's fields, when the text is
// one: the text itself, or the path of a link.
std::optional<std::map<std::string, std::string>> FormValues(const TargetField& f, const std::string& text) {
  if (f.forms.empty() || text.empty()) return std::nullopt;
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) {
    for (const std::string& form : f.forms)
      if (auto groups = core::findImportIdGroups({form}, text)) return groups;
    return std::nullopt;
  }
  // A link: its path from the first segment a form that begins with a
  // collection reads whole.
  for (size_t at = text.find('/', scheme + 3); at != std::string::npos; at = text.find('/', at + 1))
    for (const std::string& form : f.forms)
      if (BeginsWithCollection(form))
        if (auto groups = core::findImportIdGroups({form}, text.substr(at + 1))) return groups;
  return std::nullopt;
}

// A value that goes into the target's name, and so into request paths: one
// segment, or several when it holds "/" (a full name). An empty value is
// left to the steps after (a default, or the parser's own message); the
// name it would leave an empty part in is refused before any request.
Status CheckIdentityValue(std::string_view field, std::string_view value) {
  using platform::http::PathPlacement;
  if (value.empty()) return platform::Ok();
  return platform::http::CheckPathValue(
      field, value, value.find('/') == std::string_view::npos ? PathPlacement::kSegment : PathPlacement::kSegments);
}

// The URL of a REST call: the template's placeholders expanded (base paths,
// and the target's own values where a base path names them), then its two
// "%s" filled with the canonical name and the verb. The names never pass
// through the template expansion.
Result<std::string> RestURL(const PolicyCall& call, const core::Config& config, const Values& values,
                            const std::string& canonical) {
  ValuesAsFields fields(values);
  TV_TRY_STATUS(platform::http::CheckPathValue("id", canonical, platform::http::PathPlacement::kSegments));
  TV_TRY(std::string url, core::replaceVars(fields, &config, std::string(call.url)));
  size_t at = 0;
  for (std::string_view part : {std::string_view(canonical), call.verb}) {
    at = url.find("%s", at);
    if (at == std::string::npos) break;
    url.replace(at, 2, part);
    at += part.size();
  }
  return url;
}

std::optional<json> RequestBody(CallBody body, const std::optional<json>& policy) {
  switch (body) {
    case CallBody::kNone: return std::nullopt;
    case CallBody::kEmpty: return json::object();
    case CallBody::kOptionsV3: return json{{"options", {{"requestedPolicyVersion", 3}}}};
    case CallBody::kPolicy: return json{{"policy", policy.value_or(json::object())}};
    case CallBody::kPolicyWithMask:
      return json{{"policy", policy.value_or(json::object())}, {"updateMask", "bindings,etag,auditConfigs"}};
    case CallBody::kBarePolicy: return policy.value_or(json::object());
  }
  return std::nullopt;
}

Status setIgnoringErrors(ResourceData& d, std::string_view key, const std::string& value) {
  if (Status st = d.Set(key, value); !st)
    core::logPrintf("[DEBUG] could not set %s: %s", key, st.error());
  return platform::Ok();
}

// A scope value of a REST target; a lookup that fails gives the empty text.
std::string scopeValue(Scope from, const platform::vz::ResourceDataAccess& d, const core::Config& config) {
  Result<std::string> r = Fail("none");
  switch (from) {
    case Scope::kProject: r = core::getProject(d, config); break;
    case Scope::kZone: r = core::getZone(d, config); break;
    case Scope::kRegion: r = core::getRegion(d, config); break;
    case Scope::kLocation: r = core::getLocation(d, config); break;
  }
  return r ? *r : std::string();
}

std::shared_ptr<const core::Config> Unowned(const core::Config& config) {
  return std::shared_ptr<const core::Config>(std::shared_ptr<const core::Config>(), &config);
}

Result<Values> ValuesFromFields(const IamTarget& t, const platform::vz::ResourceDataAccess& d, ResourceData* out,
                                const core::Config& config) {
  Values values;
  for (const IdentityValue& v : t.values) {
    std::string field = text(d, v.field);
    std::string value;
    switch (v.from) {
      case From::kField: value = field; break;
      case From::kFieldWithPrefix: value = field.starts_with(v.prefix) ? field : std::string(v.prefix) + field; break;
      case From::kProject: {
        TV_TRY(value, core::getProject(d, config));
        break;
      }
      case From::kRegion: {
        TV_TRY(value, core::getRegion(d, config));
        break;
      }
      case From::kSubscription: value = SubscriptionNameOf(valueOf(values, "project"), field); break;
      case From::kParsedName: {
        if (!t.parseName) return Fail(Sprintf("target %s has no name parser", t.stem));
        Result<std::string> full = t.parseName(field, config);
        if (!full) return Fail(Errorf("Error parsing resource ID for for %s: %w", field, full.error()));
        value = *full;
        break;
      }
    }
    TV_TRY_STATUS(CheckIdentityValue(v.field, value));
    values[std::string(v.name)] = value;
    if (v.writeBack && out) setIgnoringErrors(*out, v.field, value);
  }
  return values;
}

Result<Values> ValuesFromPatterns(const PatternIdentity& p, const platform::vz::ResourceDataAccess& d,
                                  ResourceData& out, const core::Config& config) {
  Values values;
  for (const ScopeField& s : p.scope) {
    std::string v = scopeValue(s.from, d, config);
    if (!v.empty()) setIgnoringErrors(out, s.field, v);
    values[std::string(s.field)] = v;
  }
  for (const NamedField& f : p.inner)
    if (d.GetOk(f.field).second) values[std::string(f.group)] = text(d, f.field);
  // A name field that is a scope field (a project-only target's) holds
  // the scope's value once it is filled in.
  std::string name = text(d, p.name.field);
  if (name.empty()) name = valueOf(values, p.name.field);
  if (!name.empty()) values[std::string(p.name.group)] = name;
  TV_TRY_STATUS(CheckIdentityValue(p.name.field, name));
  TV_TRY(auto groups, core::getImportIdQualifiers(p.patterns, d, config, name));
  for (auto& [k, v] : groups) values[k] = v;
  for (const ScopeField& s : p.scope) TV_TRY_STATUS(CheckIdentityValue(s.field, valueOf(values, s.field)));
  for (const NamedField& f : p.inner) TV_TRY_STATUS(CheckIdentityValue(f.field, valueOf(values, f.group)));
  return values;
}

// "{project}/{instance}", nothing else.
constexpr std::string_view kQuondaInstanceIdPattern =
    "^(?:(?:[-a-z0-9]{1,63}\\.)*(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?):)?(?:[0-9]{1,19}|(?:[a-z0-9](?:[-a-z0-9]{0,61}[a-"
    "z0-9])?))/[a-z0-9-]+$";

}  // namespace

TargetIamUpdater::TargetIamUpdater(const IamTarget& target, std::map<std::string, std::string, std::less<>> values, std::shared_ptr<const core::Config> config,
                                   Duration writeTimeout)
    : target_(&target), values_(std::move(values)), config_(std::move(config)), writeTimeout_(writeTimeout) {}

std::string TargetIamUpdater::Format(const NameFormat& f) const {
  return FormatNames(f, [&](std::string_view name) -> std::string {
    if (name == "id") return GetResourceId();
    if (name == "description") return DescribeResource();
    return valueOf(values_, name);
  });
}

std::string TargetIamUpdater::GetResourceId() const {
  return FormatNames(target_->id, [&](std::string_view name) { return valueOf(values_, name); });
}
std::string TargetIamUpdater::GetMutexKey() const { return Format(target_->lockKey); }
std::string TargetIamUpdater::DescribeResource() const {
  return FormatNames(target_->description, [&](std::string_view name) {
    return name == "id" ? GetResourceId() : valueOf(values_, name);
  });
}

std::shared_ptr<ResourceIamUpdater> TargetIamUpdater::BoundTo(std::shared_ptr<const core::Config> config) const {
  return std::make_shared<TargetIamUpdater>(*target_, values_, std::move(config), writeTimeout_);
}

Result<json> TargetIamUpdater::Call(const PolicyCall& call, const std::optional<json>& body, Duration timeout) const {
  const core::Config& config = *config_;
  if (!call.client) {
    TV_TRY(std::string url, RestURL(call, config, values_, GetResourceId()));
    if (call.query == CallQuery::kOptionsV3Flat) {
      TV_TRY(url, core::addQueryParams(url, {{"optionsRequestedPolicyVersion", "3"}}));
    } else if (call.query == CallQuery::kOptionsV3) {
      TV_TRY(url, core::addQueryParams(url, {{"options.requestedPolicyVersion", "3"}}));
    }
    std::string userProject;
    if (call.userProject) {
      // The project as the resource now holds it, else the provider's.
      userProject = valueOf(values_, "project");
      if (userProject.empty()) userProject = config.Project;
      if (userProject.empty()) return Fail(Sprintf("%s: required field is not set", "project"));
    }
    std::vector<core::RetryErrorPredicateFunc> extra;
    if (call.retry) extra.push_back(call.retry);
    return core::sendRequestWithTimeout(config, std::string(call.method), userProject, url, body, timeout, extra);
  }
  const core::api::TypedClient* client = call.client(config);
  if (!client) return Fail(Sprintf("the client for %s is not configured", call.method));
  std::string resource = Format(call.resource);
  if (call.lastSegment) resource = std::string(core::lastPathSegment(resource));
  platform::rest::CallArgs args{.path = {{"resource", resource}}};
  if (call.query == CallQuery::kOptionsV3) args.query.emplace("options.requestedPolicyVersion", "3");
  if (call.query == CallQuery::kOptionsV3Flat) args.query.emplace("optionsRequestedPolicyVersion", "3");
  args.body = body;
  return client->Call(config.context, call.method, args);
}

Result<Policy> TargetIamUpdater::GetResourceIamPolicy() const {
  Result<json> reply = Call(target_->read, RequestBody(target_->read.body, std::nullopt), core::DefaultRequestTimeout);
  if (!reply) {
    std::string what = target_->readFailure.format.empty()
                           ? Sprintf("Error retrieving IAM policy for %s", DescribeResource())
                           : Format(target_->readFailure);
    return Fail(Errorf("%s: %w", what, reply.error()));
  }
  Result<Policy> policy = PolicyFromService(target_->dialect, *reply);
  if (!policy && target_->dialect.invalidWrapped)
    return Fail(Errorf("Invalid IAM policy for %s: %w", DescribeResource(), policy.error()));
  return policy;
}

Status TargetIamUpdater::SetResourceIamPolicy(const Policy& policy) const {
  Result<json> wire = PolicyToService(target_->dialect, policy);
  if (!wire) {
    if (target_->dialect.invalidWrapped)
      return Fail(Errorf("Invalid IAM policy for %s: %w", DescribeResource(), wire.error()));
    return Fail(wire.error());
  }
  Result<json> reply = Call(target_->write, RequestBody(target_->write.body, *wire), writeTimeout_);
  if (!reply) return Fail(Errorf("Error setting IAM policy for %s: %w", DescribeResource(), reply.error()));
  return platform::Ok();
}

Result<json> PolicyToService(const PolicyDialect& dialect, const Policy& policy) {
  auto failed = [&](const platform::Error& cause) -> Result<json> {
    if (dialect.toService.empty()) return Fail(cause);
    return Fail(Errorf("%s: %w", dialect.toService, cause));
  };
  if (!dialect.auditConfigs && !policy.AuditConfigs.empty())
    return failed(platform::NewError("the service's policies have no audit configurations, and %d would be lost",
                                     policy.AuditConfigs.size()));
  try {
    return json(policy);
  } catch (const std::exception& e) {
    return failed(platform::Error(e.what()));
  }
}

namespace {
// The members of a policy that reach the state.
constexpr core::MemberCheck kPolicyMembers[] = {
    {"version", core::Want::kInt},
    {"etag", core::Want::kText},
    {"bindings[].role", core::Want::kText},
    {"bindings[].members", core::Want::kTexts},
    {"bindings[].condition.title", core::Want::kText},
    {"bindings[].condition.description", core::Want::kText},
    {"bindings[].condition.expression", core::Want::kText},
    {"bindings[].condition.location", core::Want::kText},
};
// Those of its audit configurations, where the service's policies have them.
constexpr core::MemberCheck kAuditConfigMembers[] = {
    {"auditConfigs[].service", core::Want::kText},
    {"auditConfigs[].auditLogConfigs[].logType", core::Want::kText},
    {"auditConfigs[].auditLogConfigs[].exemptedMembers", core::Want::kTexts},
};
}  // namespace

Result<Policy> PolicyFromService(const PolicyDialect& dialect, const json& reply) {
  // The answer's members are checked first: one of another type is an error
  // naming it, not the JSON library's.
  if (!reply.is_null()) {
    Status checked = core::CheckAnswer("Policy", reply, kPolicyMembers);
    if (checked && dialect.auditConfigs) checked = core::CheckAnswer("Policy", reply, kAuditConfigMembers);
    if (!checked && !dialect.fromService.empty())
      return Fail(Errorf("%s: %w", dialect.fromService, checked.error()));
    TV_TRY_STATUS(checked);
  }
  json j = reply;
  if (!dialect.auditConfigs && j.is_object()) j.erase("auditConfigs");
  Result<Policy> p = PolicyFromJSON(j);
  if (!p && !dialect.fromService.empty()) return Fail(Errorf("%s: %w", dialect.fromService, p.error()));
  return p;
}

namespace {

// Whether the target takes the field as a zone or region (getZone,
// getRegion), which reads the last path segment of any of its forms.
bool IsZoneOrRegion(const IamTarget& target, std::string_view field) {
  if (target.patterns)
    for (const ScopeField& s : target.patterns->scope)
      if (s.field == field && (s.from == Scope::kZone || s.from == Scope::kRegion)) return true;
  for (const IdentityValue& v : target.values)
    if (v.field == field && v.from == From::kRegion) return true;
  return false;
}

// The comparison of two texts that cannot both be read as the constructor
// reads them (a part one leaves out has no value on this provider): a value
// one of them leaves out matches what the other gives.
bool SamePatternNameAlone(const IamTarget& t, const std::string& a, const std::string& b) {
  const PatternIdentity& p = *t.patterns;
  if (VerbatimTarget(t)) return false;
  auto x = core::findImportIdGroups(p.patterns, a), y = core::findImportIdGroups(p.patterns, b);
  if (!x || !y) return false;
  for (std::string_view view : t.id.values) {
    const std::string name(view);
    auto i = x->find(name), j = y->find(name);
    const bool inX = i != x->end() && !i->second.empty(), inY = j != y->end() && !j->second.empty();
    if (name == p.name.group && !(inX && inY)) return false;
    if (inX && inY && i->second != j->second) return false;
  }
  return true;
}

// The project of a parsed full name ("projects/P/...").
std::string ProjectOfName(std::string_view full) {
  if (!full.starts_with("projects/")) return "";
  full.remove_prefix(std::string_view("projects/").size());
  return std::string(full.substr(0, full.find('/')));
}

bool SameParsedNameAlone(const IamTarget& t, const std::string& a, const std::string& b) {
  // Parsed on their own first: a short form without its project names the
  // object in the project the other text gives.
  core::Config config;
  Result<std::string> x = t.parseName(a, config), y = t.parseName(b, config);
  if (x && !y) {
    config.Project = ProjectOfName(*x);
    if (!config.Project.empty()) y = t.parseName(b, config);
  } else if (!x && y) {
    config.Project = ProjectOfName(*y);
    if (!config.Project.empty()) x = t.parseName(a, config);
  }
  return x && y && *x == *y;
}

bool SameTargetNameAlone(const IamTarget& target, const std::string& text, const std::string& other) {
  // Each in the form of the object's name it is written in.
  const std::string field(TargetNameField(target));
  auto read = [&](const std::string& t) { return valueOf(TargetFieldsRead(target, {{field, t}}), field); };
  const std::string a = read(text), b = read(other);
  if (target.patterns) return SamePatternNameAlone(target, a, b);
  if (target.parseName) return SameParsedNameAlone(target, a, b);
  return false;
}

// The value of a typed-client target that its name field gives.
const IdentityValue* NameValue(const IamTarget& target) {
  for (const IdentityValue& v : target.values)
    if (v.from == From::kParsedName || v.from == From::kSubscription) return &v;
  return nullptr;
}

// The target's identifying fields as the plan holds them: before the change
// (the prior state), or as configured (a field the configuration leaves out
// is the provider's to fill, whatever the prior state holds).
TargetNameScope ScopeOfPlan(const IamTarget& target, const platform::vz::ResourceDataAccess* d, bool prior) {
  TargetNameScope scope;
  const auto* diff = dynamic_cast<const platform::vz::ResourceDiff*>(d);
  if (diff && diff->ProviderMeta()) scope.config = platform::vz::MetaAs<core::Config>(*diff->ProviderMeta());
  for (const TargetField& f : target.fields) {
    std::string v;
    if (prior) {
      if (diff) v = core::valueText(diff->GetChange(f.name).first);
    } else if (diff && diff->Config()) {
      if (auto it = diff->Config()->find(f.name); it != diff->Config()->end() && it->is_string())
        v = it->get<std::string>();
    } else if (d) {
      v = text(*d, f.name);
    }
    if (!v.empty()) scope.fields[std::string(f.name)] = std::move(v);
  }
  return scope;
}

}  // namespace

namespace {

// The canonical name (GetResourceId) the constructor makes of the fields'
// texts, each read in whatever form of the object's name it is written;
// none when it would fail or leave a part empty.
std::optional<std::string> ObjectNameOf(const IamTarget& target, Values given, const core::Config& config) {
  const Values fields = TargetFieldsRead(target, std::move(given));
  const ValuesAsFields d(fields);
  Values values;
  if (target.patterns) {
    const PatternIdentity& p = *target.patterns;
    const std::string name = valueOf(fields, p.name.field);
    if (name.empty()) return std::nullopt;
    if (VerbatimTarget(target)) return name;
    for (const ScopeField& s : p.scope) values[std::string(s.field)] = scopeValue(s.from, d, config);
    for (const NamedField& f : p.inner)
      if (auto v = valueOf(fields, f.field); !v.empty()) values[std::string(f.group)] = v;
    values[std::string(p.name.group)] = name;
    auto groups = core::findImportIdGroups(p.patterns, name);
    if (!groups) return std::nullopt;
    for (auto& [k, v] : *groups) values[k] = v;
  } else {
    Result<Values> made = ValuesFromFields(target, d, nullptr, config);
    if (!made) return std::nullopt;
    values = std::move(*made);
  }
  for (std::string_view v : target.id.values)
    if (valueOf(values, v).empty()) return std::nullopt;
  return FormatNames(target.id, [&](std::string_view n) { return valueOf(values, n); });
}

const core::Config& ConfigOf(const TargetNameScope& scope) {
  static const core::Config kNoDefaults;
  return scope.config ? *scope.config : kNoDefaults;
}

}  // namespace

std::optional<std::string> TargetNameOf(const IamTarget& target, const std::string& name,
                                        const TargetNameScope& scope) {
  if (name.empty()) return std::nullopt;
  Values fields = scope.fields;
  if (const std::string_view field = TargetNameField(target); !field.empty()) fields[std::string(field)] = name;
  return ObjectNameOf(target, std::move(fields), ConfigOf(scope));
}

namespace {

// Whether the two texts name one object once each is completed as the
// constructor completes it; none when one cannot be.
std::optional<bool> SameCompleted(const IamTarget& target, const std::string& a, const TargetNameScope& as,
                                  const std::string& b, const TargetNameScope& bs) {
  std::optional<std::string> x = TargetNameOf(target, a, as), y = TargetNameOf(target, b, bs);
  if (!x || !y) return std::nullopt;
  return *x == *y;
}

}  // namespace

bool SameTargetName(const IamTarget& target, const std::string& a, const TargetNameScope& as, const std::string& b,
                    const TargetNameScope& bs) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  return SameCompleted(target, a, as, b, bs).value_or(SameTargetNameAlone(target, a, b));
}

bool VerbatimTarget(const IamTarget& target) {
  if (!target.patterns) return false;
  const std::string group = Sprintf("(?P<%s>", target.patterns->name.group);
  return std::ranges::none_of(target.patterns->patterns,
                              [&](const std::string& pattern) { return pattern.contains(group); });
}

std::string_view TargetNameField(const IamTarget& target) {
  if (target.patterns) return target.patterns->name.field;
  if (const IdentityValue* v = NameValue(target)) return v->field;
  return "";
}

platform::vz::SchemaMap TargetSchema(const IamTarget& target) {
  using namespace platform::vz;
  SchemaMap schema;
  const std::string_view nameField = TargetNameField(target);
  for (const TargetField& f : target.fields) {
    Schema s = f.required ? String().Required().ForceNew() : String().Optional().Computed().ForceNew();
    // A zone or region written as a name, a path or a link is one place: the
    // constructor writes back its name.
    if (IsZoneOrRegion(target, f.name)) {
      s = std::move(s).DiffSuppress(core::CompareLocationForms(f.suppress));
    } else if (f.name != nameField && (!f.forms.empty() || !target.patterns)) {
      // A field of the object's name (any field of a row whose object lies
      // in fields of its own, or one that takes other forms of the name: a
      // path, a link, the names alone) compares by the object the
      // constructor makes of each side's fields, this field's text given: a
      // project the create took from the provider, written in, is the
      // object the state holds. Where a side cannot be completed, or the
      // two differ, the row's own suppressor decides.
      s = std::move(s).DiffSuppress([&target, field = std::string(f.name), own = f.suppress](
                                        const std::string& k, const std::string& old, const std::string& neu,
                                        const platform::vz::ResourceDataAccess* d) {
        if (old == neu) return true;
        auto named = [&](bool prior, const std::string& text) {
          TargetNameScope scope = ScopeOfPlan(target, d, prior);
          scope.fields[field] = text;
          return ObjectNameOf(target, std::move(scope.fields), ConfigOf(scope));
        };
        const std::optional<std::string> x = named(true, old), y = named(false, neu);
        if (x && y && *x == *y) return true;
        return own && own(k, old, neu, d);
      });
    } else if (f.name == nameField) {
      // Two texts are one object when the constructor makes one name of
      // them: the prior text with the prior fields, the configured one with
      // the configured fields, each completed with the provider's defaults.
      // Only where a text cannot be completed so (the provider lacks a value
      // it leaves out, and so would the constructor) do the row's own
      // suppressor and the other text's values decide.
      s = std::move(s).DiffSuppress([&target, own = f.suppress](const std::string& k, const std::string& old,
                                                                const std::string& neu,
                                                                const platform::vz::ResourceDataAccess* d) {
        if (old == neu) return true;
        if (std::optional<bool> same =
                SameCompleted(target, old, ScopeOfPlan(target, d, true), neu, ScopeOfPlan(target, d, false)))
          return *same;
        return (own && own(k, old, neu, d)) || SameTargetNameAlone(target, old, neu);
      });
    } else if (f.suppress) {
      s = std::move(s).DiffSuppress(f.suppress);
    }
    if (f.validate) s = std::move(s).Validate(f.validate);
    schema.emplace(std::string(f.name), std::move(s));
  }
  return schema;
}

Values TargetFieldsRead(const IamTarget& target, Values fields) {
  for (const TargetField& f : target.fields) {
    auto given = FormValues(f, valueOf(fields, f.name));
    if (!given) continue;
    // The form's values, its own field's last: a group of another field
    // completes what the form names.
    for (const auto& [k, v] : *given)
      if (k != f.name && !v.empty()) fields[k] = v;
    if (auto own = given->find(std::string(f.name)); own != given->end()) fields[std::string(f.name)] = own->second;
  }
  return fields;
}

Result<std::shared_ptr<ResourceIamUpdater>> NewTargetIamUpdater(const IamTarget& target, ResourceData& d,
                                                                const core::Config& config) {
  // The fields as the object's name reads them, whatever form each is
  // written in.
  Values texts;
  for (const TargetField& f : target.fields)
    if (auto [v, set] = d.GetOk(f.name); set) texts[std::string(f.name)] = core::valueText(v);
  const Values read = TargetFieldsRead(target, texts);
  const ValuesAsFields fields(read);
  Values values;
  if (target.patterns) {
    TV_TRY(values, ValuesFromPatterns(*target.patterns, fields, d, config));
  } else {
    TV_TRY(values, ValuesFromFields(target, fields, &d, config));
  }
  auto updater = std::make_shared<TargetIamUpdater>(target, std::move(values), Unowned(config), d.Timeout("create"));
  if (const auto& p = target.patterns) {
    for (const ScopeField& s : p->scope) setIgnoringErrors(d, s.field, valueOf(updater->Values(), s.field));
    for (const NamedField& f : p->inner) setIgnoringErrors(d, f.field, valueOf(updater->Values(), f.group));
    setIgnoringErrors(d, p->name.field,
                      p->nameIsCanonical ? updater->GetResourceId() : valueOf(updater->Values(), p->name.group));
  }
  return std::shared_ptr<ResourceIamUpdater>(std::move(updater));
}

namespace {

// The forms of the parsers that try no patterns of their own, as patterns
// with a group per field they set, for whoever watches an import's forms.
std::vector<std::string> ParserForms(const ImportParser& p) {
  const std::string field = Sprintf("(?P<%s>[^/]+)", p.field);
  switch (p.kind) {
    case ParserKind::kSetField:
      if (p.idPrefix.empty()) return {};
      return {Sprintf("^%s%s$", p.idPrefix, field), Sprintf("^%s$", field)};
    case ParserKind::kProjectFieldValue:
      return {Sprintf("^projects/(?P<project>[^/]+)/%s/%s$", p.resourceType, field), Sprintf("^%s$", field)};
    case ParserKind::kRegionalFieldValue:
      return {Sprintf("^projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/%s/%s$", p.resourceType, field),
              Sprintf("^regions/(?P<region>[^/]+)/%s/%s$", p.resourceType, field), Sprintf("^%s$", field)};
    default: return {};
  }
}

}  // namespace

Status ParseTargetImportId(const IamTarget& target, ResourceData& d, const core::Config& config) {
  const ImportParser& p = target.parser;
  const std::string id = d.Id();
  if (core::ObservingImportForms())
    if (std::vector<std::string> forms = ParserForms(p); !forms.empty()) core::NoteImportForms(forms, id);
  // The id becomes the target's name and so part of every request path:
  // checked before anything is set or sent.
  std::string_view field = p.field;
  if (p.kind == ParserKind::kPatterns && target.patterns) field = target.patterns->name.field;
  if (field.empty()) field = "id";
  TV_TRY_STATUS(CheckIdentityValue(field, id));
  switch (p.kind) {
    case ParserKind::kNone: return Fail("Import not supported for this IAM resource.");
    case ParserKind::kSetField: {
      std::string full = p.idPrefix.empty() || id.starts_with(p.idPrefix) ? id : std::string(p.idPrefix) + id;
      d.SetId(full);
      return setIgnoringErrors(d, p.field, full);
    }
    case ParserKind::kPatterns: {
      if (!target.patterns) return Fail(Sprintf("target %s has no patterns", target.stem));
      const PatternIdentity& pi = *target.patterns;
      Values values;
      for (const ScopeField& s : pi.scope)
        if (std::string v = scopeValue(s.from, d, config); !v.empty()) values[std::string(s.field)] = v;
      values[std::string(pi.name.group)] = id;
      TV_TRY(auto groups, core::getImportIdQualifiers(pi.patterns, d, config, id));
      for (auto& [k, v] : groups) values[k] = v;
      // An inner value (an Ambrin service's application) comes from the id
      // alone on an import: a form without it would name a path with an
      // empty part, which the constructor then reads as another object.
      for (const NamedField& f : pi.inner)
        if (valueOf(values, f.group).empty()) return Fail(Errorf("No value was found for %s during import", f.group));
      std::string canonical = FormatNames(target.id, [&](std::string_view n) { return valueOf(values, n); });
      setIgnoringErrors(d, pi.name.field, pi.nameIsCanonical ? canonical : valueOf(values, pi.name.group));
      d.SetId(canonical);
      return platform::Ok();
    }
    case ParserKind::kParsedName: {
      if (!target.parseName) return Fail(Sprintf("target %s has no name parser", target.stem));
      TV_TRY(std::string full, target.parseName(id, config));
      setIgnoringErrors(d, p.field, full);
      d.SetId(full);
      return platform::Ok();
    }
    case ParserKind::kProjectFieldValue: {
      TV_TRY(core::ProjectFieldValue v,
             core::parseProjectFieldValue(std::string(p.resourceType), id, "project", d, config, false));
      setIgnoringErrors(d, "project", v.Project);
      setIgnoringErrors(d, p.field, v.Name);
      d.SetId(v.RelativeLink());
      return platform::Ok();
    }
    case ParserKind::kRegionalFieldValue: {
      TV_TRY(core::RegionalFieldValue v, core::parseRegionalFieldValue(std::string(p.resourceType), id, "project",
                                                                       "region", "zone", d, config, true));
      setIgnoringErrors(d, "project", v.Project);
      setIgnoringErrors(d, "region", v.Region);
      setIgnoringErrors(d, p.field, v.Name);
      d.SetId(v.RelativeLink());
      return platform::Ok();
    }
    case ParserKind::kQuondaInstance: {
      if (!core::regexpFind(core::mustCompile(kQuondaInstanceIdPattern), id))
        return Fail("Invalid quonda id format, expecting {projectId}/{instanceId}");
      size_t slash = id.find('/');
      setIgnoringErrors(d, "instance", id.substr(slash + 1));
      setIgnoringErrors(d, "project", id.substr(0, slash));
      d.SetId(id.substr(0, slash) + "/" + id.substr(slash + 1));
      return platform::Ok();
    }
    case ParserKind::kImportPatterns: return core::parseImportId(p.patterns, d, config);
  }
  return platform::Ok();
}

newResourceIamUpdaterFunc TargetUpdaterFunc(const IamTarget& target) {
  return [&target](ResourceData& d, const core::Config& config) { return NewTargetIamUpdater(target, d, config); };
}

resourceIdParserFunc TargetParserFunc(const IamTarget& target) {
  if (target.parser.kind == ParserKind::kNone) return nullptr;
  return [&target](ResourceData& d, const core::Config& config) { return ParseTargetImportId(target, d, config); };
}

bool compareProjectName(const std::string&, const std::string& old, const std::string& neu,
                        const platform::vz::ResourceDataAccess*) {
  return core::lastPathSegment(old) == core::lastPathSegment(neu);
}

bool SourceRepoRepositoryDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                                      const platform::vz::ResourceDataAccess*) {
  static const re2::RE2& separator = core::mustCompile("projects/[^/]+/repos/");
  // The stored value split at every separator (which never matches empty).
  std::vector<std::string_view> parts;
  const std::string_view stored(old);
  re2::StringPiece match;
  size_t from = 0;
  const re2::StringPiece input(stored.data(), stored.size());
  while (separator.Match(input, from, stored.size(), re2::RE2::UNANCHORED, &match, 1)) {
    size_t at = static_cast<size_t>(match.data() - stored.data());
    parts.push_back(stored.substr(from, at - from));
    from = at + match.size();
  }
  parts.push_back(stored.substr(from));
  if (parts.size() == 2) return parts[1] == neu;
  return old == neu;
}

bool StorageBucketDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                               const platform::vz::ResourceDataAccess* d) {
  return core::compareResourceNames(k, old, neu, d);
}

bool OzraWebTypeAmbrinDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                                   const platform::vz::ResourceDataAccess*) {
  if (neu.find("ambrin-") == std::string::npos && old.ends_with("ambrin-" + neu)) return true;
  return old == neu;
}

}  // namespace provider::access
