// The stand-ins, for the standalone fake cloud, of the hand-written types
// whose access-control targets this group serves
// (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/databases/resource_quonda_database.h"
#include "provider/databases/resource_quonda_instance.h"
#include "provider/hosting/resource_tessary_service.h"
#include "provider/messaging_healthcare/resource_healthcare_dataset.h"
#include "provider/messaging_healthcare/resource_healthcare_dicom_store.h"
#include "provider/messaging_healthcare/resource_healthcare_fhir_store.h"
#include "provider/messaging_healthcare/resource_healthcare_hl7_v2_store.h"
#include "provider/messaging_healthcare/messaging_test_support.h"
#include "provider/messaging_healthcare/resource_pubsub_subscription.h"
#include "provider/messaging_healthcare/resource_pubsub_topic.h"

namespace provider::access {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Instances, the zones and images their create reads (seeded by the case)
// and the disks they are given (their boot disks made with them).
Standin Instances() {
  const std::string base = DefaultPathOf("ComputeBasePath");
  return Standin{.routes = {torvane_testing::fakecloud::ComputeInstancesRoute(base),
                            ResourceRoute{.collection = base + "projects/{project}/zones/{zone}/disks",
                                          .object = base + "projects/{project}/zones/{zone}/disks/{name}",
                                          .operations = ResourceRoute::Operations::kCompute,
                                          .base = base},
                            ResourceRoute{.collection = base + "projects/{project}/zones",
                                          .object = base + "projects/{project}/zones/{name}",
                                          .base = base},
                            // The images a boot disk is made from.
                            ResourceRoute{.collection = base + "projects/{project}/global/images",
                                          .object = base + "projects/{project}/global/images/{name}",
                                          .base = base}}};
}

// The routes derived from a descriptor's templates, each changed by `adjust`
// to what the service adds.
template <typename Adjust>
Standin Derived(const core::ResourceDescriptor& d, std::string_view basePath, Adjust adjust) {
  auto routes = core::RoutesFor(d, DefaultPathOf(basePath));
  for (ResourceRoute& r : routes) adjust(r);
  return Standin{.routes = std::move(routes)};
}

// Topics and subscriptions as the messaging group's tests serve them:
// created by a PUT to their path, once, with the relative name; updates
// wrap the object; a subscription gets the service's defaults and needs its
// topic.
Standin Messaging(const core::ResourceDescriptor& d, std::string wrapper) {
  const std::string base = DefaultPathOf("PubsubBasePath");
  return Derived(d, "PubsubBasePath",
                 [&](ResourceRoute& r) { messaging_healthcare::messagingtest::AdjustPubsubRoute(r, wrapper, base); });
}

// The healthcare stores carry their relative name; their create reads the
// dataset they are made in.
Standin HealthcareStore(const core::ResourceDescriptor& d) {
  Standin s = Derived(d, "HealthcareBasePath", [](ResourceRoute& r) { r.server_fields = {"name"}; });
  for (ResourceRoute& r : core::RoutesFor(messaging_healthcare::kHealthcareDataset, DefaultPathOf("HealthcareBasePath")))
    s.routes.push_back(std::move(r));
  return s;
}

// A subscription's create reads its topic.
Standin Subscriptions() {
  Standin s = Messaging(messaging_healthcare::kPubsubSubscription, "subscription");
  for (ResourceRoute& r : Messaging(messaging_healthcare::kPubsubTopic, "topic").routes) s.routes.push_back(std::move(r));
  return s;
}

// Services are named by their document's metadata; each create or change
// deploys, and the service reports Ready from the second read on. A service
// made without traffic targets sends all of it to the latest revision, and
// a write must name the resource version held.
Standin TessaryServices() {
  auto routes = core::RoutesFor(hosting::kTessaryService, DefaultPathOf("TessaryBasePath"));
  for (ResourceRoute& r : routes) {
    r.name_member = "metadata.name";
    r.status_member = "status.conditions";
    r.statuses = {
        {.status = "",
         .value = nlohmann::json::array({{{"type", "Ready"}, {"status", "Unknown"}, {"reason", "Deploying"}}})},
        {.status = "", .value = nlohmann::json::array({{{"type", "Ready"}, {"status", "True"}}}), .reads = 2}};
    r.default_rules = {
        {.member = "spec.traffic", .value = nlohmann::json::array({{{"percent", 100}, {"latestRevision", true}}})}};
  }
  return Standin{.routes = std::move(routes)};
}

const StandinRegistration kStandins[] = {
    {"zentara_storage_bucket", [] { return Standin{.apis = {"storage"}}; }},
    {"zentara_cloudfunctions_function", [] { return Standin{.apis = {"functions"}}; }},
    {"zentara_hadrin_cluster", [] { return Standin{.apis = {"hadrin"}}; }},
    {"zentara_hadrin_job", [] { return Standin{.apis = {"hadrin"}}; }},
    {"zentara_lorrix_instance", [] { return Standin{.grpc = true}; }},
    {"zentara_compute_instance", Instances},
    {"zentara_kms_crypto_key", [] { return Standin{.apis = {"kms"}}; }},
    {"zentara_tessary_service", TessaryServices},
    {"zentara_pubsub_topic", [] { return Messaging(messaging_healthcare::kPubsubTopic, "topic"); }},
    {"zentara_pubsub_subscription", Subscriptions},
    {"zentara_healthcare_dicom_store", [] { return HealthcareStore(messaging_healthcare::kHealthcareDicomStore); }},
    {"zentara_healthcare_fhir_store", [] { return HealthcareStore(messaging_healthcare::kHealthcareFhirStore); }},
    {"zentara_healthcare_hl7_v2_store", [] { return HealthcareStore(messaging_healthcare::kHealthcareHl7V2Store); }},
    // Instances are created as {"instanceId", "instance"} and updated with
    // the mask in the body; databases by their statement.
    {"zentara_quonda_instance",
     [] {
       return Derived(databases::kQuondaInstance, "QuondaBasePath", [](ResourceRoute& r) {
         r.naming = ResourceRoute::Naming::kBody;
         r.name_member = "instanceId";
         r.wrapper = "instance";
         r.mask_member = "fieldMask";
         r.server_fields = {"name"};
       });
     }},
    {"zentara_quonda_database",
     [] {
       return Derived(databases::kQuondaDatabase, "QuondaBasePath", [](ResourceRoute& r) {
         r.naming = ResourceRoute::Naming::kStatement;
         r.name_member = "createStatement";
         r.server_fields = {"name"};
       });
     }},
};

}  // namespace
}  // namespace provider::access
