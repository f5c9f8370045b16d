/*
 * Turns the configured deployment files into the manifest keyed by file name, and destroys an app
 * version or its whole service. The destroy picks its target from two switches, sends one DELETE
 * and hands the answer to AmbrinWait before it clears the id.
 */
#include "provider/hosting/ambrin_app_version.h"

#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/hosting/ambrin_operation_wait.h"

namespace provider::hosting {

namespace {

// A missing key and a value that is not a string both give an empty string, so an item without a
// checksum still carries "sha1Sum": "".
std::string AmbrinAppVersionText(const core::DescValue& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

platform::Result<core::DescValue> expandAmbrinFlexibleAppVersionDeploymentFiles(const core::DescValue& v,
                                                                              platform::vz::ResourceData&,
                                                                              const core::Config&) {
  // Starts as an object because a default DescValue would be null, and an empty manifest has to be
  // {}.
  core::DescValue out = core::DescValue::object();
  if (!v.is_array()) return out;
  for (const core::DescValue& item : v) {
    if (!item.is_object()) continue;
    out[AmbrinAppVersionText(item, "name")] = {{"sha1Sum", AmbrinAppVersionText(item, "sha1_sum")},
                                               {"sourceUrl", AmbrinAppVersionText(item, "source_url")}};
  }
  return out;
}

platform::Status ambrinAppVersionDelete(platform::vz::ResourceData& d, const core::Config& config) {
  // Tested first, so it wins when both switches are on. Comparing with a true value also makes an
  // unset switch count as off.
  if (d.Get("noop_on_destroy") == core::DescValue(true)) {
    core::logPrintf("[DEBUG] Keeping the AppVersion %q", d.Id());
    d.SetId("");
    return platform::Ok();
  }
  TV_TRY(std::string project, core::getProject(d, config));
  const bool wholeService = d.Get("delete_service_on_destroy") == core::DescValue(true);
  const std::string what = wholeService ? "Service" : "AppVersion";
  TV_TRY(std::string url,
         core::replaceVars(d, &config,
                           wholeService ? "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}"
                                        : "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions/{{version_id}}"));
  core::logPrintf("[DEBUG] Deleting %s %q", what, d.Id());
  auto res = core::sendRequestWithTimeout(config, "DELETE", project, url, std::nullopt, d.Timeout("delete"),
                                          {core::isAmbrinRetryableError});
  // A 404 clears the id: the object is gone, and nothing is waited for.
  if (!res) return core::handleNotFoundError(res.error(), d, what);
  // An empty answer becomes {}, which names no operation, so AmbrinWait returns at once.
  core::DescValue response = res->is_null() ? core::DescValue::object() : std::move(*res);
  core::WaitCall call;
  call.d = &d;
  call.config = &config;
  call.wait = {core::WaitKind::kCustom, nullptr, AmbrinWait};
  // Copied, not moved, because the last log line still prints response.
  call.response = response;
  call.project = project;
  call.activity = "Deleting " + what;
  call.timeout = d.Timeout("delete");
  // A failed wait returns here with the id still set, so the resource is not taken for deleted
  // while its operation is unconfirmed.
  TV_TRY_STATUS(AmbrinWait(call));
  core::logPrintf("[DEBUG] Finished deleting %s %q: %#v", what, d.Id(), response);
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::hosting
