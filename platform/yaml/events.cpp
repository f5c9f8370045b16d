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
  return Ok();
}

void EventStream::EventDeleter::operator()(fy_event* e) const { fy_parser_event_free(parser, e); }

EventStream::Event EventStream::Next() { return Event(fy_parser_parse(parser_), EventDeleter{parser_}); }

Error SyntaxError(const std::string& name, int line, int column, std::string_view message) {
  std::string msg = Sprintf("yaml: line %d, column %d: %s", line, column, message);
  if (!name.empty()) msg = name + ": " + msg;
  return Error(std::move(msg));
}

Status EventStream::Finish(const std::string& name) const {
  if (!fy_parser_get_stream_error(parser_) && !fy_diag_got_error(diag_)) return Ok();
  void* it = nullptr;
  fy_diag_error* de = fy_diag_errors_iterate(diag_, &it);
  if (de) return Fail(SyntaxError(name, de->line + 1, de->column + 1, de->msg ? de->msg : "invalid YAML"));
  return Fail(SyntaxError(name, 0, 0, "invalid YAML"));
}

}  // namespace platform::yaml
