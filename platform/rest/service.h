// A REST service described as data: its base URL and a table of its methods.
// Typed clients, the generic client below and the loopback fake cloud all read
// the same tables.
//
//   inline constexpr Method kRepoMethods[] = {
//       {"projects.repos.get", "GET", "v1/{+name}"},
//       {"projects.repos.create", "POST", "v1/{+parent}/repos", Body::kRequired},
//       {"projects.repos.list", "GET", "v1/{+name}/repos", Body::kNone, "repos"},
//       {"operations.get", ...}, {"services.enable", "POST", "v1/{+name}:enable",
//        Body::kRequired, {}, /*long_running=*/true},
//   };
//   inline constexpr Service kSourceRepo{"sourcerepo", "v1",
//       "https://sourcerepo.zentaraapis.com/", kRepoMethods};
//
// Path templates expand {name} as one escaped path segment and {+name} with
// reserved characters ("/", ":" and the like) kept, so "v1/{+name}" with
// name "projects/p/repos/r" gives "v1/projects/p/repos/r".
#pragma once

#include "platform/constants.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::rest {

// The domain of the cloud's API hosts ("<service>.<suffix>").
inline constexpr std::string_view kServiceHostSuffix = platform::constants::ServiceHostSuffix;

enum class Body { kNone, kRequired };

struct Method {
  std::string_view id;           // "projects.locations.clusters.get"
  std::string_view http_method;  // "GET", "POST", "PUT", "PATCH", "DELETE"
  std::string_view path;         // relative to the base URL: "v1beta1/{+name}"
  Body body = Body::kNone;
  // For list methods: the member of an answer that holds the page's items;
  // the answer's "nextPageToken" leads to the next page ("pageToken").
  std::string_view items = {};
  // The method answers with a long-running operation record.
  bool long_running = false;
  // For methods that take media (Client::Upload): the path of uploads,
  // absolute from the origin of the base URL ("/upload/storage/v1/b/{bucket}/o").
  std::string_view media_upload = {};
};

struct Service {
  std::string_view name;     // the endpoint override key, such as "container"
  std::string_view version;  // "v1beta1"
  std::string_view base_url; // "https://container.zentaraapis.com/"
  std::span<const Method> methods;

  // The method with the id, or null.
  const Method* Find(std::string_view id) const;
};

using Params = std::map<std::string, std::string, std::less<>>;

// Fills a path template. A placeholder whose parameter is missing is an
// error naming it; an unclosed brace too.
Result<std::string> ExpandPath(std::string_view tmpl, const Params& params);

// Matches a request path (relative to the base URL, no leading "/") against
// a template; on a match fills params with the placeholders' values (a
// {name} matches one segment, a {+name} one or more segments, and the
// template's literal rest must follow).
bool MatchPath(std::string_view tmpl, std::string_view path, Params* params);

}  // namespace platform::rest
