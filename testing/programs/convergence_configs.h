// The configurations of the sweep's convergence pass, made from a resource
// type's schema and its case (provider_driver converge): the case's
// configuration with
//
// - every optional boolean set to false and every optional integer and float
//   set to 0, and every optional text that the case leaves out written as
//   "", computed ones included, at any depth of the blocks the case
//   configures; every optional, non-computed block of at most one item
//   that the case leaves out added with its members so set (when no
//   required member needs more than false or 0), and every such list of
//   several items given one more item of them;
// - every optional, non-computed map of texts given one more entry whose
//   value is "" (not a map whose keys are a block's fields);
// - every reference the case gives, in each of its forms: the bare name, the
//   relative path ("projects/P/global/networks/N") and the full link of
//   either API version (for a reference the type takes only as a link, no
//   bare name), one configuration per form; a compute type's `region` and
//   `zone` as links;
// - every other text, at any depth and in lists and sets, that the type's
//   requests show to name an object by a full name ("t" sent as
//   "projects/p/topics/t", an access-policy target's name in its URL): each
//   form of that name (the full name, its link, its names alone, the
//   target's patterns) for which the type sends the same requests as for
//   the case's text, when another name sends others;
// - every optional text or list of texts that the case leaves out, at the
//   top level, in the blocks it gives and in a block it leaves out, which
//   so names another object when it holds a name of the pass's own
//   ("sweep-ref"), in a request's body (a name in a URL is a parent, which
//   the service refuses while it holds none): that name in each of its
//   forms. One of two that conflict gets configurations of its own.
//
// A change step's configuration is applied to the object the case's made:
// every list, set or map inside a block item the case gives emptied.
//
// Each change is kept only when the configuration still passes the type's
// checks (`check`: the schema's validators and conflicts, the plan's own
// checks); a refused one is left at the case's value and named in the notes,
// as is a key the case keeps (a value its type refuses only when it
// applies). References are written in their compute forms by the rules only
// for a compute type, and not for a URL placeholder that takes a name alone;
// the others are found by the requests.
#pragma once

#include <functional>
#include <map>
#include <optional>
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
  // What the type sends for a configuration (convergence_probe.h): the
  // requests of its create, none when the plan refuses it. With it, a text
  // that the rules above do not take is a reference when the requests name
  // an object by a full name ending in it ("projects/p/topics/t" for "t"),
  // and its forms are those of that full name that the type sends the same
  // requests for.
  std::function<std::optional<std::vector<std::string>>(const nlohmann::json& config)> sent = nullptr;
  // An access-policy type's name field, and its target's patterns (the
  // forms its parser reads: "(?P<project>[^/]+)/(?P<topic>[^/]+)").
  std::string name_field = "";
  std::vector<std::string> name_patterns = {};
  // Also the paths a located text of a type outside compute may be written
  // as (a region "r" as "projects/P/regions/r" or "projects/P/locations/r",
  // a zone, a location), each kept among the `references`' forms where the
  // type sends the same requests for it; the pass's configurations do not
  // take them.
  bool location_paths = false;
};

// A text the case gives that names another object, and the forms of it the
// pass made: those the type sends the same requests for as for the case's
// text (the configurations' forms), the object's full names that the
// requests show but that the type sends otherwise or refuses (its path, its
// link), and the other forms made, which it sends otherwise too (a short
// form, a path of a location). Each by its label ("bare", "link", ...).
struct Reference {
  nlohmann::json::json_pointer at;
  std::string key;  // flat: "log_config.0.topic"
  nlohmann::json value;
  std::map<std::string, nlohmann::json> forms, names, others;
};

struct Configs {
  // By the form of their references: "bare", "relative", "link" (v1 for a
  // compute link, else under the service's host), "beta" (a compute link of
  // the beta API), and the shorter forms of full names ("short-3": "l/r/k",
  // "pattern-2": a target's second pattern); or "zero" for a type with no
  // reference to write in several forms.
  std::vector<std::pair<std::string, nlohmann::json>> configs;
  // The change step's configurations, each applied to the object the
  // case's configuration made ("emptied": every list inside a block of it
  // emptied).
  std::vector<std::pair<std::string, nlohmann::json>> changes;
  // What the pass changed, and what it left at the case's value and why.
  std::vector<std::string> notes;
  // The case's references, one field at a time.
  std::vector<Reference> references;
};

// The forms of an object's full name ("projects/p/topics/t"), each with its
// label: its last segment ("bare"), the name ("relative"), its link (a
// compute one in either API version, "link" and "beta", else under
// `link_root`, the URL the name lay in), the names alone of a name outside
// compute ("short-2": "p/t"), and the `patterns` filled with the groups the
// first that matches `text` (the request's text from the name on) reads
// ("pattern-1").
std::vector<std::pair<std::string, std::string>> NameForms(const std::string& name, const std::string& link_root = "",
                                                           const std::vector<std::string>& patterns = {},
                                                           const std::string& text = "");

Configs Make(const Input& in);

}  // namespace torvane_testing::convergence
