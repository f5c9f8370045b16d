#include "platform/yaml/events.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/yaml/compact.h"
#include "platform/yaml/json.h"
#include "platform/yaml/yaml.h"
#include "testing/yaml_block_cases.h"

namespace platform::yaml {
namespace {

using torvane_testing::BlockScalarCase;
using torvane_testing::BlockScalarCases;
using torvane_testing::BlockScalarIn;

const Node* InTree(const Node* n, const std::vector<std::string>& path) {
  for (const std::string& step : path) {
    if (!n) return nullptr;
    if (step == "?") n = n->IsMapping() && !n->pairs().empty() ? n->pairs().front().key.get() : nullptr;
    else if (step.starts_with("#")) n = n->IsSequence() ? n->items().at(std::stoul(step.substr(1))).get() : nullptr;
    else n = n->Get(step).get();
  }
  return n;
}

// Both readers take every generated block scalar's text as YAML reads it,
// and what either writer makes of it reads back the same.
TEST(BlockScalars, EveryReaderReadsTheTextYAMLReads) {
  const std::vector<BlockScalarCase> cases = BlockScalarCases();
  ASSERT_GT(cases.size(), 1000u);
  int failures = 0;
  for (const BlockScalarCase& c : cases) {
    if (failures > 20) break;
    SCOPED_TRACE(c.name + "\n" + c.text);
    auto tree = ParseStream(c.text);
    auto decoded = DecodeStream(c.text);
    if (c.refused) {
      EXPECT_FALSE(tree) << (*tree)[0].root()->value();
      EXPECT_FALSE(decoded) << (*decoded)[0].dump();
      continue;
    }
    if (!tree || !decoded) {
      ADD_FAILURE() << (tree ? decoded.error().Message() : tree.error().Message());
      ++failures;
      continue;
    }
    ASSERT_EQ(tree->size(), 1u);
    ASSERT_EQ(decoded->size(), 1u);
    const Node* n = InTree((*tree)[0].root().get(), c.path);
    ASSERT_NE(n, nullptr);
    const std::string& from_tree = n->value();
    const std::string from_decoder = BlockScalarIn((*decoded)[0], c);
    if (from_tree != c.want || from_decoder != c.want) {
      EXPECT_EQ(from_tree, c.want) << "the tree";
      EXPECT_EQ(from_decoder, c.want) << "the decoder";
      ++failures;
      continue;
    }
    // Read, write, read: the text stays, with each writer (the JSON
    // value's, the compact value's as the dry run writes it, the tree's).
    auto again = DecodeStream(JSONToYAML((*decoded)[0]));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(BlockScalarIn((*again)[0], c), c.want) << JSONToYAML((*decoded)[0]);
    auto compact = DecodeCompact(c.text);
    ASSERT_TRUE(compact) << compact.error().Message();
    const std::string from_compact = JSONToYAML(*(*compact)->documents()[0].value);
    auto compact_again = DecodeStream(from_compact);
    ASSERT_TRUE(compact_again) << compact_again.error().Message() << "\n" << from_compact;
    EXPECT_EQ(BlockScalarIn((*compact_again)[0], c), c.want) << from_compact;
    const std::string laid_out = EmitNode(*(*tree)[0].root());
    auto reread = ParseStream(laid_out);
    ASSERT_TRUE(reread) << reread.error().Message() << "\n" << laid_out;
    const Node* m = InTree((*reread)[0].root().get(), c.path);
    ASSERT_NE(m, nullptr) << laid_out;
    EXPECT_EQ(m->value(), c.want) << laid_out;
  }
}

// Where the library misreads a block (bytes lost after a more-indented line
// when the content starts at its header line's indentation; a length longer
// than what it wrote after a line starting with "@"; a NUL for a block
// without lines), both readers take its text from the input; where it would
// place the block's lines otherwise than YAML does, both refuse it.
TEST(BlockScalars, WhatTheLibraryMisreadsIsReadFromTheInputOrRefused) {
  const std::string bs(60000, 'b');
  struct Case {
    std::string text;
    std::string want;  // the stream as JSON, or the error
  } cases[] = {
      {"--- |\nliteral\ned:\n  b: 3\n", R"(["literal\ned:\n  b: 3\n"])"},
      {"--- |\n@ l\n  a\n  " + bs + "\n", "[\"@ l\\n  a\\n  " + bs + "\\n\"]"},
      {"k:\n  |\n  literal\n  ed:\n    b: 3\nj: 1\n", R"([{"j":1,"k":"literal\ned:\n  b: 3\n"}])"},
      {"--- |\r\na\r\n  b\r\n", R"(["a\n  b\n"])"},
      {"k: |\n", R"([{"k":""}])"},
      {"k: |+\n\n", R"([{"k":"\n"}])"},
      // An indentation indicator counts from the collection that holds the
      // block (a compact mapping in a sequence), and from column 0 at the top.
      {"- k: |1\n    x\n", R"([[{"k":" x\n"}]])"},
      {"--- |2\n   x\n", R"([" x\n"])"},
      // The library takes the input's end for a line break, which YAML's
      // clipping keeps; YAML has none there to keep: a last line longer
      // than the indentation is a content line of spaces without its break.
      // (The library reads "x\n \n" and "x\n".)
      {"foo: |\n  x\n   ", R"([{"foo":"x\n "}])"},
      {"foo: |\n  x", R"([{"foo":"x"}])"},
      {"foo: |\n  x\n   \n", R"([{"foo":"x\n \n"}])"},
      // The library ends these blocks before a line YAML reads into them.
      {"--- |\nab\n  cd\nef\n", "yaml: line 4, column 1: cannot read this block scalar"},
      {"|\n# c\n", "yaml: line 2, column 1: cannot read this block scalar"},
      {"--- |+\nk: |+\n      a\n  # c\n", "yaml: line 4, column 3: cannot read this block scalar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto tree = ParseStream(c.text);
    auto decoded = DecodeStream(c.text);
    if (!c.want.starts_with("[")) {
      EXPECT_EQ(tree ? "read" : tree.error().Message(), c.want);
      EXPECT_EQ(decoded ? "read" : decoded.error().Message(), c.want);
      continue;
    }
    if (!tree || !decoded) {
      ADD_FAILURE() << (tree ? decoded.error().Message() : tree.error().Message());
      continue;
    }
    nlohmann::json from_tree = nlohmann::json::array();
    for (const Document& d : *tree) from_tree.push_back(*ToJSON(*d.root()));
    EXPECT_EQ(from_tree.dump(), c.want);
    EXPECT_EQ(nlohmann::json(*decoded).dump(), c.want);
  }
}

}  // namespace
}  // namespace platform::yaml
