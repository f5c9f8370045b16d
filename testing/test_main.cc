// The main of every test program.
//
// The tests run with a home directory of their own and without the machine's
// cloud and cluster credentials in the environment, so that no test reads or
// writes the real home (package caches, kubeconfig, application-default
// credentials, the cluster configuration) and no result depends on what the
// machine has set up.
//
// Nor does the machine's OpenSSL configuration reach them: a system
// configuration that puts another key exchange first (P-384, which OpenSSL
// 3.0 computes with its generic arithmetic) made every TLS handshake with the
// loopback fakes several times as costly, and the tests make thousands. The
// programs run with OpenSSL's own defaults, as on a machine without such a
// configuration, and so do the programs they start.
//
// Each test gets the environment back as it found it: a variable that a test
// sets or removes (an endpoint override, SSL_CERT_FILE, PATH) does not reach
// the tests after it, whatever order they run in.
//
// Death tests start a fresh copy of the program for their child: a forked
// child would inherit the static objects of every test that ran before it,
// and its exit() would run their destructors against threads it does not have.
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

extern char** environ;

namespace {

// Credentials and configuration that a test could pick up from the machine.
constexpr const char* kCleared[] = {
    "ZENTARA_APPLICATION_CREDENTIALS",
    "ZENTARA_CREDENTIALS",
    "ZENTARA_CLOUD_KEYFILE_JSON",
    "VANTER_KEYFILE_JSON",
    "ZENTARA_OAUTH_ACCESS_TOKEN",
    "KUBECONFIG",
    "XDG_CONFIG_HOME",
};

// Names the home that this program made, so that a death test's child (a new
// copy of the program) keeps using its parent's and leaves it in place.
constexpr const char* kHomeVariable = "TORVANE_TEST_HOME";

bool InheritedHome() {
  const char* made = ::getenv(kHomeVariable);
  const char* home = ::getenv("HOME");
  return made && home && std::strcmp(made, home) == 0 && std::filesystem::is_directory(made);
}

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

// Puts the environment back after every test.
class RestoreEnvironment final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { before_ = Environment(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto now = Environment();
    for (const auto& [name, value] : now)
      if (!before_.contains(name)) ::unsetenv(name.c_str());
    for (const auto& [name, value] : before_)
      if (auto it = now.find(name); it == now.end() || it->second != value) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> before_;
};

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL read its configuration before main (the TLS libraries initialise
  // it as they load); unloading it leaves every later TLS context on the
  // defaults. The variable reaches the programs the tests start.
  ::setenv("OPENSSL_CONF", "/dev/null", 1);
  CONF_modules_unload(1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::InitGoogleTest(&argc, argv);

  std::string made;
  if (!InheritedHome()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "torvane-test-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "unable to create a home directory for the tests: %s\n", std::strerror(errno));
      return 1;
    }
    made = tmpl;
    ::setenv("HOME", made.c_str(), 1);
    ::setenv(kHomeVariable, made.c_str(), 1);
  }
  for (const char* name : kCleared) ::unsetenv(name);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreEnvironment);

  int rc = RUN_ALL_TESTS();
  if (!made.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  }
  return rc;
}
