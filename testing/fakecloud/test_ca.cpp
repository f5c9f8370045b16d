/*
 * Writes the loopback certificate and key to a fresh temporary directory once, then hands the same
 * shared object to later callers. The mutex covers the whole creation, so concurrent first callers
 * cannot make two directories.
 */
#include "testing/fakecloud/test_ca.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "testing/test_certificate.h"

namespace torvane_testing::fakecloud {
namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose flushes buffered data, so a full disk may show up only here; the file is closed even
  // after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

TestCA::~TestCA() {
  std::error_code ec;
  if (!dir.empty() && owner == ::getpid()) std::filesystem::remove_all(dir, ec);
}

platform::Result<std::shared_ptr<const TestCA>> SharedTestCA() {
  static std::mutex mu;
  static std::shared_ptr<const TestCA> made;
  std::lock_guard l(mu);
  if (made) return made;
  std::string tmpl = (std::filesystem::temp_directory_path() / "fakecloud-ca-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return platform::Fail("unable to create the test CA directory");
  auto ca = std::make_shared<TestCA>();
  ca->dir = tmpl;
  ca->owner = ::getpid();
  // The loopback certificate is its own root: clients trust it directly.
  const TestCertificate& cert = LoopbackCertificate();
  ca->cert_file = tmpl + "/server.pem";
  ca->ca_file = ca->cert_file;
  ca->key_file = tmpl + "/server-key.pem";
  if (!WriteFile(ca->cert_file, cert.certificate_pem) || !WriteFile(ca->key_file, cert.private_key_pem))
    return platform::Fail("unable to write the test certificates");
  // Set only after both files are written: an earlier failure destroys ca, which removes its
  // directory, and the next call tries again.
  made = std::move(ca);
  return made;
}

}  // namespace torvane_testing::fakecloud
