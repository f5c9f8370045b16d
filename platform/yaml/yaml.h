// Reading and writing YAML streams through the node tree (node.h).
//
//   TV_TRY(auto docs, yaml::ParseStream(text));
//   docs[0].root()->Get("metadata")->Set("name", yaml::Node::String("x"));
//   std::string out = yaml::Emit(docs);   // everything else as it was
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/yaml/node.h"

namespace platform::yaml {

// The largest stream the readers take (and so the largest YAML file to read:
// fs::ReadRegularFile): reading costs a few times the text in memory.
inline constexpr std::int64_t kMaxStreamBytes = 64 << 20;

struct ParseOptions {
  // Named in error messages ("NAME: yaml: line 3, column 5: ..."); empty for none.
  std::string name;
};

// Parses every document of a YAML stream. Errors name the line and column:
// "yaml: line %d, column %d: %s".
Result<std::vector<Document>> ParseStream(std::string_view text, const ParseOptions& options = {});

// Parses a stream that must hold exactly one document (an empty text gives a
// document without root).
Result<Document> ParseDocument(std::string_view text, const ParseOptions& options = {});

struct EmitOptions {
  // Spaces per nesting level of block collections.
  int indent = 2;
  // Block sequences held by a mapping are written at the key's column
  // ("key:\n- a"); false indents them by `indent`. Parsed sequences keep the
  // form they were written in.
  bool compact_sequences = true;
  // Documents that nobody changed are written as they were read, and
  // documents whose only changes are scalar values keep the rest of their
  // text. False lays every document out afresh.
  bool keep_source = true;
};

// Writes a stream: documents after the first are preceded by "---" lines.
std::string Emit(std::span<const Document> documents, const EmitOptions& options = {});
std::string EmitDocument(const Document& document, const EmitOptions& options = {});
// One node as a block YAML document (no separator), ending in a line feed.
std::string EmitNode(const Node& node, const EmitOptions& options = {});

}  // namespace platform::yaml
