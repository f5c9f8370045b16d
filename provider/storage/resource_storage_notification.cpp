/*
 * Keeps one bucket notification configuration through the storage API, with handlers that create,
 * read and delete it and none that update it. One record type serves the requests and the answers.
 * The resource id ties the calls together: the create builds it from the bucket and the number the
 * service answers, and the read and the delete split it again before they send anything. The
 * create ends with the read, so the stored values come from the service's record. At plan time a
 * separate check resolves the topic and looks for the bucket.
 */
#include "provider/storage/resource_storage_notification.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/record.h"
#include "platform/vz/validation.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/pubsub_utils.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/storage/storage_acl_calls.h"
#include "provider/storage/storage_calls.h"

namespace provider::storage {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

namespace {

// The storage API's notification record; its wire names are in snake case,
// all but selfLink.
struct Notification {
  // Maps and strings left empty here stay out of the request: a create given just a payload format
  // and a topic sends a body of those two members.
  std::map<std::string, std::string> CustomAttributes;
  std::vector<std::string> EventTypes;
  std::string ObjectNamePrefix;
  std::string PayloadFormat;
  std::string Topic;
  // The create leaves the id and the link unset, so they are not sent; they are filled when an
  // answer is decoded.
  std::string Id;
  std::string SelfLink;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    // This table drives both directions, ToWire for the insert and decodeAnswer for the answers,
    // so a wrong wire name here would break the sending and the reading alike.
    return std::make_tuple(Fld("CustomAttributes", "custom_attributes", &Notification::CustomAttributes),
                           Fld("EventTypes", "event_types", &Notification::EventTypes),
                           Fld("ObjectNamePrefix", "object_name_prefix", &Notification::ObjectNamePrefix),
                           Fld("PayloadFormat", "payload_format", &Notification::PayloadFormat),
                           Fld("Topic", "topic", &Notification::Topic), Fld("Id", "id", &Notification::Id),
                           Fld("SelfLink", "selfLink", &Notification::SelfLink));
  }
};

std::string notificationText(const ResourceData& d, std::string_view key) { return core::Text(d, key); }

// The topic's full name: a bare topic name lives in the provider's project;
// "{project}/{topic}" and a link name the topic of their own.
Result<std::string> notificationTopic(const ResourceData& d, const core::Config& config) {
  std::string topic = notificationText(d, "topic");
  // With an empty project, a name that the helper would change is one that still needs completing:
  // "t" becomes "projects/p-one/topics/t" under project p-one, while "projects/q/topics/t" passes
  // as it is. The project is looked up inside this branch, so a full name works without one and a
  // bare name fails when none is set.
  if (core::getComputedTopicName("", topic) != topic || topic.find("://") != std::string::npos) {
    TV_TRY(std::string project, core::getProject(d, config));
    topic = core::pubsubTopicFullName(project, topic);
  }
  return topic;
}

// The get and the delete share this, so both address the same configuration: bucket "b1" and
// notification "7" whatever the middle part of the id was.
platform::rest::CallArgs notificationCall(const NotificationId& id) {
  return {.path = {{"bucket", id.bucket}, {"notification", id.notification}}};
}

// The plan's read of the bucket a new configuration goes into: one that is
// not there is refused before a replacement deletes the configuration it
// replaces.
Status resourceStorageNotificationReadBucket(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // A topic the create refuses before any request is refused first.
  TV_TRY(std::string topic, notificationTopic(d, *config));
  (void)topic;
  const std::string bucket = notificationText(d, "bucket");
  // The text is the one the create puts before its own errors, so a missing bucket reads alike at
  // plan time and at apply time.
  return refuseMissingBucket(meta, bucket, platform::Sprintf("Error creating notification config for bucket %s", bucket));
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceStorageNotification() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // No update handler is set below, so a configurable field added without ForceNew would have
  // nothing to carry its change. The false given to StringInSlice makes the match depend on case:
  // "json_api_v1" is refused.
  r->schema = {
      {"bucket", String().Required().ForceNew()},
      {"payload_format", String().Required().ForceNew().Validate(StringInSlice({"JSON_API_V1", "NONE"}, false))},
      // The topic by its name (the provider's project), "{project}/{topic}",
      // its full name or its link.
      {"topic", String().Required().ForceNew().DiffSuppress(core::ReferenceForms{
                    .form = core::ReferenceForm::kProject,
                    .collection = "topics",
                    .own = core::compareSelfLinkOrResourceName,
                    .resource_scope = true})},
      {"custom_attributes", MapOf(String()).Optional().ForceNew()},
      {"event_types",
       SetOf(String().Validate(StringInSlice(
                 {"OBJECT_FINALIZE", "OBJECT_METADATA_UPDATE", "OBJECT_DELETE", "OBJECT_ARCHIVE"}, false)))
           .Optional()
           .ForceNew()},
      {"object_name_prefix", String().Optional().ForceNew()},
      {"notification_id", String().Computed()},
      {"self_link", String().Computed()},
  };
  r->create = resourceStorageNotificationCreate;
  r->check_create = core::CreateCheckReading(resourceStorageNotificationCreate, resourceStorageNotificationReadBucket);
  r->read = resourceStorageNotificationRead;
  r->delete_ = resourceStorageNotificationDelete;
  // The import takes the id as given and checks nothing itself; a malformed one is refused when
  // the read parses it.
  r->importer = ImportStatePassthrough;
  return r;
}

Result<NotificationId> resourceStorageNotificationParseID(const std::string& id) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at each slash and keeps empty parts, so that the check below can see them: "b1/x/7"
  // gives "b1", "x" and "7", and "b1/notificationConfigs/" gives an empty third part. The last
  // part is pushed before the loop ends.
  for (;;) {
    std::size_t slash = id.find('/', start);
    parts.push_back(id.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // An empty part would address the bucket's list of configurations, or
  // no bucket at all.
  if (parts.size() < 3 || parts[0].empty() || parts[2].empty())
    return Fail(Errorf("invalid notification id %q: expected {bucket}/notificationConfigs/{notification_id}", id));
  // Nor may any part be a "." or ".." segment, plain or encoded: the id
  // is checked as the path it stands for, whatever part the calls use.
  if (Status st = platform::http::CheckPathValue("id", id, platform::http::PathPlacement::kSegments); !st)
    return Fail(Errorf("invalid notification id %q: %w", id, st.error()));
  return NotificationId{.bucket = parts[0], .notification = parts[2]};
}

Status resourceStorageNotificationCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  const std::string bucket = notificationText(d, "bucket");
  // Resolved ahead of the insert, so a topic that cannot be completed fails with nothing created.
  TV_TRY(std::string topic, notificationTopic(d, *config));

  Notification n;
  n.CustomAttributes = core::expandStringMap(d, "custom_attributes");
  // The field is a set, so the order of the types sent carries no meaning.
  n.EventTypes = core::convertStringSet(d.Get("event_types"));
  n.ObjectNamePrefix = notificationText(d, "object_name_prefix");
  n.PayloadFormat = notificationText(d, "payload_format");
  n.Topic = topic;

  Result<nlohmann::json> answer =
      storage->Call(config->context, "notifications.insert",
                    {.path = {{"bucket", bucket}}, .query = {}, .body = platform::rest::ToWire(n)});
  if (!answer) return Fail(Errorf("Error creating notification config for bucket %s: %w", bucket, answer.error()));
  Result<Notification> created = decodeAnswer<Notification>(*answer, "notifications.insert");
  if (!created) return Fail(Errorf("Error creating notification config for bucket %s: %w", bucket, created.error()));
  // Without an id the id would name the list of configurations.
  if (created->Id.empty())
    return Fail(Errorf("Error creating notification config for bucket %s: the answer carries no id", bucket));

  // For bucket "b1" and answered id "7" this is "b1/notificationConfigs/7". It must be set before
  // the read below, which parses d.Id() to find what to fetch.
  d.SetId(platform::Sprintf("%s/notificationConfigs/%s", bucket, created->Id));
  // From the insert's answer just the id is used; the topic in the service's form, the link and
  // the other attributes are filled in by this read.
  return resourceStorageNotificationRead(d, meta);
}

Status resourceStorageNotificationRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  TV_TRY(NotificationId id, resourceStorageNotificationParseID(d.Id()));

  Result<nlohmann::json> answer = storage->Call(config->context, "notifications.get", notificationCall(id));
  // A configuration that no longer exists is dropped from the state with a warning, and the
  // refresh succeeds.
  if (!answer)
    return core::handleNotFoundError(
        answer.error(), d,
        platform::Sprintf("Notification configuration %s for bucket %s", id.notification, id.bucket));
  // Decoding comes before the first Set, so an unreadable answer leaves the attributes as they
  // were. The bucket and the notification id are then taken from the resource id, as the record
  // has no bucket member; this is how an import, which starts from an id alone, gets its bucket.
  TV_TRY(Notification n, decodeAnswer<Notification>(*answer, "notifications.get"));

  (void)d.Set("bucket", id.bucket);
  (void)d.Set("payload_format", n.PayloadFormat);
  (void)d.Set("topic", n.Topic);
  (void)d.Set("object_name_prefix", n.ObjectNamePrefix);
  (void)d.Set("event_types", n.EventTypes);
  (void)d.Set("notification_id", id.notification);
  (void)d.Set("self_link", n.SelfLink);
  (void)d.Set("custom_attributes", n.CustomAttributes);
  return platform::Ok();
}

Status resourceStorageNotificationDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  TV_TRY(NotificationId id, resourceStorageNotificationParseID(d.Id()));
  Result<nlohmann::json> done = storage->Call(config->context, "notifications.delete", notificationCall(id));
  // A configuration removed outside is deleted: it leaves the state.
  if (!done && core::isZentaraApiErrorWithCode(done.error(), 404)) {
    core::logPrintf("[DEBUG] Notification configuration %s for bucket %s is already gone", id.notification, id.bucket);
    return platform::Ok();
  }
  // The 404 was answered above, so this is any other failure, such as a 403. Returning it as an
  // error keeps the configuration in the state.
  if (!done)
    return Fail(Errorf("Error deleting notification configuration %s for bucket %s: %w", id.notification, id.bucket,
                       done.error()));
  return platform::Ok();
}

}  // namespace provider::storage
