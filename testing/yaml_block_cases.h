// Block scalars ("|", ">-", "|2+") in every place a document holds one, with
// the text YAML reads from each: literal and folded, each chomping, with and
// without an indentation indicator, content at column 0 at the top of a
// document, lines that start with "@", "#" or "-", empty lines inside and at
// the end, long lines, and the ends of an input: a last line without its
// line break, a last line of spaces (no line, or content when it is longer
// than the indentation), with and without its line break. The text is
// worked out here from YAML's rules for the lines as generated, not by any
// reader, so a reader that keeps bytes it never read from the input fails.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace torvane_testing {

struct BlockScalarCase {
  std::string name;  // for failure messages
  std::string text;  // the document
  // The way to the scalar from the document's root: a mapping's key, "#N"
  // for a sequence's item N, "?" for the first key of a mapping.
  std::vector<std::string> path;
  std::string want;  // the scalar's text
  // The library cannot read the scalar, and the readers refuse the document
  // (a library's refusal, or ours where it would misread the lines): a
  // block at the top whose content starts at column 0, where a line at
  // column 0 follows a more-indented one (the library ends the block before
  // it); a tab after the indentation of a block without an indicator whose
  // header stands on a line of its own (the library takes it for
  // indentation).
  bool refused = false;
};

inline std::vector<BlockScalarCase> BlockScalarCases() {
  struct Body {
    const char* name;
    std::vector<std::string> lines;  // after the content's indentation
    std::string literal, folded;     // the text without its final line break
  };
  const std::string long_line = "long " + std::string(5000, 'x');
  const std::vector<Body> bodies = {
      {"one line", {"literal"}, "literal", "literal"},
      {"a more-indented last line", {"literal", "ed:", "  b: 3"}, "literal\ned:\n  b: 3", "literal ed:\n  b: 3"},
      {"a line starting with @", {"@ l", "  a", "  bbbbbbbbbbbbbbbbbbbb"}, "@ l\n  a\n  bbbbbbbbbbbbbbbbbbbb",
       "@ l\n  a\n  bbbbbbbbbbbbbbbbbbbb"},
      {"a line starting with #", {"# not a comment", "x"}, "# not a comment\nx", "# not a comment x"},
      {"lines starting with -", {"- item", "  - nested", "-"}, "- item\n  - nested\n-", "- item\n  - nested\n-"},
      {"an empty line inside", {"a", "", "b"}, "a\n\nb", "a\nb"},
      {"an empty first line", {"", "first"}, "\nfirst", "\nfirst"},
      {"a more-indented first line", {"  lead", "x"}, "  lead\nx", "  lead\nx"},
      {"tabs", {"tab\there", "\ttab lead"}, "tab\there\n\ttab lead", "tab\there\n\ttab lead"},
      {"marker-like lines", {"---x", "...y", "%z"}, "---x\n...y\n%z", "---x ...y %z"},
      {"non-ASCII text", {"\xc3\xa9 \xc3\xbc", "\xc3\xbcn"}, "\xc3\xa9 \xc3\xbc\n\xc3\xbcn", "\xc3\xa9 \xc3\xbc \xc3\xbcn"},
      {"a blank at a line's end", {"a ", "b"}, "a \nb", "a  b"},
      {"a long line", {long_line, "y"}, long_line + "\ny", long_line + " y"},
  };
  struct Place {
    const char* name;
    const char* before;  // the text before the header
    int parent;          // the column of the collection that holds the scalar (-1: none)
    int indent;          // the content's indentation
    const char* after;   // the text after the scalar's lines
    std::vector<std::string> path;
    const char* comment = "";  // after the header
    bool own_line = false;     // the header stands on a line of its own
  };
  const std::vector<Place> places = {
      {"at the top, at column 0", "--- ", -1, 0, "", {}},
      {"at the top", "--- ", -1, 2, "", {}},
      {"at the top, before a document end", "--- ", -1, 0, "...\n", {}},
      {"a mapping's value", "k: ", 0, 2, "j: 1\n", {"k"}},
      {"the last value", "k: ", 0, 2, "", {"k"}},
      {"a nested mapping's value", "a:\n  k: ", 2, 4, "  j: 1\nb: 2\n", {"a", "k"}},
      {"a sequence's item", "- ", 0, 2, "- z\n", {"#0"}},
      {"a nested sequence's item", "- - ", 2, 4, "  - z\n", {"#0", "#0"}},
      {"a value in a sequence's item", "- k: ", 2, 4, "  j: 1\n", {"#0", "k"}},
      {"a value with its header on a line of its own", "k:\n  ", 0, 2, "j: 1\n", {"k"}, "", true},
      {"an anchored and tagged value", "k: &a !!str ", 0, 2, "j: *a\n", {"k"}},
      {"an explicit key", "? ", 0, 2, ": v\n", {"?"}},
      {"a value with a header comment", "k: ", 0, 3, "j: 1\n", {"k"}, " # note"},
  };
  // How the text after the scalar's lines ends: as they do, or with a last
  // line of spaces up to the indentation (no line to YAML without its line
  // break), or one space longer (content: the text's last line).
  enum class Last { kNothing, kSpaces, kLongerSpaces };
  std::vector<BlockScalarCase> cases;
  for (const Place& place : places)
    for (const Body& body : bodies)
      for (char style : {'|', '>'})
        for (const char* chomp : {"", "-", "+"})
          for (bool indicator : {false, true})
            for (int trailing = 0; trailing <= 2; ++trailing)
              for (Last last : {Last::kNothing, Last::kSpaces, Last::kLongerSpaces})
                for (bool final_break : {true, false}) {
                  // Without an indicator the first content line sets the
                  // indentation; at the top an indicator counts from column 0.
                  const int step = place.indent - (place.parent < 0 ? 0 : place.parent);
                  if (indicator && (step < 1 || step > 9)) continue;
                  if (!indicator && body.lines[0].starts_with(' ')) continue;
                  // Only a scalar that ends the input may lack its last line
                  // break. Without a last line, only the scalar's own may be
                  // missing (an empty line without it is no line); a last
                  // line of spaces up to the indentation is an empty line
                  // (as the trailing ones are) with its break, and nothing at
                  // column 0.
                  if (!final_break && *place.after) continue;
                  if (last == Last::kNothing && !final_break && trailing > 0) continue;
                  if (last == Last::kSpaces && (final_break || place.indent == 0)) continue;
                  BlockScalarCase c;
                  c.name = std::string(place.name) + ", " + body.name + ", \"" + style + chomp +
                           (indicator ? std::to_string(step) : "") + "\", " + std::to_string(trailing) +
                           " empty lines after" +
                           (last == Last::kSpaces         ? ", a last line of spaces"
                            : last == Last::kLongerSpaces ? ", a last line of spaces longer than the indentation"
                                                          : "") +
                           (final_break ? "" : ", no last line break");
                  c.text = std::string(place.before) + style + chomp + (indicator ? std::to_string(step) : "") +
                           place.comment + "\n";
                  const std::string indentation(static_cast<std::size_t>(place.indent), ' ');
                  for (const std::string& line : body.lines) c.text += (line.empty() ? "" : indentation + line) + "\n";
                  // Empty lines at the end: some hold spaces up to the indentation.
                  for (int i = 0; i < trailing; ++i) c.text += (i % 2 ? indentation : "") + "\n";
                  if (last == Last::kSpaces) c.text += indentation + "\n";
                  if (last == Last::kLongerSpaces) c.text += indentation + " \n";
                  c.text += place.after;
                  if (!final_break) c.text.pop_back();
                  c.path = place.path;
                  c.want = style == '|' ? body.literal : body.folded;
                  if (last == Last::kLongerSpaces) {
                    // A line of spaces is more indented text, kept on a line
                    // of its own in either style.
                    c.want += std::string(static_cast<std::size_t>(trailing) + 1, '\n') + " ";
                    if (final_break && *chomp != '-') c.want += "\n";
                  } else if (final_break || last == Last::kSpaces) {
                    // The last line's break, then the empty lines: clipped to
                    // the one, stripped, or kept. Without a line break the
                    // last line is the text's end: nothing is added.
                    if (*chomp != '-') c.want += "\n";
                    if (*chomp == '+') c.want.append(static_cast<std::size_t>(trailing), '\n');
                  }
                  bool indented = false, back_at_0 = false, tab = false;
                  for (const std::string& line : body.lines) {
                    back_at_0 |= indented && !line.empty() && line[0] != ' ';
                    indented |= line.starts_with(' ');
                    tab |= line.starts_with('\t');
                  }
                  c.refused = (place.indent == 0 && back_at_0) || (place.own_line && !indicator && tab);
                  cases.push_back(std::move(c));
                }
  return cases;
}

// The text at a case's place in the JSON value of its document, "<missing>"
// where there is none. For "?" (a key), the first key that `others` does not
// name.
inline std::string BlockScalarIn(const nlohmann::json& root, const BlockScalarCase& c,
                                 const std::set<std::string>& others = {}) {
  const nlohmann::json* v = &root;
  for (const std::string& step : c.path) {
    if (step == "?") {
      if (v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
          if (!others.contains(it.key())) return it.key();
      return "<missing>";
    }
    if (step.starts_with("#")) {
      const std::size_t i = std::stoul(step.substr(1));
      if (!v->is_array() || i >= v->size()) return "<missing>";
      v = &(*v)[i];
    } else {
      if (!v->is_object() || !v->contains(step)) return "<missing>";
      v = &(*v)[step];
    }
  }
  return v->is_string() ? v->get<std::string>() : "<not a text: " + v->dump() + ">";
}

}  // namespace torvane_testing
