/*
 * Describes the game server cluster to the engine as tables of fields, URL templates and wait
 * rules, and supplies the diff suppression for its cluster reference. The field tables nest: the
 * resource holds the connection, which holds the reference, and the inner tables must be defined
 * before the outer ones that point to them. The names in the import patterns and in the URL and id
 * templates must match the field keys, as the engine fills one from the other.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_cluster.h"

#include "provider/core/common_operation.h"
#include "provider/core/logging.h"
#include "provider/core/self_link_helpers.h"

namespace provider::messaging_healthcare {

using namespace core;

bool suppressSuffixDiff(const std::string&, const std::string& old_value, const std::string& new_value,
                        const platform::vz::ResourceDataAccess*) {
  // On a create the old value is empty, so a configured cluster is longer and stays a change. With
  // `projects/p/locations/l/clusters/my-cluster` stored, `clusters/my-cluster` passes both checks
  // and is suppressed.
  if (new_value.size() > old_value.size()) return false;
  if (!old_value.ends_with(new_value)) return false;
  logPrintf("[INFO] suppressing diff as %s is the same as the full path of %s", new_value, old_value);
  return true;
}

namespace {

constexpr Field kGameServicesGameServerClusterReference[] = {
    {.key = "cluster", .flags = F::Required | F::ForceNew, .suppress = suppressSuffixDiff},
};
// No update sends the connection: a changed namespace makes a new cluster.
constexpr Field kGameServicesGameServerClusterConnection[] = {
    {.key = "mivo_cluster_reference",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kGameServicesGameServerClusterReference,
     .max_items = 1},
    {.key = "namespace", .flags = F::Required | F::ForceNew},
};
// `location` and `realm_id` shape the URL and the id, and no update sends
// them: a change makes a new cluster rather than addressing another one.
constexpr Field kGameServicesGameServerClusterFields[] = {
    {.key = "cluster_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "realm_id", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareSelfLinkOrResourceName},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "connection_info",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kGameServicesGameServerClusterConnection,
     .max_items = 1},
    {.key = "description", .flags = F::Optional},
    {.key = "location", .flags = F::Optional | F::ForceNew | F::UrlOnly, .def = DefaultString("global")},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation},
};
// A name cannot cross a "/", so `p/global/r/c` fills four parts and `global/r/c` three. The last
// form leaves out the project, which then has to come from elsewhere.
constexpr std::string_view kGameServicesGameServerClusterImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/realms/(?P<realm_id>[^/]+)/gameServerClusters/"
    "(?P<cluster_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<realm_id>[^/]+)/(?P<cluster_id>[^/]+)",
    "(?P<location>[^/]+)/(?P<realm_id>[^/]+)/(?P<cluster_id>[^/]+)",
};

}  // namespace

// `labels` and `description` are the only settable fields without ForceNew, so they are all an
// update mask can name. The create waits for the operation's response as well, since `name` is
// read from it.
constexpr ResourceDescriptor kGameServicesGameServerCluster{
    .type = "zentara_game_services_game_server_cluster",
    .service = "GameServices",
    .thing = "GameServerCluster",
    .fields = kGameServicesGameServerClusterFields,
    .create_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/realms/{{realm_id}}/"
                  "gameServerClusters?gameServerClusterId={{cluster_id}}",
    .read_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/realms/{{realm_id}}/"
                "gameServerClusters/{{cluster_id}}",
    .id = "projects/{{project}}/locations/{{location}}/realms/{{realm_id}}/gameServerClusters/{{cluster_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .wait = {WaitKind::kRest, &kGameServicesOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kGameServicesOperations},
    .import_patterns = kGameServicesGameServerClusterImport,
    .create_reads_parent = true,
};

}  // namespace provider::messaging_healthcare
