// gRPC call outcomes as our errors. A failed call becomes an Error whose text
// is "rpc error: code = NotFound desc = ..." and whose payload is a
// StatusError with the numeric code, so callers test the code with CodeOf
// however deeply the error was wrapped since.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace grpc {
class Status;
}

namespace platform::grpc {

// The gRPC status codes, with their wire values.
enum class Code {
  kOk = 0,
  kCanceled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// The code's name as gRPC writes it: "NotFound", "PermissionDenied"; a value
// outside the table prints as "Code(17)".
std::string CodeName(Code code);

// The payload of an error made from a failed call.
struct StatusError {
  Code code = Code::kUnknown;
  std::string message;  // the status message the peer sent
};

// The error for a failed call: text "rpc error: code = %s desc = %s".
Error StatusToError(Code code, std::string_view message);
// The same for a status of the gRPC library; an OK status gives no error.
std::optional<Error> FromStatus(const ::grpc::Status& status);

// The code carried by the error or the first of its causes that has one.
std::optional<Code> CodeOf(const Error& err);
// True when CodeOf(err) is `code`.
bool HasCode(const Error& err, Code code);

}  // namespace platform::grpc
