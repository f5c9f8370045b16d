// Log sinks: zentara_logging_billing_account_sink,
// zentara_logging_folder_sink, zentara_logging_organization_sink and
// zentara_logging_project_sink.
//
// The four types are one implementation over a parent row
// (LoggingSinkParent): the field that names the parent, its collection word,
// how the parent id is found, the extra field of the kind and the label of
// the read's not-found handling. They call the typed logging client
// (Config::clientLogging), methods "<collection>.sinks.<verb>"; the resource
// id is the sink's canonical name, "projects/p/sinks/s".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/observability/logging_utils.h"

namespace provider::core {
struct Config;
}

namespace provider::observability {

struct LoggingSinkParent {
  // The field the kind adds besides its parent field.
  enum class Extra {
    kNone,
    kIncludeChildren,       // include_children, sent as includeChildren (forced on update)
    kUniqueWriterIdentity,  // unique_writer_identity, sent as the query parameter uniqueWriterIdentity
  };

  std::string_view type;        // "zentara_logging_folder_sink"
  std::string_view field;       // "folder"
  std::string_view collection;  // "folders"
  LoggingParentIdForm parentId;
  Extra extra;
  std::string_view notFound;  // "Folder Logging Sink %s", filled with the sink's name
  // The parent field stores its value without the first "<collection>/"
  // in it, so "folders/123" and "123" are one value.
  bool storedWithoutCollection;
};

// The four rows, in the order billing account, folder, organization, project.
const LoggingSinkParent& billingAccountSinkParent();
const LoggingSinkParent& folderSinkParent();
const LoggingSinkParent& organizationSinkParent();
const LoggingSinkParent& projectSinkParent();

// The fields every sink has (name, destination, filter, writer_identity,
// stavrum_options), built once.
const platform::vz::SchemaMap& resourceLoggingSinkSchema();

// The record of one kind: the shared fields, its own, its operations and
// its importer.
std::shared_ptr<platform::vz::Resource> resourceLoggingSink(const LoggingSinkParent& p);
std::shared_ptr<platform::vz::Resource> resourceLoggingBillingAccountSink();
std::shared_ptr<platform::vz::Resource> resourceLoggingFolderSink();
std::shared_ptr<platform::vz::Resource> resourceLoggingOrganizationSink();
std::shared_ptr<platform::vz::Resource> resourceLoggingProjectSink();

// The id and the create record of the configured sink under a parent.
std::pair<LoggingSinkId, nlohmann::json> expandResourceLoggingSink(const platform::vz::ResourceData& d,
                                                                   std::string resourceType, std::string resourceId);
// The update record (destination and filter always, the options block when
// it changed) and the update mask of the changed fields.
std::pair<nlohmann::json, std::string> expandResourceLoggingSinkForUpdate(const platform::vz::ResourceData& d);
// Stores the shared fields from a sink the service returned.
platform::Status flattenResourceLoggingSink(platform::vz::ResourceData& d, const nlohmann::json& sink);

// The importer: the id must name a sink of the row's own kind of parent,
// else "Error importing logging sink, invalid resourceType %#v"; the parent
// field takes the parent id, the import text stays the id.
platform::Status resourceLoggingSinkImportState(const LoggingSinkParent& p, platform::vz::ResourceData& d);

}  // namespace provider::observability
