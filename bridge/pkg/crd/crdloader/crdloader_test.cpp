/*
 * Runs the loader against a fake Kubernetes client that stores definitions and records the calls
 * made to it. The tests tell the two lookup paths apart by those calls: page tokens for listing,
 * an object name for a direct get. Error texts are compared in full, so rewording one in the
 * loader means changing it here too.
 */
#include "bridge/pkg/crd/crdloader/crdloader.h"

#include <gtest/gtest.h>

#include "testing/fakebridge/fake_kube_client.h"

namespace bridge::crdloader {
namespace {

using torvane_testing::fakebridge::FakeKubeClient;

TEST(CrdLoaderTest, ListsEveryPageAndMatchesKindGroupAndVersion) {
  FakeKubeClient client;
  // Five definitions at two to a page make three pages, hence the tokens "", "2" and "4" expected
  // below.
  client.page_size = 2;
  client.PutCRD("computenetworks", "compute.vrask.torvane.dev", "v1beta1", "ComputeNetwork");
  client.PutCRD("computeaddresses", "compute.vrask.torvane.dev", "v1beta1", "ComputeAddress");
  client.PutCRD("storagebuckets", "storage.vrask.torvane.dev", "v1beta1", "StorageBucket");
  client.PutCRD("widgets", "a.example.com", "v1", "Widget");
  client.PutCRD("widgets", "b.example.com", "v2", "Widget");
  CrdLoader loader(client);

  // The bucket's definition sorts on the last page: every page is read.
  auto bucket = loader.GetCRDForKind("StorageBucket");
  ASSERT_TRUE(bucket) << bucket.error().Message();
  EXPECT_EQ(CRDGroup(*bucket), "storage.vrask.torvane.dev");
  EXPECT_EQ(CRDVersion(*bucket), "v1beta1");
  std::vector<std::string> tokens;
  // The calls are read before the next lookup, which would add its own list calls to the record.
  for (const auto& c : client.Calls()) tokens.push_back(c.ns_or_token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"", "2", "4"}));

  // Both Widget definitions match on kind alone; giving either the version or the group narrows
  // them to one.
  auto ambiguous = loader.GetCRD("", "", "Widget");
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().Message(), "ambiguous result: multiple CRDs match GVK parameter of {nil, nil, Widget}");
  auto by_version = loader.GetCRD("", "v2", "Widget");
  ASSERT_TRUE(by_version);
  EXPECT_EQ(CRDGroup(*by_version), "b.example.com");
  auto by_group = loader.GetCRD("a.example.com", "", "Widget");
  ASSERT_TRUE(by_group);
  EXPECT_EQ(CRDVersion(*by_group), "v1");

  auto none = loader.GetCRD("", "v9", "Widget");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no CRD matches GVK parameter of {nil, v9, Widget}");
}

TEST(CrdLoaderTest, GetsByNameWhenGroupAndVersionAreGiven) {
  FakeKubeClient client;
  // The name holds the irregular plural, so the lookup works only if the loader turns policy into
  // policies.
  client.PutCRD("computepolicies", "compute.vrask.torvane.dev", "v1beta1", "ComputePolicy");
  CrdLoader loader(client);
  auto crd = loader.GetCRD("compute.vrask.torvane.dev", "v1beta1", "ComputePolicy");
  ASSERT_TRUE(crd) << crd.error().Message();
  // A single Get shows that a full group and version bypass listing.
  ASSERT_EQ(client.Calls().size(), 1u);
  EXPECT_EQ(client.Calls().at(0).op, "Get");
  EXPECT_EQ(client.Calls().at(0).name, "computepolicies.compute.vrask.torvane.dev");

  auto missing = loader.GetCRD("compute.vrask.torvane.dev", "v1beta1", "ComputeThing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "error getting CRD for GVK {compute.vrask.torvane.dev, v1beta1, ComputeThing}: "
            "CustomResourceDefinition \"computethings.compute.vrask.torvane.dev\" not found");
}

TEST(CrdLoaderTest, FailuresBeforeAndDuringTheCall) {
  FakeKubeClient client;
  // Makes the fake client fail its calls. The empty kind must still give the argument error with
  // no call recorded, proving that the check comes first.
  client.refuse = true;
  CrdLoader loader(client);
  auto empty = loader.GetCRD("g", "v", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "invalid argument: 'kind' must contain a value");
  EXPECT_TRUE(client.Calls().empty());

  // A valid kind does reach the client, and its failure comes back wrapped with the lookup's
  // parameters.
  auto refused = loader.GetCRDForKind("ComputeNetwork");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "error listing CRDs for GVK {nil, nil, ComputeNetwork}: the bridge does not reach a Kubernetes API server");
}

}  // namespace
}  // namespace bridge::crdloader
