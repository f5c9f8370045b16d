// zentara_storage_object_signed_url: a time-limited URL to act on one object
// of the object store, signed with a service-account key on this side (RSA
// PKCS#1 v1.5 over SHA-256). No cloud call; no key material reaches a log
// line or an error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/types.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace provider::datasources {

// The signer: the service account's e-mail and its PEM private key.
struct JwtConfig {
  std::string Email;
  std::string PrivateKey;
};

struct UrlData {
  provider::datasources::JwtConfig JwtConfig;
  std::string ContentMd5;
  std::string ContentType;
  std::string HttpMethod;
  std::int64_t Expires = 0;
  std::map<std::string, std::string> HttpHeaders;
  // "/<bucket>/<object>", each "/"-separated segment of the object escaped.
  std::string Path;

  std::string SigningString() const;
  platform::Result<std::string> Signature() const;
  platform::Result<std::string> EncodedSignature() const;
  platform::Result<std::string> SignedUrl() const;
};

std::shared_ptr<platform::vz::Resource> dataSourceZentaraSignedUrl();
platform::Status dataSourceZentaraSignedUrlRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

platform::vz::Diagnostics validateExtensionHeaders(const platform::vz::Value& v, const std::string& k);

// The first of the data source's `credentials`, the provider's and the
// ZENTARA_APPLICATION_CREDENTIALS variable that is set, as a path or the key
// itself.
platform::Result<JwtConfig> loadJwtConfig(const platform::vz::ResourceData& d, const std::string& providerCredentials);

struct EvpKeyFree {
  void operator()(EVP_PKEY* k) const;
};
using RsaPrivateKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// A PEM block's contents or the bytes themselves, as PKCS#8, else PKCS#1; an
// RSA key only.
platform::Result<RsaPrivateKey> parsePrivateKey(std::string_view key);

platform::Result<std::string> SignString(std::string_view toSign, const JwtConfig& cfg);

// "/" + bucket + "/" + each segment of the object's path escaped for a URL
// path ("a b?c" -> "a%20b%3Fc"); a plain path stays as written.
std::string signedUrlPath(std::string_view bucket, std::string_view object);

}  // namespace provider::datasources
