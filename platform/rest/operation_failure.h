// The failure that a finished long-running operation of the container API
// reports. Both the provider's operation wait and the bootstrap controllers'
// wait judge a DONE operation by this one rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error.h"

namespace platform::rest {

// The operation's status message when it has one, else the message of its
// error record, else "operation failed with error code %d" for a non-zero
// error code; none when it reports neither.
Status OperationFailure(std::string_view statusMessage, std::string_view errorMessage, std::int64_t errorCode);

}  // namespace platform::rest
