// The resource types whose records the provider core defines itself; their
// operations come from the groups that implement them.
#include "provider/core/written_out_resources.h"

#include "platform/vz/resource.h"
#include "provider/core/self_link_helpers.h"

namespace provider::core {

namespace {

using platform::vz::ListOf;
using platform::vz::MapOf;
using platform::vz::SetOf;
using platform::vz::String;

enum class Importer { kPassThrough, kGroup, kNone };

struct Definition {
  platform::vz::SchemaMap schema;
  int version = 0;
  Importer importer = Importer::kNone;
};

// A producer service written with or without its "services/" prefix names
// one service.
bool sameProducerService(const std::string&, const std::string& old_value, const std::string& new_value,
                         const platform::vz::ResourceDataAccess*) {
  auto bare = [](std::string_view s) { return s.starts_with("services/") ? s.substr(9) : s; };
  return !old_value.empty() && bare(old_value) == bare(new_value);
}

std::optional<Definition> Define(std::string_view name) {
  if (name == "zentara_compute_project_metadata")
    return Definition{{{"metadata", MapOf(String()).Required()},
                       {"project", String().Optional().Computed().ForceNew()}},
                      0,
                      Importer::kPassThrough};
  if (name == "zentara_compute_shared_vpc_host_project")
    return Definition{{{"project", String().Required().ForceNew()}}, 0, Importer::kPassThrough};
  if (name == "zentara_compute_shared_vpc_service_project")
    // The host by its id, path or link.
    return Definition{{{"host_project", String().Required().ForceNew().DiffSuppress(CompareParentForms("projects"))},
                       {"service_project", String().Required().ForceNew()}},
                      0,
                      Importer::kPassThrough};
  if (name == "zentara_service_networking_connection")
    // The network by its name (in the connection's project), its relative
    // path or its link.
    return Definition{{{"network", String().Required().ForceNew().DiffSuppress(ReferenceForms{
                                       .form = ReferenceForm::kGlobal,
                                       .collection = "networks",
                                       .own = compareSelfLinkOrResourceName,
                                       .resource_scope = true})},
                       {"service", String().Required().ForceNew().DiffSuppress(sameProducerService)},
                       {"reserved_peering_ranges", ListOf(String()).Required()},
                       {"peering", String().Computed()},
                       {"project", String().Optional().Computed().ForceNew()}},
                      0,
                      Importer::kGroup};
  if (name == "zentara_sql_user")
    return Definition{{{"host", String().Optional().ForceNew()},
                       {"instance", String().Required().ForceNew()},
                       {"name", String().Required().ForceNew()},
                       {"password", String().Optional().Sensitive()},
                       {"project", String().Optional().Computed().ForceNew()}},
                      1,
                      Importer::kGroup};
  if (name == "zentara_project_usage_export_bucket")
    return Definition{{{"bucket_name", String().Required().ForceNew()},
                       // The service names the reports itself when no prefix is given, and
                       // answers its own: a configuration without one takes it.
                       {"prefix", String().Optional().Computed().ForceNew()},
                       {"project", String().Optional().Computed().ForceNew()}},
                      0,
                      Importer::kGroup};
  if (name == "zentara_storage_bucket_acl")
    return Definition{{{"bucket", String().Required().ForceNew()},
                       {"default_acl", String().Optional()},
                       {"predefined_acl", String().Optional().ForceNew().ConflictsWith({"role_entity"})},
                       {"role_entity", ListOf(String()).Optional().Computed().ConflictsWith({"predefined_acl"})}},
                      0,
                      Importer::kNone};
  if (name == "zentara_storage_default_object_acl")
    return Definition{{{"bucket", String().Required().ForceNew()},
                       {"role_entity", SetOf(String()).Optional().Computed()}},
                      0,
                      Importer::kNone};
  return std::nullopt;
}

}  // namespace

std::shared_ptr<platform::vz::Resource> BuildWrittenOutResource(std::string_view name,
                                                                const WrittenOutOperations& parts) {
  std::optional<Definition> def = Define(name);
  if (!def) return nullptr;
  auto r = std::make_shared<platform::vz::Resource>();
  const platform::vz::Resource& ops = parts.ops;
  r->create = ops.create;
  r->check_create = ops.check_create;
  r->read = ops.read;
  r->update = ops.update;
  r->delete_ = ops.delete_;
  r->customize_diff = ops.customize_diff;
  r->migrate_state = ops.migrate_state;
  r->schema_version = def->version;
  if (def->importer == Importer::kPassThrough) r->importer = platform::vz::ImportStatePassthrough;
  if (def->importer == Importer::kGroup) r->importer = ops.importer;
  for (auto& [field, validate] : parts.elemValidators) {
    auto it = def->schema.find(field);
    if (it == def->schema.end() || !it->second.elem) continue;
    platform::vz::Schema elem = *it->second.elem;
    elem.validate = validate;
    it->second.elem = platform::vz::ElemOf(std::move(elem));
  }
  r->schema = std::move(def->schema);
  return r;
}

}  // namespace provider::core
