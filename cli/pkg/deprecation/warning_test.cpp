#include "cli/pkg/deprecation/warning.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace cli::deprecation {
namespace {

std::vector<std::string> Warnings(bool show, int calls) {
  std::vector<std::string> lines;
  platform::log::SetOutput([&](std::string_view l) {
    std::string s(l);
    lines.push_back(s.substr(s.find("] ") + 2));
  });
  if (show) (void)platform::Setenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS", "1");
  else (void)platform::Unsetenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS");
  ResetForTest();
  for (int i = 0; i < calls; ++i) Warningf("old thing %d", i);
  platform::log::SetOutput(nullptr);
  (void)platform::Unsetenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS");
  return lines;
}

TEST(DeprecationTest, SummaryOnceAndMessagesOnlyWhenAsked) {
  const std::string summary = "manifest is using some deprecated features; please run vet for details\n";
  EXPECT_EQ(Warnings(false, 3), std::vector<std::string>{summary});
  EXPECT_EQ(Warnings(true, 2), (std::vector<std::string>{summary, "old thing 0\n", "old thing 1\n"}));
  EXPECT_EQ(Warnings(false, 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace cli::deprecation
