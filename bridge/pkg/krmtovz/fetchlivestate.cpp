#include "bridge/pkg/krmtovz/fetchlivestate.h"

#include <utility>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "platform/format.h"
#include "platform/vz/provider.h"

namespace bridge::krmtovz {

namespace {

using platform::Errorf;
using platform::Fail;
using platform::NewError;
using platform::vz::InstanceState;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

// Sets the directive fields from their annotations (an empty annotation
// counts), else from the field's schema default.
void presetDirectives(Value& m, const Resource& r) {
  if (!r.ResourceConfig.directives) return;
  const auto& annotations = r.GetAnnotations();
  for (const std::string& directive : *r.ResourceConfig.directives) {
    if (auto a = annotations.find(k8s::DirectiveAnnotation(directive)); a != annotations.end()) {
      m[directive] = a->second;
      continue;
    }
    auto field = r.VZResource->schema.find(directive);
    if (field != r.VZResource->schema.end() && !field->second.default_value.is_null())
      m[directive] = field->second.default_value;
  }
}

}  // namespace

platform::Result<std::optional<InstanceState>> FetchLiveState(Resource& r, const platform::vz::Provider& provider,
                                                              k8s::Client& client) {
  auto id = r.GetImportID(client);
  if (!id) {
    // Not created yet: the cloud has not assigned the id, so nothing can be read.
    if (id.error().Find<k8s::ServerGeneratedIDNotFoundError>()) return std::optional<InstanceState>(InstanceState{});
    return Fail(Errorf("error getting ID for resource: %w", id.error()));
  }
  InstanceState imported;
  if (r.ResourceConfig.skipImport) {
    imported.id = *id;
  } else {
    TV_TRY(imported, ImportState(*id, r.VZInfo, provider));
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
  auto config = krmResourceToVZResourceConfig(r, nullptr, client, !r.ObjectMeta.BeingDeleted());
  if (!config) return Fail(Errorf("error converting resource config: %w", config.error()));
  TV_TRY(Value m, InstanceStateToMap(*r.VZResource, &imported));
  m = withImmutableFields(m, config->value, r.VZResource->schema);
  auto with_status = withStatusFields(m, r.Status, *r.VZResource);
  if (!with_status) return Fail(NewError("error presetting status fields for read: %v", with_status.error()));
  m = std::move(*with_status);
  presetDirectives(m, r);
  return MapToInstanceState(*r.VZResource, m);
}

Value withImmutableFields(const Value& imported, const Value& config, const SchemaMap& schemas) {
  Value out = imported.is_object() ? imported : Value::object();
  if (!config.is_object()) return out;
  for (const auto& [name, schema] : schemas) {
    auto c = config.find(name);
    if (c == config.end() || c->is_null()) continue;
    if (schema.force_new) {
      out[name] = *c;
      continue;
    }
    bool block_list = (schema.type == ValueType::kList || schema.type == ValueType::kSet) && schema.block;
    if (!block_list || !c->is_array()) continue;
    const Value* imported_list = nullptr;
    if (auto i = out.find(name); i != out.end() && i->is_array()) imported_list = &*i;
    Value items = Value::array();
    for (std::size_t i = 0; i < c->size(); ++i) {
      const Value none = nullptr;
      const Value& imported_item = imported_list && i < imported_list->size() ? (*imported_list)[i] : none;
      items.push_back(withImmutableFields(imported_item, (*c)[i], *schema.block));
    }
    out[name] = std::move(items);
  }
  return out;
}

platform::Result<Value> withStatusFields(const Value& imported, const Value& status,
                                         const platform::vz::Resource& type) {
  Value out = imported.is_object() ? imported : Value::object();
  auto converted = KRMObjectToVZObject(status, type.schema);
  if (!converted) return Fail(NewError("error converting status object: %v", converted.error()));
  if (converted->is_object())
    for (auto it = converted->begin(); it != converted->end(); ++it) out[it.key()] = *it;
  return out;
}

}  // namespace bridge::krmtovz
