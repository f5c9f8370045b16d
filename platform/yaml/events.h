// The libfyaml event stream behind both readers of this directory (the node
// tree builder and the direct JSON decoder). Internal to platform/yaml.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

struct fy_parser;
struct fy_diag;
struct fy_event;

namespace platform::yaml {

class EventStream {
 public:
  EventStream() = default;
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Starts reading the text, which must outlive the stream.
  Status Open(std::string_view text);

  struct EventDeleter {
    fy_parser* parser;
    void operator()(fy_event* e) const;
  };
  using Event = std::unique_ptr<fy_event, EventDeleter>;
  // The next event; null at the end of the stream or after an error.
  Event Next();

  // After Next returned a literal or folded scalar: that scalar as read
  // from the input. The library's own text of a block scalar is wrong in
  // places (folded lines lost around more-indented ones; a top-level block
  // whose text starts at column 0 loses bytes after a more-indented line,
  // or is given a length longer than what it wrote), so the readers take
  // this one. A block whose lines the library reads otherwise than YAML
  // does is refused.
  struct BlockScalar {
    std::size_t header_at = 0;  // the offset of its header ("|", ">-", "|2+")
    std::string_view header;
    int indent = 0;  // the indentation of its content lines (0 when it has none)
    std::string text;
  };
  const BlockScalar& Block() const { return block_; }

  // After Next returned null: the syntax error, if there was one, as
  // "yaml: line %d, column %d: %s" (prefixed with "NAME: " for a name).
  Status Finish(const std::string& name) const;

 private:
  // Keeps the open collections up to date; whether the event is a key of a
  // block mapping.
  bool Track(fy_event* e);
  // Reads a block scalar (`block_`) from the input. Sets failed_ and returns
  // false for one YAML does not read as the library does: content lines not
  // indented deeper than the key or dash that holds them (the library takes
  // them into the scalar, where YAML ends it there), or any other line the
  // two place differently.
  bool ReadBlock(fy_event* e);
  // A key of a block mapping indented with a tab. The library refuses it,
  // but not in a document after one that ended inside an explicit key
  // ("?\n...\n\t: v"): that state outlives the document. Sets failed_ and
  // returns true for such a key.
  bool TabIndentedKey(fy_event* e);
  bool Refuse(const char* what, int line, int column);

  std::string_view text_;
  bool tabs_ = false;  // whether the text holds a tab at all
  // Whether it holds a "|" or ">" at all: a block scalar's header has one.
  bool block_indicators_ = false;
  std::size_t content_end_ = 0;  // the end of the events before this one
  BlockScalar block_;
  fy_diag* diag_ = nullptr;
  fy_parser* parser_ = nullptr;
  bool failed_ = false;
  const char* error_ = nullptr;  // our own error, with its place
  int error_line_ = 0, error_column_ = 0;
  // Per open collection: a block mapping whose next node is a key; the
  // column it starts at (its first key or dash).
  struct Collection {
    bool block_mapping;
    bool key_next;
    int column;
  };
  std::vector<Collection> open_;
};

// The text of a quoted scalar from its source (without the quotes): line
// folding, "''" in single quotes, escapes in double quotes. The library's
// own reading of some escaped blanks before a line break is wrong (it loses
// the blank and appends bytes that are not in the input); the readers take
// this one. Nullopt for a text it does not understand (the library's stands).
std::optional<std::string> QuotedText(std::string_view raw, bool double_quoted);

// Whether the readers take a quoted scalar's text (raw, without the quotes)
// from QuotedText: over several lines, where the library folds wrong in
// places, and single-quoted text with an escaped quote (the library reads
// two in a row, "''''", as three quotes and drops the next character).
inline bool OwnQuotedReading(std::string_view raw, bool double_quoted, bool several_lines) {
  return several_lines || (!double_quoted && raw.find("''") != std::string_view::npos);
}

// A quoted scalar (raw, without the quotes) whose text is its source as it
// stands: on one line, with no escape in double quotes and no escaped quote
// in single quotes. The readers take such text in place, without asking the
// library for it.
inline bool QuotedVerbatim(std::string_view raw, bool double_quoted, bool several_lines) {
  return !several_lines && raw.find(double_quoted ? '\\' : '\'') == std::string_view::npos;
}

// Keys that are collections are their values' JSON texts; each level of
// them quotes the texts of the keys inside it again, which doubles their
// escapes. What those texts may take in one reading of a text of `size`
// bytes is bounded: 1 MiB and four times the text.
constexpr std::size_t KeyTextBudget(std::size_t size) { return (std::size_t{1} << 20) + 4 * size; }
inline constexpr std::string_view kKeyTextTooLong = "keys that are collections are too long as text";
// What a text of `bytes` costs against the bound on nodes reached through
// aliases, beside its node: a long text copied by each alias counts.
constexpr std::size_t TextCost(std::size_t bytes) { return bytes / 64; }

// "NAME: yaml: line L, column C: message" (without "NAME: " for no name).
Error SyntaxError(const std::string& name, int line, int column, std::string_view message);

}  // namespace platform::yaml
