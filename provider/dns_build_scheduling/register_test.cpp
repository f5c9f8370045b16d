/*
 * Registers the group into an empty registry and looks at the result from two sides. The
 * descriptor list must match in content and order, and the built table must hold those types plus
 * the two added through builders. A type added to the group needs an entry in both lists.
 */
#include "provider/dns_build_scheduling/register.h"

#include <gtest/gtest.h>

#include "provider/core/provider_tables.h"
#include "provider/core/resource_descriptor.h"

namespace provider::dns_build_scheduling {
namespace {

TEST(DnsRegisterTest, EveryTypeButTheRecordSetAndTheRegistryIsADescriptorAndAllAreBuilt) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  std::vector<std::string_view> types;
  for (const core::ResourceDescriptor* d : registry.Descriptors()) types.push_back(d->type);
  EXPECT_EQ(types, (std::vector<std::string_view>{"zentara_dns_managed_zone", "zentara_dns_policy",
                                                  "zentara_cloudbuild_trigger", "zentara_artifact_registry_repository",
                                                  "zentara_cloud_tasks_queue", "zentara_cloud_scheduler_job",
                                                  "zentara_yelund_agent", "zentara_yelund_intent"}));
  core::ResourceTable table = core::ResourceMap(registry);
  for (std::string_view type : {"zentara_dns_managed_zone", "zentara_dns_policy", "zentara_dns_record_set",
                                "zentara_cloudbuild_trigger", "zentara_artifact_registry_repository",
                                "zentara_cloud_tasks_queue", "zentara_cloud_scheduler_job", "zentara_yelund_agent",
                                "zentara_yelund_intent", "zentara_cloudiot_registry"}) {
    auto record = table.Get(type);
    // The assertion ends the test at the first missing type, before `record` is dereferenced
    // below.
    ASSERT_TRUE(record) << type << ": " << record.error().What();
    // The scheduler job has no update form, so a missing update function is excused for it. The
    // other functions are still required of it.
    const bool createOnly = type == "zentara_cloud_scheduler_job";
    EXPECT_TRUE((*record)->create && (*record)->read && (createOnly || (*record)->update) && (*record)->delete_ &&
                (*record)->importer)
        << type;
  }
}

}  // namespace
}  // namespace provider::dns_build_scheduling
