// What the fake RPC servers share. The program's messages are built for the
// lite runtime, which cannot print them. The fakes record requests in
// protobuf's short text form all the same, from the descriptor sets that the
// build writes beside the generated code, with the call's metadata.
#pragma once

#include <string>

#include <google/protobuf/message_lite.h>

namespace grpc {
class ServerContext;
}

namespace torvane_testing::fakegrpc {

// The message in protobuf's short text form ("name: \"x\" table { }"), as the
// full runtime's ShortDebugString gives it. Aborts when the message's type is
// in no descriptor set of the build.
std::string ProtoText(const google::protobuf::MessageLite& message);

// Reads text in protobuf's text form into the message (replacing what it
// held); false when the text does not parse as one of its type.
bool ParseProtoText(const std::string& text, google::protobuf::MessageLite* message);

// The first value of the call's metadata `key` ("authorization",
// "user-agent"); empty when the call has none.
std::string CallMetadata(const ::grpc::ServerContext& ctx, const char* key);

}  // namespace torvane_testing::fakegrpc
