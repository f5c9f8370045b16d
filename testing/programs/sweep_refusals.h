// The sweep's refusals step (provider_driver refusals): on the live object,
// each text that forces a new object (a force-new field's, or any field's
// in a block that forces one, nested blocks' included) given a value its
// create refuses, so
// that a replacement the create would refuse shows whether it is refused
// before the old object goes. The values come from what the create sends
// (the convergence probe's record, and a descriptor's URL templates):
//
//   empty    a text the create places in a URL path, written "": the request
//            would name another object, and the create refuses it
//   missing  a text whose last segment ends the path of a read the create
//            sends first (an image it resolves, an object it looks up), or
//            is a segment a request or URL of the create goes on below (the
//            parent it is made in: a key ring, a service, a film; not a
//            project, region, zone or location), naming an object that does
//            not exist; not the object's own name (the last segment of its
//            id), which names a new object
//
// The sweep plans each against the object it holds: the plan refuses it with
// no write sent, or the apply fails with the fake's store as it was (the old
// object and its grants untouched), or the create takes the value (the
// service makes the new object, and the sweep holds that one).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/schema.h"

namespace sweep::refusals {

// The name the missing values give: no case seeds an object of it.
inline constexpr std::string_view kMissingName = "sweep-missing";

struct Input {
  const platform::vz::SchemaMap* schema = nullptr;
  nlohmann::json config;              // the configuration that made the live object
  std::vector<std::string> requests;  // the create's requests, "METHOD URL BODY"
  std::vector<std::string> urls;      // other URLs the create fills in (its templates)
  std::string id;                     // the live object's id
};

struct Refusal {
  std::string name;  // "N-KIND-KEY"
  std::string key;   // its flat key ("boot_disk.0.initialize_params.0.image")
  std::string kind;  // "empty" or "missing"
  nlohmann::json config;
};

std::vector<Refusal> Make(const Input& in);

}  // namespace sweep::refusals
