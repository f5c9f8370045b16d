#include "provider/dns_build_scheduling/register.h"

#include <gtest/gtest.h>

#include "provider/core/provider_tables.h"
#include "provider/core/resource_descriptor.h"

namespace provider::dns_build_scheduling {
namespace {

TEST(DnsRegisterTest, TheZoneAndThePolicyAreDescriptorsAndTheRecordSetIsBuilt) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  std::vector<std::string_view> types;
  for (const core::ResourceDescriptor* d : registry.Descriptors()) types.push_back(d->type);
  EXPECT_EQ(types, (std::vector<std::string_view>{"zentara_dns_managed_zone", "zentara_dns_policy"}));
  core::ResourceTable table = core::ResourceMap(registry);
  for (std::string_view type : {"zentara_dns_managed_zone", "zentara_dns_policy", "zentara_dns_record_set"}) {
    auto record = table.Get(type);
    ASSERT_TRUE(record) << type << ": " << record.error().What();
    EXPECT_TRUE((*record)->create && (*record)->read && (*record)->update && (*record)->delete_ &&
                (*record)->importer)
        << type;
  }
}

}  // namespace
}  // namespace provider::dns_build_scheduling
