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
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/yaml/json.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {
namespace {

bool Printable(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
  return true;
}

bool PlainOK(std::string_view s, bool in_flow, bool text) {
  if (s.empty()) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  char f = s[0];
  if (std::string_view(",[]{}#&*!|>'\"%@`").find(f) != std::string_view::npos) return false;
  if ((f == '-' || f == '?' || f == ':') && (s.size() == 1 || s[1] == ' ')) return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  // A byte-order mark is dropped by readers where a stream starts.
  if (s.starts_with("\xef\xbb\xbf")) return false;
  // "<<" is a merge key under YAML 1.1.
  if (text && s == "<<") return false;
  if (s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  if (in_flow && s.find_first_of(",[]{}") != std::string_view::npos) return false;
  if (in_flow && s.find(":") != std::string_view::npos) return false;
  if (text && NeedsQuotesAsText(s)) return false;
  return true;
}

void DoubleQuote(std::string_view s, std::string& out) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\x";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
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

// Text that a literal block keeps as it is. A first line that starts with a
// blank needs an indentation indicator.
bool LiteralOK(std::string_view s) {
  // Text of only line feeds would read back as empty text.
  return s.find_first_not_of('\n') != std::string_view::npos && s.find('\n') != std::string_view::npos && Printable(s) &&
         s.find(" \n") == std::string_view::npos && s.back() != ' ';
}

// A scalar on one line, or nullopt when it needs a block scalar.
std::optional<std::string> InlineScalar(const Node& n, bool in_flow) {
  const Node::Source& src = n.source();
  ScalarStyle style = n.scalar_style();
  if (!n.Changed() && !src.header.empty() && !in_flow) return std::nullopt;
  if (!n.Changed() && src.has_text && src.header.empty() && (!in_flow || src.in_flow)) {
    const std::string& raw = src.raw.empty() ? n.value() : src.raw;
    if (raw.find('\n') == std::string::npos) return raw;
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

class Emitter {
 public:
  Emitter(const EmitOptions& o, std::string& out) : o_(o), out_(out) {}

  void Document(const class Document& d, bool first);
  void Root(const Node& n);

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
    for (int i = 0; i < n.blank_lines_before(); ++i) out_.push_back('\n');
    if (!n.head_comment().empty()) Lines(n.head_comment(), col);
  }
  void LineComment(const std::string& c) {
    if (c.empty()) return;
    out_.push_back(' ');
    out_.append(c);
  }
  // Anchor and tag; returns whether something was written.
  bool Props(const Node& n) {
    bool any = false;
    if (!n.anchor().empty()) {
      out_ += "&" + n.anchor();
      any = true;
    }
    if (!n.tag().empty()) {
      if (any) out_.push_back(' ');
      out_ += n.tag();
      any = true;
    }
    return any;
  }
  static bool Block(const Node& n) {
    return (n.IsMapping() || n.IsSequence()) && n.size() > 0 && n.collection_style() != CollectionStyle::kFlow;
  }
  void Flow(const Node& n);
  static void InnerComments(const Node& n, std::string& out) {
    auto add = [&](const std::string& c) {
      if (c.empty()) return;
      std::string one = c;
      std::replace(one.begin(), one.end(), '\n', ' ');
      out += (out.empty() ? "" : " ") + one;
    };
    add(n.head_comment());
    add(n.line_comment());
    for (const Pair& p : n.pairs()) {
      if (p.key) InnerComments(*p.key, out);
      if (p.value) InnerComments(*p.value, out);
    }
    for (const NodePtr& i : n.items())
      if (i) InnerComments(*i, out);
    add(n.foot_comment());
  }
  void Scalar(const Node& n, int col, const std::string& extra_comment, int step);
  void Value(const Node& n, int col, Pos pos, const std::string& key_comment);
  void MappingBody(const Node& n, int col, bool first_inline);
  void SequenceBody(const Node& n, int col, bool first_inline);
  void BlockScalar(const Node& n, int col, const std::string& comment, int step);
  int Step(const Node* key, const Node& value) const {
    if (key && key->start().line > 0 && value.start().line > 0 && value.start().column > key->start().column)
      return value.start().column - key->start().column;
    return o_.indent;
  }

  const EmitOptions& o_;
  std::string& out_;
};

void Emitter::Flow(const Node& n) {
  if (Props(n)) out_.push_back(' ');
  switch (n.kind()) {
    case NodeKind::kAlias:
      out_ += "*" + n.value();
      return;
    case NodeKind::kScalar: {
      auto s = InlineScalar(n, true);
      if (s) out_ += *s;
      return;
    }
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
        out_ += ": ";
        Flow(*n.pairs()[i].value);
      }
      out_.push_back('}');
      return;
  }
}

void Emitter::BlockScalar(const Node& n, int col, const std::string& comment, int step) {
  const Node::Source& src = n.source();
  if (!n.Changed() && !src.header.empty()) {
    for (char c : src.header)
      if (c >= '1' && c <= '9') col = col - step + (c - '0');
    out_ += src.header;
    LineComment(comment);
    out_.push_back('\n');
    // The content as written, moved to this column.
    const std::string& raw = src.raw;
    std::size_t p = 0;
    while (p < raw.size()) {
      std::size_t nl = raw.find('\n', p);
      if (nl == std::string::npos && raw.find_first_not_of(" \r", p) == std::string::npos) break;
      std::size_t stop = nl == std::string::npos ? raw.size() : nl;
      std::string_view line(raw.data() + p, stop - p);
      std::size_t lead = line.find_first_not_of(' ');
      if (lead != std::string_view::npos && line.find_first_not_of(" \r") != std::string_view::npos) {
        std::size_t cut = std::min<std::size_t>(lead, static_cast<std::size_t>(src.column));
        Indent(col);
        out_.append(line.substr(cut));
      }
      out_.push_back('\n');
      if (nl == std::string::npos) break;
      p = nl + 1;
    }
    return;
  }
  const std::string& v = n.value();
  std::size_t trail = v.size() - (v.find_last_not_of('\n') + 1);
  out_ += "|";
  if (v.front() == ' ' || v.front() == '\n') out_ += std::to_string(step);
  out_ += trail == 0 ? "-" : trail == 1 ? "" : "+";
  LineComment(comment);
  out_.push_back('\n');
  std::string_view body(v.data(), v.size() - (trail ? 1 : 0));
  std::size_t p = 0;
  for (;;) {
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
}

void Emitter::Scalar(const Node& n, int col, const std::string& extra, int step) {
  std::string comment = extra.empty() ? n.line_comment() : n.line_comment().empty() ? extra : extra + " " + n.line_comment();
  auto s = n.IsAlias() ? std::optional<std::string>("*" + n.value()) : InlineScalar(n, false);
  if (!s && step == 0 && (n.value().front() == ' ' || n.value().front() == '\n')) {
    std::string q;
    DoubleQuote(n.value(), q);
    s = q;
  }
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
  const Node* first = n.IsMapping() ? n.pairs().front().key.get() : n.items().front().get();
  bool first_has_head = first && (!first->head_comment().empty() || first->blank_lines_before() > 0);
  if (pos == Pos::kAfterKey) {
    LineComment(comment);
    out_.push_back('\n');
    return;  // the caller writes the body: it knows the key's column
  }
  if (pos == Pos::kAfterDash) {
    bool inline_first = !props && comment.empty() && !first_has_head;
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
    bool simple = key.IsScalar() || key.IsAlias() || !Block(key);
    if (simple) {
      if (key.IsScalar() || key.IsAlias()) {
        if (Props(key)) out_.push_back(' ');
        auto s = key.IsAlias() ? std::optional<std::string>("*" + key.value()) : InlineScalar(key, false);
        out_ += s ? *s : [&] { std::string q; DoubleQuote(key.value(), q); return q; }();
      } else {
        Flow(key);
      }
    } else {
      out_ += "? ";
      Flow(key);
      out_.push_back('\n');
      Indent(col);
    }
    out_.push_back(':');
    const Node* v = p.value.get();
    NodePtr null_value;
    if (!v) {
      null_value = Node::Null();
      v = null_value.get();
    }
    if (Block(*v)) {
      Value(*v, col, Pos::kAfterKey, key.line_comment());
      if (v->IsMapping()) {
        MappingBody(*v, col + Step(&key, *v), false);
      } else {
        bool compact = key.start().line > 0 && v->start().line > 0 ? v->compact_sequence() : o_.compact_sequences;
        SequenceBody(*v, compact ? col : col + Step(&key, *v), false);
      }
    } else if (v->IsScalar() && !v->IsText() && v->IsNull() && v->value().empty() && v->tag().empty() &&
               v->anchor().empty()) {
      LineComment(key.line_comment().empty() ? v->line_comment() : key.line_comment());
      out_.push_back('\n');
    } else {
      Value(*v, col, Pos::kAfterKey, key.line_comment());
    }
  }
  if (!n.foot_comment().empty()) Lines(n.foot_comment(), col);
}

void Emitter::SequenceBody(const Node& n, int col, bool first_inline) {
  bool first = true;
  for (const NodePtr& item : n.items()) {
    if (!(first && first_inline)) {
      Head(*item, col);
      Indent(col);
    }
    first = false;
    out_.push_back('-');
    if (Block(*item)) {
      out_.push_back(' ');
      Value(*item, col, Pos::kAfterDash, "");
    } else {
      out_.push_back(' ');
      Value(*item, col, Pos::kAfterDash, "");
    }
  }
  if (!n.foot_comment().empty()) Lines(n.foot_comment(), col);
}

void Emitter::Root(const Node& n) {
  Head(n, 0);
  if (Block(n)) {
    Value(n, 0, Pos::kTop, "");
    return;
  }
  if (Props(n)) out_.push_back(' ');
  if (n.IsScalar() || n.IsAlias()) {
    Scalar(n, o_.indent, "", 0);
    return;
  }
  Flow(n);
  LineComment(n.line_comment());
  out_.push_back('\n');
}

void Emitter::Document(const class Document& d, bool first) {
  for (const std::string& line : d.directives()) out_ += line + "\n";
  if (d.explicit_start() || !d.directives().empty() || (!first && false)) out_ += "---\n";
  if (d.root()) Root(*d.root());
  if (!d.foot_comment().empty()) Lines(d.foot_comment(), 0);
  if (d.explicit_end()) out_ += "...\n";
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

// EmitNode of the tree that FromJSON makes, written straight from the JSON
// value: the same layout (new scalars, block collections, sorted keys as the
// map holds them), without building and freeing a node per value.
class JSONEmitter {
 public:
  JSONEmitter(const EmitOptions& o, std::string& out) : o_(o), out_(out) {}

  void Root(const nlohmann::json& v) {
    if (Block(v)) {
      Collection(v, 0, false);
      return;
    }
    if (v.is_structured()) {
      out_ += v.is_object() ? "{}\n" : "[]\n";
      return;
    }
    Scalar(v, o_.indent, 0);
  }

 private:
  static bool Block(const nlohmann::json& v) { return v.is_structured() && !v.empty(); }

  void Indent(int col) { out_.append(static_cast<std::size_t>(col), ' '); }

  // The text of a scalar as FromJSON makes it, and whether it is text.
  static std::string_view Text(const nlohmann::json& v, std::string& buf, bool& text) {
    text = false;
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

  // A letter, then letters, digits and "-_./": what most names, keys and
  // values are. Such a text passes every test of PlainOK but the last
  // (whether it reads as something else), so that one alone decides.
  static bool Word(std::string_view s) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.empty() || !letter(s[0])) return false;
    for (char c : s)
      if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.' && c != '/') return false;
    return true;
  }

  // InlineScalar of a new scalar; false, with nothing written, when it
  // needs a literal block.
  bool Inline(std::string_view s, bool text) {
    if (text && Word(s) && !NeedsQuotesAsText(s)) {
      out_ += s;
      return true;
    }
    if (PlainOK(s, false, text)) {
      out_ += s;
      return true;
    }
    if (!text && s.empty()) {
      out_ += "\"\"";
      return true;
    }
    if (LiteralOK(s)) return false;
    DoubleQuote(s, out_);
    return true;
  }

  // Emitter::Scalar with Emitter::BlockScalar of a new scalar.
  void Scalar(const nlohmann::json& v, int col, int step) {
    std::string buf;
    bool text;
    std::string_view s = Text(v, buf, text);
    if (Inline(s, text)) {
      out_.push_back('\n');
      return;
    }
    if (step == 0 && (s.front() == ' ' || s.front() == '\n')) {
      DoubleQuote(s, out_);
      out_.push_back('\n');
      return;
    }
    std::size_t trail = s.size() - (s.find_last_not_of('\n') + 1);
    out_ += "|";
    if (s.front() == ' ' || s.front() == '\n') out_ += std::to_string(step);
    out_ += trail == 0 ? "-" : trail == 1 ? "" : "+";
    out_.push_back('\n');
    std::string_view body = s.substr(0, s.size() - (trail ? 1 : 0));
    std::size_t p = 0;
    for (;;) {
      std::size_t nl = body.find('\n', p);
      std::string_view line = body.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
      if (!line.empty()) {
        Indent(col);
        out_ += line;
      }
      out_.push_back('\n');
      if (nl == std::string_view::npos) break;
      p = nl + 1;
    }
  }

  void Collection(const nlohmann::json& v, int col, bool first_inline) {
    if (v.is_object()) MappingBody(v, col, first_inline);
    else SequenceBody(v, col, first_inline);
  }

  void MappingBody(const nlohmann::json& m, int col, bool first_inline) {
    bool first = true;
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (!(first && first_inline)) Indent(col);
      first = false;
      if (!Inline(it.key(), true)) DoubleQuote(it.key(), out_);
      out_.push_back(':');
      const nlohmann::json& v = it.value();
      if (Block(v)) {
        out_.push_back('\n');
        if (v.is_object()) MappingBody(v, col + o_.indent, false);
        else SequenceBody(v, o_.compact_sequences ? col : col + o_.indent, false);
      } else if (v.is_structured()) {
        out_ += v.is_object() ? " {}\n" : " []\n";
      } else {
        out_.push_back(' ');
        Scalar(v, col + o_.indent, o_.indent);
      }
    }
  }

  void SequenceBody(const nlohmann::json& s, int col, bool first_inline) {
    bool first = true;
    for (const nlohmann::json& item : s) {
      if (!(first && first_inline)) Indent(col);
      first = false;
      out_ += "- ";
      if (Block(item)) Collection(item, col + 2, true);
      else if (item.is_structured()) out_ += item.is_object() ? "{}\n" : "[]\n";
      else Scalar(item, col + 2, 2);
    }
  }

  const EmitOptions& o_;
  std::string& out_;
};

}  // namespace

std::string JSONToYAML(const nlohmann::json& value, const EmitOptions& options) {
  std::string out;
  JSONEmitter(options, out).Root(value);
  return out;
}

std::string EmitNode(const Node& node, const EmitOptions& options) {
  std::string out;
  Emitter(options, out).Root(node);
  return out;
}

std::string Emit(std::span<const Document> docs, const EmitOptions& options) {
  std::string out;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::string text = EmitDocument(docs[i], options);
    if (i > 0) {
      if (!out.empty() && out.back() != '\n') out.push_back('\n');
      std::size_t p = 0;
      // Directives and comments may stand before the separator line.
      bool has_separator = false;
      while (p < text.size()) {
        std::size_t nl = text.find('\n', p);
        std::string_view line(text.data() + p, (nl == std::string::npos ? text.size() : nl) - p);
        if (line.starts_with("---")) {
          has_separator = true;
          break;
        }
        if (!line.starts_with("%")) break;
        if (nl == std::string::npos) break;
        p = nl + 1;
      }
      if (!has_separator) out += "---\n";
    }
    out += text;
  }
  return out;
}

}  // namespace platform::yaml
