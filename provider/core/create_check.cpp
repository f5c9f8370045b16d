#include "provider/core/create_check.h"

#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"

namespace provider::core {

platform::Status CheckBeforeFirstWrite(const std::function<platform::Status()>& steps) {
  WithheldRequests withheld;
  QuietLogLines quiet;
  platform::Status st = steps();
  // What the create refuses after its first write (the answer it did not
  // get) is the apply's to find.
  if (!st && !withheld.Reached() && !IsRequestWithheld(st.error())) return st;
  return platform::Ok();
}

platform::vz::CrudFunc CreateCheck(std::function<platform::Status(platform::vz::ResourceData&, const Config&)> steps) {
  return [steps = std::move(steps)](platform::vz::ResourceData& d, const platform::vz::Meta& meta) -> platform::Status {
    auto c = ConfigOf(meta);
    if (!c) return platform::Ok();
    return CheckBeforeFirstWrite([&] { return steps(d, **c); });
  };
}

platform::Status RunCreateAsCheck(const platform::vz::CrudFunc& create, platform::vz::ResourceData& d,
                                  const platform::vz::Meta& meta) {
  if (!ConfigOf(meta)) return platform::Ok();
  return CheckBeforeFirstWrite([&] { return create(d, meta); });
}

platform::vz::CrudFunc CreateCheckNaming(platform::vz::CrudFunc create, std::vector<NamingField> fields) {
  return [create = std::move(create), fields = std::move(fields)](platform::vz::ResourceData& d,
                                                                  const platform::vz::Meta& meta) -> platform::Status {
    for (const NamingField& f : fields) {
      const platform::vz::Value v = d.Get(f.key);
      TV_TRY_STATUS(platform::http::CheckPathValue(f.key, v.is_string() ? v.get<std::string>() : "", f.placement));
    }
    return RunCreateAsCheck(create, d, meta);
  };
}

platform::vz::CrudFunc NoCreateCheck() {
  return [](platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
}

}  // namespace provider::core
