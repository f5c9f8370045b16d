// Fuzzes import-id parsing: the input is the id, matched against the id forms
// of a regional resource (fullest first) and of a type with an integer field,
// filling the named fields and the defaults from the provider.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "provider/core/config.h"
#include "provider/core/import.h"
#include "testing/fake_resource_data.h"

namespace {

const std::vector<std::string> kRegionalForms = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/resourcePolicies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
const std::vector<std::string> kNumberedForms = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/items/(?P<number>[^/]+)",
    "(?P<zone>[^/]+)/(?P<number>[^/]+)",
    "(?P<number>.*)",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string id(reinterpret_cast<const char*>(data), size);
  provider::core::Config config;
  config.Project = "prov";
  config.Region = "zo-east1";
  config.Zone = "zo-east1-b";

  torvane_testing::FakeResourceData regional;
  regional.Declare("project", "").Declare("region", "").Declare("zone", "").Declare("name", "");
  regional.SetId(id);
  (void)provider::core::parseImportId(kRegionalForms, regional, config);
  (void)provider::core::getImportIdQualifiers(kRegionalForms, regional, config, id);

  torvane_testing::FakeResourceData numbered;
  numbered.Declare("project", "").Declare("zone", "").Declare("number", int64_t(0));
  numbered.SetId(id);
  (void)provider::core::parseImportId(kNumberedForms, numbered, config);
  return 0;
}
