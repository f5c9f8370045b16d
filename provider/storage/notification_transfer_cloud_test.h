// Test support: the loopback fake cloud's bucket notifications (beside the
// buckets of storage_cloud_test.h) and the storage-transfer API's jobs.
//
// Notifications: an insert into a bucket the store holds gets a fresh
// numeric id (1, 2, ... per fake), its selfLink and the topic in the
// service's form ("//pubsub.zentaraapis.com/projects/p/topics/t"); it needs
// a topic and a payload format (400 otherwise); get and delete answer 404
// for a configuration the bucket does not hold.
//
// Transfer jobs: a create needs a projectId (400) and gets the name
// "transferJobs/N" (N from 123 on), a creation and modification time; the
// access key of an S3 source is never kept nor answered, as the service
// never returns it. Get needs the job's projectId. A patch writes the members
// its updateTransferJobFieldMask names ("description", "status",
// "schedule", "transfer_spec"; another name answers 400) from its
// transferJob, a member the job lacks being cleared; "DELETED" sets the
// deletion time. Get and patch answer 404 for a job that is not held.
//
//   auto cloud = FakeCloud::Start({.services = TransferServices()});
//   InstallTransferJobs(**cloud);
#pragma once

#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::storage::storagetest {

void InstallNotifications(torvane_testing::fakecloud::FakeCloud& cloud);

std::vector<const platform::rest::Service*> TransferServices();
void InstallTransferJobs(torvane_testing::fakecloud::FakeCloud& cloud);

}  // namespace provider::storage::storagetest
