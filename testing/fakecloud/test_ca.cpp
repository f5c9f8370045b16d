#include "testing/fakecloud/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace torvane_testing::fakecloud {
namespace {

using platform::Fail;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() { return Key(EVP_EC_gen("P-256")); }

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert NewCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  Cert c(X509_new());
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 7L * 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* iss = issuer ? issuer : c.get();
  X509_set_issuer_name(c.get(), X509_get_subject_name(iss));
  bool ok = true;
  if (ca) {
    ok = ok && AddExt(c.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExt(c.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    ok = ok && AddExt(c.get(), iss, NID_subject_key_identifier, "hash");
  } else {
    ok = ok && AddExt(c.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExt(c.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExt(c.get(), iss, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExt(c.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    ok = ok && AddExt(c.get(), iss, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok || X509_sign(c.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
  return c;
}

bool WritePEM(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

platform::Result<std::shared_ptr<const TestCA>> Make() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fakecloud-ca-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return Fail("unable to create the test CA directory");
  auto ca = std::make_shared<TestCA>();
  ca->dir = tmpl;
  ca->ca_file = tmpl + "/ca.pem";
  ca->cert_file = tmpl + "/server.pem";
  ca->key_file = tmpl + "/server-key.pem";
  Key ca_key = NewKey(), server_key = NewKey();
  if (!ca_key || !server_key) return Fail("unable to generate test keys");
  Cert ca_cert = NewCert(ca_key.get(), "fakecloud test CA", 1, nullptr, ca_key.get(), true);
  if (!ca_cert) return Fail("unable to make the test CA certificate");
  Cert server = NewCert(server_key.get(), "127.0.0.1", 2, ca_cert.get(), ca_key.get(), false);
  if (!server) return Fail("unable to make the test server certificate");
  if (!WritePEM(ca->ca_file, ca_cert.get(), nullptr) || !WritePEM(ca->cert_file, server.get(), nullptr) ||
      !WritePEM(ca->key_file, nullptr, server_key.get()))
    return Fail("unable to write the test certificates");
  return std::shared_ptr<const TestCA>(std::move(ca));
}

}  // namespace

TestCA::~TestCA() {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

platform::Result<std::shared_ptr<const TestCA>> SharedTestCA() {
  static std::mutex mu;
  static std::shared_ptr<const TestCA> made;
  std::lock_guard l(mu);
  if (!made) {
    TV_TRY(made, Make());
  }
  return made;
}

}  // namespace torvane_testing::fakecloud
