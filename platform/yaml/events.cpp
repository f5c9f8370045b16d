#include "platform/yaml/events.h"

#include <libfyaml.h>

#include <cstring>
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
  return Ok();
}

void EventStream::EventDeleter::operator()(fy_event* e) const { fy_parser_event_free(parser, e); }

EventStream::Event EventStream::Next() {
  if (failed_) return Event(nullptr, EventDeleter{parser_});
  Event e(fy_parser_parse(parser_), EventDeleter{parser_});
  if (e && e->type == FYET_SCALAR && Overreaching(e.get())) return Event(nullptr, EventDeleter{parser_});
  return e;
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
      error_line_ = line;
      error_column_ = static_cast<int>(indent) + 1;
      return true;
    }
    if (stop == std::string_view::npos) break;
    p = stop + 1;
  }
  return false;
}

std::string BlockText(std::string text, bool block) {
  if (block && text.find('\0') != std::string::npos) std::erase(text, '\0');
  return text;
}

Error SyntaxError(const std::string& name, int line, int column, std::string_view message) {
  std::string msg = Sprintf("yaml: line %d, column %d: %s", line, column, message);
  if (!name.empty()) msg = name + ": " + msg;
  return Error(std::move(msg));
}

Status EventStream::Finish(const std::string& name) const {
  if (failed_)
    return Fail(SyntaxError(name, error_line_, error_column_,
                            "block scalar content must be indented deeper than its parent"));
  if (!fy_parser_get_stream_error(parser_) && !fy_diag_got_error(diag_)) return Ok();
  void* it = nullptr;
  fy_diag_error* de = fy_diag_errors_iterate(diag_, &it);
  // The library counts its lines and columns from 1.
  if (de) return Fail(SyntaxError(name, de->line, de->column, de->msg ? de->msg : "invalid YAML"));
  return Fail(SyntaxError(name, 0, 0, "invalid YAML"));
}

}  // namespace platform::yaml
