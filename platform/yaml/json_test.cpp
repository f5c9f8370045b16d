/*
 * Checks the conversions between YAML text, node trees, compact values and JSON, and then the
 * records that list their fields in JSONFields. Several tests hold two paths against each other:
 * the tree reader against the direct decoder, the JSON writer against the node emitter, and
 * compact values against their JSON forms. Two of them add a corpus read from disk by
 * AddRoundTripCorpus to their own texts. The last group declares Inner, Header and Outer and sends
 * them through DecodeYAML and the encoders. The tests share no state, so they can run in any
 * order.
 */
#include "platform/yaml/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/yaml/compact.h"
#include "platform/yaml/record.h"

namespace platform::yaml {
namespace {

using nlohmann::json;

// Appends the texts of the round-trip corpus.
void AddRoundTripCorpus(std::vector<std::string>& texts) {
  // Without the variable the corpus is looked for under the working directory. A missing directory
  // makes the iterator throw, so the calling test fails and does not pass on an empty corpus.
  const char* src = std::getenv("TORVANE_SOURCE_DIR");
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(src ? src : ".") /
                                                           "platform/yaml/testdata/roundtrip")) {
    // Binary mode keeps carriage returns as they are on platforms that translate line ends. The
    // order of directory entries is unspecified, so callers must not depend on the order of the
    // texts.
    std::ifstream in(e.path(), std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
}

// Each row gives a plain text and its value under YAML 1.1 and under the core schema. 017 is octal
// in YAML 1.1, 1 * 8 + 7 = 15, and decimal 17 in core; 0o17 is text in YAML 1.1 and 15 in core.
// Words such as yes and off are booleans only in YAML 1.1, and the odd capitals of yEs make it
// text in both.
TEST(Resolve, PlainScalarsUnderBothSchemas) {
  struct Case {
    const char* text;
    json yaml11;
    json core;
  } cases[] = {
      {"yes", true, "yes"},         {"No", false, "No"},       {"ON", true, "ON"},
      {"off", false, "off"},        {"y", true, "y"},          {"True", true, true},
      {"FALSE", false, false},      {"yEs", "yEs", "yEs"},     {"~", nullptr, nullptr},
      {"null", nullptr, nullptr},   {"", nullptr, nullptr},    {"42", 42, 42},
      {"-17", -17, -17},            {"0x1F", 31, 31},          {"017", 15, 17},
      {"0o17", "0o17", 15},         {"0b101", 5, "0b101"},     {"1_000", 1000, "1_000"},
      {"1.5", 1.5, 1.5},            {"1e3", 1000.0, 1000.0},   {"-.5", -0.5, -0.5},
      {"9007199254740993", 9007199254740993LL, 9007199254740993LL},
      {"18446744073709551615", 18446744073709551615ULL, 18446744073709551615ULL},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"1.2.3", "1.2.3", "1.2.3"},  {"12:30", "12:30", "12:30"}, {"0x", "0x", "0x"},
      {"+", "+", "+"},              {".", ".", "."},            {"1e", "1e", "1e"},
      // Every letter that a number may hold, and texts that start as one does.
      {"0XfF", 255, 255},           {"0B11", 3, "0B11"},       {"-1.5E+2", -150.0, -150.0},
      {"+1_0", 10, "+1_0"},         {"500m", "500m", "500m"},  {"--port", "--port", "--port"},
      {"0x1G", "0x1G", "0x1G"},     {".NaNx", ".NaNx", ".NaNx"},
  };
  for (const Case& c : cases) {
    auto n = Node::Scalar(c.text, ScalarStyle::kPlain);
    auto a = ToJSON(*n, Schema::kYAML11);
    auto b = ToJSON(*n, Schema::kCore);
    ASSERT_TRUE(a && b) << c.text;
    // nlohmann::json compares numbers by value across its integer and floating types, so a stored
    // 1000 and 1000.0 are equal here. The row fixes the value and not the kind of number.
    EXPECT_EQ(*a, c.yaml11) << c.text;
    EXPECT_EQ(*b, c.core) << c.text;
  }
  EXPECT_TRUE(ToJSON(*Node::Scalar(".inf", ScalarStyle::kPlain))->get<double>() > 1e308);
  // Quoted scalars and !!str are text whatever they look like; !!int reads a number.
  auto doc = ParseDocument("a: 'yes'\nb: !!str 12\nc: !!int \"12\"\nd: |\n  1\n");
  ASSERT_TRUE(doc);
  // The block scalar under d is text as well and keeps its final line feed, which gives "1\n" and
  // not the number 1.
  EXPECT_EQ(*ToJSON(*doc->root()), json::parse(R"({"a":"yes","b":"12","c":12,"d":"1\n"})"));
}

// The derived mapping takes x from the anchor but keeps its own y: 3 over the merged y: 2. The
// last three entries show keys turning into text: true and 1 as written, ~ as "null".
TEST(ToJSON, KeysAliasesMergesAndErrors) {
  auto doc = ParseDocument(
      "base: &b {x: 1, y: 2}\n"
      "derived:\n"
      "  <<: *b\n"
      "  y: 3\n"
      "list: &l [1, 2]\n"
      "again: *l\n"
      "true: t\n"
      "1: one\n"
      "~: nv\n");
  ASSERT_TRUE(doc) << doc.error().Message();
  auto v = ToJSON(*doc->root());
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(*v, json::parse(R"({"base":{"x":1,"y":2},"derived":{"x":1,"y":3},"list":[1,2],
                                "again":[1,2],"true":"t","1":"one","null":"nv"})"));
  // Under the core schema "<<" is an ordinary key.
  auto core = ToJSON(*doc->root(), Schema::kCore);
  ASSERT_TRUE(core);
  EXPECT_TRUE((*core)["derived"].contains("<<"));

  struct Bad {
    const char* text;
    const char* want;
  } bad[] = {
      {"a: 1\nb: 2\na: 3\n", "yaml: line 3: mapping key \"a\" already defined"},
      {"a: &x 1\nb:\n  <<: *x\n", "map merge requires map"},
  };
  for (const Bad& b : bad) {
    auto d = ParseDocument(b.text);
    ASSERT_TRUE(d);
    auto r = ToJSON(*d->root());
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().Message().find(b.want), std::string::npos) << r.error().Message();
  }
}

// The direct decoder and the tree agree on every document of the corpus and
// on the cases above.
TEST(DecodeStream, MeansTheSameAsTheTree) {
  // The third text gives [{"a":0,"b":2}] under YAML 1.1, where the explicit a wins over the merged
  // one. Under core its "<<" is an ordinary key that holds the list.
  std::vector<std::string> texts = {
      "base: &b {x: 1, y: 2}\nderived:\n  <<: *b\n  y: 3\nlist: &l [1, 2]\nagain: *l\ntrue: t\n1: one\n~: nv\n",
      "a: !!str 1\nb: !!int '2'\nc: !!float 3\nd: [yes, No, 0x10, 017, .inf]\ne: |\n  x\n",
      "- <<: [{a: 1}, {b: 2}]\n  a: 0\n",
  };
  AddRoundTripCorpus(texts);
  for (const std::string& text : texts) {
    for (Schema schema : {Schema::kYAML11, Schema::kCore}) {
      auto docs = ParseStream(text);
      ASSERT_TRUE(docs) << text;
      std::vector<json> tree;
      for (const Document& d : *docs)
        if (d.root()) tree.push_back(*ToJSON(*d.root(), schema));
      auto direct = DecodeStream(text, schema);
      ASSERT_TRUE(direct) << direct.error().Message();
      // The direct decoder gives null for an empty document, while the tree may have no root for
      // it, so nulls are dropped from both sides. The number and order of the remaining documents
      // must still agree.
      std::vector<json> nonnull;
      for (const json& v : *direct)
        if (!v.is_null()) nonnull.push_back(v);
      std::erase_if(tree, [](const json& v) { return v.is_null(); });
      // Compared as text: NaN is not equal to itself.
      EXPECT_EQ(json(nonnull).dump(), json(tree).dump()) << text;
    }
  }
  auto dup = DecodeStream("a: 1\na: 2\n");
  ASSERT_FALSE(dup);
  // Wording and line must match what ToJSON reports for a duplicate key, with the position of the
  // second one.
  EXPECT_EQ(dup.error().Message(), "yaml: line 2: mapping key \"a\" already defined");
}

// A block scalar's header stands after its key: a quoted key holding ": >#"
// or ": |#" is text, and the block keeps its own style.
TEST(DecodeStream, AQuotedKeyHoldsNoBlockHeader) {
  // In the first row folding joins x and y with a space. In the second the block is indented by 2,
  // so the third space before y belongs to the text. In the third |- drops the final line feed but
  // keeps the empty line inside.
  const std::pair<std::string, json> cases[] = {
      {"\"a: |#\": >\n  x\n  y\n", {{"a: |#", "x y\n"}}},
      {"'a: >#': |\n  x\n   y\n", {{"a: >#", "x\n y\n"}}},
      {"- \"k: >#\" : |-\n   x\n\n   y\n", json::array({{{"k: >#", "x\n\ny"}}})},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    auto direct = DecodeStream(text);
    ASSERT_TRUE(direct) << direct.error().Message();
    EXPECT_EQ(direct->front(), want);
    auto d = ParseDocument(text);
    ASSERT_TRUE(d);
    EXPECT_EQ(*ToJSON(*d->root()), want);
  }
}

// The first list holds 10 texts and each later one 10 aliases of the list before, so a8 stands for
// 10^9 texts. The limit of 1,000,000 nodes stops this by a5 at the latest: an alias of a0 counts
// 11 nodes, one of a1 111, one of a4 111,111, and a5 holds ten of those, 1,111,110 in all, before
// any cost for the texts.
TEST(ToJSON, AliasBombsAreRefused) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i)
    text += Sprintf("a%d: &a%d [*a%d, *a%d, *a%d, *a%d, *a%d, *a%d, *a%d, *a%d, *a%d, *a%d]\n", i, i, i - 1, i - 1,
                    i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1);
  auto d = ParseDocument(text);
  ASSERT_TRUE(d);
  auto r = ToJSON(*d->root());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("too large"), std::string::npos);
  auto direct = DecodeStream(text);
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.error().Message().find("too large"), std::string::npos);
}

// Values whose cost would grow faster than their text are refused by both
// readers: collection keys nested in collection keys (each level quotes the
// text of the keys inside it again, which doubles their escapes), and long
// texts copied by many aliases.
TEST(ToJSON, ConversionsStayBoundedByTheText) {
  const std::string long_text(64 * 1024, 'x');
  // The anchored text has 65,536 bytes and b names it 2,001 times, which would copy about 131
  // million bytes out of a source of some 74,000. As 2,001 nodes are far below the node limit,
  // only the cost added for the text can refuse this.
  std::string aliases = "a: &a " + long_text + "\nb: [*a";
  for (int i = 0; i < 2000; ++i) aliases += ", *a";
  aliases += "]\n";
  // Keys are converted from the innermost outwards, so the column names the level at which the
  // budget ran out. In the first row the braces start after 3 columns and column 25 is the 22nd of
  // 40; in the second they start after 5 and column 47 is the 42nd of 60. Both are the 19th brace
  // counted from the inside.
  struct Case {
    std::string name;
    std::string text;
    std::string tree;     // ToJSON's error
    std::string decoder;  // DecodeDocuments', for "f.yaml"
  } cases[] = {
      {"collection keys nested in flow mappings", "k: " + std::string(40, '{') + std::string(40, '}') + "\n",
       "yaml: line 1, column 25: keys that are collections are too long as text",
       "f.yaml: yaml: line 1, column 25: keys that are collections are too long as text"},
      {"the same in a block sequence", "- a\n- {: " + std::string(60, '{') + std::string(60, '}') + "}\n",
       "yaml: line 2, column 47: keys that are collections are too long as text",
       "f.yaml: yaml: line 2, column 47: keys that are collections are too long as text"},
      {"a long text behind many aliases", aliases, "yaml: line 1: document is too large after expanding aliases",
       "f.yaml: yaml: line 2: document is too large after expanding aliases"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ParseStream(c.text);
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    auto tree = ToJSON(*d->front().root());
    auto decoded = DecodeDocuments(c.text, Schema::kYAML11, "f.yaml");
    ASSERT_FALSE(tree.has_value());
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(tree.error().Message(), c.tree);
    EXPECT_EQ(decoded.error().Message(), c.decoder);
  }
  // Keys of that kind, a few levels deep, still convert.
  auto ok = DecodeStream("? {? [a]: 1}\n: v\n");
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  // The inner key [a] becomes the 5 characters ["a"]. The outer key quotes that text again and so
  // escapes its quotation marks, which makes 13 characters; dump then escapes the whole once more
  // for printing.
  EXPECT_EQ(ok->front().dump(), R"({"{\"[\\\"a\\\"]\":1}":"v"})");
}

// Each value must survive under both schemas, so text that looks like a number in just one of them
// still has to be marked as text: 0o7 is 7 in core, and 1_0 is 10 in YAML 1.1.
TEST(JSONToYAML, ReadsBackToTheSameValue) {
  json cases[] = {
      json::parse(R"({"b":[1,2.5,"3",true,null,{"c":"yes"}],"a":{"e":{},"f":[]},"big":9007199254740993})"),
      json::parse(R"({"s":["", " lead", "trail ", "a: b", "#x", "- y", "multi\nline", "tab\there", "0o7", "1_0"]})"),
      json::parse(R"({"n":[3.0, -0.0, 1e300, 1.5e-7, 18446744073709551615, -9223372036854775808]})"),
      // Text of only line feeds, a merge-key look-alike, a leading byte-order mark.
      json::parse(R"({"nl":"\n","nls":["\n\n","\n"],"<<":"x","\ufeffa":"\ufeffb"})"),
      json::parse(R"([{"k":"v"},[["deep"]]])"),
      json::parse(R"("plain")"),
      json::object(),
  };
  for (const json& want : cases) {
    std::string text = JSONToYAML(want);
    auto docs = DecodeStream(text);
    ASSERT_TRUE(docs) << docs.error().Message() << "\n" << text;
    ASSERT_EQ(docs->size(), 1u) << text;
    // Whole doubles come back as integers, 3.0 as 3 and -0.0 as 0, and still match because the
    // comparison is by value.
    EXPECT_EQ((*docs)[0], want) << text;
    auto core = DecodeStream(text, Schema::kCore);
    ASSERT_TRUE(core);
    EXPECT_EQ((*core)[0], want) << text;
  }
  // With the default options the items of a list start in the same column as the key above them.
  EXPECT_EQ(JSONToYAML(json::parse(R"({"a":3.0,"b":{"c":[1,"x"]}})")), "a: 3\nb:\n  c:\n  - 1\n  - x\n");
  // This is the first value past the whole-number form, which takes only magnitudes below 1e21.
  EXPECT_EQ(FormatDouble(1e21), "1e+21");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
}

// The writer goes straight from JSON; it lays values out exactly as the
// emitter lays out the node tree of the same value.
TEST(JSONToYAML, WritesWhatTheEmitterWritesForTheNodeTree) {
  // No expected text is stored here. The emitter's output for the same value is the reference, so
  // a change to quoting or layout must be made in the writer and the emitter together.
  json cases[] = {
      json::parse(R"({"b":[1,2.5,"3",true,null,{"c":"yes"}],"a":{"e":{},"f":[]},"big":9007199254740993})"),
      json::parse(R"({"s":["", " lead", "trail ", "a: b", "#x", "- y", "multi\nline", "tab\there", "0o7", "1_0"]})"),
      json::parse(R"({"blocks":["a\nb\n", "a\nb\n\n\n", " lead\nx", "\nfirst empty", "x\n ", "ctl\u0001\ny"]})"),
      json::parse(R"({"k":{"multi\nkey":1,"":2,"- dash":3,"null":null,"nested":[[1,[2,{"x":[]}]],{"y":{}}]}})"),
      json::parse(R"({"n":[3.0, -0.0, 1e300, 1.5e-7, 18446744073709551615, -9223372036854775808]})"),
      json::parse(R"({"nl":"\n","nls":["\n\n","\n"],"<<":"x","\ufeffa":"\ufeffb","u":"\u00e9\u2603"})"),
      json::parse(R"({"esc":["\u0085x","a\u2028b","tab\tend\t","a\tb\nc","\u00a0lead","x\n\ty","%x","- z\nw"]})"),
      json{{"bytes", std::string("a\xffz")}, {std::string("k\xfe"), std::string("l1\n\xff\n")}},
      json::parse(R"({"words":["yes","No","TRUE","off","y","Null","name","tier","TCP","1.4.2","a.b-c_d/e","x:y","e1","n"],
                      "true":"y","Off":1,"ok/v1":"a_b"})"),
      // Texts that start as words do, of every length up to past eight: with
      // a colon at the end, a blank, a control or non-ASCII character, or
      // indicators inside.
      json{{"near", {"a:", "abcdefg:", "abcdefghijk:", "ab c", "abcdefg h", "abcdefghijklmno p", "ab\x01", "abcde\x7f",
                     "abcdefghi\tj", "x\xc3\xa9y", "abcdefgh\xc3\xa9", "mivo://p/l/a", "img:1.4.2", "a#b",
                     "a,b[c]{d}&*!|>'%@`", "k: v", "k #c", "Yes:", "nULL"}}},
      json::parse(R"([{"k":"v","l":["a\nb"]},[["deep"]],null,[],{}])"),
      json::parse(R"("plain")"), json::parse(R"(" lead\ntext")"), json::parse(R"("two\nlines")"),
      json::parse(R"(null)"), json::parse(R"(12)"), json::array(), json::object(),
  };
  EmitOptions wide;
  // This second set changes the indent and the placing of lists at once, so every value is
  // compared under two layouts.
  wide.indent = 4;
  wide.compact_sequences = false;
  for (const EmitOptions& options : {EmitOptions(), wide})
    for (const json& v : cases)
      EXPECT_EQ(JSONToYAML(v, options), EmitNode(*FromJSON(v), options)) << v.dump() << " indent " << options.indent;
}

// The compact values a text reads as print as their JSON values print, are
// found by key in their sorted maps, and keep a UTF-16 text they decoded.
TEST(CompactValues, PrintAndFindAsTheirJSONValues) {
  // The third text holds three documents: a list, the number 12 and an empty one.
  std::vector<std::string> texts = {
      "base: &b {x: 1, y: 2}\nderived:\n  <<: *b\n  y: 3\nlist: &l [1, 2]\nagain: *l\ntrue: t\n1: one\n~: nv\n",
      "z: [\"multi\\nline\", ' lead', 'a: b', '#x', 0o7, 1_0, 2.50, -.inf, 18446744073709551615, ~, {}, []]\n"
      "e: |\n  x\n   y\nf: >\n  folded\n  text\n? [k, {a: 1}]\n: complex\n'': empty\n",
      "- <<: [{a: 1}, {b: 2}]\n  a: 0\n- !!str 12\n- plain\n---\n12\n---\n",
  };
  AddRoundTripCorpus(texts);
  EmitOptions wide;
  wide.indent = 4;
  wide.compact_sequences = false;
  for (const std::string& text : texts) {
    auto stream = DecodeCompact(text);
    ASSERT_TRUE(stream) << stream.error().Message();
    for (const CompactStream::Document& d : (*stream)->documents()) {
      // This JSON form is the reference for the printed text and for the lookups that follow.
      const json value = ToJSON(*d.value);
      for (const EmitOptions& options : {EmitOptions(), wide})
        EXPECT_EQ(JSONToYAML(*d.value, options), JSONToYAML(value, options)) << text;
      // Only mappings have keys to look up, so lists, plain scalars and empty documents stop after
      // the printing check.
      if (!d.value->is_object()) continue;
      for (auto it = value.begin(); it != value.end(); ++it) {
        const CompactValue* member = d.value->Find(it.key());
        ASSERT_NE(member, nullptr) << it.key();
        EXPECT_EQ(ToJSON(*member).dump(), it.value().dump());  // as text: NaN is not equal to itself
      }
      EXPECT_EQ(d.value->Find("no such key"), nullptr);
    }
  }
  // The text has 7 code units with its byte-order mark, so 14 bytes are passed on. They stand in
  // the host's byte order, and the mark tells the reader which one that is.
  std::u16string utf16 = u"\ufeffk: v\u00e9\n";
  auto wide_text = DecodeCompact(std::string_view(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2));
  ASSERT_TRUE(wide_text) << wide_text.error().Message();
  ASSERT_EQ((*wide_text)->documents().size(), 1u);
  EXPECT_EQ(ToJSON(*(*wide_text)->documents()[0].value), json::parse(R"({"k":"v\u00e9"})"));
}

// Declares no kGoType, so errors call it just "record", as the rows for nme and inner expect
// further down.
struct Inner {
  std::string name;
  std::vector<std::string> tags;
  static auto JSONFields() {
    return std::make_tuple(JSONField("name", &Inner::name, kOmitEmpty), JSONField("tags", &Inner::tags, kOmitEmpty));
  }
};
// Outer takes this in through JSONInline, so apiVersion and kind stand at the top level of the
// YAML and not under a key of their own.
struct Header {
  std::string api_version, kind;
  static auto JSONFields() {
    return std::make_tuple(JSONField("apiVersion", &Header::api_version, kOmitEmpty),
                           JSONField("kind", &Header::kind, kOmitEmpty));
  }
};
struct Outer {
  Header header;
  Inner inner;
  bool flag = false;
  std::int64_t count = 0;
  // Unsigned and narrower than count, so that -1 is a whole number but out of range for this
  // field.
  std::uint32_t small = 0;
  double ratio = 0;
  std::optional<std::string> maybe;
  std::map<std::string, std::string> labels;
  std::vector<Inner> items;
  // Held as nodes, so flow style and comments outlast decoding and encoding; raw next to it holds
  // only the value.
  NodePtr config;
  nlohmann::json raw;
  // The order of this tuple is the order in which keys are written. count is the one entry here
  // without kOmitEmpty, so a zero count still appears in the output.
  static auto JSONFields() {
    return std::make_tuple(JSONInline(&Outer::header), JSONField("inner", &Outer::inner, kOmitEmpty),
                           JSONField("flag", &Outer::flag, kOmitEmpty), JSONField("count", &Outer::count),
                           JSONField("small", &Outer::small, kOmitEmpty), JSONField("ratio", &Outer::ratio, kOmitEmpty),
                           JSONField("maybe", &Outer::maybe, kOmitEmpty), JSONField("labels", &Outer::labels, kOmitEmpty),
                           JSONField("items", &Outer::items, kOmitEmpty), JSONField("config", &Outer::config, kOmitEmpty),
                           JSONField("raw", &Outer::raw, kOmitEmpty));
  }
  // Errors about unknown fields give this as the name of the type.
  static constexpr const char* kGoType = "test.Outer";
};

// The input has kind before apiVersion and count before flag, while the expected output follows
// JSONFields. Strict mode is on, so each key of the input must belong to a field.
TEST(Record, DecodesAndEncodesInDeclaredOrder) {
  const std::string text =
      "kind: K\n"
      "apiVersion: v1\n"
      "count: 9007199254740993\n"
      "flag: yes\n"
      "ratio: 2\n"
      "labels: {b: '2', a: x}\n"
      "items:\n"
      "- name: i1\n"
      "  tags: [t]\n"
      "config:\n"
      "  keep: [as, written]  # comment\n"
      "raw: {z: 1}\n";
  auto r = DecodeYAML<Outer>(text, {.strict = true});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->header.kind, "K");
  // This is 2^53 + 1, which a double cannot hold; a detour through one would give
  // 9007199254740992.
  EXPECT_EQ(r->count, 9007199254740993LL);
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->ratio, 2.0);
  EXPECT_EQ(r->labels.at("b"), "2");
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].tags, std::vector<std::string>{"t"});
  EXPECT_FALSE(r->maybe.has_value());
  ASSERT_TRUE(r->config);
  EXPECT_EQ(r->config->Get("keep")->line_comment(), "# comment");
  EXPECT_EQ(r->raw, json::parse(R"({"z":1})"));
  // A record counts as empty when its fields are, which is why the output below has no inner key.
  EXPECT_TRUE(IsEmptyValue(r->inner));
  // labels is a std::map and comes out sorted, a before b. Its text 2 needs the quotes, or it
  // would read back as a number. raw was given in flow style and is written as a block, while
  // config keeps its brackets.
  EXPECT_EQ(EmitNode(*EncodeNode(*r)),
            "apiVersion: v1\n"
            "kind: K\n"
            "flag: true\n"
            "count: 9007199254740993\n"
            "ratio: 2\n"
            "labels:\n"
            "  a: x\n"
            "  b: \"2\"\n"
            "items:\n"
            "- name: i1\n"
            "  tags:\n"
            "  - t\n"
            "config:\n"
            "  keep: [as, written] # comment\n"
            "raw:\n"
            "  z: 1\n");
  // A missing key would read as null here, which is not equal to 0, so this also shows that the
  // key was written.
  EXPECT_EQ(EncodeJSON(Outer{})["count"], 0);
}

TEST(Record, StrictAndCaseInsensitiveKeys) {
  // Strict mode accepts Any under labels because the keys of a map are data and not fields. COUNT
  // passes it only when case_insensitive is set too. Numbers that do not fit must fail and not be
  // cut or wrapped: 1.5 is not taken as 1, nor -1 as 4294967295.
  struct Case {
    std::string text;
    DecodeOptions options;
    std::string error;  // empty: decodes
  } cases[] = {
      {"count: 1\nextra: 2\n", {}, ""},
      {"count: 1\nextra: 2\n", {.strict = true}, "yaml: line 2: field extra not found in type test.Outer"},
      {"items:\n- name: a\n  nme: b\n", {.strict = true}, "yaml: line 3: field nme not found in type record"},
      {"labels:\n  Any: key\n", {.strict = true}, ""},
      {"COUNT: 3\n", {.strict = true}, "field COUNT not found"},
      {"COUNT: 3\n", {.strict = true, .case_insensitive = true}, ""},
      {"count: [1]\n", {}, "yaml: line 1: cannot decode a list into an integer"},
      {"count: 1.5\n", {}, "cannot decode \"1.5\" into an integer"},
      {"small: -1\n", {}, "an integer in range"},
      {"flag: maybe\n", {}, "cannot decode \"maybe\" into a boolean"},
      {"inner: text\n", {}, "cannot decode \"text\" into record"},
  };
  for (const Case& c : cases) {
    auto r = DecodeYAML<Outer>(c.text, c.options);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    // Only a part of the message is compared, so rows without a line number leave the position
    // open.
    EXPECT_NE(r.error().Message().find(c.error), std::string::npos) << r.error().Message();
  }
  auto folded = DecodeYAML<Outer>("Count: 3\ncount: 4\n", {.case_insensitive = true});
  ASSERT_TRUE(folded);
  // Both keys match the field once case is ignored. The 4 belongs to the key spelled exactly as
  // the field, which is also the later of the two.
  EXPECT_EQ(folded->count, 4);
}

}  // namespace
}  // namespace platform::yaml
