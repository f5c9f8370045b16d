/*
 * Logs through the gRPC library's own functions and checks what arrives at the sink. The fixture
 * installs a sink that collects lines under a mutex, and tests read them through Lines.
 */
#include "platform/grpc/logger.h"

#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace platform::grpc {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplaceLogger([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // The logger is process-wide and its sink captures this fixture, so the sink has to be dropped
  // before the fixture is destroyed.
  void TearDown() override { ReplaceLogger(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(LoggerTest, OnlyErrorsReachTheSink) {
  gpr_log(GPR_DEBUG, "debug %d", 1);
  gpr_log(GPR_INFO, "info %d", 2);
  gpr_log(GPR_ERROR, "failed to connect to %s", "127.0.0.1:1");
  // The message brings its own line feed, and the expected line shows that no second one is added.
  gpr_log_message(GPR_ERROR, "already ends in a line feed\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: failed to connect to 127.0.0.1:1\n",
                                               "ERROR: already ends in a line feed\n"}));
  EXPECT_FALSE(gpr_should_log(GPR_LOG_SEVERITY_INFO));
  EXPECT_TRUE(gpr_should_log(GPR_LOG_SEVERITY_ERROR));
}

TEST_F(LoggerTest, LibraryStartUpKeepsTheLevelWhateverTheEnvironmentSays) {
  ::setenv("GRPC_VERBOSITY", "DEBUG", 1);
  // Installed again with the variable already set and before grpc_init, so that start-up is what
  // gets the chance to change the level.
  ReplaceLogger([this](std::string_view line) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  });
  grpc_init();
  gpr_log(GPR_INFO, "chatty");
  EXPECT_FALSE(gpr_should_log(GPR_LOG_SEVERITY_DEBUG));
  grpc_shutdown();
  ::unsetenv("GRPC_VERBOSITY");
  EXPECT_TRUE(Lines().empty());
}

TEST_F(LoggerTest, EmptySinkDropsEverything) {
  // Replaces the fixture's sink, so the error below has nowhere to go and lines_ stays empty.
  ReplaceLogger(nullptr);
  gpr_log(GPR_ERROR, "nobody listens");
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace platform::grpc
