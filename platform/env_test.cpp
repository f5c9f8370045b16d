/*
 * Exercises the environment helpers on the real process environment, telling unset, empty and
 * non-empty values apart.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(EnvTest, SetLookupUnset) {
  const std::string name = "TORVANE_ENV_TEST_VAR";
  // Clears a value inherited from whatever started the test, which would break the next check.
  ASSERT_TRUE(Unsetenv(name));
  EXPECT_EQ(LookupEnv(name), std::nullopt);
  EXPECT_EQ(Getenv(name), "");
  ASSERT_TRUE(Setenv(name, ""));
  EXPECT_EQ(LookupEnv(name), std::optional<std::string>(""));  // set but empty
  ASSERT_TRUE(Setenv(name, "a=b c"));
  EXPECT_EQ(Getenv(name), "a=b c");
  ASSERT_TRUE(Unsetenv(name));
  EXPECT_FALSE(LookupEnv(name));
  // setenv rejects a name containing '=', so the Status carries an error.
  EXPECT_FALSE(Setenv("BAD=NAME", "x"));
}

TEST(EnvTest, SwitchIsOnOnlyForTrueOrOne) {
  const std::string name = "TORVANE_ENV_TEST_SWITCH";
  struct Case {
    const char* value;
    bool on;
  };
  for (Case c : {Case{"true", true}, {"1", true}, {"TRUE", false}, {"yes", false}, {"", false}, {" 1", false},
                 {"0", false}}) {
    // Names the failing value in the output, since the cases share one loop.
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(Setenv(name, c.value));
    EXPECT_EQ(EnvSwitchOn(name), c.on);
  }
  ASSERT_TRUE(Unsetenv(name));
  EXPECT_FALSE(EnvSwitchOn(name));
}

}  // namespace
}  // namespace platform
