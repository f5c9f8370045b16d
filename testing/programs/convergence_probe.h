// What a resource type sends for a configuration (provider_driver converge):
// the requests of its create through a transport that answers every GET 404
// and every other request as done at once, so nothing is made and nothing
// leaves the process. The convergence pass takes two texts of a field for one object
// when the type sends the same requests for both, read as the services read
// them (a compute link of any API version is its path from "projects/" on,
// and so is a compute reference by the name or path the fake's answer rules
// complete), and when another object's name sends others.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/vz/provider.h"

namespace torvane_testing::convergence {

// The transport of the probe: records each request as one text ("METHOD URL
// BODY", the body's JSON in one form, its texts as the services read them)
// and answers it: a GET with 404 (or an object it was given to hold), a
// write as an operation that is done.
class RequestRecorder : public platform::http::Transport {
 public:
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request) override;
  // The requests since the last call, and a fresh record.
  std::vector<std::string> Take();
  // How many requests the record holds.
  size_t Count();
  // The objects a GET finds (by their paths below a fake's root, as a
  // case seeds them): a GET whose path ends in one answers it.
  void Hold(std::map<std::string, nlohmann::json> objects);

 private:
  std::mutex mu_;
  std::vector<std::string> sent_;
  std::map<std::string, nlohmann::json> held_;
};

// The requests of a create of `config` by the type `type` of `provider`,
// whose transport is `recorder`; none when the plan refuses the
// configuration. The plan's checks read what the create reads first, which
// the recorder answers as missing: a check refused after such a read leaves
// the create to show its requests.
std::optional<std::vector<std::string>> SentForCreate(platform::vz::Provider& provider, RequestRecorder& recorder,
                                                      const std::string& type, const nlohmann::json& config);

// A text of a request as the services read it: a compute link of any host
// and API version ("https://.../compute/beta/projects/p/...") as its path
// from "projects/" on.
std::string AsServicesRead(const std::string& text);

}  // namespace torvane_testing::convergence
