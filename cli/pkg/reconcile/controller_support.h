// Helpers that every bootstrap controller shares: reporting the changes it
// cannot make, the client options of a run, reading cloud API answers.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <tuple>

#include "cli/pkg/objdiff/objdiff.h"
#include "platform/error.h"
#include "platform/format.h"

namespace cli::kesh {
struct Clients;
}

namespace cli::reconcile {

class SyncContext;

// A change printed with its field names: {Path:... Actual:... Expected:...}.
struct ChangeFields {
  const objdiff::Change& c;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Path", c.Path), platform::Field("Actual", c.Actual),
                           platform::Field("Expected", c.Expected));
  }
};

// Logs each change as the warning "unsupported change: {Path:P Actual:A
// Expected:E}"; with StrictChangeDetection on and at least one change, fails
// with "unsupported changes: map[P:Change[...] ...]" instead of going on.
platform::Status ReportUnsupportedChanges(const objdiff::Changes& changes);

// The run's client options; a run without any (vet) gets options without a
// token source.
const cli::kesh::Clients& ClientsOf(const SyncContext& sc);

// The text member `key` of a JSON object; empty when it is missing or not
// text.
std::string JSONText(const nlohmann::json& j, const char* key);

}  // namespace cli::reconcile
