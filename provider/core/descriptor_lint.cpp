#include "provider/core/descriptor_lint.h"

#include <cctype>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/text.h"

namespace provider::core {

namespace {

using platform::Sprintf;

// Two flag constants that shared a bit would be one flag to every test of a
// row (an input-only row read as a reference).
static_assert(FlagBitsDistinct(F::kAll), "two field flags share a bit");

bool HasFlag(const Field& f, std::uint32_t flag) { return (f.flags & flag) != 0; }

const Field* FindField(const ResourceDescriptor& d, std::string_view key) {
  for (const Field& f : d.fields)
    if (f.key == key) return &f;
  return nullptr;
}

// The placeholders of a template, "%" and "+" taken off.
std::vector<std::string> Placeholders(std::string_view tmpl) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = tmpl.find("{{", at)) != std::string_view::npos) {
    size_t end = tmpl.find("}}", at);
    if (end == std::string_view::npos) break;
    std::string name(tmpl.substr(at + 2, end - at - 2));
    if (name.starts_with("%") || name.starts_with("+") || name.starts_with("~")) name.erase(0, 1);
    out.push_back(std::move(name));
    at = end + 2;
  }
  return out;
}

bool KnownPlaceholder(const ResourceDescriptor& d, const std::string& name) {
  if (name == "project" || name == "project_id_or_project" || name == "region" || name == "zone") return true;
  if (FindField(d, name)) return true;
  Config probe;
  return probe.BasePathByName(name) != nullptr;
}

void CheckFields(const ResourceDescriptor& d, std::span<const Field> fields, const std::string& where,
                 std::vector<std::string>& out) {
  for (const Field& f : fields) {
    std::string at = where.empty() ? std::string(f.key) : where + "." + std::string(f.key);
    if (f.key.empty()) out.push_back(Sprintf("%s: a field has no key", d.type));
    if (HasFlag(f, F::OutputOnly) && HasFlag(f, F::Required))
      out.push_back(Sprintf("%s: field %q is both output-only and required", d.type, at));
    if (HasFlag(f, F::Required) && HasFlag(f, F::Optional))
      out.push_back(Sprintf("%s: field %q is both required and optional", d.type, at));
    if (!HasFlag(f, F::Required | F::Optional | F::Computed | F::OutputOnly | F::Identity | F::FromOperation))
      out.push_back(Sprintf("%s: field %q is neither required, optional nor computed", d.type, at));
    // A required field may be reported back by the operation (a name it
    // gives in full); one the create answer sets cannot be configured.
    if (HasFlag(f, F::Identity) && HasFlag(f, F::Required))
      out.push_back(Sprintf("%s: field %q is set by the server but required", d.type, at));
    if (!f.answer.empty() && !HasFlag(f, F::Identity))
      out.push_back(Sprintf("%s: field %q takes a member of the create answer but is no identity field", d.type, at));
    if (f.def.tag != Default::Tag::kNone && !HasFlag(f, F::Optional))
      out.push_back(Sprintf("%s: field %q has a default but is not optional", d.type, at));
    if (!f.nested.empty() && f.kind != Kind::kList && f.kind != Kind::kSet)
      out.push_back(Sprintf("%s: field %q has nested fields but is no list or set", d.type, at));
    if (f.validate.tag == Validation::Tag::kRegexp && !re2::RE2(std::string(f.validate.pattern)).ok())
      out.push_back(Sprintf("%s: the pattern of field %q does not compile", d.type, at));
    if (f.expand.tag == Expand::Tag::kCustom && !f.expand.fn)
      out.push_back(Sprintf("%s: field %q has a custom expander without a function", d.type, at));
    if (f.flatten.tag == Flatten::Tag::kCustom && !f.flatten.fn)
      out.push_back(Sprintf("%s: field %q has a custom flattener without a function", d.type, at));
    for (const auto* group : {&f.conflicts, &f.exactly_one_of, &f.at_least_one_of})
      for (std::string_view k : *group)
        if (where.empty() && k.find('.') == std::string_view::npos && !FindField(d, k))
          out.push_back(Sprintf("%s: field %q names %q, which is no field", d.type, at, k));
    CheckFields(d, f.nested, at, out);
  }
}

// The member path of a field in a request: its mask paths when it names
// them, else its API path.
std::vector<std::string> MaskPaths(const Field& f) {
  std::vector<std::string> out;
  std::string_view paths = f.mask;
  if (paths.empty()) {
    if (!f.api.empty()) return {std::string(f.api)};
    return {lowerCamel(f.key)};
  }
  size_t at = 0;
  while (at <= paths.size()) {
    size_t comma = paths.find(',', at);
    if (comma == std::string_view::npos) comma = paths.size();
    out.emplace_back(paths.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// The fixed update mask of a type: `update_mask`, or the "updateMask=" of
// its update URL.
std::vector<std::string> FixedMask(const ResourceDescriptor& d) {
  std::string_view mask = d.update_mask;
  if (mask.empty()) {
    std::string_view url = d.update_url.empty() ? d.read_url : d.update_url;
    size_t at = url.find("updateMask=");
    if (at != std::string_view::npos) {
      mask = url.substr(at + 11);
      mask = mask.substr(0, mask.find('&'));
    }
  }
  Field probe{.mask = mask};
  return mask.empty() ? std::vector<std::string>{} : MaskPaths(probe);
}

// A mask path as the services compare them: "dispatch_rules" and
// "dispatchRules" name one member.
std::string MaskKey(std::string_view path) {
  std::string out;
  for (char c : path)
    if (c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether a request URL carries a field that lives in URLs only.
bool NamesPlaceholder(std::string_view url, std::string_view key) {
  for (const std::string& name : Placeholders(url))
    if (name == key) return true;
  return false;
}

// Whether one of the type's update forms sends the field (a field that can
// change and does not force a new object): in its body, or, for a field of
// the URLs only, in the query of the update's URL.
bool SentByAnUpdate(const ResourceDescriptor& d, const Field& f) {
  const bool urlOnly = HasFlag(f, F::UrlOnly);
  const std::string_view updateUrl = d.update_url.empty() ? d.read_url : d.update_url;
  // The engine merges every updatable member into the parent's entry.
  if (d.nested.patch_parent) return !urlOnly;
  switch (d.update) {
    case UpdateForm::kNone:
      return false;
    case UpdateForm::kGroups:
      for (const UpdateGroup& g : d.groups)
        for (std::string_view key : g.fields)
          if (key == f.key) return !urlOnly || NamesPlaceholder(g.url.empty() ? d.read_url : g.url, f.key);
      return false;
    case UpdateForm::kMaskFromChanges:
      if (urlOnly) return NamesPlaceholder(updateUrl, f.key);
      // A mask table names the paths of the fields it updates; without one
      // every updatable field brings its own.
      if (d.mask_table.empty()) return true;
      for (const MaskRow& row : d.mask_table)
        if (row.key == f.key) return true;
      return false;
    case UpdateForm::kFixedMask: {
      if (urlOnly) return NamesPlaceholder(updateUrl, f.key);
      // The fixed mask must name the member, or a member above or below it.
      for (const std::string& mask : FixedMask(d)) {
        const std::string m = MaskKey(mask);
        for (const std::string& path : MaskPaths(f)) {
          const std::string p = MaskKey(path);
          if (m == "*" || m == p || p.starts_with(m + ".") || m.starts_with(p + ".")) return true;
        }
      }
      return false;
    }
    case UpdateForm::kMaskInBody:    // the update encoder makes the mask
    case UpdateForm::kWholeObject:  // the updatable fields, or every field with PUT
    case UpdateForm::kUpdatable:
      return !urlOnly || NamesPlaceholder(updateUrl, f.key);
  }
  return false;
}

// What a service holds of a request value: members that hold false, 0,
// "", [] or {} are left out, at every depth.
nlohmann::json Held(const nlohmann::json& v) {
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& e : v)
      if (nlohmann::json h = Held(e); !platform::vz::IsZeroValue(h)) out.push_back(std::move(h));
    return out.empty() ? nlohmann::json() : out;
  }
  if (v.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (nlohmann::json h = Held(*it); !platform::vz::IsZeroValue(h)) out[it.key()] = std::move(h);
    return out.empty() ? nlohmann::json() : out;
  }
  return platform::vz::IsZeroValue(v) ? nlohmann::json() : v;
}

// An item of a block with every member at its zero value (`filled`), or
// with none (the empty item); nested blocks that the plan also reads as no
// block when so filled are filled in turn.
nlohmann::json ZeroItem(const platform::vz::SchemaMap& block, bool filled) {
  nlohmann::json item = nlohmann::json::object();
  if (!filled) return item;
  for (const auto& [key, s] : block) {
    if (!s.UserSettable()) continue;
    switch (s.type) {
      case platform::vz::ValueType::kBool: item[key] = false; break;
      case platform::vz::ValueType::kInt: item[key] = 0; break;
      case platform::vz::ValueType::kFloat: item[key] = 0.0; break;
      case platform::vz::ValueType::kString: item[key] = ""; break;
      default:
        if (platform::vz::ReadsAsNoBlock(s)) item[key] = nlohmann::json::array({ZeroItem(*s.block, true)});
        break;
    }
  }
  return item;
}

// The blocks that the plan reads as no block when every member is zero
// (the state of an existing object lacks them, the configuration gives
// them so): each must send the service nothing it holds then, or the
// block's presence is a setting that such a plan would never send. The
// create body with such a block (every member zero, or none) against the
// body without it, both as the service holds them; a body that only the
// block makes (an encoder that needs one of several blocks) is a setting
// too. `path` holds the keys from the top-level field down to `rows`'
// block, `schema` that block's schema, `data` the resource data to probe.
void CheckZeroBlocks(const ResourceDescriptor& d, const GeneratedType& type, std::vector<std::string>& path,
                     std::span<const Field> rows, const platform::vz::SchemaMap& schema,
                     const platform::vz::ResourceData& data, const Config& config, std::vector<std::string>& out) {
  for (const Field& f : rows) {
    auto s = schema.find(f.key);
    if (f.nested.empty() || s == schema.end() || !s->second.block) continue;
    path.emplace_back(f.key);
    if (platform::vz::ReadsAsNoBlock(s->second)) {
      // The top-level value with the block (nested in one item of each
      // block above it), or without it.
      auto body = [&](const nlohmann::json& block) {
        nlohmann::json v = block;
        for (size_t i = path.size() - 1; i > 0; --i) {
          nlohmann::json item = nlohmann::json::object();
          if (!v.is_null()) item[path[i]] = std::move(v);
          v = nlohmann::json::array({std::move(item)});
        }
        platform::vz::ResourceData probe = data;
        if (v.is_null() ? !probe.Set(path[0], nlohmann::json()) : !probe.Set(path[0], v))
          return platform::Result<nlohmann::json>(platform::Fail("the probe does not fit the schema"));
        return CreateBody(type, probe, config);
      };
      auto without = body(nlohmann::json());
      for (bool filled : {false, true}) {
        auto with = body(nlohmann::json::array({ZeroItem(*s->second.block, filled)}));
        if (!with || (without && Held(*with) == Held(*without))) continue;
        std::string at;
        for (const std::string& k : path) at += (at.empty() ? "" : ".0.") + k;
        // The members that the block changes.
        nlohmann::json held = Held(*with), before = without ? Held(*without) : nlohmann::json();
        nlohmann::json changed = nlohmann::json::object();
        if (held.is_object())
          for (auto it = held.begin(); it != held.end(); ++it)
            if (!before.is_object() || !before.contains(it.key()) || before[it.key()] != *it) changed[it.key()] = *it;
        out.push_back(Sprintf("%s: block %q of zero members sends %s, which no plan sends for it once the object "
                              "exists: mark it a setting by its presence",
                              d.type, at, changed.dump()));
        break;
      }
    }
    // A block below, in an item that the state holds.
    if (s->second.type == platform::vz::ValueType::kList || s->second.type == platform::vz::ValueType::kSet)
      CheckZeroBlocks(d, type, path, f.nested, *s->second.block, data, config, out);
    path.pop_back();
  }
}

}  // namespace

std::vector<std::string> LintDescriptor(const ResourceDescriptor& d) {
  std::vector<std::string> out;
  if (d.type.empty()) out.push_back("a descriptor has no type name");
  if (d.thing.empty()) out.push_back(Sprintf("%s: no thing word for the messages", d.type));
  CheckFields(d, d.fields, "", out);

  // Templates name fields, the provider's location lookups or base paths,
  // and expand.
  std::vector<std::pair<std::string, std::string_view>> templates = {
      {"create URL", d.create_url}, {"read URL", d.read_url}, {"update URL", d.update_url},
      {"delete URL", d.delete_url}, {"id", d.id},             {"lock key", d.lock},
      {"delete lock key", d.delete_lock}, {"parent URL", d.nested.parent_url}, {"list write URL", d.nested.write_url}};
  for (size_t i = 0; i < d.groups.size(); ++i) templates.emplace_back(Sprintf("group %d URL", i + 1), d.groups[i].url);
  for (std::string_view shape : d.name_shapes) templates.emplace_back("name shape", shape);
  for (const Field& f : d.fields)
    if (f.expand.tag == Expand::Tag::kTemplate) templates.emplace_back(Sprintf("template of %q", f.key), f.expand.arg);
  const bool nested = !d.nested.parent_url.empty();
  if (!nested && d.create_url.empty()) out.push_back(Sprintf("%s: no create URL", d.type));
  if (!nested && d.read_url.empty()) out.push_back(Sprintf("%s: no read URL", d.type));
  if (d.id.empty() && d.import_form != ImportForm::kPassthrough) out.push_back(Sprintf("%s: no id template", d.type));

  // A resource data with every field set to a sample value, over the
  // descriptor's own schema.
  std::shared_ptr<platform::vz::Resource> record = BuildGeneratedResource(d);
  platform::vz::ResourceData data = platform::vz::ResourceData::FromValue(&record->schema, nlohmann::json::object());
  for (const auto& [key, schema] : record->schema)
    if (schema.type == platform::vz::ValueType::kString) (void)data.Set(key, "sample");
  Config config;
  config.Project = "sample-project";
  config.Region = "sample-region";
  config.Zone = "sample-zone";
  for (const BasePathField& field : BasePathFields()) config.*field.member = "https://sample.invalid/v1/";
  for (const auto& [what, tmpl] : templates) {
    if (tmpl.empty()) continue;
    // The one shape of a name, never rebuilt from fields, may end with a
    // segment the import does not keep (the server's own id).
    const bool loneShape = what == "name shape" && d.name_shapes.size() == 1;
    bool known = true;
    for (const std::string& name : Placeholders(tmpl))
      if (!KnownPlaceholder(d, name) && !(loneShape && tmpl.ends_with("{{" + name + "}}"))) {
        out.push_back(Sprintf("%s: the %s names %q, which is neither a field nor a base path", d.type, what, name));
        known = false;
      }
    if (!known) continue;
    auto expanded = replaceVars(data, &config, std::string(tmpl));
    if (!expanded) {
      out.push_back(Sprintf("%s: the %s does not expand: %v", d.type, what, expanded.error()));
    } else if (expanded->find("{{") != std::string::npos) {
      out.push_back(Sprintf("%s: the %s keeps a placeholder: %s", d.type, what, *expanded));
    }
  }

  std::shared_ptr<const GeneratedType> compiled = CompileDescriptor(d);
  std::vector<std::string> path;
  CheckZeroBlocks(d, *compiled, path, d.fields, record->schema, data, config, out);

  // Import patterns compile and name fields.
  for (std::string_view p : d.import_patterns) {
    re2::RE2 re{std::string(p)};
    if (!re.ok()) {
      out.push_back(Sprintf("%s: import pattern %q does not compile: %s", d.type, p, re.error()));
      continue;
    }
    for (const auto& [name, index] : re.NamedCapturingGroups())
      if (!record->schema.contains(name))
        out.push_back(Sprintf("%s: import pattern %q names %q, which is no field", d.type, p, name));
  }
  if ((d.import_form == ImportForm::kRebuildId || d.import_form == ImportForm::kKeepId) && d.import_patterns.empty())
    out.push_back(Sprintf("%s: no import patterns", d.type));
  if (d.import_form == ImportForm::kSplitName && d.name_shapes.empty())
    out.push_back(Sprintf("%s: the name-splitting import has no shapes", d.type));
  if (d.import_form == ImportForm::kCustom && !(d.hooks && d.hooks->import))
    out.push_back(Sprintf("%s: the custom import has no hook", d.type));

  // Update forms, masks and groups name fields.
  for (const MaskRow& row : d.mask_table) {
    if (!FindField(d, row.key)) out.push_back(Sprintf("%s: mask row %q is no field", d.type, row.key));
    if (row.paths.empty()) out.push_back(Sprintf("%s: mask row %q has no path", d.type, row.key));
  }
  for (const Field& f : d.fields)
    if (f.mask.find(",,") != std::string_view::npos || f.mask.starts_with(",") || f.mask.ends_with(","))
      out.push_back(Sprintf("%s: the mask of field %q has an empty path", d.type, f.key));
  // Without groups, the update is the post-write step alone (a switch that
  // a request of its own sets).
  if (d.update == UpdateForm::kGroups && d.groups.empty() && !(d.hooks && d.hooks->post_write))
    out.push_back(Sprintf("%s: group updates without groups", d.type));
  for (size_t i = 0; i < d.groups.size(); ++i)
    for (std::string_view key : d.groups[i].fields)
      if (!FindField(d, key)) out.push_back(Sprintf("%s: group %d names %q, which is no field", d.type, i + 1, key));
  if (d.update == UpdateForm::kFixedMask && d.update_mask.empty() &&
      (d.update_url.empty() ? d.read_url : d.update_url).find("updateMask=") == std::string_view::npos)
    out.push_back(Sprintf("%s: a fixed mask without a mask", d.type));
  if (d.update == UpdateForm::kMaskInBody && !(d.hooks && d.hooks->update_encoder))
    out.push_back(Sprintf("%s: a mask in the body without an update encoder", d.type));
  // Without an update, a change of a field that does not force a new
  // object could only fail at apply.
  if (!record->update)
    for (const auto& [key, schema] : record->schema)
      if ((schema.required || schema.optional) && !schema.force_new && schema.removed.empty())
        out.push_back(Sprintf("%s: field %q can change but the type has no update and it does not force a new object",
                              d.type, key));

  // With an update, a field that can change and does not force a new object
  // must be sent by one of the type's update forms, or its change would plan
  // in place and never reach the service; a field that really is neither
  // says why in its row.
  if (record->update)
    for (const Field& f : d.fields) {
      const bool settable = HasFlag(f, F::Required | F::Optional);
      auto schema = record->schema.find(f.key);
      const bool forceNew = HasFlag(f, F::ForceNew) || (schema != record->schema.end() && schema->second.force_new);
      const bool exempt = !settable || forceNew || !f.removed.empty() || HasFlag(f, F::StateOnly);
      const bool sent = !exempt && SentByAnUpdate(d, f);
      if (!exempt && !sent && f.not_updated.empty())
        out.push_back(Sprintf("%s: field %q does not force a new object, but no update of the type sends it", d.type,
                              f.key));
      if (!f.not_updated.empty() && (exempt || sent))
        out.push_back(Sprintf("%s: field %q says why no update sends it, but %s", d.type, f.key,
                              forceNew ? "it forces a new object" : exempt ? "it cannot change" : "an update sends it"));
    }

  // Waits, lists, names.
  for (const Wait* w : {&d.wait, &d.create_wait, &d.update_wait, &d.delete_wait}) {
    if ((w->kind == WaitKind::kRest || w->kind == WaitKind::kRestWithResponse) && !w->service)
      out.push_back(Sprintf("%s: a REST wait without its service", d.type));
    if (w->kind == WaitKind::kCustom && !w->fn) out.push_back(Sprintf("%s: a custom wait without a function", d.type));
  }
  for (std::string_view key : d.nested.identity)
    if (!FindField(d, key)) out.push_back(Sprintf("%s: identity field %q is no field", d.type, key));
  // Without identity fields the read takes the list's first entry (a
  // parent's one setting); the engine writes a list only by identity.
  if (nested && (d.nested.list_key.empty() || (d.nested.identity.empty() && d.nested.patch_parent)))
    out.push_back(Sprintf("%s: an object kept in a list needs its list key and identity fields", d.type));
  if (!d.server_name.member.empty() && !record->schema.contains(d.server_name.field.empty() ? d.server_name.member
                                                                                              : d.server_name.field))
    out.push_back(Sprintf("%s: the server's name goes to no field", d.type));
  return out;
}

}  // namespace provider::core
