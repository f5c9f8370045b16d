// The sweep's live forms step (provider_driver live-forms): on the object
// the case's configuration made, as the fake holds it,
//
// - each text of the configuration that names another object, written in
//   each other form of that object (a form the type's create sends the same
//   requests for, one of its full names the requests show, a form its
//   parser reads as it, or one its comparison takes for it): the plan finds
//   nothing to do or refuses the form, and an apply of it sends nothing but
//   reads;
// - each location or parent the provider chose for a field the
//   configuration leaves out (`project`, `region`, `zone`, `location`,
//   `parent`), written into it as the object holds it (or, where it holds
//   nothing, as the provider's settings give it, when the create's
//   requests name that value): nothing to do;
// - each of those fields, and each full name of those texts, moved to
//   another project's (region's, zone's, location's, parent's) object: the
//   plan changes the object (a replacement, or an update where the service
//   moves it in place) or refuses it, never plans nothing.
//
// The forms are those of the convergence pass's references
// (convergence_configs.h), of the patterns the type's parsers try while
// its create is probed (import.h's observer) and of the patterns the type
// reads a field by (`Input::readings`). A name cut from a full name ("p/t"
// of "projects/p/topics/t") is taken for the object only where the type
// reads it so, or says nothing of how it reads the field: a text the
// type's patterns read as another object ("a/s" as the service "s" of the
// application "a") is one more move.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/vz/provider.h"
#include "provider/core/import_forms_test_support.h"
#include "testing/programs/convergence_configs.h"

namespace torvane_testing::liveforms {

enum class Kind {
  kForm,    // another form of a reference: nothing to do
  kChosen,  // a value the provider chose, written in: nothing to do
  kMoved,   // another object's: something to do
};

struct Check {
  Kind kind = Kind::kForm;
  // "form:KEY:LABEL", "chosen:KEY", "moved:KEY" or "moved:KEY:LABEL:SCOPE"
  // (SCOPE: what moved, a place or the groups the type reads otherwise,
  // "+" separated).
  std::string label;
  nlohmann::json config;
  // A form taken only where the field's comparison takes it for the value
  // the object holds at `key` (a flat key): the others are made whatever it
  // does.
  std::string key = "";
  std::string compared = "";
};

struct Input {
  // The configuration that made the object, and the schema it is of.
  nlohmann::json config = nlohmann::json::object();
  const platform::vz::SchemaMap* schema = nullptr;
  // The pass's references of Located(*this) (made with `location_paths`).
  std::vector<convergence::Reference> references = {};
  // The lists of patterns the type's parsers tried, and on what, during a
  // create of Located(*this).
  std::vector<provider::core::importforms::Recorder::Seen> parsed = {};
  // How the type reads the text of a field (by its flat key), where it says
  // so: lists of patterns in the order it applies them. In each list the
  // first pattern found in the text gives its groups' values, and the
  // group named after the field is the text the next list reads. A field
  // with none here is read by the first list its parsers tried on it.
  std::map<std::string, std::vector<std::vector<std::string>>> readings = {};
  // The provider's project, region and zone.
  provider::core::importforms::Values defaults = {};
  // The object's attributes (a top-level text by its key), for the values
  // the provider chose, and its id (its name is no reference).
  nlohmann::json held = nlohmann::json::object();
  std::string id = "";
  // What the type sends for a create of a configuration (the pass's probe):
  // a value the object holds none of is the provider's only where the
  // create sends the same requests with it written in. None: no such value.
  std::function<std::optional<std::vector<std::string>>(const nlohmann::json& config)> sent = nullptr;
};

// The configuration with each value the provider chose written in: the
// references are made of it, so that the forms of a chosen location are
// tried too.
nlohmann::json Located(const Input& in);

// The checks of the step, in a stable order; `notes` says what was left
// out and why.
std::vector<Check> ChecksOf(const Input& in, std::vector<std::string>& notes);

// The transport of the step's run: each request passed on to `next` and
// recorded, so that a check can tell what its plan and apply sent.
class Requests : public platform::http::Transport {
 public:
  explicit Requests(platform::http::TransportPtr next) : next_(std::move(next)) {}
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request) override;
  // The writes since the last call ("METHOD URL"): every request but a GET
  // and a POST that reads (a policy, a list, a search, a permission test).
  std::vector<std::string> TakeWrites();

 private:
  platform::http::TransportPtr next_;
  std::mutex mu_;
  std::vector<std::string> writes_;
};

// Whether a request only reads.
bool Reads(const std::string& method, const std::string& url);

struct Live {
  const platform::vz::Provider* provider = nullptr;
  std::string type;
  // The object as the step found it, refreshed.
  platform::vz::InstanceState state;
  Requests* requests = nullptr;
};

struct Outcome {
  std::string label;
  // "" when the check holds; else what went wrong: "plan:KEYS",
  // "replaces:KEYS", "writes:CALLS" (a form or a chosen value), "nothing"
  // (a move), "refused:writes:CALLS" (a refusal after a write).
  std::string why;
  std::string note = "";
};

// What a plan has to do: "" when nothing, else "replaces:KEYS" (the keys
// that need a new object) or "plan:KEYS" (the changed keys), "," separated.
std::string Unsettled(const platform::vz::InstanceDiff& diff);

// Runs each check against the live object. A form whose comparison must
// take it (`Check::compared`) and does not is left out, with a note.
std::vector<Outcome> Run(const Live& live, const std::vector<Check>& checks, std::vector<std::string>& notes);

}  // namespace torvane_testing::liveforms
