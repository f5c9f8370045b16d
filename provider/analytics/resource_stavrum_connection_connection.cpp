#include "provider/analytics/resource_stavrum_connection_connection.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;

constexpr std::string_view kStavrumConnectionDatabaseTypes[] = {"DATABASE_TYPE_UNSPECIFIED", "POSTGRES", "MYSQL"};

constexpr Field kStavrumConnectionCloudSqlFields[] = {
    {.key = "instance_id", .flags = F::Required, .description = "The SQL instance, as project:location:instance."},
    {.key = "database", .flags = F::Required, .description = "The database's name."},
    {.key = "type",
     .flags = F::Required,
     .validate = core::OneOf(kStavrumConnectionDatabaseTypes),
     .description = "The database engine."},
};

// The connection id and the location only shape the create URL; the
// service's answer names the connection in full, and an import takes both
// from that name. Left out, the id is the service's choice, which any
// connection's id is: an unset id plans nothing against a known one.
constexpr Field kStavrumConnectionFields[] = {
    {.key = "connection_id",
     .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .description = "The id the new connection is to get; the service's choice when unset."},
    {.key = "location",
     .flags = F::Optional | F::ForceNew | F::UrlOnly,
     .def = core::DefaultString("US"),
     .description = "The connection's location."},
    {.key = "friendly_name", .flags = F::Optional},
    {.key = "description", .flags = F::Optional},
    {.key = "cloud_sql",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kStavrumConnectionCloudSqlFields,
     .min_items = 1,
     .max_items = 1,
     .description = "The SQL database the connection reaches."},
    {.key = "name", .flags = F::OutputOnly | F::Identity, .description = "The connection's resource name."},
    {.key = "has_credential", .kind = Kind::kBool, .flags = F::OutputOnly},
};

// The import text is the name, kept whole; a name of the service's form
// gives the location and the connection id too, which no read brings back.
constexpr std::string_view kStavrumConnectionImport[] = {
    "^(?P<name>projects/[^/]+/locations/(?P<location>[^/]+)/connections/(?P<connection_id>[^/]+))$",
    "(?P<name>.+)",
};

}  // namespace

constexpr core::ResourceDescriptor kStavrumConnection{
    .type = "zentara_stavrum_connection",
    .service = "StavrumConnection",
    .thing = "Connection",
    .fields = kStavrumConnectionFields,
    .create_url = "{{StavrumConnectionBasePath}}projects/{{project}}/locations/{{location}}/connections"
                  "?connectionId={{connection_id}}",
    .read_url = "{{StavrumConnectionBasePath}}{{name}}",
    .id = "{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .wait = {core::WaitKind::kNone},
    .import_patterns = kStavrumConnectionImport,
};

}  // namespace provider::analytics
