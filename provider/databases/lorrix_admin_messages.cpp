#include "provider/databases/lorrix_admin_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/format.h"
#include "platform/grpc/status.h"

namespace provider::databases::lorrix::messages {
namespace {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using std::chrono::microseconds;

constexpr int32_t kNanosPerSecond = 1'000'000'000;

}  // namespace

pb::Instance::Type TypeMessage(InstanceType t) {
  switch (t) {
    case InstanceType::kProduction:
      return pb::Instance::PRODUCTION;
    case InstanceType::kDevelopment:
      return pb::Instance::DEVELOPMENT;
    case InstanceType::kUnspecified:
      break;
  }
  return pb::Instance::TYPE_UNSPECIFIED;
}

namespace {

// The last segment of `name` when it is `prefix` followed by one non-empty
// segment; empty otherwise.
std::string ChildOf(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return {};
  std::string rest = name.substr(prefix.size());
  return rest.find('/') == std::string::npos ? rest : std::string();
}

// The zone of "projects/{project}/locations/{zone}".
std::string ZoneOf(const std::string& location) {
  const std::string projects = "projects/";
  if (!location.starts_with(projects)) return {};
  size_t slash = location.find('/', projects.size());
  if (slash == std::string::npos || slash == projects.size()) return {};
  return ChildOf(location, location.substr(0, slash) + "/locations/");
}

}  // namespace

pb::GcRule GcRuleMessage(const GcRule& rule) {
  pb::GcRule out;
  switch (rule.kind) {
    case GcRule::Kind::kNone:
      break;
    case GcRule::Kind::kMaxAge: {
      const int64_t us = rule.max_age.count();
      out.mutable_max_age()->set_seconds(us / 1'000'000);
      out.mutable_max_age()->set_nanos(static_cast<int32_t>(us % 1'000'000) * 1000);
      break;
    }
    case GcRule::Kind::kMaxVersions:
      out.set_max_num_versions(rule.max_versions);
      break;
    case GcRule::Kind::kUnion:
      for (const GcRule& m : rule.members) *out.mutable_union_()->add_rules() = GcRuleMessage(m);
      break;
    case GcRule::Kind::kIntersection:
      for (const GcRule& m : rule.members) *out.mutable_intersection()->add_rules() = GcRuleMessage(m);
      break;
  }
  return out;
}

Result<GcRule> GcRuleOf(const pb::GcRule& rule, const std::string& family) {
  switch (rule.rule_case()) {
    case pb::GcRule::RULE_NOT_SET:
      return GcRule::None();
    case pb::GcRule::kMaxAge: {
      const pb::Duration& age = rule.max_age();
      if (age.seconds() < 0 || age.nanos() < 0 || age.nanos() >= kNanosPerSecond ||
          age.seconds() > kMaxGcAge.count())
        return Fail(Errorf("column family %q: the service answered with the maximum age %ds %dns", family,
                           age.seconds(), age.nanos()));
      return GcRule::MaxAge(microseconds(age.seconds() * 1'000'000 + age.nanos() / 1000));
    }
    case pb::GcRule::kMaxNumVersions:
      if (rule.max_num_versions() < 0)
        return Fail(Errorf("column family %q: the service answered with %d as the most versions kept", family,
                           rule.max_num_versions()));
      return GcRule::MaxVersions(rule.max_num_versions());
    case pb::GcRule::kUnion:
    case pb::GcRule::kIntersection: {
      const bool isUnion = rule.rule_case() == pb::GcRule::kUnion;
      const auto& rules = isUnion ? rule.union_().rules() : rule.intersection().rules();
      std::vector<GcRule> members;
      for (const pb::GcRule& m : rules) {
        TV_TRY(GcRule member, GcRuleOf(m, family));
        members.push_back(std::move(member));
      }
      return isUnion ? GcRule::Union(std::move(members)) : GcRule::Intersection(std::move(members));
    }
  }
  return Fail(Errorf("column family %q: the service answered with a rule of an unknown kind", family));
}

pb::CreateTableRequest CreateTableRequestOf(const std::string& instanceName, const std::string& table,
                                            const std::vector<std::string>& splitKeys) {
  pb::CreateTableRequest req;
  req.set_parent(instanceName);
  req.set_table_id(table);
  req.mutable_table();
  for (const std::string& key : splitKeys) req.add_initial_splits()->set_key(key);
  return req;
}

pb::ModifyColumnFamiliesRequest::Modification CreateFamily(const std::string& family) {
  pb::ModifyColumnFamiliesRequest::Modification m;
  m.set_id(family);
  m.mutable_create();
  return m;
}

pb::ModifyColumnFamiliesRequest::Modification UpdateFamily(const std::string& family, const GcRule& rule) {
  pb::ModifyColumnFamiliesRequest::Modification m;
  m.set_id(family);
  *m.mutable_update()->mutable_gc_rule() = GcRuleMessage(rule);
  return m;
}

pb::ModifyColumnFamiliesRequest::Modification DropFamily(const std::string& family) {
  pb::ModifyColumnFamiliesRequest::Modification m;
  m.set_id(family);
  m.set_drop(true);
  return m;
}

pb::GetTableRequest GetTableRequestOf(const std::string& tableName) {
  pb::GetTableRequest req;
  req.set_name(tableName);
  req.set_view(pb::Table::SCHEMA_VIEW);
  return req;
}

Result<TableInfo> TableInfoOf(const pb::Table& table, const std::string& tableName) {
  if (table.name() != tableName)
    return Fail(Errorf("asked for table %s, the service answered with table %q", tableName, table.name()));
  TableInfo out;
  for (const auto& [name, family] : table.column_families()) {
    if (name.empty())
      return Fail(Errorf("table %s: the service answered with a column family without a name", tableName));
    FamilyInfo info{.name = name, .gc_policy = "<never>"};
    if (family.has_gc_rule()) {
      TV_TRY(GcRule rule, GcRuleOf(family.gc_rule(), name));
      info.gc_policy = GcRuleText(rule);
    }
    out.families.push_back(std::move(info));
  }
  std::sort(out.families.begin(), out.families.end(),
            [](const FamilyInfo& a, const FamilyInfo& b) { return a.name < b.name; });
  return out;
}

Result<pb::CreateInstanceRequest> CreateInstanceRequestOf(const std::string& project, const InstanceConfig& config) {
  pb::CreateInstanceRequest req;
  req.set_parent("projects/" + project);
  req.set_instance_id(config.instance_id);
  req.mutable_instance()->set_display_name(config.display_name);
  req.mutable_instance()->set_type(TypeMessage(config.instance_type));
  auto& clusters = *req.mutable_clusters();
  for (const ClusterConfig& c : config.clusters) {
    if (clusters.count(c.cluster_id))
      return Fail(Errorf("instance %q: cluster %q is configured more than once", config.instance_id, c.cluster_id));
    clusters[c.cluster_id] = ClusterMessage(project, c);
  }
  return req;
}

Result<InstanceInfo> InstanceInfoOf(const pb::Instance& instance, const std::string& project) {
  const std::string projectName = "projects/" + project;
  InstanceInfo out;
  out.name = ChildOf(instance.name(), projectName + "/instances/");
  if (out.name.empty())
    return Fail(Errorf("the service answered with instance name %q, which is not an instance of %s",
                       instance.name(), projectName));
  out.display_name = instance.display_name();
  switch (instance.type()) {
    case pb::Instance::PRODUCTION:
      out.instance_type = InstanceType::kProduction;
      break;
    case pb::Instance::DEVELOPMENT:
      out.instance_type = InstanceType::kDevelopment;
      break;
    default:
      out.instance_type = InstanceType::kUnspecified;
  }
  return out;
}

pb::Cluster ClusterMessage(const std::string& project, const ClusterConfig& c) {
  pb::Cluster out;
  out.set_location("projects/" + project + "/locations/" + c.zone);
  out.set_serve_nodes(c.num_nodes);
  out.set_default_storage_type(c.storage_type == StorageType::kHdd ? pb::HDD : pb::SSD);
  return out;
}

Result<ClusterInfo> ClusterInfoOf(const pb::Cluster& c, const std::string& project, const std::string& instance) {
  const std::string instanceName = "projects/" + project + "/instances/" + instance;
  ClusterInfo out;
  out.name = ChildOf(c.name(), instanceName + "/clusters/");
  if (out.name.empty())
    return Fail(Errorf("the service answered with cluster name %q, which is not a cluster of %s", c.name(),
                       instanceName));
  out.zone = ZoneOf(c.location());
  if (out.zone.empty())
    return Fail(Errorf("cluster %q: the service answered with location %q, which names no zone", out.name,
                       c.location()));
  if (c.serve_nodes() < 0)
    return Fail(Errorf("cluster %q: the service answered with %d serve nodes", out.name, c.serve_nodes()));
  out.serve_nodes = c.serve_nodes();
  switch (c.default_storage_type()) {
    case pb::SSD:
      out.storage_type = StorageType::kSsd;
      break;
    case pb::HDD:
      out.storage_type = StorageType::kHdd;
      break;
    default:
      return Fail(Errorf("cluster %q: the service answered with storage type %s, neither SSD nor HDD", out.name,
                         pb::StorageType_Name(c.default_storage_type()).empty()
                             ? Sprintf("%d", static_cast<int>(c.default_storage_type()))
                             : pb::StorageType_Name(c.default_storage_type())));
  }
  return out;
}

Status OperationOutcome(const lro::Operation& op) {
  if (!op.has_error()) return platform::Ok();
  auto code = static_cast<platform::grpc::Code>(op.error().code());
  if (code == platform::grpc::Code::kOk) code = platform::grpc::Code::kUnknown;
  // The status stays findable (CodeOf) under the failure's own payload.
  platform::Error status = platform::grpc::StatusToError(code, op.error().message());
  return Fail(Errorf("%w", status).WithPayload(OperationFailed{op.name()}));
}

}  // namespace provider::databases::lorrix::messages
