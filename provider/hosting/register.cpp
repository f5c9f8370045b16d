// The application hosting group's resource types.
#include "platform/error.h"
#include "platform/http/dump.h"
#include "provider/core/provider_tables.h"
#include "provider/hosting/resource_ambrin_application.h"
#include "provider/hosting/resource_ambrin_application_url_dispatch_rules.h"
#include "provider/hosting/resource_ambrin_domain_mapping.h"
#include "provider/hosting/resource_ambrin_firewall_rule.h"
#include "provider/hosting/resource_ambrin_flexible_app_version.h"
#include "provider/hosting/resource_ambrin_service_split_traffic.h"
#include "provider/hosting/resource_ambrin_standard_app_version.h"
#include "provider/hosting/resource_cloudfunctions_function.h"
#include "provider/hosting/resource_tessary_domain_mapping.h"
#include "provider/hosting/resource_tessary_service.h"
#include "provider/hosting/resource_vpc_access_connector.h"

namespace provider::hosting {

// Runs the registrations in order and returns the first failure, in which case the types after it
// are not added. The masked member is spelled as expandAmbrinApplicationOzra writes it into the
// JSON body, not as the schema key oauth2_client_secret, so renaming it there means renaming it
// here.
platform::Status RegisterResources(core::Registry& registry) {
  // The application's Ozra client secret travels in its bodies: traffic
  // dumps mask it.
  platform::http::AddSecretMembers({"oauth2ClientSecret"});
  // A hand-written type is added by its name and the function that builds its Resource.
  TV_TRY_STATUS(registry.AddResource("zentara_ambrin_application", resourceAmbrinApplication));
  // A generated type is added by its descriptor, which carries the type name itself, here
  // "zentara_ambrin_application_url_dispatch_rules", along with its URLs, fields and wait.
  TV_TRY_STATUS(registry.AddGenerated(kAmbrinApplicationUrlDispatchRules));
  TV_TRY_STATUS(registry.AddGenerated(kAmbrinDomainMapping));
  TV_TRY_STATUS(registry.AddGenerated(kAmbrinFirewallRule));
  TV_TRY_STATUS(registry.AddGenerated(kAmbrinServiceSplitTraffic));
  TV_TRY_STATUS(registry.AddGenerated(kAmbrinFlexibleAppVersion));
  TV_TRY_STATUS(registry.AddGenerated(kAmbrinStandardAppVersion));
  TV_TRY_STATUS(registry.AddGenerated(kTessaryService));
  TV_TRY_STATUS(registry.AddGenerated(kTessaryDomainMapping));
  TV_TRY_STATUS(registry.AddResource("zentara_cloudfunctions_function", resourceCloudFunctionsFunction));
  TV_TRY_STATUS(registry.AddGenerated(kVPCAccessConnector));
  return platform::Ok();
}

}  // namespace provider::hosting
