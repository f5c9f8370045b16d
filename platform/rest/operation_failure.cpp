#include "platform/rest/operation_failure.h"

#include <string>

#include "platform/format.h"

namespace platform::rest {

Status OperationFailure(std::string_view statusMessage, std::string_view errorMessage, std::int64_t errorCode) {
  if (!statusMessage.empty()) return Fail(Error(std::string(statusMessage)));
  if (!errorMessage.empty()) return Fail(Error(std::string(errorMessage)));
  if (errorCode != 0) return Fail(Errorf("operation failed with error code %d", errorCode));
  return Ok();
}

}  // namespace platform::rest
