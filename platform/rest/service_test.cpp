/*
 * Pins down ExpandPath and MatchPath with tables of templates. The expansion tests cover the
 * resulting path, the exact error texts and the values that are refused. The matching test feeds
 * in finished paths and expects the parameters back, including cases where a path must not match.
 */
#include "platform/rest/service.h"

#include <gtest/gtest.h>

namespace platform::rest {
namespace {

// The same kind of value is tried in both placeholder forms: "projects/p" keeps its slash under
// {+name} but becomes "projects%2Fp" under {name}. Text after a placeholder, such as ":enable",
// belongs to the template and is copied unescaped.
TEST(ExpandPath, SimpleAndReservedExpansion) {
  struct Case {
    const char* tmpl;
    Params params;
    const char* want;
  };
  const Case cases[] = {
      {"v1/{+name}", {{"name", "projects/p/repos/r"}}, "v1/projects/p/repos/r"},
      {"v1/{name}", {{"name", "projects/p"}}, "v1/projects%2Fp"},
      {"v1/projects/{resource}:getIamPolicy", {{"resource", "my-proj"}}, "v1/projects/my-proj:getIamPolicy"},
      {"v1/{+name}:enable", {{"name", "projects/p/services/a b"}}, "v1/projects/p/services/a%20b:enable"},
      {"compute/v1/projects/{project}/global/networks/{network}",
       {{"project", "p"}, {"network", "n/1"}},
       "compute/v1/projects/p/global/networks/n%2F1"},
      {"v1/{+name}", {{"name", "100%"}}, "v1/100%25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    auto got = ExpandPath(c.tmpl, c.params);
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ(*got, c.want);
  }
  // The first placeholder can be filled, so the error has to come from the second one and name it.
  // No partial path is returned.
  auto missing = ExpandPath("v1/{+name}/x/{id}", {{"name", "a"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().What(), "path template \"v1/{+name}/x/{id}\": missing parameter \"id\"");
  EXPECT_FALSE(ExpandPath("v1/{name", {{"name", "a"}}));
}

// Each case spoils just one of the two values, so the parameter named in the message shows which
// placeholder refused. Encoded forms count as well: "%2e" is refused like ".", and "%23" like "#".
TEST(ExpandPath, ValuesThatWouldLeaveTheirPlaceAreRefused) {
  // "{x}" escapes its value as one segment, so only "." and ".." (and
  // control characters) are left to refuse; "{+x}" keeps "/" and must
  // refuse what would change the path.
  const std::pair<Params, const char*> refused[] = {
      {{{"project", ".."}, {"name", "n"}}, "invalid value for project: a \"..\" path element is not allowed in a URL path"},
      {{{"project", "%2e"}, {"name", "n"}}, "invalid value for project: a \".\" path element is not allowed in a URL path"},
      {{{"project", "p"}, {"name", "projects/p/../../victim"}},
       "invalid value for name: a \"..\" path element is not allowed in a URL path"},
      {{{"project", "p"}, {"name", "n1#x"}}, "invalid value for name: \"#\" is not allowed in a URL path"},
      {{{"project", "p"}, {"name", "n?x"}}, "invalid value for name: \"?\" is not allowed in a URL path"},
      {{{"project", "p"}, {"name", "a%2F../b"}}, "invalid value for name: a percent-encoded \"/\" is not allowed in a URL path"},
      {{{"project", "p\n"}, {"name", "n"}}, "invalid value for project: a control character is not allowed in a URL path"},
      // Empty values and empty parts leave empty segments.
      {{{"project", ""}, {"name", "n"}}, "invalid value for project: an empty value is not allowed in a URL path"},
      {{{"project", "p"}, {"name", ""}}, "invalid value for name: an empty value is not allowed in a URL path"},
      {{{"project", "p"}, {"name", "things//t"}}, "invalid value for name: an empty path element is not allowed in a URL path"},
      {{{"project", "p"}, {"name", "n%23x"}}, "invalid value for name: a percent-encoded \"#\" is not allowed in a URL path"},
  };
  for (const auto& [params, want] : refused) {
    // One template holds both placeholder forms, so each case passes through the segment check and
    // the multi-segment check until one fails.
    auto got = ExpandPath("v1/projects/{project}/{+name}:verb", params);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().What(), want);
  }
  // The counterpart to the refusals: "/", "?" and "#" are accepted in {project}, because escaping
  // turns them into "%2F", "%3F" and "%23", which cannot end the segment or the path.
  auto escaped = ExpandPath("v1/projects/{project}/{+name}", {{"project", "a/b?c#d"}, {"name", "things/t"}});
  ASSERT_TRUE(escaped) << escaped.error().What();
  EXPECT_EQ(*escaped, "v1/projects/a%2Fb%3Fc%23d/things/t");
}

// The colon cases belong together. In the middle of a path, "example.com:p" is a whole value. In
// front of ":getIamPolicy" only the verb is cut off. At the end of the path, "r:encrypt" must not
// match {ring}, since the template has no verb there.
TEST(MatchPath, InvertsExpansion) {
  struct Case {
    const char* tmpl;
    const char* path;
    bool match;
    Params want;
  };
  const Case cases[] = {
      {"v1/{+name}", "v1/projects/p/repos/r", true, {{"name", "projects/p/repos/r"}}},
      {"v1/{+name}:enable", "v1/projects/p/services/s:enable", true, {{"name", "projects/p/services/s"}}},
      {"v1/{+name}:enable", "v1/projects/p/services/s", false, {}},
      {"v1/projects/{resource}:getIamPolicy", "v1/projects/p:getIamPolicy", true, {{"resource", "p"}}},
      {"compute/beta/projects/{project}/global/networks/{network}/addPeering",
       "compute/beta/projects/p/global/networks/n/addPeering", true, {{"project", "p"}, {"network", "n"}}},
      {"compute/beta/projects/{project}/global/networks/{network}", "compute/beta/projects/p/global/networks/a/b",
       false, {}},
      {"v1/{+parent}/repos", "v1/projects/p/repos", true, {{"parent", "projects/p"}}},
      {"v1/{name}", "v1/a%20b", true, {{"name", "a b"}}},
      {"v1/projects/{project}/keyRings/{ring}", "v1/projects/example.com:p/keyRings/r", true,
       {{"project", "example.com:p"}, {"ring", "r"}}},
      {"v1/projects/{project}/keyRings/{ring}", "v1/projects/p/keyRings/r:encrypt", false, {}},
      {"v1/projects/{resource}:getIamPolicy", "v1/projects/example.com:p:getIamPolicy", true,
       {{"resource", "example.com:p"}}},
      {"v2/{+name}", "v1/x", false, {}},
  };
  for (const Case& c : cases) {
    // Several cases share a template, so the trace needs the path as well to identify the failing
    // one.
    SCOPED_TRACE(std::string(c.tmpl) + " ~ " + c.path);
    Params got;
    EXPECT_EQ(MatchPath(c.tmpl, c.path, &got), c.match);
    // For a mismatch only the verdict is tested; the contents of got are not compared.
    if (c.match) {
      EXPECT_EQ(got, c.want);
    }
  }
}

}  // namespace
}  // namespace platform::rest
