/*
 * Checks FollowPages with scripted readers that record each token they are asked for, so the tests
 * see which pages were read as well as how the walk ended.
 */
#include "platform/rest/pages.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::rest {
namespace {

// Reads the pages of `tokens`: page i names tokens[i] as the next one.
struct Pages {
  std::vector<std::string> tokens;
  std::vector<std::string> asked = {};
  PageReader Reader() {
    // The reader refers to this object, which must outlive it and stay in place.
    return [this](const std::string& token) -> Result<std::string> {
      asked.push_back(token);
      // The token was just added to asked, so the first call gives tokens[0]; past the end the
      // list is over.
      return asked.size() <= tokens.size() ? tokens[asked.size() - 1] : std::string();
    };
  }
};

TEST(FollowPages, FollowsEachTokenUntilAPageNamesNone) {
  Pages p{{"a", "b", ""}};
  ASSERT_TRUE(FollowPages("things.list", p.Reader()));
  EXPECT_EQ(p.asked, (std::vector<std::string>{"", "a", "b"}));
}

TEST(FollowPages, ARepeatedTokenOrAListWithoutEndIsAnError) {
  Pages repeated{{"a", "b", "a", "c"}};
  Status st = FollowPages("things.list", repeated.Reader());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "things.list: the service repeated page token \"a\"");
  // The third page names "a" again, and the walk stops before asking for it a second time.
  EXPECT_EQ(repeated.asked, (std::vector<std::string>{"", "a", "b"}));

  // Puts the old bound back on destruction, even when an ASSERT leaves the test early.
  ScopedMaxListPages bound(3);
  Pages endless{{"t1", "t2", "t3", "t4", "t5"}};
  st = FollowPages("things.list", endless.Reader());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "things.list: the service did not end the list within 3 pages");
  EXPECT_EQ(endless.asked.size(), 3u);
  // A list of exactly the bound's pages ends.
  Pages three{{"t1", "t2", ""}};
  EXPECT_TRUE(FollowPages("things.list", three.Reader()));
}

TEST(FollowPages, AReadsErrorEndsTheList) {
  int calls = 0;
  Status st = FollowPages("things.list", [&](const std::string&) -> Result<std::string> {
    if (++calls == 2) return Fail("page 2 failed");
    return std::string("next");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "page 2 failed");
  EXPECT_EQ(kMaxListPages, 1000);
}

}  // namespace
}  // namespace platform::rest
