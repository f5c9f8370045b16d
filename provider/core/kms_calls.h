// The two KMS calls that clear a crypto key before the provider forgets it:
// destroying its versions and switching off its rotation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace provider::core {

struct KmsRequests {
  // The KMS base path ("https://cloudkms.<suffix>/v1/" unless configured).
  std::string basePath;
  // Requests carry "X-Zent-User-Project" with the key's project.
  bool userProjectOverride = false;
  // One request through the request layer: HTTP method, absolute URL, the
  // user project header value ("" for none) and the body (none: no body).
  std::function<platform::Result<nlohmann::json>(std::string_view method, const std::string& url,
                                                 const std::string& userProject,
                                                 const std::optional<nlohmann::json>& body)>
      send;
};

// Lists the versions of the crypto key (every page, following
// "nextPageToken") and destroys each in order;
// the first failure is returned and the later versions are left alone.
// cryptoKeyLink is "projects/P/locations/L/keyRings/R/cryptoKeys/K".
platform::Status clearCryptoKeyVersions(const std::string& cryptoKeyLink, const std::string& keyProject,
                                        const KmsRequests& kms);

// Patches the key with rotationPeriod and nextRotationTime set to null.
platform::Status disableCryptoKeyRotation(const std::string& cryptoKeyLink, const std::string& keyProject,
                                          const KmsRequests& kms);

struct Config;
struct kmsCryptoKeyId;

// The same for a parsed crypto-key id, with the Config's KMS base path and
// user-project switch; kms.send is the request layer's.
platform::Status clearCryptoKeyVersions(const kmsCryptoKeyId& id, const Config& config, KmsRequests kms);
platform::Status disableCryptoKeyRotation(const kmsCryptoKeyId& id, const Config& config, KmsRequests kms);

}  // namespace provider::core
