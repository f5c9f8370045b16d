#include "provider/observability/resource_logging_sink.h"

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::observability {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;
using ParentId = LoggingParentIdForm;
using Extra = LoggingSinkParent::Extra;

namespace {

bool Flag(const ResourceData& d, std::string_view key) {
  Value v = d.Get(key);
  return v.is_boolean() && v.get<bool>();
}

std::string Method(const LoggingSinkParent& p, std::string_view verb) {
  return Sprintf("%s.sinks.%s", p.collection, verb);
}

// The query parameter uniqueWriterIdentity: always "true", except for a
// project sink, which asks for an identity of its own only when configured.
std::string UniqueWriterIdentity(const LoggingSinkParent& p, const ResourceData& d) {
  if (p.extra != Extra::kUniqueWriterIdentity) return "true";
  return Flag(d, "unique_writer_identity") ? "true" : "false";
}

// The options object of the configured block (null without an item); a
// false use_partitioned_tables is left out, as every empty member is.
json StavrumOptions(const ResourceData& d) {
  Value blocks = d.Get("stavrum_options");
  if (!blocks.is_array() || blocks.empty()) return nullptr;
  json options = json::object();
  const Value& item = blocks[0];
  if (item.is_object()) {
    auto it = item.find("use_partitioned_tables");
    if (it != item.end() && it->is_boolean() && it->get<bool>()) options["usePartitionedTables"] = true;
  }
  return options;
}

Status loggingSinkRead(const LoggingSinkParent& p, ResourceData& d, const Meta& meta);

Status SinkCreate(const LoggingSinkParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::LoggingV2* client, loggingClient(*config));
  TV_TRY(std::string parentId, loggingParentId(p.parentId, p.field, p.collection, d, *config));
  auto [id, sink] = expandResourceLoggingSink(d, std::string(p.collection), std::move(parentId));
  if (p.extra == Extra::kIncludeChildren && Flag(d, "include_children")) sink["includeChildren"] = true;
  TV_TRY_STATUS(checkLoggingPathValue("parent", id.parent()));
  TV_TRY_STATUS(sendLogging(*config, *client, Method(p, "create"),
                            {.path = {{"parent", id.parent()}},
                             .query = {{"uniqueWriterIdentity", UniqueWriterIdentity(p, d)}},
                             .body = std::move(sink)}));
  d.SetId(id.canonicalId());
  return loggingSinkRead(p, d, meta);
}

// The members of a sink that the read takes.
constexpr core::MemberCheck kSinkMembers[] = {
    {"name", core::Want::kText},
    {"destination", core::Want::kText},
    {"filter", core::Want::kText},
    {"writerIdentity", core::Want::kText},
    {"stavrumOptions.usePartitionedTables", core::Want::kBool},
    {"includeChildren", core::Want::kBool},
};

Status loggingSinkRead(const LoggingSinkParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::LoggingV2* client, loggingClient(*config));
  std::string project;
  if (p.parentId == ParentId::kProject) {
    TV_TRY(project, core::getProjectFromSchema("project", d, *config));
  }
  TV_TRY_STATUS(checkLoggingPathValue("sink", d.Id()));
  Result<json> got = client->Call(config->context, Method(p, "get"), {.path = {{"sinkName", d.Id()}}});
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf(p.notFound, core::Text(d, "name")));
  TV_TRY(const json* sink, AnswerObject(*got, Sprintf("logging sink %s", d.Id())));
  TV_TRY_STATUS(core::CheckAnswer("LogSink", *sink, kSinkMembers));

  if (p.parentId == ParentId::kProject) TV_TRY_STATUS(d.Set("project", project));
  TV_TRY_STATUS(flattenResourceLoggingSink(d, *sink));
  if (p.extra == Extra::kIncludeChildren)
    TV_TRY_STATUS(d.Set("include_children", AnswerMember(*sink, "includeChildren", false)));
  if (p.extra == Extra::kUniqueWriterIdentity) {
    const Value identity = AnswerMember(*sink, "writerIdentity", "");
    TV_TRY_STATUS(d.Set("unique_writer_identity",
                        identity != Value(platform::constants::LoggingSharedWriterIdentity)));
  }
  return platform::Ok();
}

Status loggingSinkUpdate(const LoggingSinkParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::LoggingV2* client, loggingClient(*config));
  auto [sink, mask] = expandResourceLoggingSinkForUpdate(d);
  // The service takes an absent includeChildren as false: it always goes.
  if (p.extra == Extra::kIncludeChildren) sink["includeChildren"] = Flag(d, "include_children");
  TV_TRY_STATUS(checkLoggingPathValue("sink", d.Id()));
  TV_TRY_STATUS(sendLogging(*config, *client, Method(p, "patch"),
                            {.path = {{"sinkName", d.Id()}},
                             .query = {{"updateMask", mask}, {"uniqueWriterIdentity", UniqueWriterIdentity(p, d)}},
                             .body = std::move(sink)}));
  return loggingSinkRead(p, d, meta);
}

// A sink that is already gone counts as deleted.
Status loggingSinkDelete(const LoggingSinkParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::LoggingV2* client, loggingClient(*config));
  TV_TRY_STATUS(checkLoggingPathValue("sink", d.Id()));
  Result<json> deleted = client->Call(config->context, Method(p, "delete"), {.path = {{"sinkName", d.Id()}}});
  if (!deleted && !core::isZentaraApiErrorWithCode(deleted.error(), 404)) return Fail(deleted.error());
  d.SetId("");
  return platform::Ok();
}

// The kind's own fields.
platform::vz::SchemaMap ParentFields(const LoggingSinkParent& p) {
  using namespace platform::vz;
  Schema field = p.parentId == ParentId::kProject
                     ? String().Optional().Computed().ForceNew()
                     : String().Required().ForceNew().DiffSuppress(core::CompareParentForms(p.collection));
  if (p.storedWithoutCollection) {
    field = std::move(field).StateFunc([collection = std::string(p.collection)](const Value& v) {
      return core::ParentIdOf(collection, v.is_string() ? v.get<std::string>() : "");
    });
  }
  SchemaMap out{{std::string(p.field), std::move(field)}};
  if (p.extra == Extra::kIncludeChildren) out.emplace("include_children", Bool().Optional().ForceNew().Default(false));
  if (p.extra == Extra::kUniqueWriterIdentity)
    out.emplace("unique_writer_identity", Bool().Optional().ForceNew().Default(false));
  return out;
}

}  // namespace

const LoggingSinkParent& billingAccountSinkParent() {
  static constexpr LoggingSinkParent p{"zentara_logging_billing_account_sink", "billing_account", "billingAccounts",
                                       ParentId::kAsConfigured, Extra::kNone, "Billing Logging Sink %s", false};
  return p;
}

const LoggingSinkParent& folderSinkParent() {
  static constexpr LoggingSinkParent p{"zentara_logging_folder_sink", "folder", "folders",
                                       ParentId::kWithoutCollection, Extra::kIncludeChildren,
                                       "Folder Logging Sink %s", true};
  return p;
}

const LoggingSinkParent& organizationSinkParent() {
  static constexpr LoggingSinkParent p{"zentara_logging_organization_sink", "org_id", "organizations",
                                       ParentId::kAsConfigured, Extra::kIncludeChildren,
                                       "Organization Logging Sink %s", true};
  return p;
}

const LoggingSinkParent& projectSinkParent() {
  static constexpr LoggingSinkParent p{"zentara_logging_project_sink", "project", "projects", ParentId::kProject,
                                       Extra::kUniqueWriterIdentity, "Project Logging Sink %s", false};
  return p;
}

const platform::vz::SchemaMap& resourceLoggingSinkSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{
      {"name", String().Required().ForceNew()},
      {"destination", String().Required()},
      {"filter", String().Optional().DiffSuppress(core::optionalSurroundingSpacesSuppress)},
      {"writer_identity", String().Computed()},
      {"stavrum_options",
       ListOf(SchemaMap{{"use_partitioned_tables", Bool().Required()}}).Optional().Computed().MaxItems(1)},
  };
  return *schema;
}

std::shared_ptr<platform::vz::Resource> resourceLoggingSink(const LoggingSinkParent& p) {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = resourceLoggingSinkSchema();
  r->create = [&p](ResourceData& d, const Meta& meta) { return SinkCreate(p, d, meta); };
  // Its name goes in the create's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = [&p](ResourceData& d, const Meta& meta) { return loggingSinkRead(p, d, meta); };
  r->update = [&p](ResourceData& d, const Meta& meta) { return loggingSinkUpdate(p, d, meta); };
  r->delete_ = [&p](ResourceData& d, const Meta& meta) { return loggingSinkDelete(p, d, meta); };
  r->importer = [&p](ResourceData& d, const Meta&) { return resourceLoggingSinkImportState(p, d); };
  for (auto& [key, field] : ParentFields(p)) r->schema.insert_or_assign(key, std::move(field));
  return r;
}

std::shared_ptr<platform::vz::Resource> resourceLoggingBillingAccountSink() {
  return resourceLoggingSink(billingAccountSinkParent());
}
std::shared_ptr<platform::vz::Resource> resourceLoggingFolderSink() { return resourceLoggingSink(folderSinkParent()); }
std::shared_ptr<platform::vz::Resource> resourceLoggingOrganizationSink() {
  return resourceLoggingSink(organizationSinkParent());
}
std::shared_ptr<platform::vz::Resource> resourceLoggingProjectSink() {
  return resourceLoggingSink(projectSinkParent());
}

std::pair<LoggingSinkId, json> expandResourceLoggingSink(const ResourceData& d, std::string resourceType,
                                                         std::string resourceId) {
  LoggingSinkId id{{std::move(resourceType), std::move(resourceId), core::Text(d, "name")}};
  json sink = json::object();
  for (const char* key : {"name", "destination", "filter"})
    if (std::string v = core::Text(d, key); !v.empty()) sink[key] = v;
  if (json options = StavrumOptions(d); !options.is_null()) sink["stavrumOptions"] = std::move(options);
  return {std::move(id), std::move(sink)};
}

std::pair<json, std::string> expandResourceLoggingSinkForUpdate(const ResourceData& d) {
  json sink = {{"destination", core::Text(d, "destination")}, {"filter", core::Text(d, "filter")}};
  std::vector<std::string> mask;
  if (d.HasChange("destination")) mask.push_back("destination");
  if (d.HasChange("filter")) mask.push_back("filter");
  if (d.HasChange("stavrum_options")) {
    mask.push_back("stavrumOptions");
    if (json options = StavrumOptions(d); !options.is_null()) sink["stavrumOptions"] = std::move(options);
  }
  std::string joined;
  for (const std::string& m : mask) joined += (joined.empty() ? "" : ",") + m;
  return {std::move(sink), std::move(joined)};
}

Status flattenResourceLoggingSink(ResourceData& d, const json& sink) {
  TV_TRY_STATUS(d.Set("name", AnswerMember(sink, "name", "")));
  TV_TRY_STATUS(d.Set("destination", AnswerMember(sink, "destination", "")));
  TV_TRY_STATUS(d.Set("filter", AnswerMember(sink, "filter", "")));
  TV_TRY_STATUS(d.Set("writer_identity", AnswerMember(sink, "writerIdentity", "")));
  Value options = AnswerMember(sink, "stavrumOptions", nullptr);
  if (!options.is_null() && !options.is_object())
    return Fail(Sprintf("unexpected stavrumOptions in the answer: %v", options));
  Value blocks = Value::array();
  if (options.is_object()) {
    blocks.push_back({{"use_partitioned_tables", AnswerMember(options, "usePartitionedTables", false)}});
  } else {
    // Options of a false switch go as an empty object, which the service
    // leaves out of its answer: the state's block of that switch stays.
    Value prior = d.Get("stavrum_options");
    if (prior.is_array() && prior.size() == 1 && prior[0].is_object() &&
        prior[0].value("use_partitioned_tables", Value()) == false)
      blocks = std::move(prior);
  }
  return d.Set("stavrum_options", blocks);
}

Status resourceLoggingSinkImportState(const LoggingSinkParent& p, ResourceData& d) {
  TV_TRY(LoggingSinkId id, parseLoggingSinkId(d.Id()));
  if (id.resourceType != p.collection)
    return Fail(Sprintf("Error importing logging sink, invalid resourceType %#v", id.resourceType));
  return d.Set(p.field, id.resourceId);
}

}  // namespace provider::observability
