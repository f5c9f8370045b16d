// Name cases of the bridge: document keys are lower camel case, provider
// fields snake case. A dotted path converts element by element.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bridge::text {

// "project_id" -> "projectId". Despite the name the result starts as the
// input does: the first piece is kept, later pieces start upper-cased (so do
// letters that follow a character other than a letter, digit or "_").
std::string snakeCaseToUpperCamelCase(std::string_view s);

// "diskSizeGb" -> "disk_size_gb", "ipCidrRange" -> "ip_cidr_range".
std::string AsSnakeCase(std::string_view s);

// Policy -> Policies, Address -> Addresses, Gateway -> Gateways.
std::string Pluralize(std::string_view word);

// A dotted snake-case provider path as document path elements:
// "node_config.service_account" -> {"nodeConfig", "serviceAccount"}.
std::vector<std::string> SnakeCasePathToDocumentPath(std::string_view path);

// Splits at every `sep` (an empty text gives one empty piece).
std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace bridge::text
