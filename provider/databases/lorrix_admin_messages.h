// The messages of the Lorrix administration clients: how the clients' records
// become the services' requests and the services' answers the clients'
// records. Only the two clients and their tests include this header, so the
// clients' own headers stay free of generated types.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "provider/databases/lorrix_instance_admin.pb.h"
#include "provider/databases/lorrix_instance_admin_client.h"
#include "provider/databases/lorrix_operations.pb.h"
#include "provider/databases/lorrix_table_admin.pb.h"
#include "provider/databases/lorrix_table_admin_client.h"

namespace provider::databases::lorrix::messages {

namespace pb = ::torvane::lorrix::admin::v2;
namespace lro = ::torvane::lorrix::longrunning;

// Tables.

pb::GcRule GcRuleMessage(const GcRule& rule);
// The rule of family `family` as the service reports it; refused when it is
// outside what the service can hold.
platform::Result<GcRule> GcRuleOf(const pb::GcRule& rule, const std::string& family);

// The table to create under "projects/P/instances/I", split at `splitKeys`,
// with no column families.
pb::CreateTableRequest CreateTableRequestOf(const std::string& instanceName, const std::string& table,
                                            const std::vector<std::string>& splitKeys);
// One change of one family: made without a rule, given `rule`, dropped.
pb::ModifyColumnFamiliesRequest::Modification CreateFamily(const std::string& family);
pb::ModifyColumnFamiliesRequest::Modification UpdateFamily(const std::string& family, const GcRule& rule);
pb::ModifyColumnFamiliesRequest::Modification DropFamily(const std::string& family);
// A read of the table with its families and their rules (the schema view).
pb::GetTableRequest GetTableRequestOf(const std::string& tableName);
// The families of the answer to a read of table `tableName`, in name order.
platform::Result<TableInfo> TableInfoOf(const pb::Table& table, const std::string& tableName);

// Instances.

pb::Instance::Type TypeMessage(InstanceType type);
// The instance "projects/P/instances/I" as the service reports it.
platform::Result<InstanceInfo> InstanceInfoOf(const pb::Instance& instance, const std::string& project);
// The instance of `config` under "projects/P" with its clusters, keyed by
// cluster id; a cluster id given twice is refused (the map would keep one).
platform::Result<pb::CreateInstanceRequest> CreateInstanceRequestOf(const std::string& project,
                                                                    const InstanceConfig& config);
// A cluster of project `project` to create: its location, size and storage
// type, without a name.
pb::Cluster ClusterMessage(const std::string& project, const ClusterConfig& cluster);
// A cluster of "projects/P/instances/I" as the service reports it.
platform::Result<ClusterInfo> ClusterInfoOf(const pb::Cluster& cluster, const std::string& project,
                                            const std::string& instance);

// Operations.

// The outcome of a finished operation: ok, or its status as the error
// (code OK counts as Unknown) with the OperationFailed payload.
platform::Status OperationOutcome(const lro::Operation& op);

}  // namespace provider::databases::lorrix::messages
