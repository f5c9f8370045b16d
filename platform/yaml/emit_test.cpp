// The writers' three promises, each checked over a corpus of streams of
// every shape of the YAML grammar, and the layouts that once broke them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/yaml/json.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {
namespace {

struct Stream {
  const char* name;
  const char* text;
};

// Every shape of the grammar: block and flow collections, every scalar
// style and chomping indicator, anchors and aliases in keys and values,
// tags, directives, explicit keys, "..." and "---", comments everywhere.
const Stream kCorpus[] = {
    {"block mapping", "a: 1\nb: two\nc:\n  d: true\n  e: ~\n"},
    {"block sequence", "- 1\n- two\n-\n  - nested\n  - 3.5\n"},
    {"sequence in mapping, compact", "items:\n- a\n- b\nafter: x\n"},
    {"sequence in mapping, indented", "items:\n  - a\n  - b\n"},
    {"mapping in sequence", "- name: a\n  value: 1\n- name: b\n  value: 2\n"},
    {"four-space indentation", "top:\n    inner:\n        leaf: v\n    list:\n    - x\n"},
    {"flow mapping", "m: {a: 1, b: [x, y], c: {d: e}}\n"},
    {"flow sequence", "s: [1, \"two\", 'three', [4], {five: 5}]\n"},
    {"empty collections", "m: {}\ns: []\nn:\n"},
    {"multi-line flow", "s: [a,\n  b, c]\nm: {x: 1,\n  y: 2}\n"},
    {"top-level flow", "[a, b, {c: d}]\n"},
    {"plain scalars of every type", "i: 12\nh: 0x1F\no: 017\nf: 1.5e3\ninf: .inf\nnan: .NaN\nb: yes\nn: null\nt: ~\ns: text with spaces\n"},
    {"quoted scalars", "s: 'single ''quoted'''\nd: \"double \\\"quoted\\\" \\t tab \\u00e9\"\nq: '123'\n"},
    {"multi-line plain and quoted", "p: first\n  second\n  third\nq: \"one\n  two\"\ns: 'a\n\n  b'\n"},
    {"literal clip", "script: |\n  echo a\n  echo b\nnext: 1\n"},
    {"literal strip", "k: |-\n  no final line feed\n"},
    {"literal keep", "k: |+\n  kept\n\n\nnext: x\n"},
    {"literal with indicator", "k: |2\n    indented first line\n  second\n"},
    {"literal with blank lines", "k: |\n  a\n\n  b\n\n"},
    {"literal with more-indented lines", "k: |\n  a\n    b\n  c\n"},
    {"folded", "k: >\n  folded\n  text\n\n  para\n"},
    {"folded strip and keep", "a: >-\n  x\n  y\nb: >+\n  z\n\n"},
    {"folded with more-indented lines", "k: >\n  a\n    indented\n  b\n"},
    {"block scalars in a sequence", "- |\n  one\n- >-\n  two\n  three\n- |2\n   lead\n"},
    {"block scalar with a header comment", "k: | # the script\n  run\n"},
    {"empty block scalars", "a: |\nb: >-\nc: x\n"},
    {"anchors and aliases", "base: &b {x: 1}\ncopy: *b\nlist: &l [1, 2]\nmore: *l\nv: &v text\nw: *v\n"},
    {"alias as key", "&a a: &b b\n*b : *a\n"},
    {"merge keys", "base: &base\n  a: 1\n  b: 2\nderived:\n  <<: *base\n  b: 3\n"},
    {"tags", "a: !!str 12\nb: !!int \"7\"\nc: !custom value\nd: !!map {k: v}\ne: !!seq [x]\nf: !<tag:example.com,2000:x> y\n"},
    {"tagged and anchored top-level flow", "!!map &m {k: v}\n"},
    {"non-specific tag", "- ! 12\n- ! true\n"},
    {"explicit keys", "? simple\n: value\n? [a, b]\n: seq key\n? {x: y}\n: map key\n"},
    {"explicit key without value", "? lonely\n? other\n: v\n"},
    {"complex block key", "? - a\n  - b\n: v\n"},
    {"directives", "%YAML 1.2\n---\na: 1\n"},
    {"tag directive", "%TAG !e! tag:example.com,2000:\n---\n- !e!thing x\n"},
    {"directive with a comment", "%YAML 1.2 # version\n---\na: 1\n"},
    {"separators", "a: 1\n---\nb: 2\n---\nc: 3\n"},
    {"leading separator", "---\na: 1\n"},
    {"separator with content", "--- a\n--- [b]\n--- {c: d}\n"},
    {"separator with comment", "a: 1\n--- # second\nb: 2\n"},
    {"document ends", "a: 1\n...\nb: 2\n...\n"},
    {"document ends and directives", "a: 1\n...\n%TAG !e! tag:example.com,2000:\n---\nb: !e!x 2\n"},
    {"document end before any document", " # c\n...\n---\n...\n- a\n...\nb: 1\n"},
    {"end then separator", "a: 1\n...\n---\nb: 2\n"},
    {"empty documents of a tag or anchor after a stray end", "...\n!\n...\n&a\n...\n- a\n"},
    {"empty documents", "---\n---\na: 1\n---\n"},
    {"empty documents with ends and comments", "s: 1\n... # one\n# two\n---\n... # three\n# four\n---\nb: 2\n"},
    {"top-level scalars", "--- plain\n--- 'quoted'\n--- |\n  literal\n"},
    {"head comments", "# top\na: 1\n# before b\n# two lines\nb: 2\n"},
    {"line comments", "a: 1 # one\nb: # on the key\n  c: 2 # deep\nl: [x, y] # flow\n"},
    {"comments in sequences", "# head\n- a # first\n# before second\n- b\n  # foot of b\n"},
    {"foot comments", "outer:\n  inner: 1\n  # foot of outer\nnext: 2\n# end of document\n"},
    {"comments between documents", "a: 1\n# after a\n---\n# before b\nb: 2\n"},
    {"comment after end marker", "a: 1\n... # end\n# between\n---\nb: 2\n"},
    {"comments in flow", "s: [a, # first\n  b]\n"},
    {"blank lines", "a: 1\n\n\nb: 2\n\n# c\nc: 3\n"},
    {"unicode", "name: caf\u00e9\nemoji: \U0001F600\ncjk: \u6f22\u5b57\n\"key \u00e9\": v\n"},
    {"carriage returns", "a: 1\r\nb: |\r\n  x\r\n  y\r\nc: [1, 2]\r\n"},
    {"no final line feed", "a: 1\nb: 2"},
    {"byte-order mark", "\xef\xbb\xbf" "a: 1\n"},
    {"special plain text", "url: http://x/y?a=b#c\ncolon: a:b\ndash: -x\nq: what?\nhash: a#b\n"},
    {"quoted specials", "a: ': x'\nb: ' lead'\nc: '#'\nd: '- x'\ne: '---'\nf: '<<'\ng: ''\n"},
    {"long key", "? aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n: v\n"},
    {"package file", "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n    name: pkg\nupstream:\n    type: git\n    git:\n        commit: abc\n        repo: https://example.com/r\n        directory: /\n        ref: main\n"},
};

std::string Values(const std::vector<Document>& docs) {
  std::string out;
  for (const Document& d : docs) {
    if (!d.root()) {
      out += "(no root)\n";
      continue;
    }
    auto v = ToJSON(*d.root());
    out += (v ? v->dump() : "error: " + v.error().Message()) + "\n";
  }
  return out;
}

EmitOptions Fresh() {
  EmitOptions o;
  o.keep_source = false;
  return o;
}

TEST(Corpus, UntouchedStreamsComeOutByteForByte) {
  for (const Stream& s : kCorpus) {
    SCOPED_TRACE(s.name);
    auto docs = ParseStream(s.text);
    ASSERT_TRUE(docs.has_value()) << docs.error().Message();
    EXPECT_EQ(Emit(*docs), s.text);
  }
}

TEST(Corpus, FreshLayoutReadsBackTheSameAndIsStable) {
  for (const Stream& s : kCorpus) {
    SCOPED_TRACE(s.name);
    auto docs = ParseStream(s.text);
    ASSERT_TRUE(docs.has_value()) << docs.error().Message();
    std::string laid = Emit(*docs, Fresh());
    auto back = ParseStream(laid);
    ASSERT_TRUE(back.has_value()) << back.error().Message() << "\n" << laid;
    EXPECT_EQ(Values(*back), Values(*docs)) << laid;
    EXPECT_EQ(Emit(*back, Fresh()), laid);
  }
}

// The scalar values of a tree in document order (keys left out): each is a
// candidate for an edit.
void ScalarValues(const NodePtr& n, std::vector<Node*>& out) {
  if (!n) return;
  for (const Pair& p : n->pairs()) {
    if (p.value && p.value->IsScalar()) out.push_back(p.value.get());
    else ScalarValues(p.value, out);
  }
  for (const NodePtr& i : n->items()) {
    if (i && i->IsScalar()) out.push_back(i.get());
    else ScalarValues(i, out);
  }
  if (n->IsScalar() && n->pairs().empty()) return;
}

TEST(Corpus, AnEditChangesOneScalarOnly) {
  for (const Stream& s : kCorpus) {
    auto original = ParseStream(s.text);
    ASSERT_TRUE(original.has_value()) << s.name;
    for (std::size_t d = 0; d < original->size(); ++d) {
      std::vector<Node*> values;
      ScalarValues((*original)[d].root(), values);
      if ((*original)[d].root() && (*original)[d].root()->IsScalar()) values.push_back((*original)[d].root().get());
      for (std::size_t k = 0; k < values.size(); ++k) {
        SCOPED_TRACE(testing::Message() << s.name << ", document " << d << ", scalar " << k);
        auto docs = ParseStream(s.text);
        std::vector<Node*> targets;
        ScalarValues((*docs)[d].root(), targets);
        if ((*docs)[d].root()->IsScalar()) targets.push_back((*docs)[d].root().get());
        Node* target = targets[k];
        if (!target->anchor().empty()) continue;  // its aliases change too
        target->SetValue("CHANGED");
        const std::string expected = Values(*docs);
        const std::string out = Emit(*docs);
        auto back = ParseStream(out);
        ASSERT_TRUE(back.has_value()) << back.error().Message() << "\n" << out;
        EXPECT_EQ(Values(*back), expected) << out;
        ASSERT_EQ(back->size(), original->size()) << out;
        // Every other document comes out as it came in.
        for (std::size_t o = 0; o < back->size(); ++o)
          if (o != d) {
            EXPECT_EQ(EmitDocument((*back)[o]), EmitDocument((*original)[o])) << out;
          }
        // In the edited document only the scalar's own text changed (an
        // empty scalar has no text to change: a blank goes before the value).
        if (target->source().header.empty() && target->source().end > target->source().begin) {
          const auto& src = target->source();
          std::string old_doc = EmitDocument((*original)[d]);
          std::size_t begin = src.begin - (*original)[d].source().begin;
          std::size_t end = src.end - (*original)[d].source().begin;
          std::string edited = EmitDocument((*docs)[d]);
          EXPECT_EQ(edited.substr(0, begin), old_doc.substr(0, begin));
          EXPECT_EQ(edited.substr(edited.size() - (old_doc.size() - end)), old_doc.substr(end));
        }
      }
    }
  }
}

TEST(Corpus, StreamsWithoutDocuments) {
  for (const char* text : {"", "\n\n", "# only\n# comments\n", "  # indented comment\n\n"}) {
    auto docs = ParseStream(text);
    ASSERT_TRUE(docs.has_value()) << docs.error().Message();
    EXPECT_TRUE(docs->empty()) << text;
    auto decoded = DecodeStream(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->empty());
  }
  // Directives promise a document.
  EXPECT_FALSE(ParseStream("%YAML 1.2\n").has_value());
}

// The layouts that once broke a promise.
TEST(Emit, RegressionCases) {
  struct Case {
    const char* name;
    const char* in;
    const char* key;   // set to "CHANGED" when not empty
    bool fresh;        // lay out afresh (else keep the source)
    const char* want;
  };
  // A key of more than 1024 characters is written as an explicit key.
  const std::string long_key(1100, 'k');
  const std::string long_key_in = long_key + ": # c\n";
  const std::string long_key_want = "? " + long_key + " # c\n:\n";
  const std::string long_colon_in = long_key + ":: 1\n";
  const std::string long_colon_want = "? \"" + long_key + ":\"\n: 1\n";
  const Case cases[] = {
      {"edit before a document end", "a: 1\n...\nb: 2\n", "a", false, "a: CHANGED\n...\nb: 2\n"},
      {"edit before a later document's directive", "a: 1\n...\n%TAG !e! tag:example.com,2000:\n---\nb: !e!x 2\n",
       "a", false, "a: CHANGED\n...\n%TAG !e! tag:example.com,2000:\n---\nb: !e!x 2\n"},
      {"alias as key", "&a a: &b b\n*b : *a\n", "", true, "&a a: &b b\n*b : *a\n"},
      {"tagged top-level flow", "!!map {k: v}\n", "", true, "!!map {k: v}\n"},
      {"anchored top-level flow", "&x [a]\n", "", true, "&x [a]\n"},
      {"spaces-only line in a literal", "foo: |\n  x\n   \n", "", true, "foo: \"x\\n \\n\"\n"},
      {"indicator follows the content", "a:\n    k: |4\n         x\n", "", true, "a:\n    k: |2\n       x\n"},
      {"indicator in a sequence", "- |1\n  x\n", "", true, "- |2\n   x\n"},
      {"block scalar without content", "k: |\nj: >+\n", "", true, "k: \"\"\nj: \"\"\n"},
      {"directive comment", "%YAML 1.2 # c\n---\na: 1\n", "", true, "%YAML 1.2 # c\n---\na: 1\n"},
      {"comment before a flow item", "# c\n- [a, b]\n", "", true, "# c\n- [a, b]\n"},
      {"explicit collection key", "[a, b]: v\n", "", true, "? [a, b]\n: v\n"},
      {"block key", "? - a\n: v\n", "", true, "? [a]\n: v\n"},
      {"CRLF literal", "k: |\r\n  a\r\n  b\r\nx: [1]\r\n", "x", false, "k: |\r\n  a\r\n  b\r\nx: CHANGED\r\n"},
      {"CRLF literal laid out", "k: |\r\n  a\r\n  b\r\n", "", true, "k: |\r\n  a\r\n  b\r\n"},
      {"CRLF folded laid out", "k: >\r\n  a\r\n  b\r\n", "", true, "k: >\r\n  a\r\n  b\r\n"},
      {"empty item of a flow key", "? -\ncopy:\n", "", true, "? [~]\n:\ncopy:\n"},
      {"blank lines after a block scalar", "k: |-\n  x\n\n\nn: 1\n", "", true, "k: |-\n  x\n\n\nn: 1\n"},
      {"blank lines after a folded scalar", "k: >\n  x\n\n\nn: 1\n", "", true, "k: >\n  x\n\n\nn: 1\n"},
      {"leading byte-order mark in a key", " \xef\xbb\xbfk: v\n", "", true, "\"\\ufeffk\": v\n"},
      {"anchors move the marks", "&a a: &b\n      x: 1\n", "", true, "&a a: &b\n  x: 1\n"},
      {"sequence after an explicit key", "? - a\n:  - v\n", "", true, "? [a]\n:\n  - v\n"},
      {"anchored top-level block scalar", "--- &a |\n  x\n", "", true, "---\n&a \"x\\n\"\n"},
      {"folded text ending in a more-indented blank line", "k: >\n\n t>\n\n  \n", "", true, "k: >\n\n  t>\n\n   \n"},
      {"folded text that ended the input", "k: >\n    x\n    y", "", true, "k: >-\n  x\n  y\n"},
      {"folded text whose last line of spaces ended the input", "k: >-\n    x\n     ", "", true,
       "k: >-\n  x\n   \n"},
      {"sequence at a tagged key's column", "! k:\n- a\n&x j:\n  - b\n", "", true, "! k:\n- a\n&x j:\n  - b\n"},
      {"folded text with an indicator at the top", "\n >1\n i\n", "", true, "|\n  i\n"},
      {"plain text that reads as an indicator", "\t-\n", "", true, "\"-\"\n"},
      {"plain text that reads as a document end", " ... 1\n...\n", "", true, "\"... 1\"\n...\n"},
      {"mapping under an alias key", "&a a: &b b\n*b :\n    : *a\n", "", true, "&a a: &b b\n*b :\n  : *a\n"},
      {"quoted text with an escaped blank", "q: \"a\\ \n  b\"\n", "", true, "q: \"a  b\"\n"},
      {"tag ending in a comma on empty flow items", "[!a,, x, !b,]\n", "", true, "[!a%2C , x, !b%2C ]\n"},
      {"tags ending in a bracket on empty flow items", "[!b], x, !c]]\n", "", true, "[!b%5D , x, !c%5D ]\n"},
      {"tag ending in a comma on an empty flow value", "{a: !a,, b: c}\n", "", true, "{a: !a%2C , b: c}\n"},
      // Inside a flow mapping "[!]]" reads as the tag "!]]".
      {"tag ending in a bracket on an empty item in a flow key", "? : [!]]\n", "", true, "? {~: [!%5D ]}\n:\n"},
      {"tags ending in flow indicators on empty flow keys", "[? !,]\n", "", true, "[{!%2C : }]\n"},
      {"tags ending in flow indicators on empty flow keys", "[? !a,, ? !b]]\n", "", true, "[{!a%2C : }, {!b%5D : }]\n"},
      {"reserved directives", "%: 1\n%FOO bar # c\n--- a\n", "", true, "---\na\n"},
      {"reserved directive before a document end", "a\n...\n%: 1\n--- b\n", "", true, "a\n...\n---\nb\n"},
      {"head comment of a nested sequence's first item", "-\n  # c\n  - a\n  - b\n", "", true, "# c\n- - a\n  - b\n"},
      {"head comments of items on one dash line", "- - # c\n    - a\n-\n  - # d\n    b\n", "", true,
       "# c\n- - - a\n# d\n- - b\n"},
      {"foot comment of a sequence on a dash line", "- - - a\n    # c\n- x\n", "", true, "- - - a\n    # c\n- x\n"},
      {"comment after empty items on one dash line", "- - - - # c\n- x\n", "", true, "- - - - \n    # c\n- x\n"},
      {"directive after a document end that ends no document",
       " #a: 1\n...\n%TAG !e! tag:example.com,2000:\n---\nb: !e!x 2\n", "", true,
       "%TAG !e! tag:example.com,2000:\n---\n#a: 1\nb: !e!x 2\n"},
      {"head comment of an empty key", "k: v\n# c\n: {x: y}\n", "", true, "k: v\n# c\n: {x: y}\n"},
      {"head comment of a nested empty key", "a:\n  k: v\n    # c\n  :\n    x: 1\n", "", true,
       "a:\n  k: v\n  # c\n  :\n    x: 1\n"},
      {"head comment of an empty first key", "---\n# c\n: v\n", "", true, "---\n# c\n: v\n"},
      // An empty value ends after its ":": the comment lines after it are the next entry's.
      {"head comment of an empty key after an empty value", "k:\n# c\n: v\n", "", true, "k:\n# c\n: v\n"},
      {"head comment of an empty key after an explicit key's empty value", "? -\n#\n:\n:\n[b]", "", true,
       "? [~]\n:\n#\n: [b]\n"},
      {"empty tagged value before a document end", "ia: !\n...\n \n: ys\n:", "", false, "ia: !\n...\n \n: ys\n:"},
      // A block header after a byte-order mark starts the line's first token.
      {"folded block after a byte-order mark", "\xef\xbb\xbf >-\n\n  e8- |\n\n   leae", "", true,
       ">-\n\n  e8- |\n\n   leae\n"},
      {"literal block after a byte-order mark", "\xef\xbb\xbf | # ta: |cp- >-\n `", "", true,
       "|- # ta: |cp- >-\n  `\n"},
      {"empty value before a document end", "ia:\n...\n: ys\n", "", false, "ia:\n...\n: ys\n"},
      // An entry starts at its key's quote, anchor or tag: a comment under
      // it at the key's column is the foot of the key's mapping.
      {"comment under a quoted key's empty value", "- \"-\":\n  # c\n- >\n  Y\n", "", true, "- \"-\":\n# c\n- >\n  Y\n"},
      {"comment under an anchored empty key", "- &7 :\n  # c\n- |\n m\n", "", true, "- &7 :\n# c\n- |\n  m\n"},
      {"comment under a tagged key's empty value", "- !t k:\n  # c\n- x\n", "", true, "- !t k:\n# c\n- x\n"},
      {"comment under a quoted first key", "- \"a\": 1\n  \"b\":\n  # c\n- x\n", "", true, "- \"a\": 1\n  \"b\":\n# c\n- x\n"},
      // An empty scalar has no text to end the line of its anchor or tag.
      {"line comment of an anchored empty key", "- &7 : # c\n- |\n m\n", "", true, "- &7 : # c\n- |\n  m\n"},
      {"line comment of a nested anchored empty key", "k:\n  &7 : # c\n  j: 1\n", "", true, "k:\n  &7 : # c\n  j: 1\n"},
      {"line comments of tagged and anchored empty values", "k: &a # c\nj: !t # d\n", "", true,
       "k: &a # c\nj: !t # d\n"},
      // A quoted scalar's text ends after its closing quote.
      {"head comment of an empty key after a quoted value", ": \"a\\n\"\n\n# c\n: &b {x: 0}\n", "", true,
       ": \"a\\n\"\n\n# c\n: &b {x: 0}\n"},
      // Blank lines written after "|+" or ">+" would join its text.
      {"blank line before the entry after a kept block", "?\n\n: >+\n }\no:", "", true, ": >+\n  }\no:\n"},
      {"line comment of a long key", long_key_in.c_str(), "", true, long_key_want.c_str()},
      {"long key ending in a colon", long_colon_in.c_str(), "", true, long_colon_want.c_str()},
      // A tagged key on a dash's line starts at its tag, not at the line's first character.
      {"sequence at a tagged key's column after a dash", "- ! k:\n  - a\n", "", true, "- ! k:\n  - a\n"},
      {"sequence at an empty tagged key's column", "-\n ! :\n - h\n", "", true, "- ! \"\":\n  - h\n"},
      {"sequence at an alias key's column", "a: &b\n*b :\n- x\n", "", true, "a: &b \n*b :\n- x\n"},
      {"literal header glued to a comment", "|4-#>\n     #\n", "", true, "\" #\"\n"},
      // A "#" glued to ">" or "|" in a plain key is text, not a header's comment.
      {"literal block after a key holding \">#\"", "k>##u: t u \n\n -d", "", true, "k>##u: |-\n  t u\n  -d\n"},
      {"folded block after a key holding \">#\"", "k>#x: >-\n  a\n  b\n", "", true, "k>#x: >-\n  a\n  b\n"},
      {"header after a key holding \" >#\"", "a >#b: |-\n  x\n", "", true, "a >#b: |-\n  x\n"},
      {"literal header glued to a comment that holds a \">\"", "|1-# : 1:? : >\n\n\n  z", "", true,
       "\"\\n\\n z\"\n"},
      // A quoted key's text is no header, whatever it holds.
      {"folded block after a quoted key holding \": |#\"", "\"a: |#\": >\n  x\n  y\n", "", true,
       "\"a: |#\": >\n  x\n  y\n"},
      {"literal block after a quoted key holding \": >#\"", "'a: >#': |\n  x\n   y\n", "", true,
       "'a: >#': |\n  x\n   y\n"},
      {"sequences right of and at an anchored key", "&a k:\n -\n&b j:\n- x\n", "", true, "&a k:\n  - \n&b j:\n- x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto docs = ParseStream(c.in);
    ASSERT_TRUE(docs.has_value()) << docs.error().Message();
    if (*c.key) (*docs)[0].root()->Set(c.key, Node::Scalar("CHANGED"));
    std::string out = c.fresh ? Emit(*docs, Fresh()) : Emit(*docs);
    EXPECT_EQ(out, c.want);
    auto back = ParseStream(out);
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    if (!*c.key) {
      EXPECT_EQ(Values(*back), Values(*docs));
    }
    if (c.fresh) {
      EXPECT_EQ(Emit(*back, Fresh()), out);
    }
  }
}

// In a flow collection a tag that ends in "," or "]" holds an empty scalar;
// given a text, that character is escaped so that the text does not join
// the tag.
TEST(Emit, TextAfterAFlowTagEndingInAComma) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "as read" : "fresh");
    auto docs = ParseStream("[!a,, x, !b]] # c\n");
    ASSERT_TRUE(docs.has_value());
    (*docs)[0].root()->items()[0]->SetValue("v");
    (*docs)[0].root()->items()[2]->SetValue("w");
    EmitOptions o;
    o.keep_source = keep;
    std::string out = Emit(*docs, o);
    EXPECT_EQ(out, "[!a%2C v, x, !b%5D w] # c\n");
    auto back = ParseStream(out);
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    EXPECT_EQ(Values(*back), "[\"v\",\"x\",\"w\"]\n");
  }
}

// The parser refuses an empty item of a sequence at its key's column.
TEST(Emit, EmptyItemsOfCompactSequences) {
  auto seq = Node::Sequence();
  seq->AppendItem(Node::Scalar("", ScalarStyle::kPlain));  // an empty item, as "k:\n-\n" reads
  seq->AppendItem(Node::String("x"));
  auto root = Node::Mapping();
  root->Set("k", seq);
  root->Set("j", Node::String("c"));
  std::string out = EmitNode(*root);
  EXPECT_EQ(out, "k:\n- ~\n- x\nj: c\n");
  EXPECT_TRUE(ParseDocument(out).has_value());
}

TEST(Emit, ValuesTheReaderWouldNotTakeBackAreEscaped) {
  const std::string values[] = {
      std::string("nul\0byte", 8), "bell\x07", "del\x7f", "c1 \xc2\x85 next line", "line\xe2\x80\xa8sep",
      "bom \xef\xbb\xbf inside", "invalid \xff\xfe utf-8", "tab\tinside", "trailing space \n", "\r\n",
      "lead\n\n", " lead blank\nx", "\n\nonly leading\n", std::string("\x01\x02\x03"),
  };
  for (const std::string& v : values) {
    SCOPED_TRACE(testing::PrintToString(v));
    auto root = Node::Mapping();
    root->Set("k", Node::String(v));
    auto seq = Node::Sequence();
    seq->AppendItem(Node::String(v));
    root->Set("s", seq);
    root->Set("f", [&] {
      auto f = Node::Sequence(CollectionStyle::kFlow);
      f->AppendItem(Node::String(v));
      return f;
    }());
    for (ScalarStyle style : {ScalarStyle::kPlain, ScalarStyle::kSingleQuoted, ScalarStyle::kLiteral, ScalarStyle::kFolded}) {
      root->Get("k")->SetScalarStyle(style);
      std::string out = EmitNode(*root);
      auto back = ParseDocument(out);
      ASSERT_TRUE(back.has_value()) << back.error().Message() << "\n" << out;
      auto j = ToJSON(*back->root());
      ASSERT_TRUE(j.has_value());
      // Bytes that are no UTF-8 read back as the characters of their values.
      std::string want;
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto c = static_cast<unsigned char>(v[i]);
        if (c == 0xff || c == 0xfe) want += c == 0xff ? "\xc3\xbf" : "\xc3\xbe";
        else want.push_back(v[i]);
      }
      EXPECT_EQ((*j)["k"], want) << out;
      EXPECT_EQ((*j)["s"][0], want) << out;
      EXPECT_EQ((*j)["f"][0], want) << out;
    }
  }
}

// Text that plain would cut or split on the next read: " #" starts a
// comment, ": " (or a final ":") makes a key, blanks at the ends are
// dropped. Every writer quotes it, in each place a value can stand, and
// writes plain what holds such characters harmlessly.
TEST(Emit, ValuesThatPlainWouldCutAreQuoted) {
  const struct {
    const char* value;
    const char* written;  // as a block mapping's value
  } cases[] = {
      {"a #b", "\"a #b\""},   {"a # b", "\"a # b\""}, {"a #", "\"a #\""},     {"#", "\"#\""},
      {"# a", "\"# a\""},     {"# ", "\"# \""},       {"x: #y", "\"x: #y\""}, {"a: b", "\"a: b\""},
      {"a:", "\"a:\""},       {"a ", "\"a \""},       {"a  ", "\"a  \""},     {" a", "\" a\""},
      {"a#b", "a#b"},         {"a# b", "a# b"},       {"a:b", "a:b"},         {"http://x/y#z", "http://x/y#z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
    const std::string v = c.value;
    const nlohmann::json want = {{"k", v}, {"s", {v}}, {"f", {v}}, {"m", {{v, v}}}, {v, "key"}};
    // A new tree: the value in a block mapping and sequence, in flow
    // collections, and as a key.
    auto root = Node::Mapping();
    root->Set("k", Node::String(v));
    auto seq = Node::Sequence();
    seq->AppendItem(Node::String(v));
    root->Set("s", seq);
    auto flow = Node::Sequence(CollectionStyle::kFlow);
    flow->AppendItem(Node::String(v));
    root->Set("f", flow);
    auto map = Node::Mapping(CollectionStyle::kFlow);
    map->Set(v, Node::String(v));
    root->Set("m", map);
    root->Set(v, Node::String("key"));
    // A read document whose plain values were changed, laid out afresh.
    auto read = ParseStream("k: old\ns:\n- old\nf: [old]\nm: {x: old}\n");
    ASSERT_TRUE(read.has_value());
    Node& doc = *(*read)[0].root();
    doc.Get("k")->SetValue(v);
    doc.Get("s")->items()[0]->SetValue(v);
    doc.Get("f")->items()[0]->SetValue(v);
    doc.Get("m")->Set(v, Node::String(v));
    doc.Get("m")->Remove("x");
    doc.Set(v, Node::String("key"));
    const struct {
      const char* writer;
      std::string out;
    } writes[] = {
        {"new tree", EmitNode(*root)},
        {"read document laid out afresh", Emit(*read, Fresh())},
        {"JSON value", JSONToYAML(want)},
    };
    for (const auto& w : writes) {
      SCOPED_TRACE(w.writer);
      EXPECT_NE(("\n" + w.out).find("\nk: " + std::string(c.written) + "\n"), std::string::npos) << w.out;
      auto back = ParseStream(w.out);
      ASSERT_TRUE(back.has_value()) << back.error().Message() << "\n" << w.out;
      ASSERT_EQ(back->size(), 1u) << w.out;
      auto got = ToJSON(*(*back)[0].root());
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, want) << w.out;
      auto decoded = DecodeStream(w.out);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
      EXPECT_EQ(*decoded, std::vector<nlohmann::json>{want}) << "the decoder reads it the same";
      EXPECT_EQ(Emit(*back, Fresh()), w.out) << "the layout is stable";
    }
  }
}

// A block that keeps its final line breaks ("|+") does not end a written
// document: a line feed after the document (the dry run writes one after
// each) would join it, and each reading would gain a line break. Every
// writer double-quotes such a text there; elsewhere it stays a block.
TEST(Emit, NoKeptBlockEndsADocument) {
  const struct {
    const char* value;  // JSON
    const char* written;
  } cases[] = {
      {R"({"zz":"z\n\n"})", "zz: \"z\\n\\n\"\n"},
      {R"({"a":{"b":["c","d\n\n\n"]}})", "a:\n  b:\n  - c\n  - \"d\\n\\n\\n\"\n"},
      {R"("x\n\n")", "\"x\\n\\n\"\n"},
      {R"({"a":"x\n\n","b":1})", "a: |+\n  x\n\nb: 1\n"},
      {R"({"a":"x\n"})", "a: |\n  x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const nlohmann::json v = nlohmann::json::parse(c.value);
    auto read = ParseStream(JSONToYAML(v));
    ASSERT_TRUE(read.has_value());
    (*read)[0].root()->SetLineComment("");  // laid out afresh
    for (const std::string& out : {JSONToYAML(v), EmitNode(*FromJSON(v)), Emit(*read, Fresh())}) {
      EXPECT_EQ(out, c.written);
      auto back = DecodeStream(out + "\n");
      ASSERT_TRUE(back.has_value()) << back.error().Message();
      EXPECT_EQ((*back)[0], v) << out;
    }
  }
  // Where a comment follows the block in its document, it keeps its form.
  auto doc = ParseDocument("a: 1\nb: |+\n  x\n\n# foot\n");
  ASSERT_TRUE(doc.has_value());
  doc->root()->Get("a")->SetLineComment("# one");
  EXPECT_EQ(EmitDocument(*doc), "a: 1 # one\nb: |+\n  x\n\n# foot\n");
}

}  // namespace
}  // namespace platform::yaml
