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

// The `check_create` of a type whose create cannot run at plan: none. Each
// use says why.
platform::vz::CrudFunc NoCreateCheck();

}  // namespace provider::core
