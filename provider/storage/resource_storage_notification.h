// zentara_storage_notification: a notification configuration of a bucket,
// which has the storage service publish a message to a pubsub topic when
// objects of the bucket change. It never changes in place: every
// configurable field replaces it. The id is
// "<bucket>/notificationConfigs/<notification id>"; read and delete take
// the bucket from its first "/"-separated part and the notification from
// its third, whatever the second holds (an imported "b/x/7" is kept as it
// is).
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::storage {

std::shared_ptr<platform::vz::Resource> resourceStorageNotification();

platform::Status resourceStorageNotificationCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageNotificationRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageNotificationDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

struct NotificationId {
  std::string bucket;
  std::string notification;
};
// The bucket and the notification id of a resource id; an id with fewer
// than three parts, with an empty bucket or notification part, or with a
// "." or ".." part (plain or percent-encoded), is an error naming the id.
platform::Result<NotificationId> resourceStorageNotificationParseID(const std::string& id);

}  // namespace provider::storage
