#include "provider/core/common_polling.h"

#include "platform/format.h"
#include "platform/http/http.h"
#include "provider/core/common_operation.h"
#include "provider/core/logging.h"
#include "platform/rest/api_error.h"

namespace provider::core {

using nlohmann::json;
using platform::Sprintf;

namespace {

// The member whose name matches without regard to case, or null.
const json* Member(const json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  if (auto it = obj.find(name); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (platform::http::EqualFold(it.key(), name)) return &it.value();
  return nullptr;
}

// A text member; a member of another type does not decode.
platform::Result<std::string> Text(const json& obj, std::string_view name) {
  const json* m = Member(obj, name);
  if (!m || m->is_null()) return std::string();
  if (!m->is_string()) return platform::Fail(Sprintf("cannot read member %q as text: %v", name, *m));
  return m->get<std::string>();
}

}  // namespace

PollResult ErrorPollResult(const std::optional<platform::Error>& err) {
  if (!err) return std::nullopt;
  return platform::vz::NonRetryableError(*err);
}

PollResult PendingStatusPollResult(std::string_view status) {
  return platform::vz::RetryableError(platform::Error(Sprintf("got pending status %q", status)));
}

platform::Status PollingWaitTime(const PollReadFunc& read, const PollCheckResponseFunc& check,
                                 std::string_view activity, platform::Duration timeout, platform::Clock& clock) {
  logPrintf("[DEBUG] %s: Polling until expected state is read", activity);
  return platform::vz::Retry(WaitLimit(timeout), [&] { return check(read()); }, clock);
}

PollResult PollCheckForExistence(const platform::Result<json>& read) {
  if (read) return std::nullopt;
  if (platform::rest::IsApiErrorWithCode(read.error(), 404)) return PendingStatusPollResult("not found");
  return ErrorPollResult(read.error());
}

PollResult PollCheckKnativeStatus(const platform::Result<json>& read) {
  if (!read) return ErrorPollResult(read.error());
  auto decodeFailure = [](const platform::Error& e) {
    return ErrorPollResult(platform::Errorf("unable to get KnativeStatus: %w", e));
  };
  const json* status = Member(*read, "status");
  const json* conditions = status ? Member(*status, "conditions") : nullptr;
  if (conditions && !conditions->is_null() && !conditions->is_array())
    return decodeFailure(platform::Error(Sprintf("cannot read conditions: %v", *conditions)));
  if (conditions && conditions->is_array()) {
    for (const json& c : *conditions) {
      auto type = Text(c, "type"), st = Text(c, "status"), reason = Text(c, "reason"), message = Text(c, "message");
      for (auto* r : {&type, &st, &reason, &message})
        if (!*r) return decodeFailure(r->error());
      if (*type != "Ready") continue;
      logPrintf("[DEBUG] checking KnativeStatus Ready condition %s: %s", *st, *message);
      if (*st == "True") return std::nullopt;
      if (*st == "False")
        return ErrorPollResult(
            platform::Error(Sprintf("resource is in failed state \"Ready:False\", message: %s", *message)));
      if (*st == "Unknown") {
        if (*reason == "CertificatePending") return std::nullopt;
        return PendingStatusPollResult(*st + ":" + *message);
      }
    }
  }
  return PendingStatusPollResult("no status yet");
}

}  // namespace provider::core
