/*
 * Sends leveled and plain log lines to separate sinks and checks their form, the verbosity gate
 * and that a message ending in a line feed gets no second one.
 */
#include "platform/log.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace platform::log {
namespace {

TEST(LogTest, LeveledAndPlainLinesGoToTheirSinks) {
  std::vector<std::string> leveled, plain;
  SetOutput([&](std::string_view l) { leveled.emplace_back(l); });
  SetPlainOutput([&](std::string_view l) { plain.emplace_back(l); });
  Warningf("careful %d", 1);
  V(3).Infof("not shown at verbosity 0");
  Printf("[DEBUG] sent %q", "x");
  Printf("ends with feed\n");
  // Both sinks hold references to local vectors, so they are removed before ASSERT_EQ can return
  // early.
  SetOutput(nullptr);
  SetPlainOutput(nullptr);
  ASSERT_EQ(leveled.size(), 1u);
  EXPECT_TRUE(RE2::FullMatch(leveled[0], R"(W\d{4} \d\d:\d\d:\d\d\.\d{6} log_test\.cpp:\d+\] careful 1\n)"))
      << leveled[0];
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(plain[0], R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[DEBUG\] sent "x"\n)")) << plain[0];
  EXPECT_TRUE(plain[1].ends_with(" ends with feed\n"));
}

}  // namespace
}  // namespace platform::log
