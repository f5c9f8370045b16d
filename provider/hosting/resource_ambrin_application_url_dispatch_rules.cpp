/*
 * Describes the dispatch rules of an application as constant tables, with no request code of its
 * own: the fields, the URLs, the wait, the lock and the retry rule are data for the generated
 * resource support. Since the rules are a member of the application, the resource's id is the
 * project, and create, update and delete are the same masked PATCH, serialized under the key that
 * the application resource also uses.
 */
#include "provider/hosting/resource_ambrin_application_url_dispatch_rules.h"

#include "provider/core/retry_transport.h"
#include "provider/hosting/ambrin_operation_wait.h"

namespace provider::hosting {

namespace {

using core::F;
using core::Field;
using core::Kind;

// A rule given with just a path and a service gets the domain "*" and so matches every host.
constexpr Field kAmbrinDispatchRuleFields[] = {
    {.key = "domain",
     .flags = F::Optional,
     .def = core::DefaultString("*"),
     .description = "Host to match: \"*\" matches every host, a leading \"*.\" every sub-domain."},
    {.key = "path", .flags = F::Required, .description = "Path to match, beginning with \"/\"; it may end in \"*\"."},
    {.key = "service", .flags = F::Required, .description = "The service that receives the matching requests."},
};

// The block is required and a list, not a set, because the order of the rules carries meaning.
constexpr Field kAmbrinApplicationUrlDispatchRulesFields[] = {
    {.key = "dispatch_rules",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kAmbrinDispatchRuleFields,
     .description = "The rules, in the order the service applies them."},
};

// The named group supplies the project: importing "p" gives project "p". The pattern admits no
// slash within the name.
constexpr std::string_view kAmbrinApplicationUrlDispatchRulesImport[] = {"(?P<project>[^/]+)"};
// Errors this predicate recognizes are retried for the requests of this type.
constexpr core::RetryPredicateFn kAmbrinApplicationUrlDispatchRulesRetry[] = {core::isAmbrinRetryableError};

}  // namespace

// Every write is a PATCH of the application that names the list in its mask;
// the delete's carries no body, so the list goes. The application's own
// address is read (the rules are a member of it).
constexpr core::ResourceDescriptor kAmbrinApplicationUrlDispatchRules{
    .type = "zentara_ambrin_application_url_dispatch_rules",
    .service = "Ambrin",
    .thing = "ApplicationUrlDispatchRules",
    .fields = kAmbrinApplicationUrlDispatchRulesFields,
    .create_url = "{{AmbrinBasePath}}apps/{{project}}?updateMask=dispatch_rules",
    .read_url = "{{AmbrinBasePath}}apps/{{project}}",
    .update_url = "{{AmbrinBasePath}}apps/{{project}}?updateMask=dispatch_rules",
    .delete_url = "{{AmbrinBasePath}}apps/{{project}}?updateMask=dispatch_rules",
    .id = "{{project}}",
    .create_method = "PATCH",
    .update_method = "PATCH",
    .delete_method = "PATCH",
    .update = core::UpdateForm::kFixedMask,
    .update_mask = "dispatch_rules",
    .wait = {core::WaitKind::kCustom, nullptr, AmbrinWait},
    .lock = "apps/{{project}}",
    .retry = kAmbrinApplicationUrlDispatchRulesRetry,
    .import_patterns = kAmbrinApplicationUrlDispatchRulesImport,
};

}  // namespace provider::hosting
