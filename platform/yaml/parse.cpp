// The parser: libfyaml's event stream built into our node tree, then a walk
// over the text between the nodes that attaches comments and blank lines.
#include <libfyaml.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/yaml/events.h"
#include "platform/yaml/input.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {
namespace {

// Collections nested deeper than this are refused: the tree is walked
// recursively (copies, comparisons, writing, releasing).
constexpr std::size_t kMaxDepth = 1000;

// A piece of the text that the comment walk looks at: a node's own text
// (skipped: comments cannot sit inside it), or the start of an entry (a
// mapping key, a sequence item or a document root) that takes the comments
// before it.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  Node* node = nullptr;     // content: the node whose text this is, if any
  Node* entry = nullptr;    // entry start
  Node* parent = nullptr;   // an entry's collection
  int column = 0;           // an entry's column (0-based)
};

struct ParseFrame {
  NodePtr node;
  NodePtr key;       // mappings: the key waiting for its value
  bool have_key = false;
  std::size_t entry = std::string::npos;  // the collection's entry piece, if it is one
  int key_column = 0;  // where the pending scalar key's entry starts (from 1), if known
};

class Builder {
 public:
  Builder(std::shared_ptr<const std::string> text) : text_(std::move(text)) {
    const std::string& t = *text_;
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] == '\n') line_starts_.push_back(i + 1);
  }

  Result<std::vector<Document>> Run(const ParseOptions& options);

 private:
  // Lookups mostly move forward through the text: try near the last answer
  // before searching.
  int LineOf(std::size_t offset) const {
    std::size_t n = line_starts_.size();
    std::size_t h = hint_;
    for (int step = 0; step < 4 && h < n; ++step, ++h) {
      if (line_starts_[h] <= offset && (h + 1 == n || offset < line_starts_[h + 1])) {
        hint_ = h;
        return static_cast<int>(h);
      }
      if (line_starts_[h] > offset) break;
    }
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    hint_ = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    return static_cast<int>(hint_);
  }
  std::size_t LineStart(std::size_t offset) const { return line_starts_[LineOf(offset)]; }
  Mark MarkAt(std::size_t offset) const {
    int line = LineOf(offset);
    return Mark{offset, line + 1, static_cast<int>(offset - line_starts_[line]) + 1};
  }

  void Token(fy_token* tok, Node* node) {
    if (!tok) return;
    const fy_mark* a = fy_token_start_mark(tok);
    const fy_mark* b = fy_token_end_mark(tok);
    if (!a || !b) return;
    pieces_.push_back(Piece{a->input_pos, b->input_pos, node, nullptr, nullptr, 0});
    // A tag or anchor on an empty node is the document's content ("!\n..."):
    // a "..." before it ends no document.
    content_end_ = std::max(content_end_, static_cast<std::size_t>(b->input_pos));
  }
  // Where the next token after `from` starts: past blanks, line breaks,
  // comments and (with `markers`) document markers.
  std::size_t NextToken(std::size_t from, bool markers = true) const {
    const std::string& t = *text_;
    for (std::size_t i = from; i < t.size();) {
      char c = t[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (c == '#') {
        i = t.find('\n', i);
        if (i == std::string::npos) break;
      } else if (markers && (i == 0 || t[i - 1] == '\n') && (t.compare(i, 3, "---") == 0 || t.compare(i, 3, "...") == 0) &&
                 (i + 3 == t.size() || t[i + 3] == ' ' || t[i + 3] == '\t' || t[i + 3] == '\r' || t[i + 3] == '\n')) {
        i += 3;
      } else {
        return i;
      }
    }
    return std::min(from, t.size());
  }
  std::string TokenText(fy_token* tok) const {
    if (!tok) return "";
    const fy_mark* a = fy_token_start_mark(tok);
    const fy_mark* b = fy_token_end_mark(tok);
    if (!a || !b) return "";
    return text_->substr(a->input_pos, b->input_pos - a->input_pos);
  }
  // `owner`: the node a comment on the line of its anchor or tag belongs to
  // (an empty scalar, which has no text of its own to end that line).
  void Decorate(Node& n, fy_token* anchor, fy_token* tag, Node* owner = nullptr);
  Status Attach(NodePtr node, std::size_t begin);
  void StartDocument(fy_event* e);
  void EndDocument(fy_event* e);
  void Comments(Document& doc);

  std::shared_ptr<const std::string> text_;
  std::vector<std::size_t> line_starts_;
  mutable std::size_t hint_ = 0;
  std::vector<Document> docs_;
  std::vector<ParseFrame> stack_;
  std::vector<Piece> pieces_;
  std::unordered_map<std::string, NodePtr> anchors_;
  std::vector<std::pair<NodePtr, std::size_t>> pending_aliases_;
  std::size_t next_begin_ = 0;  // where a document after "..." begins
  bool after_end_ = false;      // the document before ended with "..."
  std::size_t content_end_ = 0; // the end of the last event's text
  std::unordered_set<const Node*> open_;  // anchored collections not yet ended
};

void Builder::Decorate(Node& n, fy_token* anchor, fy_token* tag, Node* owner) {
  if (anchor) {
    size_t len = 0;
    const char* s = fy_token_get_text(anchor, &len);
    n.SetAnchor(std::string(s ? s : "", s ? len : 0));
    Token(anchor, owner);
  }
  if (tag) {
    n.SetTag(TokenText(tag));
    Token(tag, owner);
  }
}

// Puts a finished node into the collection on top of the stack (or makes it
// the document root) and records where its entry starts.
Status Builder::Attach(NodePtr node, std::size_t begin) {
  if (stack_.empty()) {
    docs_.back().SetRoot(node);
    pieces_.push_back(Piece{begin, begin, nullptr, node.get(), nullptr, static_cast<int>(MarkAt(begin).column - 1)});
    return Ok();
  }
  ParseFrame& f = stack_.back();
  if (f.node->IsSequence()) {
    f.node->AppendItem(node);
    return Ok();
  }
  if (!f.have_key) {
    f.key = node;
    f.have_key = true;
    return Ok();
  }
  if (node->IsSequence() && node->collection_style() == CollectionStyle::kBlock && f.key && f.key->start().line > 0) {
    // The key's column is where its entry starts: before its anchor or tag.
    int key_column = f.key->start().column;
    if (f.key_column > 0) {
      key_column = f.key_column;
    } else if (!f.key->anchor().empty() || !f.key->tag().empty()) {
      const std::string& t = *text_;
      std::size_t line = LineStart(f.key->start().offset);
      std::size_t lead = t.find_first_not_of(' ', line);
      key_column = lead < t.size() && (t[lead] == '&' || t[lead] == '!') ? static_cast<int>(lead - line) + 1 : -1;
    }
    if (node->start().column == key_column) node->SetCompactSequence(true);
  }
  f.node->Append(std::move(f.key), std::move(node));
  f.key.reset();
  f.have_key = false;
  f.key_column = 0;
  return Ok();
}

void Builder::StartDocument(fy_event* e) {
  Document doc;
  doc.mutable_source().text = text_;
  std::size_t begin = docs_.empty() ? 0 : next_begin_;
  fy_token* start = e->document_start.document_start;
  const fy_mark* m = start && !e->document_start.implicit ? fy_token_start_mark(start) : nullptr;
  // After "...", the lines up to this document's "---" (directives,
  // comments) are its own; else the document begins at its "---" line.
  if (m && !docs_.empty() && !after_end_) begin = LineStart(m->input_pos);
  after_end_ = false;
  if (!docs_.empty()) {
    docs_.back().mutable_source().end = begin;
    Comments(docs_.back());
  }
  if (m) {
    doc.SetExplicitStart(true);
    Token(start, nullptr);
    // (A "..." before the marker ends no document of this stream.)
    content_end_ = std::max(content_end_, static_cast<std::size_t>(m->input_pos));
  }
  doc.mutable_source().begin = begin;
  doc.mutable_source().end = text_->size();
  // Directive lines stand before the start marker.
  std::vector<std::string> directives;
  for (std::size_t p = begin; p < text_->size();) {
    std::size_t nl = text_->find('\n', p);
    std::size_t stop = nl == std::string::npos ? text_->size() : nl;
    std::string_view line(text_->data() + p, stop - p);
    if (line.starts_with("---")) break;
    // Only blank and comment lines may stand between directives, and "..."
    // lines that end no document (" # c\n...\n%TAG ...\n---").
    std::size_t lead = line.find_first_not_of(" \t\r");
    const bool end_marker = line.starts_with("...") && (line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r');
    if (lead != std::string_view::npos && line[lead] != '#' && line[lead] != '%' && !end_marker) break;
    if (line.starts_with("%")) {
      // Only %YAML and %TAG are kept for a fresh layout: the parser passes
      // over other (reserved) directives here but refuses them after "---".
      if (line.starts_with("%YAML ") || line.starts_with("%YAML\t") || line.starts_with("%TAG ") ||
          line.starts_with("%TAG\t"))
        directives.push_back(std::string(line.substr(0, line.find_last_not_of("\r") + 1)));
      doc.mutable_source().directives_end = stop;
    }
    if (nl == std::string::npos) break;
    p = nl + 1;
  }
  // A document without "---" keeps the tag handles of the one before (the
  // parser reads it so): a fresh layout must declare them.
  if (directives.empty() && !m && !docs_.empty())
    for (const std::string& d : docs_.back().directives())
      if (d.starts_with("%TAG")) directives.push_back(d);
  if (!directives.empty()) doc.SetDirectives(std::move(directives));
  doc.SetStart(MarkAt(begin));
  docs_.push_back(std::move(doc));
}

void Builder::EndDocument(fy_event* e) {
  Document& doc = docs_.back();
  if (e->document_end.implicit) return;
  doc.SetExplicitEnd(true);
  after_end_ = true;
  const fy_mark* m = e->document_end.document_end ? fy_token_end_mark(e->document_end.document_end) : nullptr;
  std::size_t marker_end = m ? m->input_pos : std::string::npos;
  if (!m) {
    // The library gives no token for "...": the first line after the
    // document's last node that is not blank or a comment holds it.
    const std::string& t = *text_;
    // (A document without nodes: from its own beginning.)
    const std::size_t from = std::max(content_end_, doc.source().begin);
    for (std::size_t p = LineStart(std::min(from, t.size())); p < t.size();) {
      std::size_t nl = t.find('\n', p);
      if (p >= from && t.compare(p, 3, "...") == 0) {
        marker_end = p + 3;
        break;
      }
      if (nl == std::string::npos) break;
      p = nl + 1;
    }
  }
  if (marker_end != std::string::npos) {
    pieces_.push_back(Piece{marker_end - 3, marker_end, nullptr, nullptr, nullptr, 0});
    std::size_t nl = text_->find('\n', marker_end);
    next_begin_ = nl == std::string::npos ? text_->size() : nl + 1;
  }
}

// Attaches the comments of one document. The walk goes over the text between
// the nodes' own texts: a comment on the line where a node ended is that
// node's line comment; whole comment lines go to the next entry as its head
// comment, to a collection above as its foot when they are indented deeper
// than that entry, or to the document's foot at its end.
void Builder::Comments(Document& doc) {
  std::stable_sort(pieces_.begin(), pieces_.end(),
                   [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
  const std::string& t = *text_;
  std::size_t pos = doc.source().begin;
  Node* last = nullptr;
  int last_line = -1;
  std::vector<std::string> lines;  // pending comment and empty lines
  int leading_blanks = 0;
  int comment_column = -1;
  std::vector<int> columns;        // column of each pending line (-1: empty)
  bool line_has_content = false;   // the current physical line holds content
  struct Seen {
    int column;
    Node* parent;
  };
  std::vector<Seen> seen;

  const std::size_t directives_end = doc.source().directives_end;
  auto gap = [&](std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
      char c = t[i];
      if (i < directives_end && c == '%' && (i == 0 || t[i - 1] == '\n')) {
        // A directive line, its comment included, is written as it stands.
        std::size_t stop = t.find('\n', i);
        i = stop == std::string::npos || stop > to ? to : stop;
        line_has_content = true;
        continue;
      }
      if (c == '\n') {
        if (!line_has_content) {
          if (lines.empty()) ++leading_blanks;
          else {
            lines.emplace_back();
            columns.push_back(-1);
          }
        }
        line_has_content = false;
        ++i;
        continue;
      }
      if (c == '#' && (i == 0 || t[i - 1] == ' ' || t[i - 1] == '\t' || t[i - 1] == '\n' || t[i - 1] == '\r')) {
        std::size_t stop = t.find('\n', i);
        if (stop == std::string::npos || stop > to) stop = to;
        std::size_t trim = stop;
        while (trim > i && (t[trim - 1] == '\r' || t[trim - 1] == ' ' || t[trim - 1] == '\t')) --trim;
        std::string comment = t.substr(i, trim - i);
        int line = LineOf(i);
        if (last && line == last_line) {
          std::string lc = last->line_comment();
          last->SetLineComment(lc.empty() ? comment : lc + " " + comment);
        } else {
          if (lines.empty()) comment_column = static_cast<int>(i - line_starts_[line]);
          columns.push_back(static_cast<int>(i - line_starts_[line]));
          lines.push_back(std::move(comment));
        }
        line_has_content = true;
        i = stop;
        continue;
      }
      if (c != ' ' && c != '\t' && c != '\r') line_has_content = true;
      ++i;
    }
  };
  auto join = [](const std::vector<std::string>& ls, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) out += (k > from ? "\n" : "") + ls[k];
    return out;
  };
  auto flush_to_entry = [&](const Piece& p) {
    Node* target = p.entry;
    if (!lines.empty() && comment_column > p.column) {
      // The lines indented deeper than the entry, up to the first line that
      // is not, are the foot of a collection above.
      std::size_t split = lines.size();
      while (split > 0 && columns[split - 1] <= p.column) --split;
      std::size_t foot_end = split;
      while (foot_end > 0 && lines[foot_end - 1].empty()) --foot_end;
      for (auto it = seen.rbegin(); it != seen.rend() && foot_end > 0; ++it) {
        if (it->column <= p.column) break;
        // A block sequence's foot stands at its dashes' column, left of its
        // items ("- - a\n  # foot of the inner sequence").
        int column = it->column;
        if (it->parent && it->parent->IsSequence() && it->parent->collection_style() != CollectionStyle::kFlow)
          column = std::min(column, it->parent->start().column - 1);
        if (column <= comment_column && it->parent) {
          it->parent->SetFootComment(join(lines, 0, foot_end));
          lines.erase(lines.begin(), lines.begin() + static_cast<long>(split));
          columns.erase(columns.begin(), columns.begin() + static_cast<long>(split));
          break;
        }
      }
    }
    if (leading_blanks > 0 && target->blank_lines_before() == 0) target->SetBlankLinesBefore(leading_blanks);
    int blanks = 0;
    while (!lines.empty() && lines.front().empty()) {
      lines.erase(lines.begin());
      columns.erase(columns.begin());
      ++blanks;
    }
    if (blanks > 0 && leading_blanks == 0 && target->blank_lines_before() == 0) target->SetBlankLinesBefore(blanks);
    if (!lines.empty()) target->SetHeadComment(join(lines, 0, lines.size()));
    lines.clear();
    columns.clear();
    leading_blanks = 0;
    comment_column = -1;
    seen.push_back(Seen{p.column, p.parent});
  };

  bool first_entry = true;
  for (const Piece& p : pieces_) {
    if (p.begin > pos) {
      gap(pos, p.begin);
      pos = p.begin;
    }
    if (p.entry) {
      if (first_entry) leading_blanks = 0;  // blank lines at the top stay in the source only
      first_entry = false;
      flush_to_entry(p);
      continue;
    }
    if (p.end > pos) {
      // Content: count the lines it spans as holding content.
      for (std::size_t k = std::max(pos, p.begin); k < p.end; ++k)
        if (t[k] == '\n') line_has_content = false;
      line_has_content = t[p.end - 1] != '\n';
      pos = p.end;
    }
    if (p.node) {
      last = p.node;
      last_line = LineOf(p.end > p.begin ? p.end - 1 : p.begin);
    }
  }
  gap(pos, doc.source().end);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (!lines.empty()) doc.SetFootComment(join(lines, 0, lines.size()));
  pieces_.clear();
}

void ClearTree(Node& n) {
  n.ClearChanged();
  for (const Pair& p : n.pairs()) {
    if (p.key) ClearTree(*p.key);
    if (p.value) ClearTree(*p.value);
  }
  for (const NodePtr& i : n.items())
    if (i) ClearTree(*i);
}

ScalarStyle StyleOf(fy_token* tok) {
  if (!tok) return ScalarStyle::kPlain;
  switch (fy_token_scalar_style(tok)) {
    case FYSS_SINGLE_QUOTED: return ScalarStyle::kSingleQuoted;
    case FYSS_DOUBLE_QUOTED: return ScalarStyle::kDoubleQuoted;
    case FYSS_LITERAL: return ScalarStyle::kLiteral;
    case FYSS_FOLDED: return ScalarStyle::kFolded;
    default: return ScalarStyle::kPlain;
  }
}

Result<std::vector<Document>> Builder::Run(const ParseOptions& options) {
  EventStream events;
  TV_TRY_STATUS(events.Open(*text_));
  const std::string& t = *text_;
  auto fail = [&](std::string message, int line, int column) -> Result<std::vector<Document>> {
    return Fail(SyntaxError(options.name, line, column, message));
  };

  int depth = 0;
  for (;;) {
    EventStream::Event event = events.Next();
    if (!event) break;
    fy_event* e = event.get();
    const fy_mark* sm = fy_event_start_mark(e);
    const fy_mark* em = fy_event_end_mark(e);
    if (em && e->type != FYET_DOCUMENT_START && e->type != FYET_DOCUMENT_END && e->type != FYET_STREAM_END)
      content_end_ = std::max(content_end_, em->input_pos);
    switch (e->type) {
      case FYET_DOCUMENT_START:
        anchors_.clear();
        StartDocument(e);
        break;
      case FYET_DOCUMENT_END:
        EndDocument(e);
        break;
      case FYET_SCALAR: {
        fy_token* v = e->scalar.value;
        ScalarStyle style = StyleOf(v);
        // A quoted scalar on one line with nothing escaped is its source text.
        std::optional<std::string_view> quoted_raw;
        bool verbatim = false;
        if (style == ScalarStyle::kSingleQuoted || style == ScalarStyle::kDoubleQuoted) {
          const fy_mark* qa = fy_token_start_mark(v);
          const fy_mark* qb = fy_token_end_mark(v);
          if (qa && qb && qa->input_pos <= qb->input_pos && qb->input_pos <= t.size()) {
            const bool dq = style == ScalarStyle::kDoubleQuoted;
            quoted_raw = std::string_view(t).substr(qa->input_pos, qb->input_pos - qa->input_pos);
            verbatim = QuotedVerbatim(*quoted_raw, dq, qb->line != qa->line);
            if (!verbatim && !OwnQuotedReading(*quoted_raw, dq, qb->line != qa->line)) quoted_raw.reset();
          }
        }
        const bool block = style == ScalarStyle::kLiteral || style == ScalarStyle::kFolded;
        std::string value;
        if (verbatim) {
          value.assign(*quoted_raw);
        } else if (block) {
          // Read from the input by the event stream.
          value = events.Block().text;
        } else {
          size_t len = 0;
          const char* s = v ? fy_token_get_text(v, &len) : nullptr;
          value.assign(s ? s : "", s ? len : 0);
          if (quoted_raw)
            if (auto q = QuotedText(*quoted_raw, style == ScalarStyle::kDoubleQuoted)) value = std::move(*q);
        }
        auto n = Node::Scalar(std::move(value), style);
        Node::Source& src = n->mutable_source();
        src.in_flow = depth > 0 && !stack_.empty() && stack_.back().node->collection_style() == CollectionStyle::kFlow;
        const fy_mark* a = v ? fy_token_start_mark(v) : nullptr;
        const fy_mark* b = v ? fy_token_end_mark(v) : nullptr;
        Decorate(*n, e->scalar.anchor, e->scalar.tag, a && b ? nullptr : n.get());
        std::size_t begin = sm ? sm->input_pos : 0;
        if (a && b) {
          std::size_t tb = a->input_pos, te = b->input_pos;
          if (style == ScalarStyle::kSingleQuoted || style == ScalarStyle::kDoubleQuoted) {
            if (tb > 0) --tb;
            if (te < t.size()) ++te;
            pieces_.push_back(Piece{tb, te, n.get(), nullptr, nullptr, 0});
            // The token ends before its closing quote.
            content_end_ = std::max(content_end_, te);
          } else if (style == ScalarStyle::kLiteral || style == ScalarStyle::kFolded) {
            // The header stands on the line before the content.
            const EventStream::BlockScalar& bs = events.Block();
            const std::size_t hb = bs.header_at, he = bs.header_at + bs.header.size();
            src.header = bs.header;
            pieces_.push_back(Piece{hb, he, n.get(), nullptr, nullptr, 0});
            std::string raw = t.substr(tb, te - tb);
            src.column = bs.indent;
            // Empty lines after the last content line (one longer than the
            // content's indentation, blanks or not) are the scalar's own only
            // when it keeps them ("|+"); else they stand between it and the
            // next entry.
            std::size_t ce = te;
            if (src.header.find('+') == std::string::npos) {
              ce = tb;
              for (std::size_t p = tb; p < te;) {
                std::size_t nl = t.find('\n', p);
                std::size_t stop = nl == std::string::npos || nl > te ? te : nl;
                std::size_t len = stop - p - (stop > p && t[stop - 1] == '\r' ? 1 : 0);
                if (len > static_cast<std::size_t>(src.column)) ce = stop;
                if (stop >= te) break;
                p = stop + 1;
              }
              if (ce == tb) ce = te;
            }
            pieces_.push_back(Piece{tb, ce, nullptr, nullptr, nullptr, 0});
            src.raw = std::move(raw);
            tb = hb;
          } else {
            pieces_.push_back(Piece{tb, te, n.get(), nullptr, nullptr, 0});
          }
          src.begin = tb;
          src.end = te;
          src.has_text = true;
          std::string raw = t.substr(tb, te - tb);
          if (style != ScalarStyle::kLiteral && style != ScalarStyle::kFolded && raw != n->value()) src.raw = std::move(raw);
          n->SetMarks(MarkAt(tb), MarkAt(te));
          begin = std::min(begin, tb);
        } else if (sm) {
          n->SetMarks(MarkAt(sm->input_pos), MarkAt(sm->input_pos));
        } else if (!e->scalar.anchor && !e->scalar.tag && !stack_.empty() && stack_.back().node->IsMapping() &&
                   stack_.back().have_key) {
          // An empty value without properties has no marks: its text ends
          // after its ":" (the next token, in its document), so that the
          // comment lines after it stay before the next entry
          // ("? k\n:\n# c\n: v", where the next key is empty too).
          std::size_t at = NextToken(content_end_, false);
          if (at < t.size() && t[at] == ':') content_end_ = at + 1;
        }
        if (!n->anchor().empty()) anchors_[n->anchor()] = n;
        bool is_entry = !stack_.empty() && (stack_.back().node->IsSequence() || !stack_.back().have_key);
        if (is_entry || stack_.empty()) {
          // An empty key has no marks ("k: v\n# c\n: {x: y}"): its entry
          // starts at the next token, its ":", so that the comment lines
          // before it stay its own.
          if (!stack_.empty()) {
            std::size_t eb = sm ? sm->input_pos : stack_.back().node->IsMapping() ? NextToken(content_end_) : begin;
            // Else it starts at its anchor, tag or opening quote, which sit
            // before the event's mark: comment lines are placed by that column.
            if (sm) {
              eb = std::min(eb, begin);
              for (fy_token* prop : {e->scalar.anchor, e->scalar.tag})
                if (const fy_mark* pm = prop ? fy_token_start_mark(prop) : nullptr) {
                  // An anchor's mark is on its name, after the "&".
                  std::size_t at = pm->input_pos;
                  if (prop == e->scalar.anchor && at > 0 && at <= t.size() && t[at - 1] == '&') --at;
                  eb = std::min(eb, at);
                }
              // A block mapping starts where its first key does.
              ParseFrame& f = stack_.back();
              if (f.node->IsMapping() && !f.have_key) f.key_column = MarkAt(eb).column;
              if (f.node->IsMapping() && f.node->pairs().empty() && !f.have_key && f.entry < pieces_.size() &&
                  pieces_[f.entry].begin > eb && f.node->collection_style() != CollectionStyle::kFlow) {
                pieces_[f.entry].begin = pieces_[f.entry].end = eb;
                pieces_[f.entry].column = MarkAt(eb).column - 1;
              }
            }
            pieces_.push_back(Piece{eb, eb, nullptr, n.get(), stack_.back().node.get(), MarkAt(eb).column - 1});
          }
        }
        TV_TRY_STATUS(Attach(n, sm ? sm->input_pos : begin));
        break;
      }
      case FYET_ALIAS: {
        size_t len = 0;
        const char* s = fy_token_get_text(e->alias.anchor, &len);
        auto n = Node::Alias(std::string(s ? s : "", s ? len : 0));
        auto it = anchors_.find(n->value());
        if (it == anchors_.end()) {
          Mark m = sm ? MarkAt(sm->input_pos) : Mark{};
          return fail(Sprintf("unknown anchor %q referenced", n->value()), m.line, m.column);
        }
        if (open_.count(it->second.get())) {
          // The event's mark is on the name; the place is the "*".
          std::size_t at = sm ? sm->input_pos : 0;
          if (at > 0 && at <= t.size() && t[at - 1] == '*') --at;
          Mark m = sm ? MarkAt(at) : Mark{};
          return fail(Sprintf("anchor %q value contains itself", n->value()), m.line, m.column);
        }
        n->SetAliasTarget(it->second);
        if (sm && em) {
          n->SetMarks(MarkAt(sm->input_pos), MarkAt(em->input_pos));
          pieces_.push_back(Piece{sm->input_pos, em->input_pos, n.get(), nullptr, nullptr, 0});
          n->mutable_source().begin = sm->input_pos;
          n->mutable_source().end = em->input_pos;
        }
        bool is_entry = !stack_.empty() && (stack_.back().node->IsSequence() || !stack_.back().have_key);
        if (is_entry && sm) {
          // An alias's mark is on its name: its entry starts at the "*".
          std::size_t at = sm->input_pos;
          if (at > 0 && at <= t.size() && t[at - 1] == '*') --at;
          pieces_.push_back(Piece{at, at, nullptr, n.get(), stack_.back().node.get(), MarkAt(at).column - 1});
          if (stack_.back().node->IsMapping() && !stack_.back().have_key) stack_.back().key_column = MarkAt(at).column;
        }
        TV_TRY_STATUS(Attach(n, sm ? sm->input_pos : 0));
        break;
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        bool seq = e->type == FYET_SEQUENCE_START;
        if (stack_.size() >= kMaxDepth) {
          Mark m = sm ? MarkAt(sm->input_pos) : Mark{};
          return fail("document is nested too deeply", m.line, m.column);
        }
        CollectionStyle style =
            fy_event_get_node_style(e) == FYNS_FLOW ? CollectionStyle::kFlow : CollectionStyle::kBlock;
        auto n = seq ? Node::Sequence(style) : Node::Mapping(style);
        if (seq) Decorate(*n, e->sequence_start.anchor, e->sequence_start.tag);
        else Decorate(*n, e->mapping_start.anchor, e->mapping_start.tag);
        std::size_t begin = sm ? sm->input_pos : 0;
        n->SetMarks(MarkAt(begin), MarkAt(begin));
        n->mutable_source().begin = begin;
        n->mutable_source().in_flow = !stack_.empty() && stack_.back().node->collection_style() == CollectionStyle::kFlow;
        if (!n->anchor().empty()) {
          anchors_[n->anchor()] = n;
          open_.insert(n.get());
        }
        bool is_entry = stack_.empty() || stack_.back().node->IsSequence() || !stack_.back().have_key;
        if (is_entry)
          pieces_.push_back(Piece{begin, begin, nullptr, n.get(), stack_.empty() ? nullptr : stack_.back().node.get(),
                                  MarkAt(begin).column - 1});
        stack_.push_back(ParseFrame{n, nullptr, false, is_entry ? pieces_.size() - 1 : std::string::npos});
        ++depth;
        break;
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        ParseFrame f = std::move(stack_.back());
        stack_.pop_back();
        --depth;
        NodePtr n = f.node;
        open_.erase(n.get());
        std::size_t end = n->source().begin;
        if (n->collection_style() == CollectionStyle::kFlow && em) {
          end = em->input_pos;
          pieces_.push_back(Piece{end > 0 ? end - 1 : end, end, n.get(), nullptr, nullptr, 0});
        } else {
          const Node* lastchild = nullptr;
          if (n->IsSequence() && !n->items().empty()) lastchild = n->items().back().get();
          if (n->IsMapping() && !n->pairs().empty()) lastchild = n->pairs().back().value.get();
          if (lastchild) end = std::max(end, lastchild->end().offset);
        }
        n->SetMarks(n->start(), MarkAt(end));
        n->mutable_source().end = end;
        n->mutable_source().has_text = true;
        // The root's entry piece was pushed at start; Attach must not add another.
        if (stack_.empty()) {
          docs_.back().SetRoot(n);
        } else {
          TV_TRY_STATUS(Attach(n, n->source().begin));
        }
        break;
      }
      default:
        break;
    }
  }
  TV_TRY_STATUS(events.Finish(options.name));
  // A text of only comments (or blank lines) holds no document.
  if (!docs_.empty()) Comments(docs_.back());
  for (Document& d : docs_) {
    if (d.root()) ClearTree(*d.root());
    d.ClearChanged();
  }
  return std::move(docs_);
}

}  // namespace

Result<std::vector<Document>> ParseStream(std::string_view text, const ParseOptions& options) {
  std::string decoded;
  TV_TRY(std::string_view checked, CheckInput(text, options.name, decoded));
  Builder b(checked.data() == decoded.data() ? std::make_shared<const std::string>(std::move(decoded))
                                             : std::make_shared<const std::string>(checked));
  return b.Run(options);
}

Result<Document> ParseDocument(std::string_view text, const ParseOptions& options) {
  TV_TRY(std::vector<Document> docs, ParseStream(text, options));
  if (docs.empty()) {
    Document d;
    d.mutable_source().text = std::make_shared<const std::string>(text);
    d.mutable_source().end = text.size();
    return d;
  }
  if (docs.size() > 1) {
    Mark m = docs[1].start();
    std::string msg = Sprintf("yaml: line %d: expected a single document", m.line);
    if (!options.name.empty()) msg = options.name + ": " + msg;
    return Fail(std::move(msg));
  }
  return std::move(docs[0]);
}

}  // namespace platform::yaml
