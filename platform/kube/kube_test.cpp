#include "platform/kube/kube.h"

#include <gtest/gtest.h>

#include "testing/fakekube/fakekube.h"

namespace platform::kube {
namespace {

using torvane_testing::fakekube::FakeKube;

// Covers successful reads first, then error answers, a dropped connection and refused
// configurations. The order matters where the recorded requests are indexed and where a failure is
// set up just before the Get meant to meet it.
TEST(DynamicClientTest, ReadsObjectsAndReportsReasons) {
  auto kube = FakeKube::Start();
  ASSERT_TRUE(kube) << kube.error().Message();
  (*kube)->PutObject("/api/v1/namespaces/kube-system", {{"kind", "Namespace"}});
  (*kube)->PutObject("/api/v1/namespaces/ns/secrets/s", {{"kind", "Secret"}});
  (*kube)->PutObject("/apis/apiextensions.k8s.io/v1beta1/customresourcedefinitions/w.example.com",
                     {{"kind", "CustomResourceDefinition"}});
  auto client = DynamicClient::New({.Host = "https://" + (*kube)->Endpoint(), .CAData = (*kube)->CAPEM(),
                                    .BearerToken = "tok"});
  ASSERT_TRUE(client) << client.error().Message();
  Context ctx = Context::Background();

  struct Case {
    GroupVersionResource gvr;
    std::string ns, name, kind;
  };
  // One case for each shape of address ObjectURL builds: core group without a namespace, core
  // group with one, and a named group under "/apis/".
  const Case cases[] = {
      {{"", "v1", "namespaces"}, "", "kube-system", "Namespace"},
      {{"", "v1", "secrets"}, "ns", "s", "Secret"},
      {{"apiextensions.k8s.io", "v1beta1", "customresourcedefinitions"}, "", "w.example.com",
       "CustomResourceDefinition"},
  };
  for (const Case& c : cases) {
    auto got = client->Get(ctx, c.gvr, c.ns, c.name);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ((*got)["kind"], c.kind);
  }
  // Index 0 is the first Get of the loop; the client adds the "Bearer " prefix to the bare token.
  EXPECT_EQ((*kube)->Requests()[0].authorization, "Bearer tok");

  auto missing = client->Get(ctx, {"", "v1", "configmaps"}, "ns", "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error()));
  // This is the text of the server's Status document; the client's own fallback for 404 reads
  // differently, so the check proves that the body's message wins.
  EXPECT_EQ(missing.error().Message(), "configmaps \"nope\" not found");

  (*kube)->Fail(1, FakeKube::Failure::kForbidden);
  auto denied = client->Get(ctx, {"", "v1", "namespaces"}, "", "kube-system");
  ASSERT_FALSE(denied);
  EXPECT_EQ(ReasonForError(denied.error()), "Forbidden");
  // A refusal must not look like absence, or a caller could take an object it may not read for one
  // that does not exist.
  EXPECT_FALSE(IsNotFound(denied.error()));

  (*kube)->Fail(1, FakeKube::Failure::kDrop);
  auto dropped = client->Get(ctx, {"", "v1", "namespaces"}, "", "kube-system");
  ASSERT_FALSE(dropped);
  // Only the end of the message is compared, leaving room for context in front of it.
  EXPECT_TRUE(dropped.error().Message().ends_with("unexpected EOF")) << dropped.error().Message();

  // Without the cluster's CA the server is not trusted.
  auto untrusted = DynamicClient::New({.Host = "https://" + (*kube)->Endpoint(), .CAData = "not a certificate"});
  // New does not look into the CA text, so a bad one shows up only at the first request.
  ASSERT_TRUE(untrusted);
  EXPECT_FALSE(untrusted->Get(ctx, {"", "v1", "namespaces"}, "", "kube-system"));

  // Neither config gets as far as a transport: the first has no host, the second a certificate
  // without its key.
  EXPECT_FALSE(DynamicClient::New({}));
  EXPECT_FALSE(DynamicClient::New({.Host = "https://h", .CertData = "cert only"}));
}

// The limit comes from the config's 200 ms, as the background context sets no deadline. The
// failure must arrive as a TransportError of kind kTimeout, not as a StatusError, since no answer
// was received.
TEST(DynamicClientTest, StalledServerEndsAtTheRequestTimeout) {
  auto kube = FakeKube::Start();
  ASSERT_TRUE(kube);
  (*kube)->Fail(1, FakeKube::Failure::kStall);
  auto client = DynamicClient::New({.Host = "https://" + (*kube)->Endpoint(), .CAData = (*kube)->CAPEM(),
                                    .Timeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(client);
  auto got = client->Get(Context::Background(), {"", "v1", "namespaces"}, "", "kube-system");
  ASSERT_FALSE(got);
  const auto* t = got.error().Find<http::TransportError>();
  ASSERT_NE(t, nullptr) << got.error().Message();
  EXPECT_EQ(t->kind, http::TransportError::Kind::kTimeout);
  (*kube)->Stop();
}

// The document mixes members that have fields with some that do not (proxy-url, exec,
// preferences); the latter must survive in Extra at their own level. The data values are base64,
// so "Q0E=" reads as "CA".
TEST(KubeconfigTest, RoundTripsAndKeepsUnknownMembers) {
  const std::string text = R"(apiVersion: v1
kind: Config
clusters:
- name: c
  cluster:
    server: https://1.2.3.4
    certificate-authority-data: Q0E=
    proxy-url: http://proxy
users:
- name: u
  user:
    client-certificate-data: Q0VSVA==
    client-key-data: S0VZ
    token: t
    exec: {command: helper}
contexts:
- name: x
  context: {cluster: c, user: u, namespace: n}
current-context: x
preferences: {colors: true}
)";
  auto kc = ParseKubeconfig(text);
  ASSERT_TRUE(kc) << kc.error().Message();
  EXPECT_EQ(kc->Clusters["c"].CertificateAuthorityData, "CA");
  EXPECT_EQ(kc->AuthInfos["u"].ClientCertificateData, "CERT");
  EXPECT_EQ(kc->AuthInfos["u"].ClientKeyData, "KEY");
  EXPECT_EQ(kc->Contexts["x"].Namespace, "n");
  // From here the checks use the document parsed a second time, so they cover the encoder as well.
  auto again = ParseKubeconfig(EncodeKubeconfig(*kc));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Clusters["c"].Extra["proxy-url"], "http://proxy");
  EXPECT_EQ(again->AuthInfos["u"].Extra["exec"]["command"], "helper");
  EXPECT_EQ(again->Extra["preferences"]["colors"], true);
  // With no context named, current-context "x" is followed to cluster "c" and user "u".
  auto rc = RESTConfigFor(*again);
  ASSERT_TRUE(rc) << rc.error().Message();
  EXPECT_EQ(rc->Host, "https://1.2.3.4");
  EXPECT_EQ(rc->CAData, "CA");
  EXPECT_EQ(rc->CertData, "CERT");
  EXPECT_EQ(rc->KeyData, "KEY");
  EXPECT_EQ(rc->BearerToken, "t");
  EXPECT_EQ(rc->String().find("KEY"), std::string::npos);
  // Searched with its quotes, because a bare t also occurs in the field names that String prints.
  EXPECT_EQ(rc->String().find("\"t\""), std::string::npos);

  EXPECT_EQ(RESTConfigFor(*kc, "y").error().Message(), "context \"y\" does not exist");
  // An empty kubeconfig has no current context to fall back on.
  EXPECT_FALSE(RESTConfigFor(Kubeconfig{}));
  // Bad base64 and a scalar where a list belongs must fail the parse rather than read as empty.
  EXPECT_FALSE(ParseKubeconfig("clusters: [{name: c, cluster: {certificate-authority-data: '!!'}}]\n"));
  EXPECT_FALSE(ParseKubeconfig("clusters: 3\n"));

  Kubeconfig single = SingleContextKubeconfig({.Host = "https://h", .CAData = "CA", .BearerToken = "t"}, "target");
  // Compares the whole text, which pins the sorted keys, the base64 form of the CA and the absence
  // of members for the unset certificate and key.
  EXPECT_EQ(EncodeKubeconfig(single), R"(apiVersion: v1
clusters:
- cluster:
    certificate-authority-data: Q0E=
    server: https://h
  name: target
contexts:
- context:
    cluster: target
    user: target
  name: target
current-context: target
kind: Config
preferences: {}
users:
- name: target
  user:
    token: t
)");
}

}  // namespace
}  // namespace platform::kube
