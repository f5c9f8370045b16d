// Deprecation warnings: the first one of a process writes the summary warning
// "manifest is using some deprecated features; please run vet for details";
// each message itself is logged only with TORVANECLI_SHOW_DEPRECATION_WARNINGS
// set (read at every call).
#pragma once

#include <source_location>
#include <string_view>

#include "platform/log.h"

namespace cli::deprecation {

void Warn(std::string_view message, const std::source_location& where);

template <class... Args>
void Warningf(platform::log::FormatAt f, const Args&... args) {
  Warn(platform::Sprintf(f.format, args...), f.where);
}

// Forgets that the summary was written (for tests).
void ResetForTest();

}  // namespace cli::deprecation
