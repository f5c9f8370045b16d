#include "provider/core/reference_lint.h"

#include <gtest/gtest.h>

#include "platform/vz/hash.h"
#include "provider/core/generated_resource.h"
#include "provider/core/self_link_helpers.h"

namespace provider::core {
namespace {

using platform::vz::ListOf;
using platform::vz::SchemaMap;
using platform::vz::SetOf;
using platform::vz::String;

bool Mentions(const std::vector<std::string>& problems, std::string_view text) {
  for (const std::string& p : problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

// References that compare as the objects they name, at the top level, in
// sets and lists and in blocks inside them, pass.
TEST(ReferenceLint, PassesReferencesThatCompareTheirForms) {
  const SchemaMap schema = {
      {"network", String().Optional().DiffSuppress(CompareReferenceForms(ReferenceForm::kGlobal, "networks"))},
      {"pools", SetOf(String().DiffSuppress(CompareReferenceForms())).Optional().SetHash(selfLinkRelativePathHash)},
      {"targets", SetOf(String().DiffSuppress(CompareReferenceForms(ReferenceForm::kZonal, "instances"))).Optional()},
      {"configs", SetOf(SchemaMap{{"topic", String().Required().DiffSuppress(compareSelfLinkOrResourceName)},
                                  {"format", String().Required()}})
                      .Optional()},
      {"rules", ListOf(SchemaMap{{"backend", String().Optional().DiffSuppress(CompareReferenceForms())}}).Optional()},
      {"description", String().Optional()},
  };
  EXPECT_EQ(LintReferences("zentara_test_thing", schema), std::vector<std::string>{});
}

// Planted faults: an element keyed by its links that compares them as
// texts (the link of the other API version, and any other form, plans a
// change), a generated row in a block that reads links but compares texts,
// and a set hashed by the links' whole texts.
TEST(ReferenceLint, FindsElementsThatCompareTheirTextsAndHashesThatSplitAnObject) {
  const SchemaMap members = {{"members", SetOf(String()).Optional().Computed().SetHash(selfLinkRelativePathHash)}};
  const auto problems = LintReferences("zentara_test_group", members);
  EXPECT_TRUE(Mentions(problems, "zentara_test_group: members names another object but compares its texts as they are"))
      << ::testing::PrintToString(problems);
  EXPECT_TRUE(Mentions(problems, "/compute/beta/projects/p/zones/z/instances/n\", the object the state holds as"))
      << ::testing::PrintToString(problems);

  static constexpr Field kNested[] = {{.key = "group", .flags = F::Required, .flatten = {Flatten::Tag::kSelfLink}}};
  static constexpr Field kRows[] = {{.key = "backend", .kind = Kind::kSet, .flags = F::Optional, .nested = kNested}};
  const SchemaMap generated = {{"backend", SetOf(SchemaMap{{"group", String().Required()}}).Optional()}};
  static constexpr ResourceDescriptor kType{.type = "zentara_test_backends", .fields = kRows};
  EXPECT_TRUE(Mentions(LintReferences(kType.type, generated, &kType), "backend.group names another object"));
  EXPECT_EQ(LintReferences(kType.type, generated), std::vector<std::string>{}) << "the row tells it";

  const SchemaMap texts = {{"pools", SetOf(String().DiffSuppress(CompareReferenceForms()))
                                         .Optional()
                                         .SetHash([](const Value& v) { return platform::vz::HashString(v.dump()); })}};
  EXPECT_TRUE(Mentions(LintReferences("zentara_test_pools", texts), "the set hash of pools files"));
}

}  // namespace
}  // namespace provider::core
