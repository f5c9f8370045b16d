// The cloud part of the program: every step of apply and export, with
// the resource bridge, the provider and the RPC library they use.
#pragma once

#include "cli/main.h"

namespace cli {

const CloudSteps& BuiltInCloudSteps();

}  // namespace cli
