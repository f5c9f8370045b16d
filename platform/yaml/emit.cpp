// The emitter. Layout of a document laid out afresh:
//   - block collections, `indent` spaces per level; a block sequence held by
//     a mapping sits at the key's column unless it was written indented (or
//     compact_sequences is off);
//   - flow collections stay flow, on one line; empty collections are {} and [];
//   - scalars keep their style; a plain or new scalar is written plain unless
//     that would change what it reads as, else double-quoted; text with line
//     breaks becomes a literal block;
//   - head comments on the lines before their entry, line comments after the
//     entry's line, foot comments after a collection's last entry, blank lines
//     between entries as they were.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/yaml/compact.h"
#include "platform/yaml/json.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {
namespace {

// The next character of UTF-8 text at i: its code point and length, or
// length 0 for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> NextChar(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  std::size_t len = c >= 0xc2 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c < 0xf5 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  char32_t cp = c & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return {0, 0};
    cp = cp << 6 | (b & 0x3f);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp < 0xe000))
    return {0, 0};
  return {cp, len};
}

// A character that may stand as it is in a plain, single-quoted or block
// scalar. Line breaks of older YAML (U+0085, U+2028, U+2029), a byte-order
// mark and the non-printable characters are written escaped, in double
// quotes.
bool Verbatim(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7f;
  if (c < 0xa0) return false;
  return c != 0x2028 && c != 0x2029 && c != 0xfeff && c != 0xfffe && c != 0xffff;
}

// Text that can be written without escapes: valid UTF-8 of verbatim
// characters, line feeds where allowed.
bool Printable(std::string_view s, bool line_feeds = true) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      ++i;
      continue;
    }
    if (c == '\n' && line_feeds) {
      ++i;
      continue;
    }
    auto [cp, len] = NextChar(s, i);
    if (len == 0 || !Verbatim(cp)) return false;
    i += len;
  }
  return true;
}

// A start a plain scalar can have wherever it stands, at a line's start too:
// no indicator, no "- ", "? " or ": ", no document marker, no byte-order mark
// (readers drop it where a stream starts).
bool PlainStart(std::string_view s) {
  if (s.empty()) return false;
  char f = s[0];
  switch (f) {
    case ',': case '[': case ']': case '{': case '}': case '#': case '&': case '*': case '!':
    case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
      return false;
    default:
      break;
  }
  if ((f == '-' || f == '?' || f == ':') && (s.size() == 1 || s[1] == ' ' || s[1] == '\t')) return false;
  if ((f == '-' || f == '.') && (s.starts_with("---") || s.starts_with("..."))) return false;
  return f != '\xef' || !s.starts_with("\xef\xbb\xbf");
}

// `yaml11_text`: s is text that a plain scalar reads as under YAML 1.1.
bool PlainOK(std::string_view s, bool in_flow, bool text, bool yaml11_text = false) {
  if (s.empty()) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return false;
  // One pass over text of printable ASCII (most text): no ": " and no " #"
  // in it; other text is checked character by character.
  bool ascii = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7f) {
      ascii = false;
      break;
    }
    if (i > 0 && ((s[i - 1] == ':' && c == ' ') || (s[i - 1] == ' ' && c == '#'))) return false;
  }
  if (!ascii && !Printable(s, false)) return false;
  if (!PlainStart(s)) return false;
  // "<<" is a merge key under YAML 1.1.
  if (text && s == "<<") return false;
  if (s.back() == ':') return false;
  if (!ascii && (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos)) return false;
  if (in_flow && s.find_first_of(",[]{}") != std::string_view::npos) return false;
  if (in_flow && s.find(":") != std::string_view::npos) return false;
  if (text && (yaml11_text ? NeedsQuotesAsYAML11Text(s) : NeedsQuotesAsText(s))) return false;
  return true;
}

void DoubleQuote(std::string_view s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\0': out += "\\0"; ++i; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    auto [cp, len] = NextChar(s, i);
    if (len == 0) {
      // A byte that is no UTF-8 cannot be written in YAML; it reads back
      // as the character of that number (as Latin-1 would read it).
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
      ++i;
      continue;
    }
    if (Verbatim(cp)) {
      out.append(s.substr(i, len));
    } else if (cp < 0x100) {
      out += "\\x";
      out.push_back(hex[cp >> 4]);
      out.push_back(hex[cp & 15]);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 15]);
    }
    i += len;
  }
  out.push_back('"');
}

void SingleQuote(std::string_view s, std::string& out) {
  out.push_back('\'');
  for (char c : s) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

// Text that a literal block keeps as it is: some character other than a line
// feed (a block without content reads as empty text), tabs and verbatim
// characters, no blank at a line's end. A first line that starts with a blank
// needs an indentation indicator.
bool BlockOK(std::string_view s) {
  if (s.find_first_not_of('\n') == std::string_view::npos) return false;
  if (s.find(" \n") != std::string_view::npos || s.find("\t\n") != std::string_view::npos) return false;
  if (s.back() == ' ' || s.back() == '\t') return false;
  for (std::size_t start = 0; start < s.size();) {
    std::size_t tab = s.find('\t', start);
    if (!Printable(s.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start))) return false;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return true;
}

// Text that is better written as a literal block than quoted: several lines.
bool LiteralOK(std::string_view s) { return s.find('\n') != std::string_view::npos && BlockOK(s); }

// A scalar on one line, or nullopt when it needs a block scalar.
std::optional<std::string> InlineScalar(const Node& n, bool in_flow) {
  const Node::Source& src = n.source();
  ScalarStyle style = n.scalar_style();
  if (!n.Changed() && !src.header.empty() && !in_flow) return std::nullopt;
  if (!n.Changed() && src.has_text && src.header.empty() && (!in_flow || src.in_flow)) {
    const std::string& raw = src.raw.empty() ? n.value() : src.raw;
    // Plain text as it was read, unless it would mean something else where
    // it now stands (at a line's start, say: "-", "%x", "...").
    if (raw.find('\n') == std::string::npos && (style != ScalarStyle::kPlain || PlainStart(raw))) return raw;
  }
  const std::string& v = n.value();
  std::string out;
  switch (style) {
    case ScalarStyle::kSingleQuoted:
      if (Printable(v) && v.find('\n') == std::string::npos) {
        SingleQuote(v, out);
        return out;
      }
      DoubleQuote(v, out);
      return out;
    case ScalarStyle::kDoubleQuoted:
      DoubleQuote(v, out);
      return out;
    case ScalarStyle::kLiteral:
    case ScalarStyle::kFolded:
      if (!in_flow && LiteralOK(v)) return std::nullopt;
      DoubleQuote(v, out);
      return out;
    case ScalarStyle::kPlain:
      // An empty plain scalar stays empty (null), also under a tag of its own.
      if (!n.IsText() && v.empty()) return std::string();
      [[fallthrough]];
    case ScalarStyle::kAny:
      if (PlainOK(v, in_flow, n.IsText())) return v;
      if (style == ScalarStyle::kAny && !n.IsText() && v.empty()) return std::string("\"\"");
      if (!in_flow && LiteralOK(v)) return std::nullopt;
      DoubleQuote(v, out);
      return out;
  }
  return v;
}

// Inside a flow collection libfyaml takes a flow indicator into a tag
// unless a blank follows it: a tag that ends in one holds what comes right
// after it.
bool GluedTag(const std::string& tag) {
  return !tag.empty() && std::string_view(",[]{}").find(tag.back()) != std::string_view::npos;
}

class Emitter {
 public:
  Emitter(const EmitOptions& o, std::string& out) : o_(o), out_(out) {}

  void Document(const class Document& d, bool first);
  void Root(const Node& n);
  // A block that keeps its final line breaks ("|+", ">+") does not end the
  // text: the empty lines a caller writes after a document (the dry run puts
  // one after each) would be read as its own. A text that ends with one
  // ends with its text double-quoted instead.
  void End();

 private:
  enum class Pos { kTop, kAfterKey, kAfterDash };

  void Indent(int col) { out_.append(static_cast<std::size_t>(col), ' '); }
  void Lines(const std::string& text, int col) {
    std::size_t p = 0;
    while (p <= text.size()) {
      std::size_t nl = text.find('\n', p);
      std::string_view line(text.data() + p, (nl == std::string::npos ? text.size() : nl) - p);
      if (!line.empty()) {
        Indent(col);
        out_.append(line);
      }
      out_.push_back('\n');
      if (nl == std::string::npos) break;
      p = nl + 1;
    }
  }
  void Head(const Node& n, int col) {
    // Blank lines at the top of a document are not read back: none there.
    // Nor right after a block scalar that keeps its final line breaks: they
    // would be read as its own.
    if (out_.size() != body_start_ && out_.size() != kept_end_)
      for (int i = 0; i < n.blank_lines_before(); ++i) out_.push_back('\n');
    if (!n.head_comment().empty()) Lines(n.head_comment(), col);
  }
  // A block collection written on its dash's line ("- - a", "- k: v").
  static bool InlineAfterDash(const Node& n) {
    return Block(n) && n.anchor().empty() && n.tag().empty() && n.line_comment().empty();
  }
  // The head of a sequence item, and of the first entries written on its
  // dash's line: comment lines before "- - a" belong to the outer item when
  // read back, so they stand there from the first layout on.
  void ItemHead(const Node& item, int col) {
    Head(item, col);
    for (const Node* n = &item; InlineAfterDash(*n);) {
      const Node* first = n->IsMapping() ? n->pairs().front().key.get() : n->items().front().get();
      if (!first) break;
      Head(*first, col);
      if (n->IsMapping()) break;
      n = first;
    }
  }
  // A "|+" or ">+" block of n written from `at` on, ending here.
  void Kept(std::size_t at, const Node& n, const std::string& comment) {
    kept_end_ = out_.size();
    kept_at_ = at;
    kept_ = &n;
    kept_comment_ = comment;
  }
  void LineComment(const std::string& c) {
    if (c.empty()) return;
    if (out_.empty() || out_.back() != ' ') out_.push_back(' ');
    out_.append(c);
  }
  // Anchor and tag; returns whether something was written. `escape_end`: a
  // tag's final flow indicator is written %-escaped (the same tag), for a
  // flow node whose text follows the tag after a blank.
  bool Props(const Node& n, bool escape_end = false) {
    bool any = false;
    if (!n.anchor().empty()) {
      out_ += "&" + n.anchor();
      any = true;
    }
    if (!n.tag().empty()) {
      if (any) out_.push_back(' ');
      if (escape_end && GluedTag(n.tag())) {
        out_.append(n.tag(), 0, n.tag().size() - 1);
        const auto c = static_cast<unsigned char>(n.tag().back());
        out_ += {'%', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
      } else {
        out_ += n.tag();
      }
      any = true;
    }
    return any;
  }
  static bool Block(const Node& n) {
    return (n.IsMapping() || n.IsSequence()) && n.size() > 0 && n.collection_style() != CollectionStyle::kFlow;
  }
  // `value`: a flow mapping's value, which may be left empty (null).
  void Flow(const Node& n, bool value = false);
  // The comments inside a flow collection (and its own line and foot
  // comments: its head comment stands on the lines before it).
  static void InnerComments(const Node& n, std::string& out, bool top = true) {
    // Each comment line joins the one line; empty lines inside a comment
    // block are left out (they would leave blanks at the line's end).
    auto add = [&](std::string_view c) {
      for (std::size_t p = 0; p < c.size();) {
        std::size_t nl = c.find('\n', p);
        std::string_view line = c.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
        if (!line.empty()) out.append(out.empty() ? "" : " ").append(line);
        if (nl == std::string_view::npos) break;
        p = nl + 1;
      }
    };
    if (!top) add(n.head_comment());
    add(n.line_comment());
    for (const Pair& p : n.pairs()) {
      if (p.key) InnerComments(*p.key, out, false);
      if (p.value) InnerComments(*p.value, out, false);
    }
    for (const NodePtr& i : n.items())
      if (i) InnerComments(*i, out, false);
    add(n.foot_comment());
  }
  void Scalar(const Node& n, int col, const std::string& extra_comment, int step);
  void Value(const Node& n, int col, Pos pos, const std::string& key_comment);
  void MappingBody(const Node& n, int col, bool first_inline);
  // `compact`: written at the column of the key that holds it.
  void SequenceBody(const Node& n, int col, bool first_inline, bool compact = false);
  void BlockScalar(const Node& n, int col, const std::string& comment, int step);
  // The indentation a parsed mapping was written with, relative to its key;
  // `indent` when the columns do not tell it (an alias key, or an anchor or
  // tag before the key or on the value, moves their marks).
  int Step(const Node* key, const Node& value) const {
    const bool props = !key || key->IsAlias() || !key->anchor().empty() || !key->tag().empty() || !value.anchor().empty() ||
                       !value.tag().empty();
    if (!props && key->start().line > 0 && value.start().line > 0 && value.start().column > key->start().column)
      return value.start().column - key->start().column;
    return o_.indent;
  }

  const EmitOptions& o_;
  std::string& out_;
  std::size_t body_start_ = out_.size();  // where the document's nodes begin
  std::size_t kept_end_ = std::string::npos;  // where the last "|+" or ">+" block ended
  // Where that block's header was written, its scalar and line comment.
  std::size_t kept_at_ = 0;
  const Node* kept_ = nullptr;
  std::string kept_comment_;
};

void Emitter::End() {
  if (out_.size() != kept_end_ || !kept_) return;
  out_.resize(kept_at_);
  DoubleQuote(kept_->value(), out_);
  LineComment(kept_comment_);
  out_.push_back('\n');
  kept_end_ = std::string::npos;
}

void Emitter::Flow(const Node& n, bool value) {
  // A tag that ends in a flow indicator is read differently by where it
  // stands: "[!a,, x]" holds "!a," on an empty item, "{~: [!]]}" the tag
  // "!]]", and a key's ":" joins it ("{!,: }" reads "!,:"). Its final
  // indicator is written %-escaped (the same tag), and a blank follows.
  std::optional<std::string> s;
  if (n.IsScalar()) {
    s = InlineScalar(n, true);
    // An empty item or key of a flow collection would vanish: null.
    if (s && s->empty() && !value && n.anchor().empty() && n.tag().empty()) s = "~";
  }
  if (Props(n, true)) out_.push_back(' ');
  switch (n.kind()) {
    case NodeKind::kAlias:
      out_ += "*" + n.value();
      return;
    case NodeKind::kScalar:
      if (s) out_ += *s;
      return;
    case NodeKind::kSequence:
      out_.push_back('[');
      for (std::size_t i = 0; i < n.items().size(); ++i) {
        if (i) out_ += ", ";
        Flow(*n.items()[i]);
      }
      out_.push_back(']');
      return;
    case NodeKind::kMapping:
      out_.push_back('{');
      for (std::size_t i = 0; i < n.pairs().size(); ++i) {
        if (i) out_ += ", ";
        Flow(*n.pairs()[i].key);
        out_ += n.pairs()[i].key->IsAlias() ? " : " : ": ";
        Flow(*n.pairs()[i].value, true);
      }
      out_.push_back('}');
      return;
  }
}

// A block scalar whose content lines start at `col`, `step` columns right of
// the key or dash that holds it (0 at the top of a document, where no
// indentation indicator is written). Text a block cannot hold as it is
// (no content line, characters to escape, or a first line that starts
// with a blank where no indicator can be given) is written double-quoted.
void Emitter::BlockScalar(const Node& n, int col, const std::string& comment, int step) {
  const Node::Source& src = n.source();
  const std::string& v = n.value();
  auto quoted = [&] {
    DoubleQuote(v, out_);
    LineComment(comment);
    out_.push_back('\n');
  };
  auto indicator = [&](bool needed, std::string& header) {
    if (!needed) return true;
    if (step < 1 || step > 9) return false;
    header += static_cast<char>('0' + step);
    return true;
  };
  // (With an indentation indicator, where the lines stood is not known well
  // enough to move them: the text is written as a literal block.)
  if (!n.Changed() && src.header.starts_with(">") && src.header.find_first_of("123456789") == std::string::npos) {
    // Folded text as written, moved to this column.
    const auto cut = static_cast<std::size_t>(src.column);
    std::vector<std::string_view> lines;
    std::string_view raw = src.raw;
    for (std::size_t p = 0; p <= raw.size();) {
      std::size_t nl = raw.find('\n', p);
      std::string_view line = raw.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (nl == std::string_view::npos) {
        // A last line without its line break (the block ended the input) is
        // a line of the text when it holds more than the indentation, be it
        // only spaces.
        if (line.size() > cut || line.find_first_not_of(' ') != std::string_view::npos) lines.push_back(line);
        break;
      }
      lines.push_back(line);
      p = nl + 1;
    }
    // Empty lines at the end are the scalar's only when it keeps them; else
    // they are blank lines before the next entry, written there.
    if (src.header.find('+') == std::string::npos)
      while (!lines.empty() && lines.back().size() <= cut && lines.back().find_first_not_of(' ') == std::string_view::npos)
        lines.pop_back();
    bool more_indented = false;
    for (std::string_view line : lines) {
      if (line.find_first_not_of(' ') == std::string_view::npos) {
        if (line.size() > cut) more_indented = true;
        continue;
      }
      if (line.size() > cut && line[cut] == ' ') more_indented = true;
      break;
    }
    std::string header = ">";
    if (v.find_first_not_of('\n') == std::string::npos || !indicator(more_indented, header)) return quoted();
    // A text without a final line feed (its block ended the input) is
    // stripped, whatever its header said.
    if (v.back() != '\n') header.push_back('-');
    else
      for (char c : src.header)
        if (c == '-' || c == '+') header.push_back(c);
    const std::size_t at = out_.size();
    out_ += header;
    LineComment(comment);
    out_.push_back('\n');
    for (std::string_view line : lines) {
      if (line.size() > cut) {
        Indent(col);
        out_.append(line.substr(cut));
      }
      out_.push_back('\n');
    }
    if (header.ends_with('+')) Kept(at, n, comment);
    return;
  }
  // A literal block of the text.
  if (!BlockOK(v)) return quoted();
  std::size_t first = 0;
  while (first < v.size() && v[first] == '\n') ++first;
  std::string header = "|";
  if (!indicator(v[first] == ' ', header)) return quoted();
  std::size_t trail = v.size() - (v.find_last_not_of('\n') + 1);
  header += trail == 0 ? "-" : trail == 1 ? "" : "+";
  const std::size_t at = out_.size();
  out_ += header;
  LineComment(comment);
  out_.push_back('\n');
  std::string_view body(v.data(), v.size() - (trail ? 1 : 0));
  for (std::size_t p = 0;;) {
    std::size_t nl = body.find('\n', p);
    std::string_view line = body.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
    if (!line.empty()) {
      Indent(col);
      out_.append(line);
    }
    out_.push_back('\n');
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  if (header.ends_with('+')) Kept(at, n, comment);
}

void Emitter::Scalar(const Node& n, int col, const std::string& extra, int step) {
  std::string comment = extra.empty() ? n.line_comment() : n.line_comment().empty() ? extra : extra + " " + n.line_comment();
  auto s = n.IsAlias() ? std::optional<std::string>("*" + n.value()) : InlineScalar(n, false);
  if (!s) {
    BlockScalar(n, col, comment, step);
    return;
  }
  out_ += *s;
  LineComment(comment);
  out_.push_back('\n');
}

// Writes a node in a value position: after "key:", after "- ", or alone.
// `col` is the column of the holder (the key or the dash) for kAfterKey and
// kAfterDash, the node's own column at the top.
void Emitter::Value(const Node& n, int col, Pos pos, const std::string& key_comment) {
  if (!Block(n)) {
    if (pos == Pos::kAfterKey) out_.push_back(' ');
    int content = pos == Pos::kTop ? col : col + o_.indent;
    if (n.IsScalar() && !n.anchor().empty() + !n.tag().empty()) {
      Props(n);
      out_.push_back(' ');
    }
    if (n.IsScalar() || n.IsAlias()) {
      if (pos == Pos::kAfterDash) Scalar(n, col + 2, key_comment, 2);
      else Scalar(n, content, key_comment, pos == Pos::kTop ? 0 : o_.indent);
      return;
    }
    Flow(n);
    // A flow collection is written on one line: the comments inside it
    // follow it there.
    std::string comment = key_comment;
    InnerComments(n, comment);
    LineComment(comment);
    out_.push_back('\n');
    return;
  }
  bool props = false;
  if (!n.anchor().empty() || !n.tag().empty()) {
    if (pos == Pos::kAfterKey) out_.push_back(' ');
    Props(n);
    props = true;
  }
  std::string comment = key_comment;
  if (!n.line_comment().empty()) comment += (comment.empty() ? "" : " ") + n.line_comment();
  if (pos == Pos::kAfterKey) {
    LineComment(comment);
    out_.push_back('\n');
    return;  // the caller writes the body: it knows the key's column
  }
  if (pos == Pos::kAfterDash) {
    // (The first entry's head was written before the dash: ItemHead.)
    bool inline_first = !props && comment.empty();
    if (!inline_first) {
      LineComment(comment);
      out_.push_back('\n');
    }
    if (n.IsMapping()) MappingBody(n, col + 2, inline_first);
    else SequenceBody(n, col + 2, inline_first);
    return;
  }
  if (props || !comment.empty()) {
    LineComment(comment);
    out_.push_back('\n');
  }
  if (n.IsMapping()) MappingBody(n, col, false);
  else SequenceBody(n, col, false);
}

void Emitter::MappingBody(const Node& n, int col, bool first_inline) {
  bool first = true;
  for (const Pair& p : n.pairs()) {
    const Node& key = *p.key;
    if (!(first && first_inline)) {
      Head(key, col);
      Indent(col);
    }
    first = false;
    const std::size_t key_at = out_.size();
    std::size_t text_at = key_at;
    const bool collection_key = key.IsMapping() || key.IsSequence();
    if (collection_key) {
      Flow(key);
    } else {
      if (Props(key)) out_.push_back(' ');
      text_at = out_.size();
      // An alias key needs a blank before the colon, which could be part
      // of its name.
      auto s = key.IsAlias() ? std::optional<std::string>("*" + key.value() + " ") : InlineScalar(key, false);
      out_ += s ? *s : [&] { std::string q; DoubleQuote(key.value(), q); return q; }();
    }
    // Collections and long keys are written as explicit keys ("? key"),
    // which every layout keeps: an implicit key is at most 1024 characters.
    const bool explicit_key = collection_key || out_.size() - key_at > 1024;
    if (explicit_key) {
      out_.insert(key_at, "? ");
      // Plain text that ends in ":" is a key where an implicit key stands,
      // but after "? " it would start a mapping.
      if (!collection_key && !key.IsAlias() && out_.back() == ':') {
        out_.resize(text_at + 2);
        DoubleQuote(key.value(), out_);
      }
      // The key's comments stand on its own line: after the ":" below, with
      // nothing on that line, a comment would be read as a line of its own.
      std::string comment;
      if (collection_key) InnerComments(key, comment);
      else comment = key.line_comment();
      LineComment(comment);
      out_.push_back('\n');
      Indent(col);
    }
    out_.push_back(':');
    const std::string key_comment = explicit_key ? std::string() : key.line_comment();
    const Node* v = p.value.get();
    NodePtr null_value;
    if (!v) {
      null_value = Node::Null();
      v = null_value.get();
    }
    if (Block(*v)) {
      Value(*v, col, Pos::kAfterKey, key_comment);
      // After an explicit key ("? key") the value is indented by `indent`:
      // the key's column tells nothing about it.
      const int step = explicit_key ? o_.indent : Step(&key, *v);
      if (v->IsMapping()) {
        MappingBody(*v, col + step, false);
      } else {
        bool compact = !explicit_key && (key.start().line > 0 && v->start().line > 0 ? v->compact_sequence() : o_.compact_sequences);
        SequenceBody(*v, compact ? col : col + step, false, compact);
      }
    } else if (v->IsScalar() && !v->IsText() && v->IsNull() && v->value().empty() && v->tag().empty() &&
               v->anchor().empty()) {
      LineComment(key_comment.empty() ? v->line_comment() : key_comment);
      out_.push_back('\n');
    } else {
      Value(*v, col, Pos::kAfterKey, key_comment);
    }
  }
  if (!n.foot_comment().empty()) Lines(n.foot_comment(), col);
}

void Emitter::SequenceBody(const Node& n, int col, bool first_inline, bool compact) {
  bool first = true;
  for (const NodePtr& item : n.items()) {
    if (!(first && first_inline)) {
      ItemHead(*item, col);
      Indent(col);
    }
    first = false;
    out_ += "- ";
    // The parser refuses an empty item of a sequence at its key's column
    // ("k:\n-\nj: v"): such an item is written as "~".
    if (compact && item->IsScalar() && !item->IsText() && item->value().empty() && item->tag().empty() &&
        item->anchor().empty()) {
      out_.push_back('~');
      LineComment(item->line_comment());
      out_.push_back('\n');
      continue;
    }
    Value(*item, col, Pos::kAfterDash, "");
  }
  if (!n.foot_comment().empty()) Lines(n.foot_comment(), col);
}

void Emitter::Root(const Node& n) {
  Head(n, 0);
  if (Block(n)) {
    Value(n, 0, Pos::kTop, "");
    return;
  }
  if (n.IsScalar() || n.IsAlias()) {
    if (Props(n)) {
      out_.push_back(' ');
      // The parser takes no block scalar after an anchor or tag on a
      // document's first line.
      if (n.IsScalar() && !InlineScalar(n, false)) {
        DoubleQuote(n.value(), out_);
        LineComment(n.line_comment());
        out_.push_back('\n');
        return;
      }
    }
    Scalar(n, o_.indent, "", 0);
    return;
  }
  Flow(n);  // writes the collection's anchor and tag itself
  std::string comment;
  InnerComments(n, comment);
  LineComment(comment);
  out_.push_back('\n');
}

void Emitter::Document(const class Document& d, bool first) {
  for (const std::string& line : d.directives()) out_ += line + "\n";
  if (d.explicit_start() || !d.directives().empty() || (!first && false)) out_ += "---\n";
  body_start_ = out_.size();
  if (d.root()) Root(*d.root());
  if (!d.foot_comment().empty()) Lines(d.foot_comment(), 0);
  if (d.explicit_end()) out_ += "...\n";
  End();
}

// The source text of a document whose only changes are scalar values, with
// the new values in place; nullopt when some change needs a fresh layout.
std::optional<std::string> Splice(const class Document& d) {
  std::vector<const Node*> changed;
  std::vector<const Node*> stack{d.root().get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (n->IsScalar() && n->Changed()) changed.push_back(n);
    for (const Pair& p : n->pairs()) {
      stack.push_back(p.key.get());
      stack.push_back(p.value.get());
    }
    for (const NodePtr& i : n->items()) stack.push_back(i.get());
  }
  std::sort(changed.begin(), changed.end(),
            [](const Node* a, const Node* b) { return a->source().begin < b->source().begin; });
  const std::string& text = *d.source().text;
  std::string out;
  std::size_t pos = d.source().begin;
  for (const Node* n : changed) {
    const Node::Source& src = n->source();
    if (!src.has_text || !src.header.empty() || src.begin < pos || src.end > d.source().end) return std::nullopt;
    // (A flow tag that ends in a flow indicator holds an empty scalar: a
    // text would join the tag. The fresh layout writes the tag so a text
    // can follow.)
    if (src.in_flow && GluedTag(n->tag())) return std::nullopt;
    auto s = InlineScalar(*n, src.in_flow);
    if (!s || (s->empty() && !src.in_flow && false)) return std::nullopt;
    out.append(text, pos, src.begin - pos);
    out += *s;
    pos = src.end;
  }
  out.append(text, pos, d.source().end - pos);
  return out;
}

}  // namespace

std::string EmitDocument(const Document& d, const EmitOptions& options) {
  const Document::Source& src = d.source();
  if (options.keep_source && src.text) {
    if (!d.Changed()) return src.text->substr(src.begin, src.end - src.begin);
    if (!d.LayoutChanged()) {
      if (auto s = Splice(d)) return *s;
    }
  }
  std::string out;
  Emitter(options, out).Document(d, true);
  // A document read with CR-LF line ends keeps them.
  if (src.text && std::string_view(*src.text).substr(src.begin, src.end - src.begin).find("\r\n") != std::string_view::npos) {
    std::string crlf;
    crlf.reserve(out.size() + out.size() / 16);
    for (char c : out) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    out.swap(crlf);
  }
  return out;
}

namespace {

// What the writer below reads of a JSON value, and of a compact value (the
// same value before it became one: compact.h).
struct JSONValues {
  using Value = nlohmann::json;
  static bool Object(const Value& v) { return v.is_object(); }
  static bool Structured(const Value& v) { return v.is_structured(); }
  static bool Empty(const Value& v) { return v.empty(); }
  // The text of a scalar as FromJSON makes it, whether it is text, and
  // whether it is text that a plain scalar reads as under YAML 1.1.
  static std::string_view Text(const Value& v, std::string& buf, bool& text, bool& yaml11_text) {
    text = false;
    yaml11_text = false;
    switch (v.type()) {
      case nlohmann::json::value_t::string:
        text = true;
        return v.get_ref<const std::string&>();
      case nlohmann::json::value_t::boolean: return v.get<bool>() ? "true" : "false";
      case nlohmann::json::value_t::number_integer: return buf = std::to_string(v.get<std::int64_t>());
      case nlohmann::json::value_t::number_unsigned: return buf = std::to_string(v.get<std::uint64_t>());
      case nlohmann::json::value_t::number_float: return buf = FormatDouble(v.get<double>());
      default: return "null";
    }
  }
  template <class F>
  static void EachMember(const Value& m, F f) {
    for (auto it = m.begin(); it != m.end(); ++it) f(std::string_view(it.key()), it.value());
  }
  template <class F>
  static void EachItem(const Value& s, F f) {
    for (const Value& item : s) f(item);
  }
};

struct CompactValues {
  using Value = CompactValue;
  static bool Object(const Value& v) { return v.is_object(); }
  static bool Structured(const Value& v) { return v.is_structured(); }
  static bool Empty(const Value& v) { return v.empty(); }
  static std::string_view Text(const Value& v, std::string& buf, bool& text, bool& yaml11_text) {
    text = false;
    yaml11_text = v.plain_yaml11_text();
    switch (v.type()) {
      case CompactValue::Type::kString: text = true; return v.text();
      case CompactValue::Type::kBool: return v.boolean() ? "true" : "false";
      case CompactValue::Type::kInt: return buf = std::to_string(v.integer());
      case CompactValue::Type::kUint: return buf = std::to_string(v.unsigned_integer());
      case CompactValue::Type::kFloat: return buf = FormatDouble(v.number());
      default: return "null";
    }
  }
  template <class F>
  static void EachMember(const Value& m, F f) {
    for (const CompactValue::Member& member : m.members()) f(member.key, *member.value);
  }
  template <class F>
  static void EachItem(const Value& s, F f) {
    for (const CompactValue* item : s.items()) f(*item);
  }
};

// Where the writer below puts its text: a buffer of its own, appended to the
// string when it fills and when the writer is done. A piece goes in after
// one test for room, where the string would test its room and the shape of
// its storage at each append, out of line.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { Flush(); }

  void Put(char c) {
    if (cur_ == buf_ + kSize) Flush();
    *cur_++ = c;
  }
  void Put(std::string_view s) {
    if (s.size() > Left()) return Spill(s);
    std::memcpy(cur_, s.data(), s.size());
    cur_ += s.size();
  }
  void Spaces(int col) {
    const auto n = static_cast<std::size_t>(col);
    // (Most indentation is a few columns: one write of a fixed width.)
    if (n <= kBlanks && Left() >= kBlanks) {
      std::memset(cur_, ' ', kBlanks);
      cur_ += n;
    } else {
      ManySpaces(n);
    }
  }
  // The string, with everything put so far, for the writers that append to
  // a string themselves.
  std::string& Direct() {
    Flush();
    return out_;
  }

 private:
  static constexpr std::size_t kSize = 4096, kBlanks = 32;
  std::size_t Left() const { return static_cast<std::size_t>(buf_ + kSize - cur_); }
  void Flush() {
    out_.append(buf_, static_cast<std::size_t>(cur_ - buf_));
    cur_ = buf_;
  }
  void ManySpaces(std::size_t n) {
    Flush();
    if (n > kSize) {
      out_.append(n, ' ');
      return;
    }
    std::memset(cur_, ' ', n);
    cur_ += n;
  }
  void Spill(std::string_view s) {
    Flush();
    if (s.size() > kSize) {
      out_.append(s);
      return;
    }
    std::memcpy(cur_, s.data(), s.size());
    cur_ += s.size();
  }

  std::string& out_;
  char buf_[kSize];
  char* cur_ = buf_;
};

// EmitNode of the tree that FromJSON makes, written straight from the JSON
// value: the same layout (new scalars, block collections, sorted keys as the
// map holds them), without building and freeing a node per value.
template <class Values>
class JSONEmitter {
  using Value = typename Values::Value;

 public:
  JSONEmitter(const EmitOptions& o, std::string& out) : o_(o), out_(out) {}

  void Root(const Value& v) {
    if (Block(v)) Collection(v, 0, false);
    else if (Values::Structured(v)) out_.Put(Values::Object(v) ? "{}\n" : "[]\n");
    else Scalar(v, o_.indent, 0);
    // As Emitter::End: no "|+" block at the end of the text.
    if (kept_end_ != std::string::npos && out_.Direct().size() == kept_end_) {
      std::string& out = out_.Direct();
      out.resize(kept_at_);
      DoubleQuote(kept_, out);
      out.push_back('\n');
    }
  }

 private:
  static bool Block(const Value& v) { return Values::Structured(v) && !Values::Empty(v); }

  // A letter, then printable characters other than a blank, and no colon at
  // the end: what most names, keys and values are (paths, addresses and
  // images too). Such a text passes every test of PlainOK but the last
  // (whether it reads as something else), so that one alone decides.
  static bool Word(std::string_view s) {
    if (s.empty() || static_cast<unsigned char>((s[0] | 0x20) - 'a') >= 26 || s.back() == ':') return false;
    // Eight characters at a time: a byte below 0x21 sets its high bit when
    // 0x21 is taken from it (a borrow it passes on comes from such a byte
    // too), one above 0x7e has it set or sets it when 1 is added (a carry it
    // passes on comes from 0xff). A text of fewer than eight is read in two
    // halves of four that may overlap.
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = kOnes << 7;
    auto outside = [](std::uint64_t x) { return (((x - kOnes * 0x21) & ~x) | (x + kOnes) | x) & kHighs; };
    const std::size_t n = s.size();
    if (n < 4) {
      for (char c : s)
        if (static_cast<unsigned char>(c - '!') > '~' - '!') return false;
      return true;
    }
    if (n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, s.data(), 4);
      std::memcpy(&tail, s.data() + n - 4, 4);
      return outside(head | std::uint64_t{tail} << 32) == 0;
    }
    std::uint64_t x, any = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&x, s.data() + i, 8);
      any |= outside(x);
    }
    std::memcpy(&x, s.data() + n - 8, 8);  // the last eight, some of them again
    return (any | outside(x)) == 0;
  }

  // InlineScalar of a new scalar; false, with nothing written, when it
  // needs a literal block. `yaml11_text`: the text is what a plain scalar
  // reads as under YAML 1.1 (a word then reads as text under either schema).
  bool Inline(std::string_view s, bool text, bool yaml11_text = false) {
    if ((text && Word(s) && (yaml11_text || !NeedsQuotesAsText(s))) || PlainOK(s, false, text, yaml11_text)) {
      out_.Put(s);
      return true;
    }
    if (!text && s.empty()) {
      out_.Put("\"\"");
      return true;
    }
    if (LiteralOK(s)) return false;
    DoubleQuote(s, out_.Direct());
    return true;
  }

  // Emitter::Scalar with Emitter::BlockScalar of a new scalar.
  void Scalar(const Value& v, int col, int step) {
    std::string buf;
    bool text, yaml11_text;
    std::string_view s = Values::Text(v, buf, text, yaml11_text);
    if (Inline(s, text, yaml11_text)) {
      out_.Put('\n');
      return;
    }
    auto quoted = [&] {
      DoubleQuote(s, out_.Direct());
      out_.Put('\n');
    };
    if (!BlockOK(s)) return quoted();
    std::size_t first = 0;
    while (first < s.size() && s[first] == '\n') ++first;
    std::string header = "|";
    if (s[first] == ' ') {
      if (step < 1 || step > 9) return quoted();
      header += static_cast<char>('0' + step);
    }
    std::size_t trail = s.size() - (s.find_last_not_of('\n') + 1);
    header += trail == 0 ? "-" : trail == 1 ? "" : "+";
    if (trail > 1) kept_at_ = out_.Direct().size();
    out_.Put(header);
    out_.Put('\n');
    std::string_view body = s.substr(0, s.size() - (trail ? 1 : 0));
    for (std::size_t p = 0;;) {
      std::size_t nl = body.find('\n', p);
      std::string_view line = body.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
      if (!line.empty()) {
        out_.Spaces(col);
        out_.Put(line);
      }
      out_.Put('\n');
      if (nl == std::string_view::npos) break;
      p = nl + 1;
    }
    if (trail > 1) {
      kept_end_ = out_.Direct().size();
      kept_.assign(s);
    }
  }

  void Collection(const Value& v, int col, bool first_inline) {
    if (Values::Object(v)) MappingBody(v, col, first_inline);
    else SequenceBody(v, col, first_inline);
  }

  void MappingBody(const Value& m, int col, bool first_inline) {
    bool first = true;
    Values::EachMember(m, [&](std::string_view key, const Value& v) {
      if (!(first && first_inline)) out_.Spaces(col);
      first = false;
      if (!Inline(key, true)) DoubleQuote(key, out_.Direct());
      out_.Put(':');
      if (Block(v)) {
        out_.Put('\n');
        if (Values::Object(v)) MappingBody(v, col + o_.indent, false);
        else SequenceBody(v, o_.compact_sequences ? col : col + o_.indent, false);
      } else if (Values::Structured(v)) {
        out_.Put(Values::Object(v) ? " {}\n" : " []\n");
      } else {
        out_.Put(' ');
        Scalar(v, col + o_.indent, o_.indent);
      }
    });
  }

  void SequenceBody(const Value& s, int col, bool first_inline) {
    bool first = true;
    Values::EachItem(s, [&](const Value& item) {
      if (!(first && first_inline)) out_.Spaces(col);
      first = false;
      out_.Put("- ");
      if (Block(item)) Collection(item, col + 2, true);
      else if (Values::Structured(item)) out_.Put(Values::Object(item) ? "{}\n" : "[]\n");
      else Scalar(item, col + 2, 2);
    });
  }

  const EmitOptions& o_;
  Sink out_;
  // The last "|+" block: where its header was written, where it ended, its text.
  std::size_t kept_at_ = 0, kept_end_ = std::string::npos;
  std::string kept_;
};

}  // namespace

std::string JSONToYAML(const nlohmann::json& value, const EmitOptions& options) {
  std::string out;
  JSONEmitter<JSONValues>(options, out).Root(value);
  return out;
}

std::string JSONToYAML(const CompactValue& value, const EmitOptions& options) {
  std::string out;
  AppendYAML(value, out, options);
  return out;
}

void AppendYAML(const CompactValue& value, std::string& out, const EmitOptions& options) {
  JSONEmitter<CompactValues>(options, out).Root(value);
}

std::string EmitNode(const Node& node, const EmitOptions& options) {
  std::string out;
  Emitter e(options, out);
  e.Root(node);
  e.End();
  return out;
}

namespace {

// The lines of a text, for the separator checks below.
template <typename F>
void EachLine(std::string_view text, F f) {
  for (std::size_t p = 0; p < text.size();) {
    std::size_t nl = text.find('\n', p);
    std::string_view line = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!f(line) || nl == std::string_view::npos) return;
    p = nl + 1;
  }
}

bool Marker(std::string_view line, std::string_view marker) {
  return line.starts_with(marker) && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

bool Aside(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  return i == std::string_view::npos || line[i] == '#' || line.starts_with("%");
}

// The text has a "---" line before its content.
bool HasSeparator(std::string_view text) {
  bool found = false;
  EachLine(text, [&](std::string_view line) {
    if (Marker(line, "---")) found = true;
    return !found && Aside(line);
  });
  return found;
}

// The text's last line that is not blank or a comment is "...".
bool EndsDocument(std::string_view text) {
  bool ended = false;
  EachLine(text, [&](std::string_view line) {
    if (Marker(line, "...")) ended = true;
    else if (!Aside(line) || line.starts_with("%")) ended = false;
    return true;
  });
  return ended;
}

}  // namespace

std::string Emit(std::span<const Document> docs, const EmitOptions& options) {
  std::string out;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::string text = EmitDocument(docs[i], options);
    if (i > 0) {
      if (!out.empty() && out.back() != '\n') out.push_back('\n');
      // After "..." a document may begin without a separator line.
      if (!HasSeparator(text) && !EndsDocument(out)) out += "---\n";
    }
    out += text;
  }
  return out;
}

}  // namespace platform::yaml
