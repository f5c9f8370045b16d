/*
 * Checks how gRPC statuses turn into the program's errors and how the codes are found again. Each
 * failing status is converted, wrapped and queried, so text, payload and code are tested on one
 * path. The last test covers inputs that yield no code: an OK status, a plain error and a cause
 * flattened to text.
 */
#include "platform/grpc/status.h"

#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

namespace platform::grpc {
namespace {

TEST(StatusTest, ErrorTextAndCodeSurviveWrapping) {
  struct Case {
    ::grpc::StatusCode code;
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {::grpc::StatusCode::NOT_FOUND, "no such account", "rpc error: code = NotFound desc = no such account"},
      {::grpc::StatusCode::PERMISSION_DENIED, "", "rpc error: code = PermissionDenied desc = "},
      {::grpc::StatusCode::ABORTED, "etag", "rpc error: code = Aborted desc = etag"},
      {::grpc::StatusCode::UNAUTHENTICATED, "x", "rpc error: code = Unauthenticated desc = x"},
  };
  for (const Case& c : cases) {
    std::optional<Error> err = FromStatus(::grpc::Status(c.code, c.message));
    ASSERT_TRUE(err.has_value()) << c.want;
    EXPECT_EQ(err->Message(), c.want);
    ASSERT_NE(err->Payload<StatusError>(), nullptr);
    EXPECT_EQ(err->Payload<StatusError>()->message, c.message);
    // Two levels of %w, so the lookup has to follow the chain of causes instead of looking at the
    // outermost error only.
    Error wrapped = Errorf("error querying: %w", Errorf("inner: %w", *err));
    EXPECT_EQ(CodeOf(wrapped), static_cast<Code>(c.code)) << c.want;
    EXPECT_EQ(HasCode(wrapped, Code::kNotFound), c.code == ::grpc::StatusCode::NOT_FOUND) << c.want;
  }
}

TEST(StatusTest, UnknownCodeKeepsItsNumber) {
  // 42 lies outside the gRPC codes, which end at 16, so the text falls back to the number.
  Error err = StatusToError(static_cast<Code>(42), "odd");
  EXPECT_EQ(err.Message(), "rpc error: code = Code(42) desc = odd");
  EXPECT_EQ(CodeOf(err), static_cast<Code>(42));
}

TEST(StatusTest, OkAndPlainErrorsCarryNoCode) {
  EXPECT_FALSE(FromStatus(::grpc::Status::OK).has_value());
  EXPECT_FALSE(CodeOf(Error("not found")).has_value());
  // "%v" keeps only the text, not the cause, so the code is gone too.
  Error flattened = Errorf("outer: %v", StatusToError(Code::kNotFound, "x"));
  EXPECT_FALSE(HasCode(flattened, Code::kNotFound));
}

}  // namespace
}  // namespace platform::grpc
