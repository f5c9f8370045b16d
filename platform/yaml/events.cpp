#include "platform/yaml/events.h"
#include "platform/yaml/input.h"

#include <libfyaml.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <mutex>
#include <vector>

namespace platform::yaml {
namespace {

// After the error "cannot use tab for indentation of block entry" inside an
// explicit key ("? d:\t:"), the library has released one of its internal
// records twice, and destroying the parser then reads freed memory. Such a
// parser is kept (reachable, so that leak checkers stay quiet) instead: a
// few kilobytes for each such input.
bool Poisoned(fy_diag* diag) {
  void* it = nullptr;
  while (fy_diag_error* de = fy_diag_errors_iterate(diag, &it))
    if (de->msg && std::strstr(de->msg, "cannot use tab for indentation of block entry")) return true;
  return false;
}

void Keep(fy_parser* parser) {
  static std::mutex mu;
  static auto* kept = new std::vector<fy_parser*>;
  std::lock_guard lock(mu);
  kept->push_back(parser);
}

}  // namespace

EventStream::~EventStream() {
  if (parser_) {
    if (diag_ && fy_diag_got_error(diag_) && Poisoned(diag_)) Keep(parser_);
    else fy_parser_destroy(parser_);
  }
  if (diag_) {
    // Turning collection off frees the collected errors, which destroying
    // the diagnostic object alone does not.
    fy_diag_set_collect_errors(diag_, false);
    fy_diag_unref(diag_);
  }
}

Status EventStream::Open(std::string_view text) {
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  dcfg.colorize = false;
  diag_ = fy_diag_create(&dcfg);
  if (!diag_) return Fail("yaml: unable to create parser");
  fy_diag_set_collect_errors(diag_, true);
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2);
  cfg.diag = diag_;
  parser_ = fy_parser_create(&cfg);
  if (!parser_) return Fail("yaml: unable to create parser");
  if (fy_parser_set_string(parser_, text.data(), text.size()) != 0) return Fail("yaml: unable to read input");
  text_ = text;
  tabs_ = text.find('\t') != std::string_view::npos;
  // (Two searches of one character each: find_first_of asks for each byte
  // of the text whether it is one of the set.)
  block_indicators_ = text.find('|') != std::string_view::npos || text.find('>') != std::string_view::npos;
  return Ok();
}

void EventStream::EventDeleter::operator()(fy_event* e) const { fy_parser_event_free(parser, e); }

EventStream::Event EventStream::Next() {
  if (failed_) return Event(nullptr, EventDeleter{parser_});
  Event e(fy_parser_parse(parser_), EventDeleter{parser_});
  // Without "|" or ">" in the text no scalar is a block scalar, and without
  // a tab no key is indented with one.
  if (!e || (!block_indicators_ && !tabs_)) return e;
  fy_event* ev = e.get();
  const bool key = Track(ev);
  if (block_indicators_ && ev->type == FYET_SCALAR && !ReadBlock(ev)) return Event(nullptr, EventDeleter{parser_});
  if (tabs_ && key && TabIndentedKey(ev)) return Event(nullptr, EventDeleter{parser_});
  if (ev->type != FYET_DOCUMENT_START && ev->type != FYET_DOCUMENT_END && ev->type != FYET_STREAM_END)
    if (const fy_mark* m = fy_event_end_mark(ev)) content_end_ = std::max(content_end_, m->input_pos);
  return e;
}

bool EventStream::Refuse(const char* what, int line, int column) {
  failed_ = true;
  error_ = what;
  error_line_ = line;
  error_column_ = column;
  return false;
}

bool EventStream::Track(fy_event* e) {
  switch (e->type) {
    case FYET_DOCUMENT_START:
      open_.clear();
      return false;
    case FYET_SEQUENCE_END:
    case FYET_MAPPING_END:
      if (!open_.empty()) open_.pop_back();
      return false;
    case FYET_SCALAR:
    case FYET_ALIAS:
    case FYET_SEQUENCE_START:
    case FYET_MAPPING_START:
      break;
    default:
      return false;
  }
  bool key = !open_.empty() && open_.back().block_mapping && open_.back().key_next;
  if (!open_.empty() && open_.back().block_mapping) open_.back().key_next = !open_.back().key_next;
  if (e->type == FYET_SEQUENCE_START || e->type == FYET_MAPPING_START) {
    const fy_mark* m = fy_event_start_mark(e);
    open_.push_back(Collection{e->type == FYET_MAPPING_START && fy_event_get_node_style(e) != FYNS_FLOW, true,
                               m ? m->column : 0});
  }
  return key;
}

bool EventStream::TabIndentedKey(fy_event* e) {
  const fy_mark* m = fy_event_start_mark(e);
  if (!m || m->input_pos > text_.size()) return false;
  // Back from the key to the start of its line: only blanks, one a tab. Most
  // keys have a space or no blank before them, or text on their line.
  std::size_t line = m->input_pos;
  bool tab = false;
  while (line > 0 && (text_[line - 1] == ' ' || text_[line - 1] == '\t')) tab |= text_[--line] == '\t';
  if (!tab || (line > 0 && text_[line - 1] != '\n')) return false;
  Refuse("tab character may not be used as indentation", m->line + 1,
         static_cast<int>(text_.find('\t', line) - line) + 1);
  return true;
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> QuotedText(std::string_view raw, bool double_quoted) {
  std::string out;
  out.reserve(raw.size());
  std::size_t blanks = 0;  // unescaped blanks written last: a line break drops them
  // At a line break (i on '\n' or on the '\r' of "\r\n"): skips it, the
  // empty lines after it (counted) and the next line's leading blanks.
  auto skip_break = [&](std::size_t& i) {
    int empty = 0;
    for (;;) {
      i += raw[i] == '\r' ? 2 : 1;
      std::size_t j = i;
      while (j < raw.size() && Blank(raw[j])) ++j;
      if (j < raw.size() && (raw[j] == '\n' || raw[j] == '\r')) {
        ++empty;
        i = j;
        continue;
      }
      i = j;
      return empty;
    }
  };
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '\n' || (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
      out.resize(out.size() - blanks);
      blanks = 0;
      int empty = skip_break(i);
      if (empty == 0) out.push_back(' ');
      else out.append(static_cast<std::size_t>(empty), '\n');
      continue;
    }
    if (Blank(c)) {
      out.push_back(c);
      ++blanks;
      ++i;
      continue;
    }
    blanks = 0;
    if (!double_quoted) {
      if (c == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') ++i;
      out.push_back(raw[i++]);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (++i >= raw.size()) return std::nullopt;
    char e = raw[i];
    if (e == '\n' || (e == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
      // An escaped line break: the break and the next line's leading
      // blanks go; the empty lines after it are line feeds.
      int empty = skip_break(i);
      out.append(static_cast<std::size_t>(empty), '\n');
      continue;
    }
    ++i;
    int digits = 0;
    switch (e) {
      case '0': out.push_back('\0'); continue;
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 't': case '\t': out.push_back('\t'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'v': out.push_back('\v'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'r': out.push_back('\r'); continue;
      case 'e': out.push_back('\x1b'); continue;
      case ' ': case '"': case '/': case '\\': out.push_back(e); continue;
      case 'N': AppendUTF8(0x85, out); continue;
      case '_': AppendUTF8(0xa0, out); continue;
      case 'L': AppendUTF8(0x2028, out); continue;
      case 'P': AppendUTF8(0x2029, out); continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    if (i + digits > raw.size()) return std::nullopt;
    char32_t cp = 0;
    for (int k = 0; k < digits; ++k) {
      char h = raw[i + k];
      int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      cp = cp << 4 | static_cast<char32_t>(d);
    }
    if (cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) return std::nullopt;
    AppendUTF8(cp, out);
    i += static_cast<std::size_t>(digits);
  }
  return out;
}

namespace {

// A block scalar's header ("|", ">-", "|2+") on the line before its content
// starting at content_begin (or on the input's last line, for a block that
// ends the input on its header's line), at or after `after` (the end of the
// token before it, so that a quoted key's text is not taken for one): its
// offset and text; npos when none is found.
std::pair<std::size_t, std::string_view> BlockHeader(std::string_view text, std::size_t content_begin,
                                                     std::size_t after) {
  constexpr auto npos = std::string_view::npos;
  std::size_t end;
  if (content_begin > 0 && content_begin <= text.size() && text[content_begin - 1] == '\n') end = content_begin - 1;
  else if (content_begin == text.size() && !text.empty()) end = text.size();
  else return {npos, {}};
  std::size_t start = end == 0 ? npos : text.rfind('\n', end - 1);
  start = start == npos ? 0 : start + 1;
  std::string_view line = text.substr(start, end - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // A byte-order mark at the line's start is no part of it.
  if (line.starts_with("\xef\xbb\xbf")) {
    line.remove_prefix(3);
    start += 3;
  }
  // The first "|" or ">" that starts a token and is followed only by
  // indicators, then the line's end, or blanks or a "#" and a comment
  // (libfyaml takes a comment right after the indicators: "|4-#>"). A token
  // starts at the line's first character or after a blank that follows an
  // indicator (":", "-", "?") or a property ("!tag", "&anchor"): a ">" or
  // "|" inside a plain key ("k>#x: |", "a >#b: |") is the key's text.
  auto token_start = [&](std::size_t p) {
    std::size_t b = p;
    while (b > 0 && Blank(line[b - 1])) --b;
    if (b == 0) return true;
    if (b == p) return false;
    const char c = line[b - 1];
    if (c == ':' || c == '-' || c == '?') return true;
    std::size_t w = b;
    while (w > 0 && !Blank(line[w - 1])) --w;
    return line[w] == '!' || line[w] == '&';
  };
  for (std::size_t p = line.find_first_of("|>"); p != npos; p = line.find_first_of("|>", p + 1)) {
    if (start + p < after || !token_start(p)) continue;
    std::size_t q = p + 1;
    while (q < line.size() && q < p + 3 && (line[q] == '-' || line[q] == '+' || (line[q] >= '1' && line[q] <= '9'))) ++q;
    std::size_t r = q;
    while (r < line.size() && Blank(line[r])) ++r;
    if (r == line.size() || line[r] == '#') return {start + p, line.substr(p, q - p)};
  }
  return {npos, {}};
}

// A "---" or "..." line: at column 0 it ends a block scalar whatever its
// indentation.
bool DocumentMarker(std::string_view line) {
  return (line.starts_with("---") || line.starts_with("...")) && (line.size() == 3 || Blank(line[3]));
}

// The line (from 1) of an offset at or after a mark.
int LineAt(std::string_view text, std::size_t pos, const fy_mark* from) {
  return from->line + 1 + static_cast<int>(std::count(text.begin() + from->input_pos, text.begin() + pos, '\n'));
}

constexpr const char* kCannotRead = "cannot read this block scalar";
constexpr const char* kNotDeeper = "block scalar content must be indented deeper than its parent";

}  // namespace

bool EventStream::ReadBlock(fy_event* e) {
  constexpr auto npos = std::string_view::npos;
  fy_token* value = e->scalar.value;
  const int style = value ? fy_token_scalar_style(value) : FYSS_PLAIN;
  if (style != FYSS_LITERAL && style != FYSS_FOLDED) return true;
  const fy_mark* sm = fy_event_start_mark(e);
  const fy_mark* a = fy_token_start_mark(value);
  const fy_mark* b = fy_token_end_mark(value);
  if (!a || !b || a->input_pos > b->input_pos || b->input_pos > text_.size())
    return Refuse(kCannotRead, sm ? sm->line + 1 : 0, sm ? sm->column + 1 : 0);
  auto [at, header] = BlockHeader(text_, a->input_pos, content_end_);
  if (at == npos) return Refuse(kCannotRead, sm ? sm->line + 1 : 0, sm ? sm->column + 1 : 0);
  const bool folded = header[0] == '>';
  char chomp = ' ';
  int step = 0;  // the indentation indicator
  for (char c : header.substr(1)) {
    if (c == '-' || c == '+') chomp = c;
    else step = c - '0';
  }
  // The indentation of the collection that holds the scalar: the column of
  // its first key or dash; -1 at the top of a document, where content may
  // start at column 0. An indentation indicator counts from column 0 there,
  // as the library (and other readers) count it.
  const int parent = open_.empty() ? -1 : open_.back().column;
  const std::size_t begin = a->input_pos;
  // The content's indentation: the indicator's, or that of the first line
  // that holds more than spaces. Only a line indented deeper than the parent
  // starts content: without one the scalar is its empty lines.
  std::size_t indent = 0;
  bool content = step > 0;
  if (content) {
    indent = static_cast<std::size_t>(std::max(parent, 0) + step);
  } else {
    for (std::size_t p = begin; p < text_.size();) {
      std::size_t nl = text_.find('\n', p);
      std::string_view line = text_.substr(p, nl == npos ? npos : nl - p);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (std::size_t sp = line.find_first_not_of(' '); sp != npos) {
        indent = sp;
        content = static_cast<int>(sp) > parent && !(sp == 0 && DocumentMarker(line));
        break;
      }
      if (nl == npos) break;
      p = nl + 1;
    }
  }
  std::string& out = block_.text;
  out.clear();
  std::size_t breaks = 0;  // empty lines since the last content line
  enum { kNone, kNormal, kSpaced } prev = kNone;
  bool last_broken = false;  // whether the last content line has its line break
  auto add = [&](std::string_view text) {
    const bool spaced = text[0] == ' ' || text[0] == '\t';
    if (prev == kNone) {
      out.append(breaks, '\n');
    } else if (folded && prev == kNormal && !spaced) {
      if (breaks == 0) out.push_back(' ');
      else out.append(breaks, '\n');
    } else {
      out.append(breaks + 1, '\n');
    }
    out.append(text);
    prev = spaced ? kSpaced : kNormal;
    breaks = 0;
  };
  // The scalar's lines: empty lines (spaces up to its indentation, and their
  // line break), content lines (indented at least as deep), up to the first
  // line that holds more than spaces and is indented less, or a document
  // marker at column 0. The input's end ends the last line without a line
  // break: a last line of spaces no longer than the indentation is no line,
  // and a last content line has no break to keep.
  std::size_t stop = npos, stop_indent = 0;  // the line after the scalar
  for (std::size_t p = begin; p < text_.size();) {
    std::size_t nl = text_.find('\n', p);
    std::string_view line = text_.substr(p, nl == npos ? npos : nl - p);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t sp = line.find_first_not_of(' ');
    if (sp == npos) {
      if (content && line.size() > indent) {
        // Empty lines before the first content line may not be longer than
        // its indentation.
        if (step == 0 && prev == kNone) return Refuse(kCannotRead, LineAt(text_, p, a), 1);
        add(line.substr(indent));
        last_broken = nl != npos;
      } else if (nl != npos) {
        ++breaks;
      }
    } else if (content && sp >= indent && !(indent == 0 && DocumentMarker(line))) {
      add(line.substr(indent));
      last_broken = nl != npos;
    } else {
      stop = p;
      stop_indent = sp;
      break;
    }
    if (nl == npos) break;
    p = nl + 1;
  }
  // The library must have ended the scalar there too: at that line, after
  // its indentation, or at the input's end.
  const std::size_t end = b->input_pos;
  if (stop == npos ? end != text_.size() : end < stop || end > stop + stop_indent) {
    if (stop != npos && end > stop + stop_indent)
      return Refuse(static_cast<int>(stop_indent) <= parent ? kNotDeeper : kCannotRead, LineAt(text_, stop, a),
                    static_cast<int>(stop_indent) + 1);
    // The library ended it before a line that YAML reads into it.
    std::size_t line = text_.rfind('\n', end == 0 ? 0 : end - 1);
    line = line == npos || line < begin ? begin : line + 1;
    std::size_t sp = text_.find_first_not_of(' ', line);
    return Refuse(kCannotRead, LineAt(text_, line, a), static_cast<int>((sp == npos ? text_.size() : sp) - line) + 1);
  }
  // Chomping: the last content line's break, clipped to it, stripped or
  // kept with the empty lines' breaks.
  if (prev == kNone) {
    if (chomp == '+') out.append(breaks, '\n');
  } else if (chomp == ' ') {
    if (last_broken) out.push_back('\n');
  } else if (chomp == '+') {
    out.append(breaks + (last_broken ? 1 : 0), '\n');
  }
  block_.header_at = at;
  block_.header = header;
  block_.indent = content ? static_cast<int>(indent) : 0;
  return true;
}

Error SyntaxError(const std::string& name, int line, int column, std::string_view message) {
  std::string msg = Sprintf("yaml: line %d, column %d: %s", line, column, message);
  if (!name.empty()) msg = name + ": " + msg;
  return Error(std::move(msg));
}

Status EventStream::Finish(const std::string& name) const {
  if (failed_) return Fail(SyntaxError(name, error_line_, error_column_, error_));
  if (!fy_parser_get_stream_error(parser_) && !fy_diag_got_error(diag_)) return Ok();
  void* it = nullptr;
  fy_diag_error* de = fy_diag_errors_iterate(diag_, &it);
  // The library counts its lines and columns from 1.
  if (de) return Fail(SyntaxError(name, de->line, de->column, de->msg ? de->msg : "invalid YAML"));
  return Fail(SyntaxError(name, 0, 0, "invalid YAML"));
}

}  // namespace platform::yaml
