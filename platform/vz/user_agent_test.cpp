/*
 * Checks the fragment and the logging switch through the process environment; as that state is
 * shared, each test unsets its variable at the end.
 */
#include "platform/vz/user_agent.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::vz {
namespace {

TEST(UserAgentTest, FragmentAndAppendedText) {
  unsetenv("VZ_APPEND_USER_AGENT");
  EXPECT_EQ(UserAgentString(""), "Varozudaz/0.11+compatible vz-framework/1.0.0");
  // Three blanks trim to nothing, so not even the joining space is added.
  setenv("VZ_APPEND_USER_AGENT", "   ", 1);
  EXPECT_EQ(UserAgentString("0.12"), "Varozudaz/0.12 vz-framework/1.0.0");
  setenv("VZ_APPEND_USER_AGENT", "  my-tool/2 (ci) ", 1);
  EXPECT_EQ(UserAgentString("0.12"), "Varozudaz/0.12 vz-framework/1.0.0 my-tool/2 (ci)");
  unsetenv("VZ_APPEND_USER_AGENT");
}

TEST(UserAgentTest, DebugLoggingSwitch) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"DEBUG", true}, {"1", true}};
  // A null value stands for an unset variable, as setenv cannot express that.
  for (const auto& c : cases) {
    if (c.value) {
      setenv("VZ_LOG", c.value, 1);
    } else {
      unsetenv("VZ_LOG");
    }
    EXPECT_EQ(DebugLoggingEnabled(), c.on) << (c.value ? c.value : "unset");
  }
  unsetenv("VZ_LOG");
}

}  // namespace
}  // namespace platform::vz
