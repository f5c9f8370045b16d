// Every built resource type imported with ids made to steer its requests
// (fragments and queries that cut a verb off, "." and ".." segments, encoded
// separators, control characters) against the fake cloud: whatever the type
// makes of such an id, no request may leave the object's own path, and no
// import may end the program.
#include <gtest/gtest.h>

#include <set>

#include "platform/vz/plan.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/endpoints.h"
#include "provider/groups/provider_groups.h"
#include "testing/fake_clock.h"

namespace provider::groups {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Recorded;

const std::string kHostileIds[] = {
    "n1#x",
    "?",
    "n1?x=y",
    "../../../../compute/v1/projects/proj/global/networks/victim#",
    "proj/n1/../../victim",
    "./n1",
    ".",
    "..",
    "n1/..",
    "%2e%2e",
    "n1/%2e%2E/victim",
    "%2F..%2Fvictim",
    "projects/proj/global/networks/n1%2F..%2F..%2Fvictim",
    "n1%3Fx",
    "projects/%2e%2e/victim",
    "n1\r\nX-Injected: 1",
    "projects/proj/zones/z/instances/n1/../../../../victim",
    "folders/../projects/victim",
};

// "." or "..", each dot possibly written "%2E".
bool DotSegment(std::string_view seg) {
  std::string s;
  for (size_t i = 0; i < seg.size(); ++i) {
    if (seg.substr(i, 3) == "%2e" || seg.substr(i, 3) == "%2E") {
      s += '.';
      i += 2;
    } else {
      s += seg[i];
    }
  }
  return s == "." || s == "..";
}

// Why a request left the object's own path, or "".
std::string Escaped(const Recorded& r, const std::string& id) {
  const std::string& target = r.target.empty() ? r.path : r.target;
  const size_t q = target.find('?');
  const std::string path = target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  std::vector<std::string> segments;
  for (size_t b = 0; b <= path.size();) {
    size_t e = path.find('/', b);
    if (e == std::string::npos) e = path.size();
    segments.push_back(path.substr(b, e - b));
    b = e + 1;
  }
  for (const std::string& seg : segments) {
    if (DotSegment(seg)) return "a \".\" or \"..\" segment";
    if (seg == "victim") return "another object's path";
    if (seg.find("X-Injected") != std::string::npos) return "a control character";
  }
  // A fragment or query in the id cuts the rest of the path (a verb) off:
  // the id's part before it would stand alone as a segment.
  const size_t cut = id.find_first_of("#?");
  if (cut != std::string::npos && cut > 0) {
    const std::string before = id.substr(0, cut);
    for (const std::string& seg : segments)
      if (seg == before) return "the path cut at the id's \"" + std::string(1, id[cut]) + "\"";
  }
  // Nor may the id add to the query.
  for (size_t b = 0; b <= query.size() && !query.empty();) {
    size_t e = query.find('&', b);
    if (e == std::string::npos) e = query.size();
    const std::string key = query.substr(b, query.find('=', b) < e ? query.find('=', b) - b : e - b);
    if (key == "x" || key.find(':') != std::string::npos || key.find("X-Injected") != std::string::npos)
      return "a query parameter of the id's own";
    b = e + 1;
  }
  return "";
}

// Every endpoint setting pointed at the fake cloud: the default base path's
// path below the fake's root.
json SettingsFor(const std::string& root) {
  json settings = {{"project", "proj"},
                   {"region", "r1"},
                   {"zone", "z1"},
                   {"access_token", "token-1"},
                   {"batching", json::array({{{"enable_batching", false}}})}};
  for (const core::EndpointSetting& e : core::EndpointSettings()) {
    const std::string& base = *e.defaultBasePath;
    size_t scheme = base.find("://");
    size_t path = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    settings[std::string(e.key)] = root + (path == std::string::npos ? "" : base.substr(path + 1));
  }
  return settings;
}

TEST(HostileImportIds, NoBuiltTypeSendsARequestOutsideTheObjectsPath) {
  torvane_testing::FakeClock clock;
  std::optional<core::TestCloud> cloud = core::StartTestCloud({}, &clock);
  ASSERT_TRUE(cloud);
  auto p = Provider({.baseTransport = cloud->transport, .clock = &clock});
  auto settings = platform::vz::MapToResourceConfig(p->schema, SettingsFor(cloud->fake->URL()));
  ASSERT_TRUE(settings) << settings.error().What();
  ASSERT_TRUE(p->Configure(*settings));

  std::vector<std::string> types;
  for (const std::string& n : p->resource_catalog->Names())
    if (p->resource_catalog->Built(n)) types.push_back(n);
  ASSERT_GT(types.size(), 150u);

  // Each id twice: the cloud knows no object (every read is a 404), and the
  // cloud answers every request with an empty object.
  std::set<std::string> failures;
  size_t requests = 0;
  for (bool found : {false, true}) {
    if (found) cloud->fake->Script({}, Answer::JSON(json::object()), 1'000'000'000);
    for (const std::string& type : types) {
      for (const std::string& id : kHostileIds) {
        cloud->fake->ClearRequests();
        auto imported = p->ImportState({id, type}, id);
        if (imported)
          for (const platform::vz::InstanceState& s : *imported) (void)p->Refresh({s.id, type}, s);
        for (const Recorded& r : cloud->fake->Requests()) {
          ++requests;
          if (std::string why = Escaped(r, id); !why.empty())
            failures.insert(type + " with " + json(id).dump() + ": " + r.http_method + " " + r.target + ": " + why);
        }
      }
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // The ids are refused by most types, but not all refuse every one.
  EXPECT_GT(requests, 0u);
}

}  // namespace
}  // namespace provider::groups
