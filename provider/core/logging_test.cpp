/*
 * Runs the same six lines through logPrintf under a table of VZ_LOG values and verbosities, and
 * compares which of them reach a captured log. VZ_LOG is read again for each line, so a case takes
 * effect as soon as the variable is set.
 */
#include "provider/core/logging.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

// "[WARNING]" (the forget-only deletes' tag, one of them after a line
// break) is a warning like "[WARN]".
TEST(LoggingTest, VzLogFiltersByLevel) {
  struct Case {
    const char* vzLog;  // null: unset
    int verbosity;
    std::vector<bool> shown;  // DEBUG, INFO, WARN, TRACE, WARNING, "\n[WARNING]"
  };
  // Unset and "" must behave alike at verbosity 9, "warn" shows that case is ignored, and "1"
  // stands for a value that names no level and so lets even trace lines through.
  const Case cases[] = {
      {nullptr, 0, {false, false, false, false, false, false}},
      {nullptr, 1, {false, false, true, false, true, true}},
      {nullptr, 9, {false, true, true, false, true, true}},
      {"", 9, {false, true, true, false, true, true}},
      {"DEBUG", 0, {true, true, true, false, true, true}},
      {"warn", 0, {false, false, true, false, true, true}},
      {"ERROR", 0, {false, false, false, false, false, false}},
      {"1", 0, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    if (c.vzLog)
      ASSERT_TRUE(platform::Setenv("VZ_LOG", c.vzLog));
    else
      ASSERT_TRUE(platform::Unsetenv("VZ_LOG"));
    torvane_testing::LogCapture log(c.verbosity);
    logPrintf("[DEBUG] d %d", 1);
    logPrintf("[INFO] i");
    logPrintf("[WARN] w");
    logPrintf("[TRACE] t");
    logPrintf("[WARNING] x %s", "gone");
    logPrintf("\n[WARNING] y");
    // Same order as Case::shown, since the two vectors are compared position by position.
    std::vector<bool> got = {log.Has("[DEBUG] d 1"), log.Has("[INFO] i"),      log.Has("[WARN] w"),
                             log.Has("[TRACE] t"),   log.Has("[WARNING] x gone"), log.Has("[WARNING] y")};
    EXPECT_EQ(got, c.shown) << (c.vzLog ? c.vzLog : "(unset)") << " -v=" << c.verbosity;
  }
  // The variable belongs to the whole process, so it is cleared for the tests that follow.
  ASSERT_TRUE(platform::Unsetenv("VZ_LOG"));
}

}  // namespace
}  // namespace provider::core
