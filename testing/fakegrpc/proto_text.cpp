/*
 * Turns lite messages into text and back by way of a dynamic message of the same type, passing the
 * bytes through the wire format in between. The types come from descriptor sets that are loaded
 * once, on first use, and both directions hold one mutex while they work with them. A set that
 * cannot be loaded or a type that is not in them ends the process, while text that does not parse
 * is an ordinary false.
 */
#include "testing/fakegrpc/proto_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <grpcpp/server_context.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

namespace torvane_testing::fakegrpc {
namespace {

namespace gpb = google::protobuf;

struct ProtoTypes {
  gpb::DescriptorPool pool;
  // Takes its types from pool, so pool has to be declared first.
  gpb::DynamicMessageFactory factory{&pool};
  std::mutex mu;
};

[[noreturn]] void ProtoTextFail(const std::string& what) {
  std::fprintf(stderr, "ProtoText: %s\n", what.c_str());
  std::abort();
}

// Every file of every descriptor set (TORVANE_PROTO_DESCRIPTOR_SETS, ":"
// separated); a file that two sets hold is built once.
ProtoTypes& LoadProtoTypes() {
  // The initialiser of a static runs once even when threads race here. The object is never
  // deleted, so it stays usable during program exit.
  static ProtoTypes* types = [] {
    auto* t = new ProtoTypes;
    std::string_view sets = TORVANE_PROTO_DESCRIPTOR_SETS;
    while (!sets.empty()) {
      size_t end = sets.find(':');
      std::string path(sets.substr(0, end));
      // "a:b" gives "a" and leaves "b"; without a further colon the rest is emptied, which ends
      // the loop.
      sets = end == std::string_view::npos ? std::string_view() : sets.substr(end + 1);
      std::ifstream in(path, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      gpb::FileDescriptorSet set;
      if (!in || !set.ParseFromString(bytes.str())) ProtoTextFail("cannot read " + path);
      for (const auto& file : set.file()) {
        if (t->pool.FindFileByName(file.name()) != nullptr) continue;
        // BuildFile fails when an import is not in the pool yet, so a set must list a file after
        // those it imports.
        if (t->pool.BuildFile(file) == nullptr) ProtoTextFail("cannot build " + file.name() + " from " + path);
      }
    }
    return t;
  }();
  return *types;
}

// An empty message of the same type, built from its descriptor.
std::unique_ptr<gpb::Message> DynamicCopy(ProtoTypes& t, const gpb::MessageLite& message) {
  const gpb::Descriptor* type = t.pool.FindMessageTypeByName(message.GetTypeName());
  if (type == nullptr) ProtoTextFail("no descriptor of " + message.GetTypeName());
  return std::unique_ptr<gpb::Message>(t.factory.GetPrototype(type)->New());
}

}  // namespace

std::string ProtoText(const gpb::MessageLite& message) {
  ProtoTypes& t = LoadProtoTypes();
  std::lock_guard lock(t.mu);
  std::unique_ptr<gpb::Message> copy = DynamicCopy(t, message);
  if (!copy->ParseFromString(message.SerializeAsString())) ProtoTextFail("cannot read a " + message.GetTypeName());
  return copy->ShortDebugString();
}

bool ParseProtoText(const std::string& text, gpb::MessageLite* message) {
  ProtoTypes& t = LoadProtoTypes();
  std::lock_guard lock(t.mu);
  std::unique_ptr<gpb::Message> copy = DynamicCopy(t, *message);
  // When the text does not parse, && stops before the message is touched.
  return gpb::TextFormat::ParseFromString(text, copy.get()) && message->ParseFromString(copy->SerializeAsString());
}

}  // namespace torvane_testing::fakegrpc

namespace torvane_testing::fakegrpc {

std::string CallMetadata(const ::grpc::ServerContext& ctx, const char* key) {
  auto [lo, hi] = ctx.client_metadata().equal_range(key);
  // gRPC's string_ref is not null-terminated, so the length has to be passed.
  return lo == hi ? std::string() : std::string(lo->second.data(), lo->second.size());
}

}  // namespace torvane_testing::fakegrpc
