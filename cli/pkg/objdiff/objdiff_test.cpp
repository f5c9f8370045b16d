/*
 * Runs CompareObjects over small records that between them use plain values, references, lists,
 * maps, nested records and floats, plus one kind it rejects. Each record lists its members in
 * GoFields, and the names given there become the paths in the result. The main table starts from
 * two equal records, alters them, and compares the whole returned map, so an extra change fails a
 * case as surely as a missing one.
 */
#include "cli/pkg/objdiff/objdiff.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cli::objdiff {
namespace {

struct MasterAuth {
  std::string Username;
  std::string Password;
  auto GoFields() const { return std::make_tuple(platform::Field("Username", Username), platform::Field("Password", Password)); }
};

// A member takes part through GoFields alone; one left out there would not be compared. Auth and
// Inline share a type so that a nested record is reached both through a pointer and directly.
struct Cluster {
  std::string Name;
  bool Enabled = false;
  std::int64_t NodeCount = 0;
  std::int32_t Port = 0;
  std::shared_ptr<MasterAuth> Auth;
  std::optional<std::vector<std::string>> Locations;
  std::map<std::string, std::string> Labels;
  MasterAuth Inline;
  // Listed in GoFields like the rest, but CompareRecords skips it by this exact name.
  std::vector<std::string> XXX_unrecognized;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Name", Name), platform::Field("Enabled", Enabled),
                           platform::Field("NodeCount", NodeCount), platform::Field("Port", Port),
                           platform::Field("Auth", Auth), platform::Field("Locations", Locations),
                           platform::Field("Labels", Labels), platform::Field("Inline", Inline),
                           platform::Field("XXX_unrecognized", XXX_unrecognized));
  }
};

struct WithFloat {
  std::string Name;
  double Ratio = 0;
  std::shared_ptr<float> Share;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Name", Name), platform::Field("Ratio", Ratio), platform::Field("Share", Share));
  }
};

// uint32_t is neither a plain nor a float kind, and no reference, container or record, so
// CompareField reaches its final branch, where KindName yields `uint` for an unsigned type.
struct WithUnsigned {
  std::string Name;
  std::uint32_t Count = 0;
  auto GoFields() const { return std::make_tuple(platform::Field("Name", Name), platform::Field("Count", Count)); }
};

// Builds everything afresh on each call, Auth included, so a change to one result leaves another
// as it was.
Cluster Base() {
  Cluster c;
  c.Name = "c";
  c.Enabled = true;
  c.NodeCount = 3;
  c.Port = 443;
  c.Auth = std::make_shared<MasterAuth>(MasterAuth{"admin", "pw"});
  c.Locations = std::vector<std::string>{"a"};
  c.Labels = {{"k", "v"}};
  c.Inline = MasterAuth{"u", "p"};
  return c;
}

TEST(CompareObjects, ReportsChangedPaths) {
  struct Case {
    std::string name;
    std::function<void(Cluster& actual, Cluster& expected)> change;
    // A Change holds path, actual and expected in that order. For `text`, actual becomes `d` while
    // expected keeps `c` from Base, giving {"Name", "d", "c"}.
    Changes want;
  } cases[] = {
      {"equal", [](Cluster&, Cluster&) {}, {}},
      {"text", [](Cluster& a, Cluster&) { a.Name = "d"; }, {{"Name", {"Name", "d", "c"}}}},
      {"bool and ints",
       [](Cluster& a, Cluster&) {
         a.Enabled = false;
         a.NodeCount = 4;
         a.Port = 80;
       },
       {{"Enabled", {"Enabled", "false", "true"}}, {"NodeCount", {"NodeCount", "4", "3"}}, {"Port", {"Port", "80", "443"}}}},
      {"reference set only in actual", [](Cluster&, Cluster& e) { e.Auth.reset(); },
       {{"Auth", {"Auth", "&{admin pw}", "<nil>"}}}},
      {"both references unset", [](Cluster& a, Cluster& e) { a.Auth.reset(); e.Auth.reset(); }, {}},
      {"through a reference", [](Cluster& a, Cluster&) { a.Auth = std::make_shared<MasterAuth>(MasterAuth{"root", "pw"}); },
       {{"Auth.Username", {"Auth.Username", "root", "admin"}}}},
      {"nested record", [](Cluster& a, Cluster&) { a.Inline.Password = "q"; }, {{"Inline.Password", {"Inline.Password", "q", "p"}}}},
      {"empty list against null list", [](Cluster& a, Cluster& e) { a.Locations = std::vector<std::string>{}; e.Locations.reset(); },
       {{"Locations", {"Locations", "[]", "<nil>"}}}},
      {"list element", [](Cluster& a, Cluster&) { a.Locations->push_back("b"); },
       {{"Locations", {"Locations", "[a b]", "[a]"}}}},
      {"map entry", [](Cluster& a, Cluster&) { a.Labels["k"] = "w"; }, {{"Labels", {"Labels", "map[k:w]", "map[k:v]"}}}},
      {"unrecognized fields are skipped", [](Cluster& a, Cluster&) { a.XXX_unrecognized = {"x"}; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cluster actual = Base(), expected = Base();
    // The two references must not be shared for the change to touch one side only.
    actual.Auth = std::make_shared<MasterAuth>(*expected.Auth);
    c.change(actual, expected);
    auto r = CompareObjects(actual, expected);
    // A difference is not an error: the call succeeds and the map carries the changes.
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
  // %q quotes and escapes, so the quote inside the expected value prints with a backslash before
  // it.
  EXPECT_EQ((Change{"A.B", "x", "y\""}).String(), "Change[Path=A.B,Actual=\"x\",Expected=\"y\\\"\"]");
}

TEST(CompareObjects, UnsupportedKindsFail) {
  // The equal Name passes first; Count then fails without its values being compared, and the 2 in
  // the message is the expected one.
  WithUnsigned a{"n", 1}, b{"n", 2};
  auto r = CompareObjects(a, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Kind uint not handled in objdiff (2 at Count)");
  // Through references to the records, too.
  auto pa = std::make_shared<WithUnsigned>(a), pb = std::make_shared<WithUnsigned>(b);
  EXPECT_FALSE(CompareObjects(pa, pb));
}

TEST(CompareObjects, FloatsCompareByValue) {
  const double nan = std::nan("");
  struct Case {
    std::string name;
    double actual, expected;
    std::shared_ptr<float> actual_share, expected_share;
    Changes want;
  } cases[] = {
      {"equal", 1.5, 1.5, nullptr, nullptr, {}},
      {"different", 1.5, 2.5, nullptr, nullptr, {{"Ratio", {"Ratio", "1.5", "2.5"}}}},
      {"both NaN", nan, nan, nullptr, nullptr, {}},
      {"NaN against a number", nan, 0, nullptr, nullptr, {{"Ratio", {"Ratio", "NaN", "0"}}}},
      {"through references", 0, 0, std::make_shared<float>(0.25f), std::make_shared<float>(0.5f),
       {{"Share", {"Share", "0.25", "0.5"}}}},
      {"equal through references", 0, 0, std::make_shared<float>(0.25f), std::make_shared<float>(0.25f), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ratio is compared directly; Share is followed to its float first, and two null pointers
    // count as equal.
    WithFloat a{"n", c.actual, c.actual_share}, b{"n", c.expected, c.expected_share};
    auto r = CompareObjects(a, b);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
  // Floats inside lists compare by value as well.
  struct Listed {
    std::vector<double> Values;
    auto GoFields() const { return std::make_tuple(platform::Field("Values", Values)); }
  };
  // The vector goes through DeepEqual, which applies SameFloat to each element; the vector's own
  // == would find {1, NaN} unequal to itself.
  auto r = CompareObjects(Listed{{1, nan}}, Listed{{1, nan}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace cli::objdiff
