/*
 * Carries out each table administration operation as one unary gRPC request under the project and
 * instance fixed when the client is opened. Names are checked first, then a request message is
 * built and sent through Impl::Call, the one place that refuses work after Close or while requests
 * are withheld. The three column family operations share Impl::Modify and differ only in the
 * modification they supply. Only GetTableInfo uses the content of an answer; the others report
 * just the status. Rendering a rule as text needs no connection and recurses through nested rules.
 */
#include "provider/databases/lorrix_table_admin_client.h"

#include <grpcpp/grpcpp.h>

#include <functional>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "provider/core/http_client.h"
#include "provider/databases/lorrix_admin_messages.h"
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

// Ages are counted in 64 bits because 30 days is already 2,592,000,000,000 microseconds, far past
// a 32-bit integer.
constexpr int64_t kMicrosPerMinute = 60'000'000;
constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

// A name the client puts into a resource name must be one segment of it.
Status CheckSegment(std::string_view what, const std::string& value) {
  // An empty value contains no slash and would pass the next test, leaving a name that ends in
  // "/tables/".
  if (value.empty()) return Fail(Errorf("the %s name is empty", what));
  // A slash would add segments, as "a/b" would give ".../tables/a/b". Dots are refused only as the
  // whole value, so "a..b" passes.
  if (value.find('/') != std::string::npos || value == "." || value == "..")
    return Fail(Errorf("the %s name %q is not a single name", what, value));
  return platform::Ok();
}

// Calls back into GcRuleText for each member, so a nested group brings its own parentheses and
// mixed "||" and "&&" stay unambiguous. The parentheses stay even around a single member: one rule
// of 3 versions gives "(versions() > 3)".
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
      // Units are tried from largest to smallest, so each age has one spelling: 48 hours gives
      // "2d", while 36 hours leaves half a day over and gives "36h". Trying minutes first would
      // turn 30 days into "43200m". The policy resource keeps this text as its id, so a change of
      // spelling changes ids.
      if (us % kMicrosPerDay == 0) return Sprintf("age() > %d%s", us / kMicrosPerDay, "d");
      if (us % kMicrosPerHour == 0) return Sprintf("age() > %d%s", us / kMicrosPerHour, "h");
      if (us % kMicrosPerMinute == 0) return Sprintf("age() > %d%s", us / kMicrosPerMinute, "m");
      // Reached when the age is not a whole number of minutes; 90 seconds gives "age() >
      // 90000000", with no unit letter.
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
  // Null means closed, which is what Call tests. Declared after conn, so it is destroyed before
  // the connection it uses.
  std::unique_ptr<pb::LorrixTableAdmin::Stub> admin;
  std::string project;
  std::string instance;

  std::string InstanceName() const { return "projects/" + project + "/instances/" + instance; }
  std::string TableName(const std::string& table) const { return InstanceName() + "/tables/" + table; }

  // One unary call on the connection.
  template <class Req, class Resp, class Method>
  Status Call(const Context& ctx, Method method, const Req& req, Resp& resp) const {
    // Tested before the stub is dereferenced below, and before the withholding check, so a closed
    // client reports that it is closed in either case.
    if (!admin) return Fail("the Lorrix table administration client is closed");
    // A plan's run of a create sends no call of this client.
    if (core::RequestsWithheld()) return Fail(core::WithholdRequest("a Lorrix table administration call"));
    // The method is a pointer to a Stub member, which lets one template serve every request type.
    // The response is filled in place, so callers read it only after a successful status.
    return conn.Invoke(ctx, [&](::grpc::ClientContext& cc) { return (admin.get()->*method)(&cc, req, &resp); });
  }

  // One change of one family.
  Status Modify(const Context& ctx, const std::string& table, const std::string& family,
                const std::function<pb::ModifyColumnFamiliesRequest::Modification()>& change) const {
    // Both names are checked before change() runs, so a refused name builds no modification and
    // sends nothing.
    TV_TRY_STATUS(CheckSegment("table", table));
    TV_TRY_STATUS(CheckSegment("column family", family));
    pb::ModifyColumnFamiliesRequest req;
    req.set_name(TableName(table));
    *req.add_modifications() = change();
    // The service answers with a table, which is dropped here; GetTableInfo is the way to read the
    // result.
    pb::Table resp;
    return Call(ctx, &pb::LorrixTableAdmin::Stub::ModifyColumnFamilies, req, resp);
  }
};

TableAdminClient::TableAdminClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
TableAdminClient::~TableAdminClient() = default;

Result<std::unique_ptr<TableAdminClient>> TableAdminClient::New(Options options) {
  TV_TRY_STATUS(CheckSegment("project", options.project));
  TV_TRY_STATUS(CheckSegment("instance", options.instance));
  // Set whatever the caller's options say, since the client must own its connection.
  options.channel.private_connection = true;
  TV_TRY(platform::grpc::Connection conn, platform::grpc::Dial(options.channel));
  auto impl = std::make_unique<Impl>();
  // The stub takes its channel before conn is moved from on the next line; the order matters.
  impl->admin = pb::LorrixTableAdmin::NewStub(conn.channel());
  impl->conn = std::move(conn);
  impl->project = std::move(options.project);
  impl->instance = std::move(options.instance);
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<TableAdminClient>(new TableAdminClient(std::move(impl)));
}

// The reference points into impl_ and stays valid after Close, which leaves both names in place.
const std::string& TableAdminClient::Project() const { return impl_->project; }
const std::string& TableAdminClient::Instance() const { return impl_->instance; }

// Resetting the stub is what makes later calls fail. No lock is taken, so callers must not close
// while a call is running.
void TableAdminClient::Close() {
  impl_->admin.reset();
  impl_->conn = platform::grpc::Connection();
}

Status TableAdminClient::CreateTable(const Context& ctx, const std::string& table,
                                     const std::vector<std::string>& splitKeys) const {
  const Impl& m = *impl_;
  TV_TRY_STATUS(CheckSegment("table", table));
  // A create names its parent instance and the table id separately, where the other requests carry
  // the full table name.
  pb::CreateTableRequest req = messages::CreateTableRequestOf(m.InstanceName(), table, splitKeys);
  pb::Table resp;
  return m.Call(ctx, &pb::LorrixTableAdmin::Stub::CreateTable, req, resp);
}

Status TableAdminClient::CreateColumnFamily(const Context& ctx, const std::string& table,
                                            const std::string& family) const {
  // The lambda holds references only, which is enough because Modify calls it before returning.
  return impl_->Modify(ctx, table, family, [&] { return messages::CreateFamily(family); });
}

Status TableAdminClient::DeleteColumnFamily(const Context& ctx, const std::string& table,
                                            const std::string& family) const {
  return impl_->Modify(ctx, table, family, [&] { return messages::DropFamily(family); });
}

Status TableAdminClient::SetGCPolicy(const Context& ctx, const std::string& table, const std::string& family,
                                     const GcRule& rule) const {
  // GcRule::None() still sends a rule record, an empty one, which is distinct from a family with
  // no record.
  return impl_->Modify(ctx, table, family, [&] { return messages::UpdateFamily(family, rule); });
}

Result<TableInfo> TableAdminClient::GetTableInfo(const Context& ctx, const std::string& table) const {
  const Impl& m = *impl_;
  TV_TRY_STATUS(CheckSegment("table", table));
  pb::GetTableRequest req = messages::GetTableRequestOf(m.TableName(table));
  pb::Table resp;
  TV_TRY_STATUS(m.Call(ctx, &pb::LorrixTableAdmin::Stub::GetTable, req, resp));
  // Passes the requested name along so that an answer about another table becomes an error.
  return messages::TableInfoOf(resp, req.name());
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
