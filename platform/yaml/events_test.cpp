#include "platform/yaml/events.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/yaml/json.h"
#include "platform/yaml/yaml.h"
#include "testing/yaml_block_cases.h"

namespace platform::yaml {
namespace {

using torvane_testing::BlockScalarCase;
using torvane_testing::BlockScalarCases;

const Node* InTree(const Node* n, const std::vector<std::string>& path) {
  for (const std::string& step : path) {
    if (!n) return nullptr;
    if (step == "?") n = n->IsMapping() && !n->pairs().empty() ? n->pairs().front().key.get() : nullptr;
    else if (step.starts_with("#")) n = n->IsSequence() ? n->items().at(std::stoul(step.substr(1))).get() : nullptr;
    else n = n->Get(step).get();
  }
  return n;
}

const nlohmann::json* InJSON(const nlohmann::json& root, const std::vector<std::string>& path, std::string& key) {
  const nlohmann::json* v = &root;
  for (const std::string& step : path) {
    if (step == "?") {
      if (!v->is_object() || v->empty()) return nullptr;
      key = v->begin().key();
      return v;
    }
    if (step.starts_with("#")) {
      std::size_t i = std::stoul(step.substr(1));
      if (!v->is_array() || i >= v->size()) return nullptr;
      v = &(*v)[i];
    } else {
      if (!v->is_object() || !v->contains(step)) return nullptr;
      v = &(*v)[step];
    }
  }
  return v;
}

// The text at the case's place in the JSON value; "<missing>" without one.
std::string TextIn(const nlohmann::json& root, const BlockScalarCase& c) {
  std::string key;
  const nlohmann::json* v = InJSON(root, c.path, key);
  if (!v) return "<missing>";
  if (!c.path.empty() && c.path.back() == "?") return key;
  return v->is_string() ? v->get<std::string>() : "<not a text: " + v->dump() + ">";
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
    const std::string from_decoder = TextIn((*decoded)[0], c);
    if (from_tree != c.want || from_decoder != c.want) {
      EXPECT_EQ(from_tree, c.want) << "the tree";
      EXPECT_EQ(from_decoder, c.want) << "the decoder";
      ++failures;
      continue;
    }
    // Read, write, read: the text stays, with each writer.
    auto again = DecodeStream(JSONToYAML((*decoded)[0]));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(TextIn((*again)[0], c), c.want) << JSONToYAML((*decoded)[0]);
    const std::string laid_out = EmitNode(*(*tree)[0].root());
    auto reread = ParseStream(laid_out);
    ASSERT_TRUE(reread) << reread.error().Message() << "\n" << laid_out;
    const Node* m = InTree((*reread)[0].root().get(), c.path);
    ASSERT_NE(m, nullptr) << laid_out;
    EXPECT_EQ(m->value(), c.want) << laid_out;
  }
}

}  // namespace
}  // namespace platform::yaml
