/*
 * Turns failed gRPC statuses into errors that carry their code as a payload, and reads that code
 * back. FromStatus goes through StatusToError, and HasCode through CodeOf.
 */
#include "platform/grpc/status.h"

#include <grpcpp/support/status.h>

namespace platform::grpc {

std::string CodeName(Code code) {
  // Indexed by the numeric code, so the order must match the Code enum.
  static constexpr std::string_view kNames[] = {
      "OK",       "Canceled",          "Unknown",          "InvalidArgument", "DeadlineExceeded", "NotFound",
      "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted", "OutOfRange",
      "Unimplemented", "Internal",       "Unavailable",      "DataLoss",        "Unauthenticated",
  };
  auto i = static_cast<int>(code);
  // FromStatus casts whatever number arrives, so values outside the table are possible: 17 becomes
  // "Code(17)".
  if (i >= 0 && i < static_cast<int>(std::size(kNames))) return std::string(kNames[i]);
  return Sprintf("Code(%d)", i);
}

Error StatusToError(Code code, std::string_view message) {
  return Error(Sprintf("rpc error: code = %s desc = %s", CodeName(code), message))
      .WithPayload(StatusError{code, std::string(message)});
}

std::optional<Error> FromStatus(const ::grpc::Status& status) {
  if (status.ok()) return std::nullopt;
  return StatusToError(static_cast<Code>(status.error_code()), status.error_message());
}

std::optional<Code> CodeOf(const Error& err) {
  if (const StatusError* s = err.Find<StatusError>()) return s->code;
  return std::nullopt;
}

// An error without a code matches nothing, not even kOk.
bool HasCode(const Error& err, Code code) { return CodeOf(err) == code; }

}  // namespace platform::grpc
