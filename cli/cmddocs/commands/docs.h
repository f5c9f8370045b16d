// Help texts of the program's own commands.
#pragma once

namespace cli::cmddocs::commands {

inline constexpr const char* TorvanecliShort = "The cli for Torvane infrastructure.";
inline constexpr const char* ApplyShort = "Apply configuration changes for Torvane infrastructure.";
inline constexpr const char* ExportShort = "Export current configuration of a cluster.";
// The text opens with a line break and four spaces, so the example starts on an indented line of
// its own below whatever precedes it.
inline constexpr const char* ExportExamples =
    "\n    torvanecli export --project my-project --cluster my-cluster --location my-location --output-directory DIR";

}  // namespace cli::cmddocs::commands
