#include "provider/core/create_check.h"

#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"

namespace provider::core {

platform::Status CheckBeforeFirstWrite(const std::function<platform::Status()>& steps) {
  WithheldRequests withheld;
  QuietDebugLines quiet;
  platform::Status st = steps();
  if (!st && !IsRequestWithheld(st.error())) return st;
  return platform::Ok();
}

platform::vz::CrudFunc CreateCheck(std::function<platform::Status(platform::vz::ResourceData&, const Config&)> steps) {
  return [steps = std::move(steps)](platform::vz::ResourceData& d, const platform::vz::Meta& meta) -> platform::Status {
    auto c = ConfigOf(meta);
    if (!c) return platform::Ok();
    return CheckBeforeFirstWrite([&] { return steps(d, **c); });
  };
}

}  // namespace provider::core
