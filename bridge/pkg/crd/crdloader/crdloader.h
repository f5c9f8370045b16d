// Finds the custom resource definition of a kind, to learn its API group and
// version. Definitions are read in the "v1beta1" form of the API extensions
// group: spec.group, spec.version and spec.names.kind.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace bridge::k8s {
class Client;
}

namespace bridge::crdloader {

class CrdLoader {
 public:
  explicit CrdLoader(k8s::Client& client) : client_(client) {}

  // With group and version: the definition named "<kinds>.<group>";
  // otherwise the only listed definition of the kind (and of the group or
  // version when given).
  platform::Result<nlohmann::json> GetCRD(std::string_view group, std::string_view version,
                                          std::string_view kind) const;
  platform::Result<nlohmann::json> GetCRDForKind(std::string_view kind) const { return GetCRD("", "", kind); }

 private:
  platform::Result<nlohmann::json> getCRDViaGet(std::string_view group, std::string_view version,
                                                std::string_view kind) const;
  platform::Result<nlohmann::json> getCRDViaList(std::string_view group, std::string_view version,
                                                 std::string_view kind) const;
  k8s::Client& client_;
};

// The group, version and kind of a definition's spec ("" when absent).
std::string CRDGroup(const nlohmann::json& crd);
std::string CRDVersion(const nlohmann::json& crd);
std::string CRDKind(const nlohmann::json& crd);

}  // namespace bridge::crdloader
