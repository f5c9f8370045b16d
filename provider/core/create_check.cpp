/*
 * Runs a resource's create steps as a check: whatever they refuse before their first write is
 * reported, and the rest is left to the real create. The wrappers build functions of the CrudFunc
 * shape that lead to CheckBeforeFirstWrite, some with naming checks or extra reads in front.
 * Without a provider configuration the steps are not run and the check passes.
 */
#include "provider/core/create_check.h"

#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"

namespace provider::core {

platform::Status CheckBeforeFirstWrite(const std::function<platform::Status()>& steps) {
  // Both guards must be in place before the steps run and live until the result is judged, since
  // Reached() is asked afterwards.
  WithheldRequests withheld;
  QuietLogLines quiet;
  platform::Status st = steps();
  // What the create refuses after its first write (the answer it did not
  // get) is the apply's to find.
  if (!st && !withheld.Reached() && !IsRequestWithheld(st.error())) return st;
  return platform::Ok();
}

// The steps are moved into the returned function, which outlives this call.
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
    // The names are checked before RunCreateAsCheck, so a bad one is refused even without a
    // provider configuration. A value that is not text is checked as an empty one.
    for (const NamingField& f : fields) {
      const platform::vz::Value v = d.Get(f.key);
      TV_TRY_STATUS(platform::http::CheckPathValue(f.key, v.is_string() ? v.get<std::string>() : "", f.placement));
    }
    return RunCreateAsCheck(create, d, meta);
  };
}

platform::Status RefuseMissing(const platform::Result<nlohmann::json>& read, std::string_view refusal,
                               std::string_view what, std::string_view name) {
  // Only a 404 proves that the object is missing. Other read errors, such as a 403, pass here and
  // do not block the create.
  if (read || !isZentaraApiErrorWithCode(read.error(), 404)) return platform::Ok();
  return platform::Fail(platform::Errorf("%s: %s %q does not exist: %w", refusal, what, name, read.error()));
}

platform::vz::CrudFunc ReadsThenCreate(platform::vz::CrudFunc reads, platform::vz::CrudFunc create) {
  return [reads = std::move(reads), create = std::move(create)](platform::vz::ResourceData& d,
                                                               const platform::vz::Meta& meta) -> platform::Status {
    // A failed read returns here, so the create does not start.
    TV_TRY_STATUS(reads(d, meta));
    return create(d, meta);
  };
}

// The reads run inside the same check as the create, so what they refuse is reported as long as no
// write came before it.
platform::vz::CrudFunc CreateCheckReading(platform::vz::CrudFunc create, platform::vz::CrudFunc reads) {
  return [steps = ReadsThenCreate(std::move(reads), std::move(create))](
             platform::vz::ResourceData& d, const platform::vz::Meta& meta) -> platform::Status {
    return RunCreateAsCheck(steps, d, meta);
  };
}

platform::vz::CrudFunc NoCreateCheck() {
  return [](platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
}

}  // namespace provider::core
