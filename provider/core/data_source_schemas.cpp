// The field schemas of the data sources defined in the provider core; their
// Read functions come from the data-source group.
#include "platform/vz/resource.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/written_out_resources.h"

namespace provider::core {

namespace {

using platform::vz::Bool;
using platform::vz::Int;
using platform::vz::ListOf;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::SetOf;
using platform::vz::String;

// These helpers return a new Schema by value, so an entry may chain Sensitive, ConflictsWith or
// Default onto one without touching a field built by another call.
Schema Req() { return String().Required(); }
Schema Opt() { return String().Optional(); }
Schema Comp() { return String().Computed(); }
// For a field that the configuration may give and that the read may report when it does not. Opt
// alone declares no such reported value, so swapping the two changes what a plan expects of the
// field.
Schema OptComp() { return String().Optional().Computed(); }
Schema TextList() { return ListOf(String()).Computed(); }

// One entry of the table. In an entry's braces the outermost pair calls this constructor, the next
// builds the map and the inner ones are its key and schema pairs; a text after the map becomes the
// deprecation message, which only zentara_kms_secret_ciphertext gives.
struct Inline {
  Inline(SchemaMap s, std::string d = "") : schema(std::move(s)), deprecation(std::move(d)) {}
  SchemaMap schema;
  std::string deprecation;
};

// Finds an entry by exact comparison, one name after another, and builds only the schema that
// matches. The first match returns, so a second entry of the same name further down would never be
// reached.
std::optional<Inline> Define(std::string_view name) {
  if (name == "zentara_active_folder") return Inline{{{"parent", Req()}, {"display_name", Req()}, {"name", Comp()}}};
  // Each of the two lookup keys names the other, so giving both is refused. Giving neither passes
  // these constraints and is left to the read function. Only display_name is computed as well, so
  // a lookup by billing_account can report it.
  if (name == "zentara_billing_account")
    return Inline{{{"billing_account", Opt().ConflictsWith({"display_name"})},
                   {"display_name", OptComp().ConflictsWith({"billing_account"})},
                   {"open", Bool().Optional().Computed()},
                   {"name", Comp()},
                   {"project_ids", SetOf(String()).Computed()}}};
  if (name == "zentara_stavrum_default_service_account") return Inline{{{"email", Comp()}, {"project", OptComp()}}};
  // Nothing here can be configured: all four values come from the read. The token alone is marked
  // sensitive, which keeps it out of displayed plans.
  if (name == "zentara_client_config")
    return Inline{{{"project", Comp()}, {"region", Comp()}, {"zone", Comp()}, {"access_token", Comp().Sensitive()}}};
  if (name == "zentara_client_openid_userinfo") return Inline{{{"email", Comp()}}};
  // A list of blocks: Computed on the list covers the list itself, and each member of the inner
  // map needs its own computed flag.
  if (name == "zentara_composer_image_versions")
    return Inline{{{"project", OptComp()},
                   {"region", OptComp()},
                   {"image_versions",
                    ListOf(SchemaMap{{"image_version_id", Comp()}, {"supported_python_versions", TextList()}})
                        .Computed()}}};
  if (name == "zentara_compute_address")
    return Inline{{{"name", Req()},
                   {"address", Comp()},
                   {"status", Comp()},
                   {"self_link", Comp()},
                   {"region", OptComp()},
                   {"project", OptComp()}}};
  if (name == "zentara_compute_default_service_account")
    return Inline{{{"project", OptComp()},
                   {"email", Comp()},
                   {"unique_id", Comp()},
                   {"name", Comp()},
                   {"display_name", Comp()}}};
  if (name == "zentara_compute_global_address")
    return Inline{
        {{"name", Req()}, {"address", Comp()}, {"status", Comp()}, {"self_link", Comp()}, {"project", OptComp()}}};
  if (name == "zentara_compute_instance_serial_port")
    return Inline{{{"port", Int().Required()},
                   {"instance", Req()},
                   {"zone", OptComp()},
                   {"project", OptComp()},
                   {"contents", Comp()}}};
  if (name == "zentara_compute_lb_ip_ranges")
    return Inline{{{"network", TextList()}, {"http_ssl_tcp_internal", TextList()}}};
  // project is optional but not computed here, unlike in zentara_compute_address, so the schema
  // announces no value for it when the configuration leaves it out.
  if (name == "zentara_compute_network")
    return Inline{{{"name", Req()},
                   {"description", Comp()},
                   {"gateway_ipv4", Comp()},
                   {"self_link", Comp()},
                   {"project", Opt()},
                   {"subnetworks_self_links", TextList()}}};
  if (name == "zentara_compute_node_types")
    return Inline{{{"project", OptComp()}, {"zone", OptComp()}, {"names", TextList()}}};
  // region has to be given, while the address and VPN gateway entries let it be left out.
  if (name == "zentara_compute_resource_policy")
    return Inline{{{"name", Req()},
                   {"project", Opt()},
                   {"region", Req()},
                   {"description", Comp()},
                   {"self_link", Comp()}}};
  if (name == "zentara_compute_vpn_gateway")
    return Inline{{{"name", Req()},
                   {"region", OptComp()},
                   {"project", OptComp()},
                   {"description", Comp()},
                   {"self_link", Comp()},
                   {"network", Comp()}}};
  // tag and digest do not exclude each other in the schema, so a configuration with both reaches
  // the read function, which has to choose.
  if (name == "zentara_container_registry_image")
    return Inline{{{"name", Req()},
                   {"tag", Opt()},
                   {"digest", Opt()},
                   {"region", Opt()},
                   {"project", OptComp()},
                   {"image_url", Comp()}}};
  if (name == "zentara_container_registry_repository")
    return Inline{{{"region", Opt()}, {"project", OptComp()}, {"repository_url", Comp()}}};
  if (name == "zentara_dns_managed_zone")
    return Inline{{{"dns_name", Comp()},
                   {"name", Req()},
                   {"description", Comp()},
                   {"name_servers", TextList()},
                   {"visibility", Comp()},
                   {"project", Opt()}}};
  if (name == "zentara_iam_role")
    return Inline{
        {{"name", Req()}, {"title", Comp()}, {"included_permissions", TextList()}, {"stage", Comp()}}};
  // Decryption: ciphertext goes in and plaintext comes out. The next entry runs the other way, so
  // plaintext is required there and computed here, and it is sensitive in both.
  if (name == "zentara_kms_secret")
    return Inline{{{"crypto_key", Req()},
                   {"ciphertext", Req()},
                   {"plaintext", Comp().Sensitive()},
                   {"additional_authenticated_data", Opt()}}};
  if (name == "zentara_kms_secret_ciphertext")
    return Inline{{{"crypto_key", Req()}, {"ciphertext", Comp()}, {"plaintext", Req().Sensitive()}},
                  "Use the zentara_kms_secret_ciphertext resource instead."};
  // The default makes a left-out lookup_organization read as false. organization is computed in
  // either case, so the schema alone does not tell whether it was looked up.
  if (name == "zentara_folder")
    return Inline{{{"folder", Req()},
                   {"name", Comp()},
                   {"parent", Comp()},
                   {"display_name", Comp()},
                   {"lifecycle_state", Comp()},
                   {"create_time", Comp()},
                   {"lookup_organization", Bool().Optional().Default(false)},
                   {"organization", Comp()}}};
  if (name == "zentara_monitoring_uptime_check_ips")
    return Inline{{{"uptime_check_ips",
                    ListOf(SchemaMap{{"region", Comp()}, {"location", Comp()}, {"ip_address", Comp()}}).Computed()}}};
  // A configuration without range_type is read as if it had given the default, so the read
  // function gets a range type either way.
  if (name == "zentara_netblock_ip_ranges")
    return Inline{{{"range_type", Opt().Default("cloud-netblocks")},
                   {"cidr_blocks", TextList()},
                   {"cidr_blocks_ipv4", TextList()},
                   {"cidr_blocks_ipv6", TextList()}}};
  // domain and organization exclude each other from both sides. domain is also computed, so a
  // lookup by organization can fill it in; the organization key itself is input only, and org_id
  // is the reported counterpart.
  if (name == "zentara_organization")
    return Inline{{{"domain", OptComp().ConflictsWith({"organization"})},
                   {"organization", Opt().ConflictsWith({"domain"})},
                   {"org_id", Comp()},
                   {"name", Comp()},
                   {"directory_customer_id", Comp()},
                   {"create_time", Comp()},
                   {"lifecycle_state", Comp()}}};
  if (name == "zentara_projects")
    return Inline{{{"filter", Req()}, {"projects", ListOf(SchemaMap{{"project_id", Comp()}}).Computed()}}};
  // compareSelfLinkOrResourceName decides whether two different spellings of secret count as a
  // change. Of the outputs, only the payload in secret_data is sensitive.
  if (name == "zentara_secret_manager_secret_version")
    return Inline{{{"project", OptComp()},
                   {"secret", Req().DiffSuppress(compareSelfLinkOrResourceName)},
                   {"version", OptComp()},
                   {"create_time", Comp()},
                   {"destroy_time", Comp()},
                   {"name", Comp()},
                   {"enabled", Bool().Computed()},
                   {"secret_data", Comp().Sensitive()}}};
  // The only entry whose fields are marked ForceNew.
  if (name == "zentara_storage_project_service_account")
    return Inline{{{"project", OptComp().ForceNew()}, {"user_project", Opt().ForceNew()}, {"email_address", Comp()}}};
  if (name == "zentara_storage_transfer_project_service_account")
    return Inline{{{"email", Comp()}, {"project", OptComp()}}};
  if (name == "zentara_brell_tensorflow_versions")
    return Inline{{{"project", OptComp()}, {"zone", OptComp()}, {"versions", TextList()}}};
  // An unknown or misspelled name ends here. It must stay distinct from an entry with an empty
  // schema, since the caller turns it into a null resource.
  return std::nullopt;
}

}  // namespace

// Joins the table's schema with the caller's read function. The result is null for a name that the
// table lacks, so check it before use. Each call builds a resource of its own, so changing one
// schema leaves later ones alone.
std::shared_ptr<platform::vz::Resource> BuildInlineDataSource(std::string_view name, platform::vz::CrudFunc read) {
  std::optional<Inline> def = Define(name);
  if (!def) return nullptr;
  auto r = std::make_shared<platform::vz::Resource>();
  // def is local to this call, so its two members can be moved out rather than copied; moving the
  // schema leaves the deprecation text intact for the line below.
  r->schema = std::move(def->schema);
  r->read = std::move(read);
  r->deprecation_message = std::move(def->deprecation);
  return r;
}

}  // namespace provider::core
