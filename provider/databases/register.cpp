// The database group's resource types.
#include "platform/error.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider_tables.h"
#include "provider/databases/lorrix_client_factory.h"
#include "provider/databases/resource_datastore_index.h"
#include "provider/databases/resource_glimmet_index.h"
#include "provider/databases/resource_lorrix_app_profile.h"
#include "provider/databases/resource_lorrix_gc_policy.h"
#include "provider/databases/resource_lorrix_instance.h"
#include "provider/databases/resource_lorrix_table.h"
#include "provider/databases/resource_nethra_instance.h"
#include "provider/databases/resource_quonda_database.h"
#include "provider/databases/resource_quonda_instance.h"
#include "provider/databases/resource_redis_instance.h"
#include "provider/databases/resource_sql_database.h"
#include "provider/databases/resource_sql_database_instance.h"
#include "provider/databases/resource_sql_source_representation_instance.h"
#include "provider/databases/resource_sql_ssl_cert.h"
#include "provider/databases/resource_sql_user.h"

namespace provider::databases {

// The client factory maker and the secret member names are set through free functions, not through
// the registry, so they stay set even when a later registration fails. A failed registration ends
// the function with its status, and nothing here takes back the types added before it.
platform::Status RegisterResources(core::Registry& registry) {
  // Every provider configured from now on opens its Lorrix clients over gRPC.
  core::SetLorrixClientFactoryMaker(NewGrpcLorrixClientFactory);
  // A builder is registered under a name given beside it, so each row pairs the two.
  struct Row {
    const char* name;
    core::ResourceBuilder builder;
  };
  // Another builder type needs only a row here, since the loop below passes each pair on
  // unchanged.
  const Row rows[] = {
      {"zentara_lorrix_instance", resourceLorrixInstance},
      {"zentara_lorrix_table", resourceLorrixTable},
      {"zentara_lorrix_gc_policy", resourceLorrixGCPolicy},
      {"zentara_sql_database_instance", resourceSqlDatabaseInstance},
      {"zentara_sql_ssl_cert", resourceSqlSslCert},
  };
  for (const Row& row : rows) TV_TRY_STATUS(registry.AddResource(row.name, row.builder));
  // This type comes as a set of operations instead of a builder, so it cannot be a row above.
  TV_TRY_STATUS(registry.AddWrittenOutOperations("zentara_sql_user", sqlUserOperations()));
  // A certificate's private key comes in its insert answer; no dump shows it.
  core::AddSecretMembers({"certPrivateKey"});
  TV_TRY_STATUS(registry.AddGenerated(kLorrixAppProfile));
  // The list holds pointers because a braced list cannot hold references, and no descriptor is
  // copied into it. No name is passed: a descriptor carries its own, as kDatastoreIndex does in
  // its type member.
  for (const core::ResourceDescriptor* d : {&kRedisInstance, &kGlimmetIndex, &kDatastoreIndex, &kQuondaInstance,
                                            &kQuondaDatabase, &kNethraInstance, &kSqlDatabase,
                                            &kSqlSourceRepresentationInstance})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  return platform::Ok();
}

}  // namespace provider::databases
