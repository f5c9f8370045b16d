#include "bridge/pkg/krmtovz/fetchlivestate.h"

#include <utility>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/appliedrecord.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/managedfields.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "platform/format.h"
#include "platform/vz/provider.h"

namespace bridge::krmtovz {

namespace {

using platform::Errorf;
using platform::Fail;
using platform::NewError;
using platform::vz::InstanceState;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

bool HasWriteOnlyFields(const SchemaMap& schemas) {
  for (const auto& [name, schema] : schemas)
    if (IsWriteOnly(schema) || (IsBlockList(schema) && HasWriteOnlyFields(*schema.block))) return true;
  return false;
}

// Whether an item of a list of blocks holds a value of a write-only member,
// at any depth.
bool HoldsWriteOnlyValue(const Value& item, const SchemaMap& block) {
  if (!item.is_object()) return false;
  for (const auto& [name, schema] : block) {
    auto v = item.find(name);
    if (v == item.end() || v->is_null()) continue;
    if (IsWriteOnly(schema)) return true;
    if (IsBlockList(schema) && v->is_array())
      for (const Value& e : *v)
        if (HoldsWriteOnlyValue(e, *schema.block)) return true;
  }
  return false;
}

// A configured value as the state of the object made from it holds it: the
// items of a list of blocks take the defaults of the members they leave out.
Value WithDefaults(const Value& v, const Schema& schema) {
  if (!IsBlockList(schema) || !v.is_array()) return v;
  Value out = v;
  for (Value& item : out) {
    if (!item.is_object()) continue;
    for (const auto& [name, member] : *schema.block) {
      auto m = item.find(name);
      if (m == item.end() || m->is_null()) {
        if (!member.default_value.is_null()) item[name] = member.default_value;
        continue;
      }
      *m = WithDefaults(*m, member);
    }
  }
  return out;
}

const Value& None() {
  static const Value none = nullptr;
  return none;
}

const Value& ItemOf(const Value& list, std::size_t i) { return list.is_array() && i < list.size() ? list[i] : None(); }

const Value& MemberOf(const Value& m, const std::string& name) {
  if (!m.is_object()) return None();
  auto it = m.find(name);
  return it == m.end() ? None() : *it;
}

// The imported map with the configured values a read starts from: force-new
// fields as `config` has them, write-only fields as `applied` has them (left
// as imported when it has none), at every depth of nested blocks. The items
// of a force-new list of blocks are built member by member, as configured
// (with the defaults of the members they leave out), so that a write-only
// member of one, too, stands as applied and not as the document has it.
Value withConfiguredFields(const Value& imported, const Value& config, const Value& applied,
                           const SchemaMap& schemas, bool as_configured = false) {
  Value out = imported.is_object() ? imported : Value::object();
  if (!config.is_object()) return out;
  for (const auto& [name, schema] : schemas) {
    auto c = config.find(name);
    if (c == config.end() || c->is_null()) {
      if (as_configured && !schema.default_value.is_null()) out[name] = schema.default_value;
      // What the provider filled in of a field the read never gives back.
      if (const Value& a = MemberOf(applied, name); IsWriteOnly(schema) && schema.computed && !a.is_null())
        out[name] = a;
      continue;
    }
    if (IsWriteOnly(schema)) {
      if (const Value& a = MemberOf(applied, name); !a.is_null()) out[name] = WithDefaults(a, schema);
      continue;
    }
    const bool configured = as_configured || schema.force_new;
    if (!IsBlockList(schema) || !c->is_array()) {
      if (configured) out[name] = WithDefaults(*c, schema);
      continue;
    }
    // An item that sets a value the read never gives back is preset whole,
    // as configured: a read pairs what the service answers with the items
    // the state holds by their other members (an attached disk's key by the
    // disk's source), and an item of the key alone pairs with nothing.
    const Value imported_list = MemberOf(out, name);
    const Value& applied_list = MemberOf(applied, name);
    Value items = Value::array();
    for (std::size_t i = 0; i < c->size(); ++i) {
      const Value& applied_item = ItemOf(applied_list, i);
      const bool whole = configured || HoldsWriteOnlyValue((*c)[i], *schema.block);
      items.push_back(withConfiguredFields(whole ? Value::object() : ItemOf(imported_list, i), (*c)[i], applied_item,
                                           *schema.block, whole));
    }
    out[name] = std::move(items);
  }
  return out;
}

// The configuration of the document as the user last applied it (its
// last-applied form), or none when the document carries no such form.
platform::Result<std::optional<Value>> lastAppliedConfig(const Resource& r, k8s::Client& client, bool strict) {
  const auto& annotations = r.GetAnnotations();
  if (!annotations.contains(std::string(k8s::LastAppliedConfigurationAnnotation))) return std::optional<Value>();
  TV_TRY(LastAppliedValue spec, getLastAppliedValue(r, {}));
  Resource applied = r;
  applied.Spec = spec.Found && spec.Value.is_object() ? spec.Value : Value::object();
  auto config = krmResourceToVZResourceConfig(applied, nullptr, client, strict);
  if (!config) return Fail(Errorf("error converting the last applied configuration: %w", config.error()));
  return std::optional<Value>(std::move(config->value));
}

// Sets the directive fields from their annotations (an empty annotation
// counts), else from the field's schema default. An empty annotation of a
// field that is no text (a switch, a number) says nothing the field can
// hold: it stands as an absent one, as the configuration leaves it unset.
void presetDirectives(Value& m, const Resource& r) {
  if (!r.ResourceConfig.directives) return;
  const auto& annotations = r.GetAnnotations();
  for (const std::string& directive : *r.ResourceConfig.directives) {
    auto field = r.VZResource->schema.find(directive);
    const bool text = field == r.VZResource->schema.end() || field->second.type == ValueType::kString;
    if (auto a = annotations.find(k8s::DirectiveAnnotation(directive));
        a != annotations.end() && (text || !a->second.empty())) {
      m[directive] = a->second;
      continue;
    }
    if (field != r.VZResource->schema.end() && !field->second.default_value.is_null())
      m[directive] = field->second.default_value;
  }
}

}  // namespace

platform::Result<std::optional<InstanceState>> FetchLiveState(Resource& r, const platform::vz::Provider& provider,
                                                              k8s::Client& client) {
  TV_TRY(std::optional<AppliedRecord> record, AppliedRecordOf(r));
  auto id = r.GetImportID(client);
  if (!id) {
    // Not created yet: the cloud has not assigned the id, so nothing can be read.
    if (id.error().Find<k8s::ServerGeneratedIDNotFoundError>() && !record)
      return std::optional<InstanceState>(InstanceState{});
    if (!record) return Fail(Errorf("error getting ID for resource: %w", id.error()));
  }
  // The object is the one the bridge made or adopted: a document whose id
  // fields now name another one still reads it, so that the plan shows
  // what changed (and refuses what cannot change in place).
  const std::string import_id = record ? record->ID : *id;
  InstanceState imported;
  if (r.ResourceConfig.skipImport) {
    imported.id = import_id;
  } else {
    TV_TRY(imported, ImportState(import_id, r.VZInfo, provider));
  }
  r.VZInfo.id = imported.id;
  TV_TRY(InstanceState preset, presetFieldsForRead(r, imported, client));
  auto refreshed = provider.Refresh(r.VZInfo, preset);
  if (!refreshed) return Fail(NewError("error reading underlying resource: %v", refreshed.error()));
  return std::move(*refreshed);
}

platform::Result<InstanceState> ImportState(const std::string& id, const platform::vz::InstanceInfo& info,
                                            const platform::vz::Provider& provider) {
  auto states = provider.ImportState(info, id);
  if (!states) return Fail(NewError("error importing resource: %v", states.error()));
  if (states->size() != 1) return Fail(platform::Error("import corresponds to more than one resource"));
  return std::move(states->front());
}

platform::Result<InstanceState> presetFieldsForRead(const Resource& r, const InstanceState& imported,
                                                    k8s::Client& client) {
  if (!r.VZResource) return Fail(NewError("INTERNAL_ERROR: no resource type for kind %v", r.Kind));
  // A resource on its way out is still read when its secrets are gone.
  const bool strict = !r.ObjectMeta.BeingDeleted();
  auto config = krmResourceToVZResourceConfig(r, nullptr, client, strict);
  if (!config) return Fail(Errorf("error converting resource config: %w", config.error()));
  TV_TRY(Value m, InstanceStateToMap(*r.VZResource, &imported));
  // A value the read never gives back stands as the bridge last applied it
  // (its record in the status), so that a changed one shows; without a
  // record, as the user last applied it (the last-applied form), and
  // without that, as the document has it.
  TV_TRY(std::optional<AppliedRecord> record, AppliedRecordOf(r));
  std::optional<Value> applied;
  if (record) {
    applied = AppliedValues(*record, config->value, r.VZResource->schema);
  } else if (HasWriteOnlyFields(r.VZResource->schema)) {
    TV_TRY(applied, lastAppliedConfig(r, client, strict));
  }
  m = withConfiguredFields(m, config->value, applied ? *applied : config->value, r.VZResource->schema);
  // The id fields of the object read are the record's: the document may
  // name another object by them now, which the plan then shows.
  if (record)
    for (const auto& [field, value] : record->IDFields)
      if (auto s = r.VZResource->schema.find(field);
          s != r.VZResource->schema.end() && s->second.type == ValueType::kString && s->second.UserSettable())
        m[field] = value;
  // Whether a machine's startup script is kept in its metadata or in a field
  // of its own is nothing the cloud tells: the read decides it from the
  // metadata it starts from, so that starts as configured. Else a script
  // written in the metadata moves to the field of its own, which the
  // document does not set, and the machine would be made again.
  if (r.Kind == "ComputeInstance" && config->value.is_object())
    if (auto md = config->value.find("metadata"); md != config->value.end() && !md->is_null()) m["metadata"] = *md;
  auto with_status = withStatusFields(m, r.Status, *r.VZResource);
  if (!with_status) return Fail(NewError("error presetting status fields for read: %v", with_status.error()));
  m = std::move(*with_status);
  presetDirectives(m, r);
  return MapToInstanceState(*r.VZResource, m);
}

bool IsWriteOnly(const Schema& schema) { return schema.UserSettable() && (schema.sensitive || schema.never_read); }

bool IsBlockList(const Schema& s) { return (s.type == ValueType::kList || s.type == ValueType::kSet) && s.block; }

Value withImmutableFields(const Value& imported, const Value& config, const SchemaMap& schemas) {
  return withConfiguredFields(imported, config, config, schemas);
}

platform::Result<Value> withStatusFields(const Value& imported, const Value& status,
                                         const platform::vz::Resource& type) {
  Value out = imported.is_object() ? imported : Value::object();
  // The bridge's own record is no value of the object's.
  Value values = status;
  if (values.is_object()) values.erase(std::string(AppliedRecordKey));
  auto converted = KRMObjectToVZObject(values, type.schema);
  if (!converted) return Fail(NewError("error converting status object: %v", converted.error()));
  if (converted->is_object())
    for (auto it = converted->begin(); it != converted->end(); ++it) out[it.key()] = *it;
  return out;
}

}  // namespace bridge::krmtovz
