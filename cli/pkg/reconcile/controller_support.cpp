/*
 * Turns unsupported changes into warnings or a failure, supplies empty client options where a run
 * has none, and reads string members out of JSON without throwing on a missing or differently
 * typed one.
 */
#include "cli/pkg/reconcile/controller_support.h"

#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/log.h"

namespace cli::reconcile {

namespace {


}  // namespace

platform::Status ReportUnsupportedChanges(const objdiff::Changes& changes) {
  for (const auto& [path, change] : changes) platform::log::Warningf("unsupported change: %+v", ChangeFields{change});
  if (!changes.empty() && StrictChangeDetection)
    return platform::Fail(platform::Errorf("unsupported changes: %v", changes));
  return platform::Ok();
}

const cli::kesh::Clients& ClientsOf(const SyncContext& sc) {
  // One shared empty instance, so the reference returned for a context without clients stays valid
  // after the call.
  static const cli::kesh::Clients none;
  return sc.Clients ? *sc.Clients : none;
}

std::string JSONText(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace cli::reconcile
