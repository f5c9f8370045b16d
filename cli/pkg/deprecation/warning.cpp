#include "cli/pkg/deprecation/warning.h"

#include "platform/env.h"

namespace cli::deprecation {
namespace {
bool printedDeprecationWarning = false;
}  // namespace

void Warn(std::string_view message, const std::source_location& where) {
  if (!printedDeprecationWarning) {
    platform::log::Write(platform::log::Severity::kWarning,
                         "manifest is using some deprecated features; please run vet for details", where);
    printedDeprecationWarning = true;
  }
  if (!platform::Getenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS").empty())
    platform::log::Write(platform::log::Severity::kWarning, message, where);
}

void ResetForTest() { printedDeprecationWarning = false; }

}  // namespace cli::deprecation
