// The Lorrix administration clients against the services' wire format as
// bytes written out by hand, field by field, from the services' numbering:
// no byte here is derived from this project's .proto files. Each comment
// gives the field number, what it holds and, for a length-delimited field,
// its length; the first byte of every run is the tag, (field << 3) | wire
// type, with wire type 0 for a varint and 2 for a length-delimited field.
//
// Map entries have no order on the wire. Messages built here are serialized
// deterministically, which writes map entries in key order, the order the
// golden bytes list them in; what a client sent over a connection is
// compared entry by entry (Canonical).
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "platform/vz/harness.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/databases/lorrix_admin_messages.h"
#include "provider/databases/lorrix_client_factory.h"
#include "provider/databases/lorrix_instance_admin_client.h"
#include "provider/databases/lorrix_table_admin_client.h"
#include "provider/databases/lorrix_test_support.h"
#include "provider/databases/resource_lorrix_gc_policy.h"
#include "provider/databases/resource_lorrix_table.h"
#include "testing/fake_clock.h"
#include "testing/fakegrpc/raw_grpc_server.h"

namespace provider::databases::lorrix {

// How failures show the clients' records.
static void PrintTo(const FamilyInfo& f, std::ostream* os) { *os << f.name << ": \"" << f.gc_policy << "\""; }
static void PrintTo(const ClusterInfo& c, std::ostream* os) {
  *os << c.name << " in " << c.zone << ", " << c.serve_nodes << " nodes, "
      << (c.storage_type == StorageType::kHdd ? "HDD" : "SSD");
}

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using torvane_testing::fakegrpc::RawGrpcServer;

// Column families: the union of a maximum age of 7 days and 2 versions, and
// 1 version.
const std::string kFamilyUnion =
    "\x0a\x0e"s          // ColumnFamily 1 gc_rule (14)
    "\x22\x0c"           //   GcRule 4 union (12)
    "\x0a\x06"           //     Union 1 rules (6)
    "\x12\x04"           //       GcRule 2 max_age: Duration (4)
    "\x08\x80\xf5\x24"   //         Duration 1 seconds, varint 604800
    "\x0a\x02"           //     Union 1 rules (2)
    "\x08\x02";          //       GcRule 1 max_num_versions, varint 2
const std::string kFamilyOneVersion =
    "\x0a\x02"s          // ColumnFamily 1 gc_rule (2)
    "\x08\x01";          //   GcRule 1 max_num_versions, varint 1

// CreateTableRequest: families "a" (the union) and "b" (1 version), split at
// "k1".
const std::string kCreateTableRequest =
    "\x0a\x16"s "projects/p/instances/i"  // 1 parent (22)
    "\x12\x01" "t"                        // 2 table_id (1)
    "\x1a\x22"                            // 3 table: Table (34)
    "\x1a\x15"                            //   Table 3 column_families entry (21)
    "\x0a\x01" "a"                        //     entry 1 key (1)
    "\x12\x10"                            //     entry 2 value: ColumnFamily (16)
    + kFamilyUnion +                      //       (above)
    "\x1a\x09"                            //   Table 3 column_families entry (9)
    "\x0a\x01" "b"                        //     entry 1 key (1)
    "\x12\x04"                            //     entry 2 value: ColumnFamily (4)
    + kFamilyOneVersion +                 //       (above)
    "\x2a\x04"                            // 5 initial_splits: Split (4)
    "\x0a\x02" "k1";                      //   Split 1 key (2)

const std::string kTableName = "\x0a\x1f"s "projects/p/instances/i/tables/t";  // 1 name (31)

// Table, as a read with the schema view answers: families "a", "b" and "c"
// (no rule record), an entry of cluster_states, which that view leaves out
// and the client does not read, and the granularity.
const std::string kEntryA =
    "\x1a\x15"s           // 3 column_families entry (21)
    "\x0a\x01" "a"        //   entry 1 key (1)
    "\x12\x10"            //   entry 2 value: ColumnFamily (16)
    + kFamilyUnion;       //     (above)
const std::string kEntryB =
    "\x1a\x09"s           // 3 column_families entry (9)
    "\x0a\x01" "b"        //   entry 1 key (1)
    "\x12\x04"            //   entry 2 value: ColumnFamily (4)
    + kFamilyOneVersion;  //     (above)
const std::string kEntryC =
    "\x1a\x05"s           // 3 column_families entry (5)
    "\x0a\x01" "c"        //   entry 1 key (1)
    "\x12\x00"s;          //   entry 2 value: ColumnFamily without gc_rule (0)
const std::string kTable =
    kTableName +          // 1 name (31)
    "\x12\x08"            // 2 cluster_states entry (8)
    "\x0a\x02" "c1"       //   entry 1 key (2)
    "\x12\x02"            //   entry 2 value (2)
    "\x08\x04"            //     its field 1, varint 4
    + kEntryA + kEntryB + kEntryC +
    "\x20\x01";           // 4 granularity, varint 1 (MILLIS)

// ModifyColumnFamiliesRequest: create "a", give "b" the rule of 1 version,
// drop "c".
const std::string kCreateA =
    "\x12\x05"s           // 2 modifications: Modification (5)
    "\x0a\x01" "a"        //   Modification 1 id (1)
    "\x12\x00"s;          //   Modification 2 create: ColumnFamily without gc_rule (0)
const std::string kUpdateB =
    "\x12\x09"s           // 2 modifications: Modification (9)
    "\x0a\x01" "b"        //   Modification 1 id (1)
    "\x1a\x04"            //   Modification 3 update: ColumnFamily (4)
    + kFamilyOneVersion;  //     (above)
const std::string kDropC =
    "\x12\x05"s           // 2 modifications: Modification (5)
    "\x0a\x01" "c"        //   Modification 1 id (1)
    "\x20\x01";           //   Modification 4 drop, varint 1
const std::string kModifyColumnFamiliesRequest = kTableName + kCreateA + kUpdateB + kDropC;

// CreateInstanceRequest: instance "i" ("Eye", production) with cluster "a"
// (zone za, 3 nodes, SSD) and cluster "b" (zone zb, no node count, HDD).
const std::string kClusterA =
    "\x22\x22"s                             // 4 clusters entry (34)
    "\x0a\x01" "a"                          //   entry 1 key (1)
    "\x12\x1d"                              //   entry 2 value: Cluster (29)
    "\x12\x17" "projects/p/locations/za"    //     Cluster 2 location (23)
    "\x20\x03"                              //     Cluster 4 serve_nodes, varint 3
    "\x28\x01";                             //     Cluster 5 default_storage_type, varint 1 (SSD)
const std::string kClusterB =
    "\x22\x20"s                             // 4 clusters entry (32)
    "\x0a\x01" "b"                          //   entry 1 key (1)
    "\x12\x1b"                              //   entry 2 value: Cluster (27)
    "\x12\x17" "projects/p/locations/zb"    //     Cluster 2 location (23)
    "\x28\x02";                             //     Cluster 5 default_storage_type, varint 2 (HDD)
const std::string kCreateInstanceRequest =
    "\x0a\x0a"s "projects/p"                // 1 parent (10)
    "\x12\x01" "i"                          // 2 instance_id (1)
    "\x1a\x07"                              // 3 instance: Instance (7)
    "\x12\x03" "Eye"                        //   Instance 2 display_name (3)
    "\x20\x01"                              //   Instance 4 type, varint 1 (PRODUCTION)
    + kClusterA + kClusterB;

// Operations: running, finished, finished with a failure.
const std::string kOperationName = "\x0a\x0c"s "operations/7";  // 1 name (12)
const std::string kMetadata =
    "\x12\x12"s                             // 2 metadata: Any (18)
    "\x0a\x10" "example/metadata";          //   Any 1 type_url (16)
const std::string kOperationRunning = kOperationName + kMetadata;
const std::string kOperationDone =
    kOperationName + kMetadata +
    "\x18\x01"                              // 3 done, varint 1
    "\x2a\x12"                              // 5 response: Any (18)
    "\x0a\x10" "example/instance";          //   Any 1 type_url (16)
const std::string kOperationFailed =
    kOperationName +
    "\x18\x01"                              // 3 done, varint 1
    "\x22\x1d"                              // 4 error: status (29)
    "\x08\x09"                              //   1 code, varint 9 (FAILED_PRECONDITION)
    "\x12\x09" "zone full"                  //   2 message (9)
    "\x1a\x0e"                              //   3 details: Any (14)
    "\x0a\x0c" "example/info";              //     Any 1 type_url (12)

// ListClustersResponses.
const std::string kListedClusterA =
    "\x0a\x42"s                                      // 1 clusters: Cluster (66)
    "\x0a\x21" "projects/p/instances/i/clusters/a"   //   Cluster 1 name (33)
    "\x12\x17" "projects/p/locations/za"             //   Cluster 2 location (23)
    "\x18\x01"                                       //   Cluster 3 state, varint 1 (READY)
    "\x20\x03"                                       //   Cluster 4 serve_nodes, varint 3
    "\x28\x01";                                      //   Cluster 5 default_storage_type, varint 1 (SSD)
const std::string kListedClusterB =
    "\x0a\x40"s                                      // 1 clusters: Cluster (64)
    "\x0a\x21" "projects/p/instances/i/clusters/b"   //   Cluster 1 name (33)
    "\x12\x17" "projects/p/locations/zb"             //   Cluster 2 location (23)
    "\x18\x01"                                       //   Cluster 3 state, varint 1 (READY)
    "\x28\x02";                                      //   Cluster 5 default_storage_type, varint 2 (HDD)
const std::string kPageToken = "\x1a\x06"s "page-2";  // 3 next_page_token (6)
const std::string kListClustersResponse =
    kListedClusterA +
    "\x12\x17" "projects/p/locations/zb"             // 2 failed_locations (23)
    + kPageToken;

// The message's bytes with map entries in key order.
std::string Deterministic(const google::protobuf::MessageLite& message) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    EXPECT_TRUE(message.SerializeToCodedStream(&coded));
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += platform::Sprintf("%02x ", static_cast<int>(c));
  return out;
}

// The top-level fields of `bytes`, one run (tag, length, payload) each, with
// the runs whose tag is `mapTag` (the entries of a map field) sorted after
// the others: two encodings of one message that differ only in the order of
// the map's entries give the same text. A run that does not parse ends it
// with "(unreadable)".
std::string Canonical(const std::string& bytes, unsigned char mapTag) {
  std::vector<std::string> others, entries;
  size_t at = 0;
  auto varint = [&](uint64_t& v) {
    v = 0;
    for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes[at++]);
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (at < bytes.size()) {
    const size_t start = at;
    uint64_t tag = 0, value = 0;
    bool ok = varint(tag);
    if (ok && (tag & 7) == 0) ok = varint(value);
    if (ok && (tag & 7) == 2) ok = varint(value) && value <= bytes.size() - at && (at += value, true);
    if (!ok || ((tag & 7) != 0 && (tag & 7) != 2)) {
      others.push_back("(unreadable)");
      break;
    }
    (tag == mapTag ? entries : others).push_back(bytes.substr(start, at - start));
  }
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& run : others) out += Hex(run) + "| ";
  for (const std::string& run : entries) out += Hex(run) + "| ";
  return out;
}

TEST(LorrixWireTest, RequestsAreEncodedInTheServicesNumbering) {
  namespace m = messages;
  const GcRule unionRule = GcRule::Union({GcRule::MaxAge(std::chrono::days(7)), GcRule::MaxVersions(2)});

  m::pb::CreateTableRequest createTable = m::CreateTableRequestOf("projects/p/instances/i", "t", {"k1"});
  auto& families = *createTable.mutable_table()->mutable_column_families();
  *families["a"].mutable_gc_rule() = m::GcRuleMessage(unionRule);
  *families["b"].mutable_gc_rule() = m::GcRuleMessage(GcRule::MaxVersions(1));
  EXPECT_EQ(Hex(Deterministic(createTable)), Hex(kCreateTableRequest));

  m::pb::ModifyColumnFamiliesRequest modify;
  modify.set_name("projects/p/instances/i/tables/t");
  *modify.add_modifications() = m::CreateFamily("a");
  *modify.add_modifications() = m::UpdateFamily("b", GcRule::MaxVersions(1));
  *modify.add_modifications() = m::DropFamily("c");
  EXPECT_EQ(Hex(Deterministic(modify)), Hex(kModifyColumnFamiliesRequest));

  InstanceConfig config{"i", "Eye", InstanceType::kProduction,
                        {{"i", "b", "zb", 0, StorageType::kHdd}, {"i", "a", "za", 3, StorageType::kSsd}}};
  auto createInstance = m::CreateInstanceRequestOf("p", config);
  ASSERT_TRUE(createInstance) << createInstance.error().What();
  EXPECT_EQ(Hex(Deterministic(*createInstance)), Hex(kCreateInstanceRequest));
  // A map keeps one entry per id: a cluster given twice is refused, not
  // dropped.
  config.clusters.push_back({"i", "a", "zc", 1});
  auto twice = m::CreateInstanceRequestOf("p", config);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().What(), "instance \"i\": cluster \"a\" is configured more than once");
}

TEST(LorrixWireTest, AnswersDecodeFromTheServicesNumbering) {
  namespace m = messages;
  m::pb::Table table;
  ASSERT_TRUE(table.ParseFromString(kTable));
  auto info = m::TableInfoOf(table, "projects/p/instances/i/tables/t");
  ASSERT_TRUE(info) << info.error().What();
  EXPECT_EQ(info->families, (std::vector<FamilyInfo>{
                                {"a", "(age() > 7d || versions() > 2)"}, {"b", "versions() > 1"}, {"c", "<never>"}}));

  m::lro::Operation op;
  ASSERT_TRUE(op.ParseFromString(kOperationRunning));
  EXPECT_FALSE(op.done());
  ASSERT_TRUE(op.ParseFromString(kOperationDone));
  EXPECT_TRUE(op.done());
  EXPECT_TRUE(m::OperationOutcome(op));
  ASSERT_TRUE(op.ParseFromString(kOperationFailed));
  EXPECT_TRUE(op.done());
  platform::Status failed = m::OperationOutcome(op);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().What(), "rpc error: code = FailedPrecondition desc = zone full");
  EXPECT_EQ(platform::grpc::CodeOf(failed.error()), platform::grpc::Code::kFailedPrecondition);

  m::pb::ListClustersResponse list;
  ASSERT_TRUE(list.ParseFromString(kListClustersResponse));
  ASSERT_EQ(list.clusters_size(), 1);
  auto cluster = m::ClusterInfoOf(list.clusters(0), "p", "i");
  ASSERT_TRUE(cluster) << cluster.error().What();
  EXPECT_EQ(*cluster, (ClusterInfo{"a", "za", 3, StorageType::kSsd}));
  EXPECT_EQ(std::vector<std::string>(list.failed_locations().begin(), list.failed_locations().end()),
            std::vector<std::string>{"projects/p/locations/zb"});
  EXPECT_EQ(list.next_page_token(), "page-2");
}

constexpr char kTableAdmin[] = "/torvane.lorrix.admin.v2.LorrixTableAdmin/";
constexpr char kInstanceAdmin[] = "/torvane.lorrix.admin.v2.LorrixInstanceAdmin/";
constexpr char kGetOperation[] = "/torvane.lorrix.longrunning.Operations/GetOperation";

class LorrixWireClientTest : public ::testing::Test {
 protected:
  void SetUp() override { lorrixtest::TrustFake(raw); }

  platform::grpc::ChannelOptions Channel() const {
    platform::grpc::ChannelOptions o;
    o.endpoint = raw.Endpoint();
    o.user_agent = "lorrix-wire-test/1";
    o.token_source = []() -> platform::Result<std::string> { return std::string("tok"); };
    return o;
  }
  // The method and the bytes of each call, as text.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const RawGrpcServer::Call& c : raw.Calls()) out.push_back(c.method + " " + Hex(c.request));
    return out;
  }

  RawGrpcServer raw;
  torvane_testing::FakeClock clock;
  platform::Context ctx = platform::Context::Background();
};

TEST_F(LorrixWireClientTest, TheTableClientSendsAndReadsTheServicesBytes) {
  const std::string admin = kTableAdmin;
  for (const char* method : {"CreateTable", "ModifyColumnFamilies", "GetTable"}) raw.Answer(admin + method, kTable);
  raw.Answer(admin + "DeleteTable", "");
  auto client = TableAdminClient::New({.channel = Channel(), .project = "p", .instance = "i"});
  ASSERT_TRUE(client) << client.error().What();
  TableAdminClient& c = **client;

  ASSERT_TRUE(c.CreateTable(ctx, "t", {"k1"}));
  ASSERT_TRUE(c.CreateColumnFamily(ctx, "t", "a"));
  ASSERT_TRUE(c.SetGCPolicy(ctx, "t", "b", GcRule::MaxVersions(1)));
  ASSERT_TRUE(c.SetGCPolicy(ctx, "t", "a",
                            GcRule::Union({GcRule::MaxAge(std::chrono::days(7)), GcRule::MaxVersions(2)})));
  ASSERT_TRUE(c.DeleteColumnFamily(ctx, "t", "c"));
  auto info = c.GetTableInfo(ctx, "t");
  ASSERT_TRUE(info) << info.error().What();
  EXPECT_EQ(info->families, (std::vector<FamilyInfo>{
                                {"a", "(age() > 7d || versions() > 2)"}, {"b", "versions() > 1"}, {"c", "<never>"}}));
  ASSERT_TRUE(c.DeleteTable(ctx, "t"));

  const std::string updateA = "\x12\x15"s  // 2 modifications: Modification (21)
                              "\x0a\x01" "a"  //   Modification 1 id (1)
                              "\x1a\x10"      //   Modification 3 update: ColumnFamily (16)
                              + kFamilyUnion;
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         admin + "CreateTable " + Hex("\x0a\x16"s "projects/p/instances/i"  // 1 parent (22)
                                                      "\x12\x01" "t"                        // 2 table_id (1)
                                                      "\x1a\x00"s                           // 3 table: Table (0)
                                                      "\x2a\x04"                            // 5 initial_splits (4)
                                                      "\x0a\x02" "k1"),                     //   Split 1 key (2)
                         admin + "ModifyColumnFamilies " + Hex(kTableName + kCreateA),
                         // A rule of 1 version is field 1 of the rule.
                         admin + "ModifyColumnFamilies " + Hex(kTableName + kUpdateB),
                         admin + "ModifyColumnFamilies " + Hex(kTableName + updateA),
                         admin + "ModifyColumnFamilies " + Hex(kTableName + kDropC),
                         admin + "GetTable " + Hex(kTableName + "\x10\x02"),  // 2 view, varint 2 (SCHEMA_VIEW)
                         admin + "DeleteTable " + Hex(kTableName),
                     }));
}

TEST_F(LorrixWireClientTest, TheInstanceClientSendsAndReadsTheServicesBytes) {
  const std::string admin = kInstanceAdmin;
  raw.Answer(admin + "CreateInstance", kOperationRunning);
  raw.Answer(admin + "CreateInstance", kOperationFailed);
  raw.Answer(kGetOperation, kOperationDone);
  raw.Answer(admin + "ListClusters", kListClustersResponse);
  raw.Answer(admin + "ListClusters", kListedClusterA + kPageToken);
  raw.Answer(admin + "ListClusters", kListedClusterB);
  auto client = InstanceAdminClient::New({.channel = Channel(), .project = "p", .clock = &clock});
  ASSERT_TRUE(client) << client.error().What();
  InstanceAdminClient& c = **client;

  // The create's operation is done at its first poll.
  InstanceConfig config{"i", "Eye", InstanceType::kProduction,
                        {{"i", "b", "zb", 0, StorageType::kHdd}, {"i", "a", "za", 3, StorageType::kSsd}}};
  ASSERT_TRUE(c.CreateInstance(ctx, config, 20min));
  std::vector<RawGrpcServer::Call> calls = raw.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, admin + "CreateInstance");
  EXPECT_EQ(Canonical(calls[0].request, 0x22), Canonical(kCreateInstanceRequest, 0x22));
  EXPECT_EQ(calls[1].method, kGetOperation);
  EXPECT_EQ(Hex(calls[1].request), Hex(kOperationName));
  EXPECT_EQ(clock.Sleeps(), std::vector<platform::Duration>{1s});

  // An operation answered as done with its failure is not polled.
  raw.ClearCalls();
  platform::Status failed = c.CreateInstance(ctx, config, 20min);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().What(), "rpc error: code = FailedPrecondition desc = zone full");
  EXPECT_NE(failed.error().Find<OperationFailed>(), nullptr);
  EXPECT_EQ(raw.Calls().size(), 1u);

  // A page that lacks a location's clusters is no list of the clusters; its
  // token is not followed.
  raw.ClearCalls();
  auto partial = c.Clusters(ctx, "i");
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().What(),
            "listing the clusters of projects/p/instances/i: the service could not reach the locations "
            "[projects/p/locations/zb]");
  EXPECT_EQ(raw.Calls().size(), 1u);

  // Pages follow the token of field 3.
  raw.ClearCalls();
  auto clusters = c.Clusters(ctx, "i");
  ASSERT_TRUE(clusters) << clusters.error().What();
  EXPECT_EQ(*clusters, (std::vector<ClusterInfo>{{"a", "za", 3, StorageType::kSsd}, {"b", "zb", 0, StorageType::kHdd}}));
  const std::string parent = "\x0a\x16"s "projects/p/instances/i";  // 1 parent (22)
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         admin + "ListClusters " + Hex(parent),
                         admin + "ListClusters " + Hex(parent + "\x12\x06" "page-2"),  // 2 page_token (6)
                     }));
}

// The table types against the service's bytes: the provider of project "p"
// reaches the raw server.
class LorrixWireTypeTest : public LorrixWireClientTest {
 protected:
  platform::vz::Harness Harness(const char* type, std::shared_ptr<platform::vz::Resource> (*builder)()) {
    core::SetLorrixClientFactoryMaker(NewGrpcLorrixClientFactory);
    auto p = core::providerWithoutTables({.clock = &clock, .lorrixAdminEndpoint = raw.Endpoint()});
    p->resources.emplace(type, *builder());
    platform::vz::Harness h(*p, type);
    EXPECT_TRUE(h.Configure({{"access_token", lorrixtest::kToken}, {"project", "p"}}));
    return h;
  }
};

TEST_F(LorrixWireTypeTest, ATableCreatedWithTwoFamiliesReadsBothBackAndPlansNothing) {
  const std::string admin = kTableAdmin;
  raw.Answer(admin + "CreateTable", kTableName);
  raw.Answer(admin + "ModifyColumnFamilies", kTableName);
  raw.Answer(admin + "GetTable", kTableName + kEntryA + kEntryB);
  platform::vz::Harness h = Harness("zentara_lorrix_table", resourceLorrixTable);
  const platform::vz::Value config = {
      {"name", "t"}, {"instance_name", "i"}, {"column_family", {{{"family", "a"}}, {{"family", "b"}}}}};
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  std::vector<std::string> families;
  for (const platform::vz::Value& b : h.Get("column_family")) families.push_back(b["family"].get<std::string>());
  std::sort(families.begin(), families.end());
  EXPECT_EQ(families, (std::vector<std::string>{"a", "b"}));
  auto plan = h.Plan(config);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty());
}

TEST_F(LorrixWireTypeTest, APolicyOfOneVersionIsFieldOneOfTheRuleAndItsIdTheRuleReadBack) {
  const std::string admin = kTableAdmin;
  raw.Answer(admin + "ModifyColumnFamilies", kTableName);
  raw.Answer(admin + "GetTable", kTable);
  platform::vz::Harness h = Harness("zentara_lorrix_gc_policy", resourceLorrixGCPolicy);
  const platform::vz::Value config = {
      {"instance_name", "i"}, {"table", "t"}, {"column_family", "b"}, {"max_version", {{{"number", 1}}}}};
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(h.State()->id, "versions() > 1");
  ASSERT_GE(raw.Calls().size(), 1u);
  EXPECT_EQ(raw.Calls().at(0).method, admin + "ModifyColumnFamilies");
  EXPECT_EQ(Hex(raw.Calls().at(0).request), Hex(kTableName + kUpdateB));
  auto plan = h.Plan(config);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty());
}

}  // namespace
}  // namespace provider::databases::lorrix
