// How the fake cloud's answers take the form the services give them, whatever
// the store holds: one rule applied to every JSON answer of a successful
// request (the generic store's routes, the method tables and the handlers of
// the stand-in API sets alike; a scripted answer goes out as written).
//
// - A member that holds false, 0, "", [] or {} is left out, at any depth (a
//   member left holding nothing but such members holds {} and goes too), as
//   the services' JSON leaves out zero values. Elements of a list stay in
//   it, and so do the entries of a map of texts ("labels": {"k": ""}). The
//   members a service answers even at their zero value are named by their
//   dotted paths ("ackDeadlineSeconds", "spec.replicas"; list levels are
//   not written): the few the services answer wherever they stand (an
//   empty object whose presence is the setting, a switch whose absence
//   means something else than false), and those a route names.
// - Compute answers give references as full links of the compute API version
//   the request used, under the host that compute links name
//   ("https://www.zentaraapis.com/compute/VERSION/projects/..."; v1 for a
//   request to the fake's root): a link of any host or version, a relative
//   path ("projects/p/global/networks/n", "global/networks/n", "regions/r")
//   and, for the members whose collection is known, a bare name ("n", "r").
//   A bare name of a member whose collection is one of several (a
//   forwarding rule's `target`) names the stored object it matches, in the
//   answering object's scope first. Any other text that is a full compute
//   link is answered in the request's version too.
// - A compute object answers its `selfLink` (a listed one too), and the
//   `region` or `zone` link of the region or zone its path lies in.
// - The storage API's `selfLink` is "https://www.zentaraapis.com/storage/v1/"
//   and the object's path ("b/BUCKET/o/NAME").
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace torvane_testing::fakecloud {

struct AnswerContext {
  // "https://127.0.0.1:PORT/": links to the fake itself count as compute links.
  std::string root = "";
  // The request's path below the root, unescaped ("compute/v1/projects/p/global/networks/n").
  std::string path = "";
  // A compute request, and the compute base path it used ("compute/v1/"; ""
  // when the API is served from the fake's root).
  bool compute = false;
  std::string compute_base = "";
  bool storage = false;
  // The answer is the object at `path`, or the list of the collection at
  // `path` (its items under `list_member`).
  bool object = false;
  bool list = false;
  std::string list_member = "items";
  // Dotted member paths answered even when they hold their zero value.
  std::vector<std::string> zero_members = {};
  // The store, for the bare names that more than one collection may hold
  // (keys below the compute root: "projects/p/global/targetHttpProxies/t").
  const std::map<std::string, nlohmann::json>* store = nullptr;
};

// Shapes `answer` in place by the rules above.
void ShapeAnswer(nlohmann::json& answer, const AnswerContext& context);

// The relative compute path ("projects/p/global/networks/n") of the text
// `value` of the member `member` in an object whose own relative path is
// `object` ("projects/p/regions/r/forwardingRules/f"), by the rules above;
// "" when it names nothing the rules can tell.
std::string ComputeRelativePath(const std::string& member, const std::string& value, const std::string& object,
                                const std::map<std::string, nlohmann::json>* store = nullptr);

// Whether a member of a compute record holds a reference (by its API name).
bool IsComputeLinkMember(const std::string& member);

// The root of the compute links the fake answers for requests under `base`
// ("https://www.zentaraapis.com/compute/v1/").
std::string ComputeLinkRoot(const std::string& base = "compute/v1/");

}  // namespace torvane_testing::fakecloud
