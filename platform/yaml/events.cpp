#include "platform/yaml/events.h"

#include <libfyaml.h>

namespace platform::yaml {

EventStream::~EventStream() {
  if (parser_) fy_parser_destroy(parser_);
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
  if (!e) return e;
  if (e->type == FYET_SCALAR && Overreaching(e.get())) return Event(nullptr, EventDeleter{parser_});
  prev_scalar_ = false;
  if (e->type == FYET_SCALAR) {
    const fy_mark* a = fy_event_start_mark(e.get());
    const fy_mark* b = fy_event_end_mark(e.get());
    if (a && b) {
      prev_scalar_ = true;
      prev_line_ = a->line;
      prev_start_ = a->input_pos;
      prev_end_ = b->input_pos;
    }
  }
  return e;
}

bool EventStream::Overreaching(fy_event* e) {
  fy_token* value = e->scalar.value;
  if (!prev_scalar_ || !value) return false;
  int style = fy_token_scalar_style(value);
  if (style != FYSS_LITERAL && style != FYSS_FOLDED) return false;
  if (prev_end_ > text_.size() || prev_start_ > prev_end_) return false;
  // The header must stand on the key's line, and only blanks and "- " may
  // stand before the key on its line.
  std::size_t header_end = text_.find('\n', prev_end_);
  if (header_end == std::string_view::npos) return false;
  if (text_.substr(prev_end_, header_end - prev_end_).find_first_of("|>") == std::string_view::npos) return false;
  std::size_t line_start = prev_start_ == 0 ? std::string_view::npos : text_.rfind('\n', prev_start_ - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::string_view before = text_.substr(line_start, prev_start_ - line_start);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == ' ') continue;
    if (before[i] == '-' && i + 1 < before.size() && before[i + 1] == ' ') continue;
    return false;
  }
  const std::size_t key_column = before.size();
  // The first content line that holds more than blanks.
  int line = prev_line_ + 1;
  for (std::size_t p = header_end; p != std::string_view::npos;) {
    ++p;
    ++line;
    std::size_t stop = text_.find('\n', p);
    std::string_view l = text_.substr(p, stop == std::string_view::npos ? std::string_view::npos : stop - p);
    std::size_t indent = l.find_first_not_of(' ');
    if (indent != std::string_view::npos && l.substr(indent) != "\r") {
      if (indent > key_column) return false;
      size_t len = 0;
      (void)fy_token_get_text(value, &len);
      if (len == 0) return false;  // the scalar is empty, as it should be
      failed_ = true;
      error_line_ = line;
      error_column_ = static_cast<int>(indent) + 1;
      return true;
    }
    p = stop;
  }
  return false;
}

Error SyntaxError(const std::string& name, int line, int column, std::string_view message) {
  std::string msg = Sprintf("yaml: line %d, column %d: %s", line, column, message);
  if (!name.empty()) msg = name + ": " + msg;
  return Error(std::move(msg));
}

Status EventStream::Finish(const std::string& name) const {
  if (failed_)
    return Fail(SyntaxError(name, error_line_, error_column_,
                            "block scalar content must be indented deeper than its key"));
  if (!fy_parser_get_stream_error(parser_) && !fy_diag_got_error(diag_)) return Ok();
  void* it = nullptr;
  fy_diag_error* de = fy_diag_errors_iterate(diag_, &it);
  if (de) return Fail(SyntaxError(name, de->line + 1, de->column + 1, de->msg ? de->msg : "invalid YAML"));
  return Fail(SyntaxError(name, 0, 0, "invalid YAML"));
}

}  // namespace platform::yaml
