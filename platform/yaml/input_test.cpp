// What the readers refuse before the parsing library sees it, and the
// library faults mended in our layer: each input gives its clear error or
// its sound value, from both readers.
#include "platform/yaml/input.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/yaml/json.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {
namespace {

TEST(Input, RefusedWithThePlace) {
  struct Case {
    std::string name;
    std::string text;
    std::string tree;     // ParseStream's error
    std::string decoder;  // DecodeStream's, when it differs
  } cases[] = {
      // The library's directive scan would loop for ever on this byte.
      {"invalid byte in a directive", "%\x82\n", "f.yaml: yaml: line 1, column 2: invalid UTF-8 byte 0x82", ""},
      {"plain scalar of an invalid byte", "a: 1\nb: \xe9t\xe9\nc: 3\n", "f.yaml: yaml: line 2, column 4: invalid UTF-8 byte 0xe9", ""},
      {"invalid byte in a complex key", "? [\xff]\n: v\n", "f.yaml: yaml: line 1, column 4: invalid UTF-8 byte 0xff", ""},
      {"overlong form", "a: \xc0\xaf\n", "f.yaml: yaml: line 1, column 4: invalid UTF-8 byte 0xc0", ""},
      {"surrogate", "a: \xed\xa0\x80\n", "f.yaml: yaml: line 1, column 4: invalid UTF-8 byte 0xed", ""},
      {"cut sequence at the end", "a: \xc3", "f.yaml: yaml: line 1, column 4: invalid UTF-8 byte 0xc3", ""},
      // A NUL would end the library's input without a word.
      {"NUL", std::string("a: 1\nb: \xc3\xa9x\0y\n", 13), "f.yaml: yaml: line 2, column 6: character U+0000 is not allowed", ""},
      {"NUL after a tab in an explicit key", std::string("? ::\t\0", 6), "f.yaml: yaml: line 1, column 6: character U+0000 is not allowed", ""},
      {"control character", "a: \x07\n", "f.yaml: yaml: line 1, column 4: character U+0007 is not allowed", ""},
      {"C1 control", "a: \xc2\x9b\n", "f.yaml: yaml: line 1, column 4: character U+009B is not allowed", ""},
      {"noncharacter", "a: \xef\xbf\xbf\n", "f.yaml: yaml: line 1, column 4: character U+FFFF is not allowed", ""},
      {"carriage return alone", "a: 1\rb: 2\n", "f.yaml: yaml: line 1, column 5: carriage return without a line feed", ""},
      {"unpaired UTF-16 surrogate", std::string("\xff\xfe" "a\0:\0 \0\x00\xd8\n\0", 12),
       "f.yaml: yaml: line 1, column 4: invalid UTF-16 (unpaired surrogate)", ""},
      // After this error the library has freed one of its records twice:
      // the parser is kept rather than destroyed.
      {"tab in an explicit key", "? d:\t:", "f.yaml: yaml: line 1, column 5: cannot use tab for indentation of block entry", ""},
      {"tab in a nested explicit key", "? a: b\n  c:\t:", "f.yaml: yaml: line 2, column 5: cannot use tab for indentation of block entry", ""},
      // The library's state from an open explicit key outlives its document.
      {"tab-indented key after a document ended in an explicit key", "? a\n...\n\tk: v\n",
       "f.yaml: yaml: line 3, column 1: tab character may not be used as indentation", ""},
      {"blank then tab before a key after a document ended in an explicit key", "? a\n...\n \tk: v\n",
       "f.yaml: yaml: line 3, column 2: tab character may not be used as indentation", ""},
      {"tab-indented explicit key content", "?\n\tk\n: v\n",
       "f.yaml: yaml: line 2, column 1: tab character may not be used as indentation", ""},
      {"alias inside its own anchor", "&0{*0}", "f.yaml: yaml: line 1, column 4: anchor \"0\" value contains itself",
       "f.yaml: yaml: line 1: anchor \"0\" value contains itself"},
      {"alias inside its own anchored sequence", "a: &x\n- *x\n", "f.yaml: yaml: line 2, column 3: anchor \"x\" value contains itself",
       "f.yaml: yaml: line 2: anchor \"x\" value contains itself"},
      {"deep nesting", std::string(2000, '[') + std::string(2000, ']') + "\n", "", ""},
      {"one level too deep", std::string(1001, '[') + std::string(1001, ']') + "\n",
       "f.yaml: yaml: line 1, column 1001: document is nested too deeply", "f.yaml: yaml: line 1: document is nested too deeply"},
      {"deep block nesting", [] {
         std::string s;
         for (int i = 0; i < 1200; ++i) s += "- ";
         return s + "x\n";
       }(), "f.yaml: yaml: line 1, column 2001: document is nested too deeply", "f.yaml: yaml: line 1: document is nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ParseStream(c.text, {.name = "f.yaml"});
    auto decoded = DecodeDocuments(c.text, Schema::kYAML11, "f.yaml");
    ASSERT_FALSE(tree.has_value());
    ASSERT_FALSE(decoded.has_value());
    if (c.tree.empty()) continue;  // the library's own limit
    EXPECT_EQ(tree.error().Message(), c.tree);
    EXPECT_EQ(decoded.error().Message(), c.decoder.empty() ? c.tree : c.decoder);
  }
  std::string huge(kMaxStreamBytes + 1, ' ');
  auto big = ParseStream(huge, {.name = "f.yaml"});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "f.yaml: yaml: input is larger than 67108864 bytes");
}

// Both readers, one value per document.
std::string Read(std::string_view text) {
  auto tree = ParseStream(text);
  auto decoded = DecodeStream(text);
  if (!tree) return "tree: " + tree.error().Message();
  if (!decoded) return "decoder: " + decoded.error().Message();
  std::string out;
  for (std::size_t i = 0; i < tree->size(); ++i) {
    auto v = (*tree)[i].root() ? ToJSON(*(*tree)[i].root()) : Result<nlohmann::json>(nullptr);
    std::string t = v ? v->dump() : v.error().Message();
    std::string d = i < decoded->size() ? (*decoded)[i].dump() : "(missing)";
    out += t == d ? t : "tree " + t + " decoder " + d;
    out += "\n";
  }
  return out;
}

TEST(Input, SoundValues) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"UTF-16 with its mark", std::string("\xff\xfe" "a\0:\0 \0\xe9\0\n\0", 12), "{\"a\":\"\xc3\xa9\"}\n"},
      {"UTF-16 big-endian without mark", std::string("\0a\0:\0 \0" "1\0\n", 10), "{\"a\":1}\n"},
      {"UTF-32 with its mark", std::string("\xff\xfe\0\0" "a\0\0\0:\0\0\0 \0\0\0" "1\0\0\0", 20), "{\"a\":1}\n"},
      {"UTF-8 mark", "\xef\xbb\xbf" "a: 1\n", "{\"a\":1}\n"},
      {"keep chomping without content", "k: |+\n", "{\"k\":\"\"}\n"},
      {"clip chomping without content", "k: |\n", "{\"k\":\"\"}\n"},
      {"keep chomping of an empty line", "k: |+\n\n", "{\"k\":\"\\n\"}\n"},
      {"non-specific tag", "- ! 12\n- ! true\n- 12\n", "[\"12\",\"true\",12]\n"},
      {"escaped blank before a line break", "q: \"a \\ \n   b\"\n", "{\"q\":\"a   b\"}\n"},
      {"escaped line break", "q: \"a\\\n   b\\\n\n  c\"\n", "{\"q\":\"ab\\nc\"}\n"},
      {"folded quoted lines", "q: 'one\n  two\n\n  three'\nd: \"x \t\n  y\"\n", "{\"d\":\"x y\",\"q\":\"one two\\nthree\"}\n"},
      // Quoted text on one line with nothing escaped is read as it stands.
      {"quoted text on one line", "a: \"x y \"\nb: ' lead'\nc: \"\"\nd: ''\ne: \"it's\"\nf: 'say \"hi\"'\n\"g h\": ['#x', \"a: b\", \"\t\"]\ni: 'end'",
       "{\"a\":\"x y \",\"b\":\" lead\",\"c\":\"\",\"d\":\"\",\"e\":\"it's\",\"f\":\"say \\\"hi\\\"\",\"g h\":[\"#x\",\"a: b\",\"\\t\"],\"i\":\"end\"}\n"},
      {"escapes", "q: \"\\x41\\u00e9\\U0001F600\\t\\N\\_\\\\\"\n", "{\"q\":\"A\xc3\xa9\xf0\x9f\x98\x80\\t\xc2\x85\xc2\xa0\\\\\"}\n"},
      // The library loses the last characters of this folded text.
      {"folded text around a more-indented empty line", " >\n\n t>\n\n  \n &0{*0}\n", "\"\\nt>\\n\\n \\n&0{*0}\\n\"\n"},
      {"folded and literal text", "f: >\n  a\n  b\n\n  c\n   d\n  e\nl: |-\n  x\n\n   y\n", "{\"f\":\"a b\\nc\\n d\\ne\\n\",\"l\":\"x\\n\\n y\"}\n"},
      // The library reads two escaped quotes in a row as three.
      {"escaped quotes in a row", "a: 'x''''y'\nb: ''''''\nc: 'it''s'\n",
       "{\"a\":\"x''y\",\"b\":\"''\",\"c\":\"it's\"}\n"},
      // An alias key is its anchored scalar's text, not its value's JSON.
      {"aliases of scalars as keys", "- &a Y\n- &b 012\n- &c ~\n- &d 1.50\n- {*a : 1, *b : 2, *c : 3, *d : 4}\n",
       "[true,10,null,1.5,{\"012\":2,\"1.50\":4,\"Y\":1,\"null\":3}]\n"},
      {"later anchor of the same name", "a: &x [&x 1, *x]\nb: *x\n", "{\"a\":[1,1],\"b\":1}\n"},
      // A merge key is a plain "<<" as written: tagged or through an alias it is a key.
      {"merge keys under a tag or through an alias", "b: &b {x: 1}\nm:\n  !! <<: *b\n  k: v\nt: {!t <<: 1}\nn:\n  <<: *b\n",
       "{\"b\":{\"x\":1},\"m\":{\"<<\":{\"x\":1},\"k\":\"v\"},\"n\":{\"x\":1},\"t\":{\"<<\":1}}\n"},
      {"merge key through an alias", "- &m <<\n- {*m : 1}\n", "[\"<<\",{\"<<\":1}]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.text), c.want);
  }
}

// A key that is a collection is named by its JSON text; text that is no
// UTF-8 (set by code) comes out replaced instead of ending the program.
TEST(Input, CollectionKeysWithInvalidTextConvert) {
  auto key = Node::Sequence(CollectionStyle::kFlow);
  key->AppendItem(Node::String("\xff"));
  auto root = Node::Mapping();
  root->Append(key, Node::String("v"));
  auto v = ToJSON(*root);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->size(), 1u);
}

}  // namespace
}  // namespace platform::yaml
