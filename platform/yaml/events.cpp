#include "platform/yaml/events.h"
#include "platform/yaml/input.h"

#include <libfyaml.h>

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
  may_fold_ = text.find('>') != std::string_view::npos;
  block_indicators_ = may_fold_ || text.find('|') != std::string_view::npos;
  return Ok();
}

void EventStream::EventDeleter::operator()(fy_event* e) const { fy_parser_event_free(parser, e); }

EventStream::Event EventStream::Next() {
  if (failed_) return Event(nullptr, EventDeleter{parser_});
  Event e(fy_parser_parse(parser_), EventDeleter{parser_});
  // Without "|" or ">" in the text no scalar is a block scalar.
  if (e && block_indicators_ && e->type == FYET_SCALAR && Overreaching(e.get()))
    return Event(nullptr, EventDeleter{parser_});
  // Without a tab in the text no key is indented with one.
  if (e && tabs_ && TabIndentedKey(e.get())) return Event(nullptr, EventDeleter{parser_});
  return e;
}

bool EventStream::TabIndentedKey(fy_event* e) {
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
  if (e->type == FYET_SEQUENCE_START || e->type == FYET_MAPPING_START)
    open_.push_back(Collection{e->type == FYET_MAPPING_START && fy_event_get_node_style(e) != FYNS_FLOW, true});
  if (!key) return false;
  const fy_mark* m = fy_event_start_mark(e);
  if (!m || m->input_pos > text_.size()) return false;
  // Back from the key to the start of its line: only blanks, one a tab. Most
  // keys have a space or no blank before them, or text on their line.
  std::size_t line = m->input_pos;
  bool tab = false;
  while (line > 0 && (text_[line - 1] == ' ' || text_[line - 1] == '\t')) tab |= text_[--line] == '\t';
  if (!tab || (line > 0 && text_[line - 1] != '\n')) return false;
  failed_ = true;
  error_ = "tab character may not be used as indentation";
  error_line_ = m->line + 1;
  error_column_ = static_cast<int>(text_.find('\t', line) - line) + 1;
  return true;
}

bool EventStream::Overreaching(fy_event* e) {
  fy_token* value = e->scalar.value;
  if (!value) return false;
  int style = fy_token_scalar_style(value);
  if (style != FYSS_LITERAL && style != FYSS_FOLDED) return false;
  // A block scalar's text starts on the line after its header.
  const fy_mark* m = fy_token_start_mark(value);
  if (!m || m->input_pos == 0 || m->input_pos > text_.size() || text_[m->input_pos - 1] != '\n') return false;
  const std::size_t header_end = m->input_pos - 1;
  std::size_t line_start = header_end == 0 ? std::string_view::npos : text_.rfind('\n', header_end - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::string_view header = text_.substr(line_start, header_end - line_start);
  // The indentation of the collection that holds the scalar: the column of
  // its key ("key: |", "- key: |") or of its dash ("- |"). Other headers
  // (explicit keys, document starts, values on a line of their own) are
  // left to the parser.
  std::size_t i = 0, dash = std::string_view::npos;
  for (;;) {
    while (i < header.size() && header[i] == ' ') ++i;
    if (i + 1 < header.size() && header[i] == '-' && header[i + 1] == ' ') {
      dash = i++;
      continue;
    }
    if (i + 1 == header.size() && header[i] == '-') return false;
    break;
  }
  if (i >= header.size()) return false;
  std::size_t parent;
  if (std::string_view("|>&!").find(header[i]) != std::string_view::npos) {
    if (dash == std::string_view::npos) return false;
    parent = dash;
  } else if (header[i] == '?' || header.substr(i).starts_with("---") || header[i] == '#') {
    return false;
  } else {
    parent = i;
  }
  // The first content line that holds more than blanks.
  int line = m->line + 1;  // 1-based number of the line at p
  for (std::size_t p = m->input_pos; p < text_.size(); ++line) {
    std::size_t stop = text_.find('\n', p);
    std::string_view l = text_.substr(p, stop == std::string_view::npos ? std::string_view::npos : stop - p);
    std::size_t indent = l.find_first_not_of(' ');
    if (indent != std::string_view::npos && l.substr(indent) != "\r") {
      if (indent > parent) return false;
      size_t len = 0;
      (void)fy_token_get_text(value, &len);
      if (len == 0) return false;  // the scalar is empty, as it should be
      failed_ = true;
      error_ = "block scalar content must be indented deeper than its parent";
      error_line_ = line;
      error_column_ = static_cast<int>(indent) + 1;
      return true;
    }
    if (stop == std::string_view::npos) break;
    p = stop + 1;
  }
  return false;
}

void MendBlockText(std::string& text) {
  if (text.find('\0') != std::string::npos) std::erase(text, '\0');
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

std::pair<std::size_t, std::string_view> BlockHeader(std::string_view text, std::size_t content_begin,
                                                     std::size_t after) {
  constexpr auto npos = std::string_view::npos;
  if (content_begin == 0 || content_begin > text.size() || text[content_begin - 1] != '\n') return {npos, {}};
  std::size_t end = content_begin - 1;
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

std::optional<std::string> BlockScalarText(std::string_view header, std::string_view content) {
  if (header.empty() || header.find_first_of("123456789") != std::string_view::npos) return std::nullopt;
  const bool folded = header[0] == '>';
  const char chomp = header.find('-') != std::string_view::npos ? '-' : header.find('+') != std::string_view::npos ? '+' : ' ';
  std::vector<std::string_view> lines;
  for (std::size_t p = 0; p < content.size();) {
    std::size_t nl = content.find('\n', p);
    std::string_view line = content.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A last line of blanks without its line break is the next line's
    // indentation, not the scalar's.
    if (nl == std::string_view::npos && line.find_first_not_of(' ') == std::string_view::npos) break;
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  // The content's indentation: that of the first line with more than spaces.
  std::size_t indent = std::string_view::npos;
  for (std::string_view line : lines)
    if (std::size_t i = line.find_first_not_of(' '); i != std::string_view::npos) {
      indent = i;
      break;
    }
  std::string out;
  std::size_t breaks = 0;  // empty lines since the last content line
  enum { kNone, kNormal, kSpaced } prev = kNone;
  for (std::string_view line : lines) {
    if (indent == std::string_view::npos || line.size() <= indent) {
      if (line.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;  // less indented
      ++breaks;
      continue;
    }
    if (line.substr(0, indent).find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
    std::string_view text = line.substr(indent);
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
  }
  if (prev == kNone) return chomp == '+' ? std::string(breaks, '\n') : std::string();
  if (chomp == ' ') out.push_back('\n');
  if (chomp == '+') out.append(breaks + 1, '\n');
  return out;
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
