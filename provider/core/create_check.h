// A create's checks before its first write, as the plan and a replacement
// run them (`Resource::check_create`): the part of the create that comes
// before its first write, run with that write withheld (`WithheldRequests`:
// its reads are sent, its writes are not, and nothing after the first
// write) and its log lines left to the apply. What that part refuses (a
// value its URL cannot hold, a name that resolves to nothing, a policy its
// service cannot hold) is refused; a run that reaches its first write
// passes, whatever the create makes of the withheld write.
//
// Every type runs so: a generated type its request building
// (generated_resource.h), a type with steps of its own those
// (`CreateCheck`), and every other type its create itself
// (`RunCreateAsCheck`, the provider's `run_create_check`), on resource data
// of the check's own.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/http/url.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::core {

struct Config;

// Runs `steps` so, and tells what they refused.
platform::Status CheckBeforeFirstWrite(const std::function<platform::Status()>& steps);

// The `check_create` of a type whose create begins with `steps` (over the
// planned resource data and the provider's configuration). Without the
// provider's configuration (a plan of the schema alone) there is nothing to
// check.
platform::vz::CrudFunc CreateCheck(std::function<platform::Status(platform::vz::ResourceData&, const Config&)> steps);

// The provider's runner of a create as its check (`CreateCheckRunner`): the
// create under CheckBeforeFirstWrite, with the provider's configuration.
platform::Status RunCreateAsCheck(const platform::vz::CrudFunc& create, platform::vz::ResourceData& d,
                                  const platform::vz::Meta& meta);

// A field whose value names the new object in its own URL, placed there as
// `placement` says.
struct NamingField {
  std::string_view key;
  platform::http::PathPlacement placement = platform::http::PathPlacement::kSegment;
};

// The `check_create` of a type whose create sends the object's name in a
// body and only its later requests (the read of what it made) in their
// paths: each naming field's value checked as its URL holds it, then the
// create run as RunCreateAsCheck runs it. A name the object's URL cannot
// hold ("" above all) is refused at plan, not after the write that made a
// nameless object, or the delete of a replacement's old one.
platform::vz::CrudFunc CreateCheckNaming(platform::vz::CrudFunc create, std::vector<NamingField> fields);

// What the read at plan of an object the create needs says (its parent,
// the source it is made from: `what` and `name` say which, "its parent"
// and its URL): a 404 means the object is not there, and the create would
// be refused: "REFUSAL: WHAT \"NAME\" does not exist: ERROR". Any other
// failure is left to the create (a caller may use a key that it cannot
// read).
platform::Status RefuseMissing(const platform::Result<nlohmann::json>& read, std::string_view refusal,
                               std::string_view what, std::string_view name);

// `reads` (each through RefuseMissing), then `create`: the create as the
// check of a type whose create needs objects it does not read itself runs
// it (CreateCheckReading, or CreateCheckNaming where its names are checked
// first).
platform::vz::CrudFunc ReadsThenCreate(platform::vz::CrudFunc reads, platform::vz::CrudFunc create);

// The `check_create` of a hand-written type whose create needs objects it
// does not read itself: ReadsThenCreate as RunCreateAsCheck runs it.
platform::vz::CrudFunc CreateCheckReading(platform::vz::CrudFunc create, platform::vz::CrudFunc reads);

// The `check_create` of a type whose create cannot run at plan: none. Each
// use says why.
platform::vz::CrudFunc NoCreateCheck();

}  // namespace provider::core
