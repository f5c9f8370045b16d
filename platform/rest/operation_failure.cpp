/*
 * Turns the three failure fields of a finished operation into one Status; they are tried in order,
 * so the error code counts only when both messages are empty.
 */
#include "platform/rest/operation_failure.h"

#include <string>

#include "platform/format.h"
#include "platform/rest/api_error.h"

namespace platform::rest {

Status OperationFailure(std::string_view statusMessage, std::string_view errorMessage, std::int64_t errorCode) {
  if (!statusMessage.empty()) return Fail(Error(CutAnswerText(statusMessage)));
  if (!errorMessage.empty()) return Fail(Error(CutAnswerText(errorMessage)));
  if (errorCode != 0) return Fail(Errorf("operation failed with error code %d", errorCode));
  return Ok();
}

}  // namespace platform::rest
