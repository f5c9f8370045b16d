// The configurations of the sweep's convergence pass, made from a resource
// type's schema and its case (provider_driver converge): the case's
// configuration with
//
// - every optional boolean set to false and every optional integer and float
//   set to 0, computed ones included, at any depth of the blocks the case
//   configures, and every optional, non-computed block of at most one item
//   that the case leaves out added with its members so set (when no
//   required member needs more than false or 0);
// - every optional, non-computed map of texts given one more entry whose
//   value is "" (not a map whose keys are a block's fields);
// - every reference the case gives, in each of its forms: the bare name, the
//   relative path ("projects/P/global/networks/N") and the full link (for a
//   reference the type takes only as a link, no bare name), one
//   configuration per form; a compute type's `region` and `zone` as links.
//
// Each change is kept only when the configuration still passes the type's
// checks (`check`: the schema's validators and conflicts, the plan's own
// checks); a refused one is left at the case's value and named in the notes,
// as is a key the case keeps (a value its type refuses only when it
// applies). References are written in their compute forms only for a
// compute type, and not for a URL placeholder that takes a name alone.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/schema.h"
#include "provider/core/resource_descriptor.h"

namespace torvane_testing::convergence {

struct Input {
  const platform::vz::SchemaMap* schema = nullptr;
  // The type's descriptor, when it is a generated type: its rows tell the
  // references and their collections.
  const provider::core::ResourceDescriptor* descriptor = nullptr;
  // A type of the compute API (its references and locations are compute links).
  bool compute = false;
  nlohmann::json config = nlohmann::json::object();
  // Keys (flat, without list indexes: "http_check.use_ssl") the case keeps
  // at its own value, each with the reason.
  std::map<std::string, std::string> keep = {};
  // Where the references lie when the configuration does not say.
  std::string project = "", region = "", zone = "";
  // "" when the configuration is accepted, else why not.
  std::function<std::string(const nlohmann::json& config)> check = nullptr;
};

struct Configs {
  // By the form of their references: "bare", "relative", "link" (or "zero"
  // for a type with no reference to write in several forms).
  std::vector<std::pair<std::string, nlohmann::json>> configs;
  // What the pass changed, and what it left at the case's value and why.
  std::vector<std::string> notes;
};

Configs Make(const Input& in);

}  // namespace torvane_testing::convergence
