// The launcher's side of the program: the commands that reach the cloud run
// in the program's cloud part, a second program that holds the provider, the
// resource bridge and the RPC and TLS libraries. The launcher, the program
// that users run, holds none of them, so the commands that need none of them
// (version, help, completion, the package tool) start as fast as a small
// program does.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace cli {

// The cloud part's file name.
inline constexpr std::string_view kCloudPartName = "torvanecli-cloud";

// Where the cloud part lies for a launcher at the path `self`: in the
// installed layout's program directory (from the directory of `self`, the
// directory that "cmake --install" puts it in), else in the build tree's
// "libexec/torvanecli" beside `self`. Only the first that exists is
// given; the path comes from the launcher's own file, never from the
// environment or the search path.
platform::Result<std::string> CloudPartPath(const std::string& self);

// Replaces the process with the cloud part, run with the same arguments
// (the first one too, which names the program) and environment. Returns only
// when it cannot be run, having written why: exit status 1.
int RunCloudPart(char** argv);

// The error of a cloud command's step in a program that does not hold it.
platform::Error LauncherHasNoStep(std::string_view command);

}  // namespace cli
