// YAML text straight into JSON values: the fast road for reading documents
// that nobody writes back. Means the same as ToJSON of the parsed tree.
#include <libfyaml.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "platform/yaml/events.h"
#include "platform/yaml/input.h"
#include "platform/yaml/json.h"

namespace platform::yaml {
namespace {

constexpr std::size_t kMaxExpandedNodes = 1'000'000;

// What a copy of a value costs against that bound: its nodes, and its texts
// (values and keys) by KeyTextCost's measure.
std::size_t CountNodes(const nlohmann::json& v) {
  std::size_t n = 1;
  if (v.is_string()) n += TextCost(v.get_ref<const std::string&>().size());
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) n += TextCost(it.key().size()) + CountNodes(it.value());
  else if (v.is_array())
    for (const auto& item : v) n += CountNodes(item);
  return n;
}

struct Frame {
  nlohmann::json value;
  std::string anchor;
  std::size_t anchor_seq = 0;  // when the anchor was defined
  int line = 0;
  int column = 0;
  // Mappings: the pending key, and the values of "<<" keys to merge at the end.
  bool have_key = false;
  bool merge_key = false;
  std::string key;
  int key_line = 0;
  std::vector<nlohmann::json> merges;
};

class Decoder {
 public:
  Decoder(std::string_view text, Schema schema, const std::string& name)
      : text_(text), schema_(schema), name_(name), key_text_left_(KeyTextBudget(text.size())) {}

  Result<std::vector<DecodedDocument>> Run() {
    EventStream events;
    TV_TRY_STATUS(events.Open(text_));
    for (;;) {
      EventStream::Event event = events.Next();
      if (!event) break;
      TV_TRY_STATUS(On(event.get()));
    }
    TV_TRY_STATUS(events.Finish(name_));
    return std::move(docs_);
  }

 private:
  Error At(int line, std::string_view message) const {
    std::string msg = line > 0 ? Sprintf("yaml: line %d: %s", line, message) : Sprintf("yaml: %s", message);
    return Error(name_.empty() ? msg : name_ + ": " + msg);
  }

  static int Line(const fy_mark* m) { return m ? m->line + 1 : 0; }

  static std::string Text(fy_token* tok) {
    if (!tok) return std::string();
    size_t len = 0;
    const char* s = fy_token_get_text(tok, &len);
    return std::string(s ? s : "", s ? len : 0);
  }
  // A scalar's text, valid while its event lives. A plain scalar on one line
  // is its text in the input as it stands (no escapes, nothing to fold), so
  // the library is not asked to make a copy of it.
  std::string_view ScalarText(fy_token* tok, int style) const {
    if (!tok) return {};
    if (style == FYSS_PLAIN) {
      const fy_mark* a = fy_token_start_mark(tok);
      const fy_mark* b = fy_token_end_mark(tok);
      if (a && b && a->input_pos <= b->input_pos && b->input_pos <= text_.size()) {
        std::string_view span = text_.substr(a->input_pos, b->input_pos - a->input_pos);
        bool one_line = true;
        for (char c : span) one_line = one_line && c != '\n' && c != '\r';
        if (one_line) return span;
      }
    }
    size_t len = 0;
    const char* s = fy_token_get_text(tok, &len);
    return s ? std::string_view(s, len) : std::string_view();
  }
  std::string_view Tag(fy_token* tok) const {
    if (!tok) return {};
    const fy_mark* a = fy_token_start_mark(tok);
    const fy_mark* b = fy_token_end_mark(tok);
    return a && b ? text_.substr(a->input_pos, b->input_pos - a->input_pos) : std::string_view();
  }

  static nlohmann::json MakeValue(const ScalarValue& sv, std::string_view text) {
    switch (sv.type) {
      case ScalarType::kNull: return nullptr;
      case ScalarType::kBool: return sv.b;
      case ScalarType::kInt: return sv.i;
      case ScalarType::kUint: return sv.u;
      case ScalarType::kFloat: return sv.f;
      case ScalarType::kString: break;
    }
    return nlohmann::json(std::string(text));
  }

  // A quoted scalar's text in the input when it stands there as it is read
  // (one line, nothing escaped); nullopt when it must be read.
  std::optional<std::string_view> VerbatimQuoted(fy_token* tok, int style) const {
    if (!tok || (style != FYSS_SINGLE_QUOTED && style != FYSS_DOUBLE_QUOTED)) return std::nullopt;
    const fy_mark* a = fy_token_start_mark(tok);
    const fy_mark* b = fy_token_end_mark(tok);
    if (!a || !b || a->input_pos > b->input_pos || b->input_pos > text_.size()) return std::nullopt;
    std::string_view raw = text_.substr(a->input_pos, b->input_pos - a->input_pos);
    if (!QuotedVerbatim(raw, style == FYSS_DOUBLE_QUOTED, a->line != b->line)) return std::nullopt;
    return raw;
  }

  // The text of a block or quoted scalar as YAML reads it, where the library
  // reads it otherwise.
  // `before`: the end of the tokens before this scalar's.
  Status MendText(fy_token* v, int style, int line, std::size_t before, std::string& text) const {
    if (style == FYSS_LITERAL || style == FYSS_FOLDED) MendBlockText(text);
    if (style == FYSS_FOLDED) {
      const fy_mark* ba = fy_token_start_mark(v);
      const fy_mark* bb = fy_token_end_mark(v);
      if (ba && bb && ba->input_pos <= bb->input_pos && bb->input_pos <= text_.size()) {
        auto [at, header] = BlockHeader(text_, ba->input_pos, before);
        if (at != std::string_view::npos)
          if (auto b = BlockScalarText(header, text_.substr(ba->input_pos, bb->input_pos - ba->input_pos)))
            text = std::move(*b);
      }
    }
    if ((style == FYSS_LITERAL || style == FYSS_FOLDED) && !PlausibleText(text))
      return Fail(At(line, "cannot read this block scalar"));
    if (style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) {
      const fy_mark* qa = fy_token_start_mark(v);
      const fy_mark* qb = fy_token_end_mark(v);
      if (qa && qb && qa->input_pos <= qb->input_pos && qb->input_pos <= text_.size()) {
        std::string_view raw = text_.substr(qa->input_pos, qb->input_pos - qa->input_pos);
        const bool dq = style == FYSS_DOUBLE_QUOTED;
        if (OwnQuotedReading(raw, dq, qb->line != qa->line))
          if (auto q = QuotedText(raw, dq)) text = std::move(*q);
      }
    }
    return Ok();
  }

  // Whether the next value read is a mapping key.
  bool AtKey() const { return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().have_key; }

  // A key of the mapping being read.
  void AddKey(std::string key, int line) {
    Frame& f = stack_.back();
    f.have_key = true;
    f.key_line = line;
    f.merge_key = false;
    f.key = std::move(key);
  }

  // A finished value: a mapping value, a sequence item or a root; or a key
  // that is not a scalar, which becomes the text of its JSON form.
  Status Add(nlohmann::json value, int line, int column = 0) {
    if (stack_.empty()) {
      docs_.push_back(DecodedDocument{std::move(value), line});
      return Ok();
    }
    Frame& f = stack_.back();
    if (f.value.is_array()) {
      f.value.push_back(std::move(value));
      return Ok();
    }
    if (!f.have_key) {
      // Each level of such keys quotes the text of the ones inside it, which
      // doubles their escapes: what their texts may take is bounded.
      std::string key = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (key.size() > key_text_left_) return Fail(SyntaxError(name_, line, column, kKeyTextTooLong));
      key_text_left_ -= key.size();
      AddKey(std::move(key), line);
      return Ok();
    }
    f.have_key = false;
    if (f.merge_key) {
      if (value.is_array()) {
        for (auto& m : value) {
          if (!m.is_object()) return Fail(At(f.key_line, "map merge requires map or sequence of maps as the value"));
          f.merges.push_back(std::move(m));
        }
      } else if (value.is_object()) {
        f.merges.push_back(std::move(value));
      } else {
        return Fail(At(f.key_line, "map merge requires map or sequence of maps as the value"));
      }
      return Ok();
    }
    // One search both refuses a repeated key and places a new one (the key
    // is left alone when it is already there).
    auto [it, inserted] = f.value.get_ref<nlohmann::json::object_t&>().try_emplace(std::move(f.key), std::move(value));
    if (!inserted) return Fail(At(f.key_line, Sprintf("mapping key %q already defined", f.key)));
    return Ok();
  }

  // `key_text`: an anchored scalar's text as a key, which its aliases
  // share ("Y" stays "Y" as a key, where its value is true).
  void Remember(const std::string& anchor, const nlohmann::json& value, const std::string* key_text) {
    if (!anchor.empty()) {
      anchors_[anchor] = value;
      defined_[anchor] = ++seq_;
      if (key_text) key_texts_[anchor] = *key_text;
      else key_texts_.erase(anchor);
    }
  }

  Status On(fy_event* e) {
    const fy_mark* sm = fy_event_start_mark(e);
    const std::size_t before = content_end_;
    if (e->type != FYET_DOCUMENT_START && e->type != FYET_DOCUMENT_END && e->type != FYET_STREAM_END)
      if (const fy_mark* em = fy_event_end_mark(e)) content_end_ = std::max(content_end_, em->input_pos);
    switch (e->type) {
      case FYET_DOCUMENT_START:
        anchors_.clear();
        defined_.clear();
        key_texts_.clear();
        expanded_ = 0;
        return Ok();
      case FYET_SCALAR: {
        fy_token* v = e->scalar.value;
        int style = v ? fy_token_scalar_style(v) : FYSS_PLAIN;
        // Plain scalars are the library's (or the input's) text, and so are
        // quoted ones on one line with nothing escaped; other quoted and
        // block ones may need mending, in a text of their own.
        std::string owned;
        std::string_view text;
        if (style == FYSS_PLAIN || style == FYSS_ANY) {
          text = ScalarText(v, style);
        } else if (auto verbatim = VerbatimQuoted(v, style)) {
          text = *verbatim;
        } else {
          owned = Text(v);
          TV_TRY_STATUS(MendText(v, style, Line(sm), before, owned));
          text = owned;
        }
        bool text_style = style != FYSS_PLAIN && style != FYSS_ANY;
        std::string_view tag = Tag(e->scalar.tag);
        if (AtKey()) {
          // A key is its text, but for null; only an anchored key needs its
          // value too.
          ScalarValue sv;
          if (e->scalar.anchor || !tag.empty()) sv = ResolveScalar(text, text_style, tag, schema_);
          else if (!text_style && IsPlainNull(text)) sv.type = ScalarType::kNull;
          std::string key = sv.type == ScalarType::kNull ? std::string("null") : std::string(text);
          if (e->scalar.anchor) Remember(Text(e->scalar.anchor), MakeValue(sv, text), &key);
          AddKey(std::move(key), Line(sm));
          if (schema_ == Schema::kYAML11 && !text_style && tag.empty() && text == "<<") stack_.back().merge_key = true;
          return Ok();
        }
        ScalarValue sv = ResolveScalar(text, text_style, tag, schema_);
        nlohmann::json value = MakeValue(sv, text);
        if (e->scalar.anchor) {
          std::string key = sv.type == ScalarType::kNull ? std::string("null") : std::string(text);
          Remember(Text(e->scalar.anchor), value, &key);
        }
        return Add(std::move(value), Line(sm));
      }
      case FYET_ALIAS: {
        std::string name = Text(e->alias.anchor);
        if (auto d = defined_.find(name); d != defined_.end())
          for (const Frame& f : stack_)
            if (f.anchor_seq == d->second && f.anchor == name)
              return Fail(At(Line(sm), Sprintf("anchor %q value contains itself", name)));
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return Fail(At(Line(sm), Sprintf("unknown anchor %q referenced", name)));
        expanded_ += CountNodes(it->second);
        if (expanded_ > kMaxExpandedNodes) return Fail(At(Line(sm), "document is too large after expanding aliases"));
        if (auto k = key_texts_.find(name); AtKey() && k != key_texts_.end()) {
          AddKey(k->second, Line(sm));
          return Ok();
        }
        return Add(it->second, Line(sm), sm ? sm->column + 1 : 0);
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        if (stack_.size() >= 1000) return Fail(At(Line(sm), "document is nested too deeply"));
        bool seq = e->type == FYET_SEQUENCE_START;
        Frame& f = stack_.emplace_back();
        f.value = seq ? nlohmann::json::array() : nlohmann::json::object();
        if (fy_token* anchor = seq ? e->sequence_start.anchor : e->mapping_start.anchor) f.anchor = Text(anchor);
        if (!f.anchor.empty()) f.anchor_seq = defined_[f.anchor] = ++seq_;
        f.line = Line(sm);
        f.column = sm ? sm->column + 1 : 0;
        return Ok();
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        Frame& f = stack_.back();
        for (const nlohmann::json& m : f.merges) MergeMissing(f.value, m);
        // A later anchor of the same name, inside this collection, wins.
        if (!f.anchor.empty() && defined_[f.anchor] == f.anchor_seq) {
          anchors_[f.anchor] = f.value;
          key_texts_.erase(f.anchor);
        }
        nlohmann::json value = std::move(f.value);
        const int line = f.line, column = f.column;
        stack_.pop_back();
        return Add(std::move(value), line, column);
      }
      default:
        return Ok();
    }
  }

  std::string_view text_;
  Schema schema_;
  const std::string& name_;
  std::vector<Frame> stack_;
  std::vector<DecodedDocument> docs_;
  std::unordered_map<std::string, nlohmann::json> anchors_;
  std::unordered_map<std::string, std::size_t> defined_;
  std::unordered_map<std::string, std::string> key_texts_;
  std::size_t seq_ = 0;
  std::size_t content_end_ = 0;  // the end of the last event's tokens
  std::size_t expanded_ = 0;
  std::size_t key_text_left_;
};

}  // namespace

Result<std::vector<DecodedDocument>> DecodeDocuments(std::string_view text, Schema schema, const std::string& name) {
  std::string decoded;
  TV_TRY(std::string_view checked, CheckInput(text, name, decoded));
  return Decoder(checked, schema, name).Run();
}

}  // namespace platform::yaml
