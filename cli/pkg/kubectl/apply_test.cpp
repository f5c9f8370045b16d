/*
 * Checks Apply end to end against a stub kubectl placed on PATH, then the redaction on its own.
 * The stub records its arguments and standard input and keeps a copy of the kubeconfig it was
 * handed, so the tests can examine a file that is gone by the time Apply returns. PATH belongs to
 * the whole process, so a test that expects a run installs its stub before calling Apply.
 */
#include "cli/pkg/kubectl/apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/kube/kube.h"
#include "testing/log_capture.h"
#include "testing/stubs/stub_program.h"

namespace cli::kubectl {
namespace {

using torvane_testing::LogCapture;
using torvane_testing::stubs::StubAnswer;
using torvane_testing::stubs::StubProgram;

// Host, CAData and BearerToken come back from the parsed kubeconfig as Server,
// CertificateAuthorityData and Token.
const platform::kube::RESTConfig kConfig{.Host = "https://10.1.2.3", .CAData = "CA-PEM", .BearerToken = "tok"};

// Puts a capturing kubectl first on PATH for the test's length.
class KubectlTest : public ::testing::Test {
 protected:
  void Use(StubAnswer answer) {
    auto stub = StubProgram::CreateCapturing("kubectl", "--kubeconfig", {}, answer);
    ASSERT_TRUE(stub);
    kubectl = std::move(*stub);
    // PATH is copied before setenv, which may invalidate the pointer getenv gave; an unset PATH
    // counts as empty. The stub's directory goes in front so that it is found before a kubectl
    // installed on the machine.
    const char* p = std::getenv("PATH");
    saved_ = p ? p : "";
    setenv("PATH", (kubectl->Dir() + ":" + saved_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_.c_str(), 1); }
  std::unique_ptr<StubProgram> kubectl;

 private:
  std::string saved_;
};

TEST_F(KubectlTest, RunsKubectlWithAnOwnerOnlyKubeconfigThatIsRemovedAfterwards) {
  for (std::string ns : {"", "web"}) {
    SCOPED_TRACE(ns);
    Use({.stdout_text = "configmap/a created\n"});
    LogCapture log(2);
    ASSERT_TRUE(Apply(platform::Context::Background(), kConfig, ns, "kind: ConfigMap\n"));
    auto calls = kubectl->Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_GE(calls[0].size(), 3u);
    // Index 2 is the path, after `apply` and `--kubeconfig`; the size check above keeps the lookup
    // in range.
    std::string path = calls[0][2];
    std::string args = "apply --kubeconfig " + path + (ns.empty() ? "" : " -n " + ns) + " -f -";
    EXPECT_TRUE(log.Has("executing kubectl [" + args + "]")) << log.All();
    EXPECT_TRUE(log.Has("stdout: configmap/a created"));
    EXPECT_FALSE(log.Has("manifest:"));  // only a failure logs the manifest
    EXPECT_EQ(calls[0], ApplyArgs(path, ns));
    // The list is also spelled out by hand, so that a mistake in ApplyArgs cannot pass by agreeing
    // with itself.
    std::vector<std::string> want = {"apply", "--kubeconfig", path, "-f", "-"};
    if (!ns.empty()) want = {"apply", "--kubeconfig", path, "-n", "web", "-f", "-"};
    EXPECT_EQ(calls[0], want);
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("kubeconfig"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(kubectl->Stdin(0), "kind: ConfigMap\n");
    // Mode and text were captured while the stub ran, as the file itself no longer exists here.
    EXPECT_EQ(kubectl->SavedFileMode(0), "600");
    auto kc = platform::kube::ParseKubeconfig(kubectl->SavedFile(0));
    ASSERT_TRUE(kc) << kc.error().Message();
    EXPECT_EQ(kc->CurrentContext, "target");
    // operator[] adds an empty entry for a missing name, so a wrong name fails the comparison
    // rather than the lookup.
    EXPECT_EQ(kc->Contexts["target"].Cluster, "target");
    EXPECT_EQ(kc->Contexts["target"].AuthInfo, "target");
    EXPECT_EQ(kc->Clusters["target"].Server, "https://10.1.2.3");
    EXPECT_EQ(kc->Clusters["target"].CertificateAuthorityData, "CA-PEM");
    EXPECT_EQ(kc->AuthInfos["target"].Token, "tok");
  }
}

TEST_F(KubectlTest, FailureLogsTheManifestWithSecretsMaskedAndStillRemovesTheFile) {
  Use({.stdout_text = "partial\n", .stderr_text = "error: boom\n", .exit_code = 1});
  const std::string manifest =
      "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ndata:\n  password: c2VjcmV0\nstringData:\n  key: hunter2\n"
      "\n---\napiVersion: v1\nkind: ConfigMap\ndata:\n  visible: plain\n";
  LogCapture log(0);
  auto st = Apply(platform::Context::Background(), kConfig, "", manifest);
  ASSERT_FALSE(st);
  // The message carries just the exit status; kubectl's own text, `error: boom`, is found in the
  // log.
  EXPECT_EQ(st.error().Message(), "error from running kubectl apply: exit status 1");
  EXPECT_EQ(kubectl->Stdin(0), manifest);  // kubectl gets the text unchanged
  EXPECT_FALSE(std::filesystem::exists(kubectl->Calls().at(0)[2]));
  EXPECT_TRUE(log.Has("manifest:\n")) << log.All();
  EXPECT_TRUE(log.Has("password: <redacted>")) << log.All();
  EXPECT_TRUE(log.Has("key: <redacted>"));
  EXPECT_TRUE(log.Has("visible: plain"));
  EXPECT_FALSE(log.Has("c2VjcmV0"));
  EXPECT_FALSE(log.Has("hunter2"));
  EXPECT_TRUE(log.Has("stdout: partial"));
  EXPECT_TRUE(log.Has("stderr: error: boom"));
}

TEST_F(KubectlTest, MissingKubectlIsAnError) {
  const char* p = std::getenv("PATH");
  std::string saved = p ? p : "";
  // With an empty directory as the whole PATH, the lookup fails whatever the machine has
  // installed.
  torvane_testing::stubs::EmptyDir empty;
  setenv("PATH", empty.Path().c_str(), 1);
  auto st = Apply(platform::Context::Background(), kConfig, "", "kind: X\n");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "error from running kubectl apply: exec: \"kubectl\": executable file not found in $PATH");
}

TEST(RedactSecretsTest, MasksSecretValuesOnly) {
  struct Case {
    std::string in, want;
  };
  // A masked Secret is written anew from its parsed form: keys come out sorted (`data` before
  // `kind`) and `{a: b, c: d}` becomes one line for each key. Documents of other kinds keep their
  // text, as do the separators around them. A null `data` stays null, and a Secret without an
  // apiVersion is masked too.
  const Case cases[] = {
      {"kind: ConfigMap\ndata:\n  a: b\n", "kind: ConfigMap\ndata:\n  a: b\n"},
      {"apiVersion: v1\nkind: Secret\ndata:\n  a: Yg==\n", "apiVersion: v1\ndata:\n  a: <redacted>\nkind: Secret\n"},
      {"apiVersion: v1\nkind: Secret\nstringData: {a: b, c: d}\ntype: Opaque\n",
       "apiVersion: v1\nkind: Secret\nstringData:\n  a: <redacted>\n  c: <redacted>\ntype: Opaque\n"},
      // A value that is not a mapping is masked whole.
      {"apiVersion: v1\nkind: Secret\ndata: c2VjcmV0\n", "apiVersion: v1\ndata: <redacted>\nkind: Secret\n"},
      {"kind: Secret\nstringData: [hunter2]\n", "kind: Secret\nstringData: <redacted>\n"},
      {"kind: Secret\ndata: null\n", "data: null\nkind: Secret\n"},
      // A custom kind named Secret of another group is not the core Secret.
      {"apiVersion: example.com/v1\nkind: Secret\ndata: x\n", "apiVersion: example.com/v1\nkind: Secret\ndata: x\n"},
      {"kind: A\n\n---\nkind: Secret\ndata: {k: v}\n\n---\nkind: B\n",
       "kind: A\n\n---\ndata:\n  k: <redacted>\nkind: Secret\n\n---\nkind: B\n"},
      {"kind: Secret\ndata: [unclosed\n", "# (document not shown: it is not valid YAML)"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactSecrets(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace cli::kubectl
