/*
 * Pins the exact texts of annotation keys and error messages, the splitting of apiVersion, and the
 * rules of the metadata round trip. The tests work on values built in memory, without a client,
 * and pass metadata through util::Marshal, which reports a wrong shape as a failed result.
 */
#include "bridge/pkg/k8s/k8s.h"

#include <gtest/gtest.h>

#include "bridge/pkg/util/util.h"

namespace bridge::k8s {
namespace {

TEST(K8sTest, AnnotationKeys) {
  EXPECT_EQ(ProjectIDAnnotation, "vrask.torvane.dev/project-id");
  EXPECT_EQ(FolderIDAnnotation, "vrask.torvane.dev/folder-id");
  EXPECT_EQ(OrgIDAnnotation, "vrask.torvane.dev/organization-id");
  EXPECT_EQ(DirectiveAnnotation("force_destroy"), "vrask.torvane.dev/force-destroy");
}

TEST(K8sTest, ErrorMessagesAndPayloads) {
  GroupVersionKind gvk{"compute.vrask.torvane.dev", "v1beta1", "ComputeNetwork"};
  NamespacedName nn{"ns", "net"};
  struct Case {
    platform::Error err;
    std::string want;
  } cases[] = {
      {AsError(ReferenceNotReadyError{gvk, nn}), "reference ComputeNetwork ns/net is not ready"},
      {AsError(ReferenceNotFoundError{gvk, nn}), "reference ComputeNetwork ns/net is not found"},
      {AsError(SecretNotFoundError{nn}), "Secret ns/net was not found"},
      {AsError(KeyInSecretNotFoundError{"password", nn}), "key 'password' was not found in Secret ns/net"},
      {AsError(ServerGeneratedIDNotFoundError{gvk, nn}),
       "the resource ComputeNetwork ns/net has a server-generated ID that has not yet been set"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Message(), c.want);
  // Wrapping with %w must keep the payload reachable, since callers look for the record and not
  // the text. cases[4] is the server-generated ID record, so a new row belongs after it.
  auto wrapped = platform::Errorf("error fetching live state: %w", cases[4].err);
  ASSERT_NE(wrapped.Find<ServerGeneratedIDNotFoundError>(), nullptr);
  EXPECT_EQ(wrapped.Find<ServerGeneratedIDNotFoundError>()->Resource, nn);
  // Asking for another record type gives null, even though both records hold the same kind of
  // fields.
  EXPECT_EQ(wrapped.Find<ReferenceNotReadyError>(), nullptr);
}

TEST(K8sTest, GroupVersionKindFromAPIVersion) {
  auto gvk = GroupVersionKindOf("compute.vrask.torvane.dev/v1beta1", "ComputeNetwork");
  EXPECT_EQ(gvk, (GroupVersionKind{"compute.vrask.torvane.dev", "v1beta1", "ComputeNetwork"}));
  EXPECT_EQ(gvk.GroupVersionOf().String(), "compute.vrask.torvane.dev/v1beta1");
  // Without a slash the group is empty, and printing the pair must then give "v1" with no leading
  // slash.
  auto core = GroupVersionKindOf("v1", "Secret");
  EXPECT_EQ(core.Group, "");
  EXPECT_EQ(core.GroupVersionOf().String(), "v1");
}

TEST(K8sTest, ObjectMetaRoundTripDropsUnknownAndKeepsNullCreationTimestamp) {
  nlohmann::json in = {{"name", "p"},
                       {"namespace", "ns"},
                       {"labels", {{"a", "b"}}},
                       {"annotations", {{"k", "v"}}},
                       {"generation", 3},
                       {"unknownKey", "x"},
                       {"deletionTimestamp", "2026-01-01T00:00:00Z"}};
  ObjectMeta m;
  ASSERT_TRUE(util::Marshal(in, m));
  EXPECT_EQ(m.Name, "p");
  EXPECT_EQ(m.Generation, 3);
  EXPECT_TRUE(m.BeingDeleted());
  nlohmann::json out;
  ASSERT_TRUE(util::Marshal(m, out));
  EXPECT_FALSE(out.contains("unknownKey"));
  ASSERT_TRUE(out.contains("creationTimestamp"));
  EXPECT_TRUE(out["creationTimestamp"].is_null());
  EXPECT_EQ(out["labels"], (nlohmann::json{{"a", "b"}}));
  // The library compares numbers by value across integer and floating-point types, so this holds
  // whichever of the two the round trip leaves.
  EXPECT_EQ(out["generation"], 3.0);

  // A deletion timestamp that is set to the zero time must not read as a deletion in progress.
  ObjectMeta zero;
  zero.DeletionTimestamp = "0001-01-01T00:00:00Z";
  EXPECT_FALSE(zero.BeingDeleted());
  // A label value of 1 has to fail rather than become the text "1". Only the error is examined
  // afterwards, so what m holds by then does not matter.
  auto bad = util::Marshal(nlohmann::json{{"labels", {{"a", 1}}}}, m);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("error unmarshaling into processed object: ")) << bad.error().Message();
}

}  // namespace
}  // namespace bridge::k8s
