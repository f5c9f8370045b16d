#include "provider/databases/lorrix_table_admin_client.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <functional>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "provider/databases/lorrix_table_admin.grpc.pb.h"

namespace provider::databases::lorrix {
namespace {

namespace pb = ::torvane::lorrix::admin::v2;
using platform::Context;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using std::chrono::microseconds;

constexpr int64_t kMicrosPerMinute = 60'000'000;
constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;
constexpr int32_t kNanosPerSecond = 1'000'000'000;

// A name the client puts into a resource name must be one segment of it.
Status CheckSegment(std::string_view what, const std::string& value) {
  if (value.empty()) return Fail(Errorf("the %s name is empty", what));
  if (value.find('/') != std::string::npos || value == "." || value == "..")
    return Fail(Errorf("the %s name %q is not a single name", what, value));
  return platform::Ok();
}

pb::GcRule GcRuleToProto(const GcRule& rule) {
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
      for (const GcRule& m : rule.members) *out.mutable_union_()->add_rules() = GcRuleToProto(m);
      break;
    case GcRule::Kind::kIntersection:
      for (const GcRule& m : rule.members) *out.mutable_intersection()->add_rules() = GcRuleToProto(m);
      break;
  }
  return out;
}

// The rule of family `family` as the service reports it.
Result<GcRule> TableFromProto(const pb::GcRule& rule, const std::string& family) {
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
        TV_TRY(GcRule member, TableFromProto(m, family));
        members.push_back(std::move(member));
      }
      return isUnion ? GcRule::Union(std::move(members)) : GcRule::Intersection(std::move(members));
    }
  }
  return Fail(Errorf("column family %q: the service answered with a rule of an unknown kind", family));
}

std::string Joined(const std::vector<GcRule>& members, std::string_view separator) {
  std::string out = "(";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += separator;
    out += GcRuleText(members[i]);
  }
  return out + ")";
}

}  // namespace

std::string GcRuleText(const GcRule& rule) {
  switch (rule.kind) {
    case GcRule::Kind::kNone:
      return "";
    case GcRule::Kind::kMaxAge: {
      const int64_t us = rule.max_age.count();
      if (us % kMicrosPerDay == 0) return Sprintf("age() > %d%s", us / kMicrosPerDay, "d");
      if (us % kMicrosPerHour == 0) return Sprintf("age() > %d%s", us / kMicrosPerHour, "h");
      if (us % kMicrosPerMinute == 0) return Sprintf("age() > %d%s", us / kMicrosPerMinute, "m");
      return Sprintf("age() > %d", us);
    }
    case GcRule::Kind::kMaxVersions:
      return Sprintf("versions() > %d", rule.max_versions);
    case GcRule::Kind::kUnion:
      return Joined(rule.members, " || ");
    case GcRule::Kind::kIntersection:
      return Joined(rule.members, " && ");
  }
  return "";
}

struct TableAdminClient::Impl {
  platform::grpc::Connection conn;
  std::unique_ptr<pb::LorrixTableAdmin::Stub> admin;
  std::string project;
  std::string instance;

  std::string InstanceName() const { return "projects/" + project + "/instances/" + instance; }
  std::string TableName(const std::string& table) const { return InstanceName() + "/tables/" + table; }

  // One unary call on the connection.
  template <class Req, class Resp, class Method>
  Status Call(const Context& ctx, Method method, const Req& req, Resp& resp) const {
    if (!admin) return Fail("the Lorrix table administration client is closed");
    return conn.Invoke(ctx, [&](::grpc::ClientContext& cc) { return (admin.get()->*method)(&cc, req, &resp); });
  }

  // One change of one family.
  Status Modify(const Context& ctx, const std::string& table, const std::string& family,
                const std::function<void(pb::ModifyColumnFamiliesRequest::Modification&)>& fill) const {
    TV_TRY_STATUS(CheckSegment("table", table));
    TV_TRY_STATUS(CheckSegment("column family", family));
    pb::ModifyColumnFamiliesRequest req;
    req.set_name(TableName(table));
    pb::ModifyColumnFamiliesRequest::Modification* m = req.add_modifications();
    m->set_id(family);
    fill(*m);
    pb::Table resp;
    return Call(ctx, &pb::LorrixTableAdmin::Stub::ModifyColumnFamilies, req, resp);
  }
};

TableAdminClient::TableAdminClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TableAdminClient::~TableAdminClient() = default;

Result<std::unique_ptr<TableAdminClient>> TableAdminClient::New(Options options) {
  TV_TRY_STATUS(CheckSegment("project", options.project));
  TV_TRY_STATUS(CheckSegment("instance", options.instance));
  options.channel.private_connection = true;
  TV_TRY(platform::grpc::Connection conn, platform::grpc::Dial(options.channel));
  auto impl = std::make_unique<Impl>();
  impl->admin = pb::LorrixTableAdmin::NewStub(conn.channel());
  impl->conn = std::move(conn);
  impl->project = std::move(options.project);
  impl->instance = std::move(options.instance);
  return std::unique_ptr<TableAdminClient>(new TableAdminClient(std::move(impl)));
}

const std::string& TableAdminClient::Project() const { return impl_->project; }
const std::string& TableAdminClient::Instance() const { return impl_->instance; }

void TableAdminClient::Close() {
  impl_->admin.reset();
  impl_->conn = platform::grpc::Connection();
}

Status TableAdminClient::CreateTable(const Context& ctx, const std::string& table,
                                     const std::vector<std::string>& splitKeys) const {
  const Impl& m = *impl_;
  TV_TRY_STATUS(CheckSegment("table", table));
  pb::CreateTableRequest req;
  req.set_parent(m.InstanceName());
  req.set_table_id(table);
  req.mutable_table();
  for (const std::string& key : splitKeys) req.add_initial_splits()->set_key(key);
  pb::Table resp;
  return m.Call(ctx, &pb::LorrixTableAdmin::Stub::CreateTable, req, resp);
}

Status TableAdminClient::CreateColumnFamily(const Context& ctx, const std::string& table,
                                            const std::string& family) const {
  return impl_->Modify(ctx, table, family, [](auto& m) { m.mutable_create(); });
}

Status TableAdminClient::DeleteColumnFamily(const Context& ctx, const std::string& table,
                                            const std::string& family) const {
  return impl_->Modify(ctx, table, family, [](auto& m) { m.set_drop(true); });
}

Status TableAdminClient::SetGCPolicy(const Context& ctx, const std::string& table, const std::string& family,
                                     const GcRule& rule) const {
  return impl_->Modify(ctx, table, family,
                       [&](auto& m) { *m.mutable_update()->mutable_gc_rule() = GcRuleToProto(rule); });
}

Result<TableInfo> TableAdminClient::GetTableInfo(const Context& ctx, const std::string& table) const {
  const Impl& m = *impl_;
  TV_TRY_STATUS(CheckSegment("table", table));
  pb::GetTableRequest req;
  req.set_name(m.TableName(table));
  pb::Table resp;
  TV_TRY_STATUS(m.Call(ctx, &pb::LorrixTableAdmin::Stub::GetTable, req, resp));
  if (resp.name() != req.name())
    return Fail(Errorf("asked for table %s, the service answered with table %q", req.name(), resp.name()));
  TableInfo out;
  for (const auto& [name, family] : resp.column_families()) {
    if (name.empty()) return Fail(Errorf("table %s: the service answered with a column family without a name",
                                         req.name()));
    FamilyInfo info{.name = name, .gc_policy = "<never>"};
    if (family.has_gc_rule()) {
      TV_TRY(GcRule rule, TableFromProto(family.gc_rule(), name));
      info.gc_policy = GcRuleText(rule);
    }
    out.families.push_back(std::move(info));
  }
  std::sort(out.families.begin(), out.families.end(),
            [](const FamilyInfo& a, const FamilyInfo& b) { return a.name < b.name; });
  return out;
}

Status TableAdminClient::DeleteTable(const Context& ctx, const std::string& table) const {
  const Impl& m = *impl_;
  TV_TRY_STATUS(CheckSegment("table", table));
  pb::DeleteTableRequest req;
  req.set_name(m.TableName(table));
  pb::Empty resp;
  return m.Call(ctx, &pb::LorrixTableAdmin::Stub::DeleteTable, req, resp);
}

}  // namespace provider::databases::lorrix
