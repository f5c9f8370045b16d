// The Lorrix table administration client: the tables of one instance of one
// project, their column families and the families' garbage-collection rules,
// over gRPC (lorrix_table_admin.proto). The client owns one connection, made
// when it is opened and closed by Close or when the client goes. Every call
// asks the token source for a token, sends the user agent, carries the given
// context (its cancellation; no call sets a deadline of its own) and fails
// with the platform::grpc status error, so platform::grpc::CodeOf tells
// NotFound and the other codes apart.
//
// A table's information, read with the schema view, gives each family's
// rule in its text form, which is what the garbage-collection policy
// resource keeps as its id:
//
//   maximum age         "age() > 30d", "age() > 36h", "age() > 90m" (the
//                       largest of days, hours and minutes that divides it),
//                       else "age() > N" in microseconds
//   maximum versions    "versions() > 2"
//   union               "(age() > 7d || versions() > 2)"
//   intersection        "(age() > 7d && versions() > 2)"
//   the empty rule      ""
//   no rule at all      "<never>"
//
// Answers are checked before they are used: a table name other than the one
// asked for, a family without a name, a negative age or version count, or an
// age beyond what the service can hold is an error naming the member.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/grpc/channel.h"
#include "provider/core/config_loading.h"

namespace provider::databases::lorrix {

// A garbage-collection rule as the client takes it.
struct GcRule {
  enum class Kind { kNone, kMaxAge, kMaxVersions, kUnion, kIntersection };
  Kind kind = Kind::kNone;  // kNone: the empty rule, nothing is collected
  std::chrono::microseconds max_age{0};
  int32_t max_versions = 0;
  std::vector<GcRule> members{};  // of a union or intersection

  static GcRule None() { return {}; }
  static GcRule MaxAge(std::chrono::microseconds age) { return {.kind = Kind::kMaxAge, .max_age = age}; }
  static GcRule MaxVersions(int32_t n) { return {.kind = Kind::kMaxVersions, .max_versions = n}; }
  static GcRule Union(std::vector<GcRule> members) { return {.kind = Kind::kUnion, .members = std::move(members)}; }
  static GcRule Intersection(std::vector<GcRule> members) {
    return {.kind = Kind::kIntersection, .members = std::move(members)};
  }
  bool operator==(const GcRule&) const = default;
};

// The text form of a rule (see above).
std::string GcRuleText(const GcRule& rule);

// The longest age a rule can carry: ten thousand years.
inline constexpr std::chrono::seconds kMaxGcAge{315'576'000'000};

struct FamilyInfo {
  std::string name{};
  std::string gc_policy{};  // the text form of its rule
  bool operator==(const FamilyInfo&) const = default;
};

struct TableInfo {
  std::vector<FamilyInfo> families{};  // in name order
};

class TableAdminClient final : public core::LorrixClientFactory::AdminClient {
 public:
  struct Options {
    // endpoint, user agent and token source.
    platform::grpc::ChannelOptions channel{};
    std::string project{};
    std::string instance{};
  };
  static platform::Result<std::unique_ptr<TableAdminClient>> New(Options options);
  ~TableAdminClient() override;
  TableAdminClient(const TableAdminClient&) = delete;
  TableAdminClient& operator=(const TableAdminClient&) = delete;

  const std::string& Project() const;
  const std::string& Instance() const;

  // Creates the table without column families, split at `splitKeys` when
  // there are any.
  platform::Status CreateTable(const platform::Context& ctx, const std::string& table,
                               const std::vector<std::string>& splitKeys = {}) const;
  platform::Status CreateColumnFamily(const platform::Context& ctx, const std::string& table,
                                      const std::string& family) const;
  platform::Status DeleteColumnFamily(const platform::Context& ctx, const std::string& table,
                                      const std::string& family) const;
  // Replaces the family's rule (GcRule::None() removes it).
  platform::Status SetGCPolicy(const platform::Context& ctx, const std::string& table, const std::string& family,
                               const GcRule& rule) const;
  platform::Result<TableInfo> GetTableInfo(const platform::Context& ctx, const std::string& table) const;
  platform::Status DeleteTable(const platform::Context& ctx, const std::string& table) const;

  // Closes the connection; later calls fail.
  void Close();

 private:
  struct Impl;
  explicit TableAdminClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace provider::databases::lorrix
