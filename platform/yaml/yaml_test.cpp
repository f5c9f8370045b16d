/*
 * Tests the YAML readers and writers from the outside, comparing emitted text, attached comments,
 * positions and error messages with exact expectations. The round-trip tests run over a directory
 * of sample files, while the others use short inline documents. Several tests parse, edit the node
 * tree and emit again, since the kind of edit decides whether the writer patches the source text
 * or lays the document out afresh. The parse tests also run the decoder from json.h on the same
 * input, so that both readers accept and refuse alike.
 */
#include "platform/yaml/yaml.h"

#include "platform/yaml/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::yaml {
namespace {

// Binary mode keeps carriage returns intact on platforms that translate line ends, which the byte
// comparison needs. A file that cannot be opened reads as empty text.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Without the environment variable the path is relative to the working directory, so the tests
// must then start at the source root.
std::filesystem::path Corpus() {
  const char* src = std::getenv("TORVANE_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "platform/yaml/testdata/roundtrip";
}

// Directory iteration has no specified order; sorting makes runs and their traces repeatable. A
// missing directory throws.
std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(Corpus())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool SameStream(const std::vector<Document>& a, const std::vector<Document>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both roots must be present or both absent; checking this first keeps the dereference of b's
    // root below valid.
    if ((a[i].root() == nullptr) != (b[i].root() == nullptr)) return false;
    if (a[i].root() && !a[i].root()->SameContent(*b[i].root())) return false;
  }
  return true;
}

TEST(RoundTrip, UntouchedFilesComeOutByteForByte) {
  auto files = CorpusFiles();
  // Guards against a nearly empty corpus, with which the loop would pass while proving little.
  ASSERT_GE(files.size(), 8u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    std::string text = ReadFile(f);
    auto docs = ParseStream(text);
    ASSERT_TRUE(docs.has_value()) << docs.error().Message();
    if (f.filename() == "comments-only.yaml") {
      EXPECT_TRUE(docs->empty());  // comments alone are no document
      continue;
    }
    EXPECT_EQ(Emit(*docs), text);
    // A deep copy is written the same way.
    std::vector<Document> copy;
    for (const Document& d : *docs) copy.push_back(d.Clone());
    EXPECT_EQ(Emit(copy), text);
  }
}

TEST(RoundTrip, FreshLayoutReadsBackTheSame) {
  EmitOptions fresh;
  fresh.keep_source = false;
  for (const auto& f : CorpusFiles()) {
    SCOPED_TRACE(f.filename().string());
    auto docs = ParseStream(ReadFile(f));
    ASSERT_TRUE(docs.has_value());
    std::string out = Emit(*docs, fresh);
    auto again = ParseStream(out);
    ASSERT_TRUE(again.has_value()) << again.error().Message() << "\n" << out;
    EXPECT_TRUE(SameStream(*docs, *again)) << out;
    // Laying out a fresh layout again changes nothing.
    EXPECT_EQ(Emit(*again, fresh), out);
  }
}

TEST(Comments, AreAttachedToTheirNodes) {
  auto doc = ParseDocument(
      "# head of a\n"
      "a: 1 # line of a\n"
      "\n"
      "b:\n"
      "  c: 2\n"
      "  d: x\n"
      "  # foot of b\n"
      "e: [1, 2] # flow\n"
      "f: | # header\n"
      "  text\n"
      "# end\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  const Node& root = *doc->root();
  // The comment above the first entry belongs to the mapping itself, not to the key a.
  EXPECT_EQ(root.head_comment(), "# head of a");
  EXPECT_EQ(root.Get("a")->line_comment(), "# line of a");
  EXPECT_EQ(root.pairs()[1].key->blank_lines_before(), 1);
  // The comment is indented like the entries of b, so it closes b instead of heading e.
  EXPECT_EQ(root.Get("b")->foot_comment(), "# foot of b");
  EXPECT_EQ(root.Get("e")->line_comment(), "# flow");
  EXPECT_EQ(root.Get("f")->line_comment(), "# header");
  EXPECT_EQ(root.Get("f")->value(), "text\n");
  EXPECT_EQ(doc->foot_comment(), "# end");
}

TEST(Comments, SurviveAFreshLayout) {
  std::string text =
      "# top\n"
      "a: 1 # one\n"
      "list:\n"
      "# first item\n"
      "- x\n"
      "- y # why\n"
      "map:\n"
      "  k: v\n"
      "  # foot\n"
      "tail: z\n";
  auto doc = ParseDocument(text);
  ASSERT_TRUE(doc.has_value());
  // Adding an entry is more than a scalar change, so the document is laid out afresh. The input
  // already follows the layout rules, hence the expected text is the input plus one line.
  doc->root()->Set("added", Node::String("new"));
  EXPECT_EQ(EmitDocument(*doc), text + "added: new\n");
}

TEST(Comments, FeetHeadsAndFlowCollectionsInAFreshLayout) {
  auto doc = ParseDocument(
      "list:\n"
      "- key: v\n"
      "  other: w\n"
      "  # foot of the item\n"
      "\n"
      "# head of map\n"
      "map: [x, # inside\n"
      "  y]\n");
  ASSERT_TRUE(doc);
  const Node& root = *doc->root();
  EXPECT_EQ(root.Get("list")->items()[0]->foot_comment(), "# foot of the item");
  // Unlike a comment above the first entry, one above a later entry is held by that entry's key.
  EXPECT_EQ(root.pairs()[1].key->head_comment(), "# head of map");
  EXPECT_EQ(root.pairs()[1].key->blank_lines_before(), 1);
  EmitOptions fresh;
  fresh.keep_source = false;
  // The flow sequence is joined on one line, so the comment inside it has to move behind the
  // closing bracket; left in place it would swallow the rest.
  EXPECT_EQ(EmitDocument(*doc, fresh),
            "list:\n"
            "- key: v\n"
            "  other: w\n"
            "  # foot of the item\n"
            "\n"
            "# head of map\n"
            "map: [x, y] # inside\n");
}

TEST(Splice, ChangedScalarsKeepTheRestOfTheText) {
  std::string text =
      "a:   1    # keep spacing\n"
      "b: {x: 1, y: 2}\n"
      "c:\n"
      "    - 'q'\n";
  auto doc = ParseDocument(text);
  ASSERT_TRUE(doc.has_value());
  doc->root()->Get("a")->SetValue("2");
  // A plain comma would end the entry inside a flow mapping, so this value must gain quotes.
  doc->root()->Get("b")->Get("y")->SetValue("a, b");
  // The single quotes of the old value stay, and the apostrophe is doubled to escape it.
  doc->root()->Get("c")->items()[0]->SetValue("it's");
  EXPECT_EQ(EmitDocument(*doc),
            "a:   2    # keep spacing\n"
            "b: {x: 1, y: \"a, b\"}\n"
            "c:\n"
            "    - 'it''s'\n");
}

TEST(Splice, NewValuesKeepTheKindOfTheOldOnes) {
  auto doc = ParseDocument("name: web\nreplicas: 2\nflag: true\n");
  ASSERT_TRUE(doc);
  // The old value was text, so the new one must remain text: a plain yes would read as a boolean
  // under YAML 1.1. Below, off replaces a boolean and therefore stays plain.
  doc->root()->Get("name")->SetValue("yes");
  doc->root()->Get("replicas")->SetValue("3");
  doc->root()->Get("flag")->SetValue("off");
  EXPECT_EQ(EmitDocument(*doc), "name: \"yes\"\nreplicas: 3\nflag: off\n");
}

TEST(Emit, NewTreesAreLaidOutByTheRules) {
  auto root = Node::Mapping();
  root->Set("name", Node::String("web"));
  root->Set("yes", Node::String("yes"));
  // Unquoted, this would be octal under YAML 1.1: 1*64 + 2*8 + 3 = 83.
  root->Set("number", Node::String("0123"));
  root->Set("count", Node::Scalar("3"));
  root->Set("empty", Node::String(""));
  root->Set("colon", Node::String("a: b"));
  root->Set("multi", Node::String("line one\nline two\n"));
  root->Set("nothing", Node::Null());
  auto list = Node::Sequence();
  auto item = Node::Mapping();
  item->Set("k", Node::String("v"));
  item->Set("l", Node::String("w"));
  list->AppendItem(item);
  list->AppendItem(Node::String("-"));
  list->AppendItem(Node::Sequence());
  root->Set("list", list);
  auto nested = Node::Mapping();
  nested->Set("deep", Node::Mapping());
  root->Set("nested", nested);
  const std::string want =
      "name: web\n"
      "\"yes\": \"yes\"\n"
      "number: \"0123\"\n"
      "count: 3\n"
      "empty: \"\"\n"
      "colon: \"a: b\"\n"
      "multi: |\n"
      "  line one\n"
      "  line two\n"
      "nothing: null\n"
      "list:\n"
      "- k: v\n"
      "  l: w\n"
      "- \"-\"\n"
      "- []\n"
      "nested:\n"
      "  deep: {}\n";
  EXPECT_EQ(EmitNode(*root), want);
  EmitOptions four;
  four.indent = 4;
  four.compact_sequences = false;
  // A top-level sequence is held by no mapping, so compact_sequences has no effect here. The key l
  // aligns with k, two columns after the dash, even with an indent of 4.
  EXPECT_EQ(EmitNode(*list, four), "- k: v\n  l: w\n- \"-\"\n- []\n");
  auto outer = Node::Mapping();
  outer->Set("a", nested);
  outer->Set("b", list);
  EXPECT_EQ(EmitNode(*outer, four),
            "a:\n    deep: {}\nb:\n    - k: v\n      l: w\n    - \"-\"\n    - []\n");
}

TEST(Parse, ErrorsNameTheLine) {
  // The wanted text is matched as a substring; cases with only "yaml: line" check that a position
  // is given, not which one.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"a: b\n  c: d: e\n", "yaml: line 1, column 4: invalid multiline plain key"},
      {"a: [1, 2\n", "yaml: line"},
      {"a: *missing\n", "unknown anchor \"missing\" referenced"},
      {"x: \"unterminated\n", "yaml: line"},
      // Block scalar lines that are not indented deeper than the key end
      // the scalar; they must not be read into it.
      {"d:\n  s: |\n  x\n  q: a\n", "yaml: line 3, column 3: block scalar content must be indented deeper than its parent"},
      {"- s: >\n  x\n", "yaml: line 2, column 3: block scalar content must be indented deeper than its parent"},
      {"c:\n  - |\n  , x\n    y\n", "yaml: line 3, column 3: block scalar content must be indented deeper than its parent"},
  };
  for (const Case& c : cases) {
    auto r = ParseStream(c.text, {.name = "f.yaml"});
    auto decoded = DecodeStream(c.text);
    // The decoder must refuse the same input, or the two readers would disagree on what is valid.
    EXPECT_FALSE(decoded.has_value()) << c.text;
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos) << r.error().Message();
    EXPECT_TRUE(r.error().Message().starts_with("f.yaml: ")) << r.error().Message();
  }
}

TEST(Parse, BlockScalarsEndWhereTheirIndentationEnds) {
  // In the case with "|2" the content indentation is fixed at two, so of four leading spaces two
  // stay in the value. With ">-" the lines y and z fold into "y z" and the final line feed is
  // dropped.
  struct Case {
    std::string text;
    std::string want;  // the value as JSON
  } cases[] = {
      {"a: |\nb: 1\n", R"({"a":"","b":1})"},
      {"a:\n  b: |\n   x\n  c: 1\n", R"({"a":{"b":"x\n","c":1}})"},
      {"- |\n x\n- >-\n y\n z\n", R"(["x\n","y z"])"},
      {"- k: |\n   x\n", R"([{"k":"x\n"}])"},
      {"? k\n: |\n  x\n", R"({"k":"x\n"})"},
      {"k: |2\n    x\n", R"({"k":"  x\n"})"},
      {"k: |\n\n  x\n", R"({"k":"\nx\n"})"},
      {"- - |\n    x\n- &a !t >\n  y\n", R"([["x\n"],"y\n"])"},
      {"--- |\nx\n", R"("x\n")"},
      {"\"q: r\": |\n x\n", R"({"q: r":"x\n"})"},
  };
  for (const Case& c : cases) {
    auto tree = ParseStream(c.text);
    ASSERT_TRUE(tree.has_value()) << c.text << tree.error().Message();
    auto decoded = DecodeStream(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text << decoded.error().Message();
    // Only the decoder's value is compared; the tree reader just has to accept the text. Object
    // keys are dumped in sorted order, so expectations must list them that way.
    EXPECT_EQ((*decoded)[0].dump(), c.want) << c.text;
  }
}

TEST(Parse, PositionsAnchorsAndDocuments) {
  auto docs = ParseStream("a: &x\n  b: 1\nc: *x\n---\n- 1\n");
  ASSERT_TRUE(docs.has_value());
  ASSERT_EQ(docs->size(), 2u);
  const Node& root = *(*docs)[0].root();
  EXPECT_EQ(root.pairs()[1].key->start().line, 3);
  EXPECT_EQ(root.Get("a")->Get("b")->start().line, 2);
  // Columns count from 1: two spaces, b in column 3, the colon in 4, a space, then the value in 6.
  EXPECT_EQ(root.Get("a")->Get("b")->start().column, 6);
  EXPECT_EQ(root.Get("c")->AliasTarget(), root.Get("a"));
  EXPECT_TRUE((*docs)[1].explicit_start());
  EXPECT_TRUE((*docs)[1].root()->IsSequence());
  // Cloning re-points aliases at the copied anchors.
  NodePtr copy = root.Clone();
  EXPECT_EQ(copy->Get("c")->AliasTarget(), copy->Get("a"));
  // A second document is an error for ParseDocument, whereas empty text succeeds with a null root.
  auto one = ParseDocument("a: 1\n---\nb: 2\n");
  ASSERT_FALSE(one.has_value());
  auto none = ParseDocument("");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->root(), nullptr);
}

TEST(Emit, FreshLayoutKeepsCarriageReturns) {
  auto doc = ParseDocument("a: 1\r\nb:\r\n  c: 2 # note\r\n");
  ASSERT_TRUE(doc);
  doc->root()->Get("b")->Set("d", Node::String("x"));
  // The added line ends in a carriage return and line feed like the parsed ones, so the file does
  // not end up with mixed line ends.
  EXPECT_EQ(EmitDocument(*doc), "a: 1\r\nb:\r\n  c: 2 # note\r\n  d: x\r\n");
  EXPECT_EQ(doc->root()->Get("b")->Get("c")->value(), "2");
}

TEST(Emit, StreamsJoinDocumentsWithSeparators) {
  auto a = ParseDocument("a: 1\n");
  auto b = ParseDocument("b: 2");
  ASSERT_TRUE(a && b);
  std::vector<Document> docs{*b, *a, Document(Node::String("x"))};
  // The text of b has no final line feed, so the writer must supply one before the separator;
  // otherwise "---" would join the value.
  EXPECT_EQ(Emit(docs), "b: 2\n---\na: 1\n---\nx\n");
}

}  // namespace
}  // namespace platform::yaml
