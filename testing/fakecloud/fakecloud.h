// A loopback fake of the cloud's REST APIs for tests: an HTTPS server on
// 127.0.0.1 (a fresh port, the shared test CA) that routes requests through
// the same method tables the clients use.
//
//   TV_TRY(auto cloud, FakeCloud::Start({.services = {&kSourceRepo}}));
//   cloud->Put("v1/projects/p/repos/r", {{"name", "projects/p/repos/r"}});
//   cloud->Script({.method = "projects.repos.get"}, {.status = 503});
//   ... point a client at cloud->URL() with cloud->CAFile() trusted ...
//   EXPECT_EQ(cloud->Requests()[0].header.Get("User-Agent"), "torvanecli/beta");
//
// Generic behaviour by method id: "...get" reads the resource at the request
// path, "...list" lists the resources directly below it (paged with
// pageSize/pageToken and nextPageToken), "...create"/"...insert" stores the
// body under the collection path and its "name", "...update"/"...patch"
// merges the body, "...delete" removes. Methods marked long-running answer
// with an operation record that is done after `operation_polls` reads of it
// through the service's "...operations.get"-style method. Anything else
// answers {} unless a handler or script says otherwise.
//
// Compute takes both base-path forms: ".../compute/<version>/" with templates
// "projects/{project}/..." and ".../compute/<version>/projects/" with
// templates "{project}/...", whichever the served table uses; compute
// resources are stored without their "compute/<version>/" part.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/rest/service.h"

namespace torvane_testing::fakecloud {

// A scripted answer.
struct Answer {
  int status = 200;
  std::string body = "";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Held back this long (ends early when the server stops).
  std::chrono::milliseconds delay{0};
  // Send the status line and headers, then close the connection before the
  // body: the client sees the answer end early.
  bool drop = false;

  // {"error": {"code": status, "message": message, "errors": [{"reason": reason, ...}]}}
  static Answer Error(int status, std::string message, std::string reason = "");
  static Answer JSON(const nlohmann::json& body, int status = 200);
};

// Which requests a script answers: by method id, or by HTTP method and path
// (without the query); empty fields match anything.
struct Match {
  std::string method = "";      // method id, "projects.repos.get"
  std::string http_method = ""; // "GET"
  std::string path = "";        // "/v1/projects/p/repos/r"
};

struct Recorded {
  std::string http_method;
  std::string path;  // without the query, starting with "/"
  std::multimap<std::string, std::string> query;
  platform::http::Header header;
  std::string body;
  std::string method;  // the method id it was routed to ("" when none)
  platform::rest::Params params;
};

class FakeCloud {
 public:
  struct Options {
    std::vector<const platform::rest::Service*> services = {};
    int operation_polls = 0;
    int page_size = 0;  // 0: everything on one page unless the request asks
  };
  using Handler = std::function<Answer(const Recorded& request, FakeCloud& cloud)>;

  static platform::Result<std::unique_ptr<FakeCloud>> Start(Options options);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // "https://127.0.0.1:PORT/"
  std::string URL() const;
  int Port() const;
  // The CA file that clients must trust.
  std::string CAFile() const;
  void Stop();

  // Resources by path relative to the root, such as "v1/projects/p/repos/r".
  void Put(const std::string& path, nlohmann::json resource);
  std::optional<nlohmann::json> Resource(const std::string& path) const;
  void Remove(const std::string& path);

  // The next `times` requests that match get the answer, in the order the
  // scripts were added.
  void Script(Match match, Answer answer, int times = 1);
  // Replaces the generic behaviour of one method.
  void Handle(const std::string& method, Handler handler);
  void SetOperationPolls(int n);

  // A new pending operation (done after the configured polls) that ends
  // with `response`; returns its JSON record.
  nlohmann::json NewOperation(const std::string& name_prefix, nlohmann::json response);

  std::vector<Recorded> Requests() const;
  void ClearRequests();

  struct Impl;

 private:
  explicit FakeCloud(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace torvane_testing::fakecloud
