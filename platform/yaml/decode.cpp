// YAML text straight into values without a node tree: the fast road for
// reading documents that nobody writes back. The values are compact ones
// (compact.h), held in their stream's arena, and become JSON values only
// where they are asked for; they mean the same as ToJSON of the parsed tree.
#include <libfyaml.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/yaml/compact.h"
#include "platform/yaml/events.h"
#include "platform/yaml/input.h"
#include "platform/yaml/json.h"

namespace platform::yaml {

const CompactValue* CompactValue::Find(std::string_view key) const {
  auto m = members();
  auto it = std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) { return a.key < k; });
  return it != m.end() && it->key == key ? it->value : nullptr;
}

CompactStream::CompactStream() = default;
CompactStream::~CompactStream() = default;

void* CompactStream::Allocate(std::size_t bytes) {
  bytes = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  if (bytes > left_) {
    // Blocks grow with the stream, up to 64 KiB; a larger piece has one of
    // its own.
    std::size_t size = std::max(bytes, next_block_);
    next_block_ = std::min<std::size_t>(next_block_ * 2, 64 << 10);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  void* p = free_;
  free_ += bytes;
  left_ -= bytes;
  return p;
}

namespace {

constexpr std::size_t kMaxExpandedNodes = 1'000'000;

using Member = CompactValue::Member;

// A mapping's members are searched one by one up to this many; beyond, a
// hash set of its keys is kept.
constexpr std::size_t kIndexedMembers = 16;

}  // namespace

// Builds the values of one stream from the library's events.
class CompactBuilder {
 public:
  CompactBuilder(CompactStream& stream, std::string_view text, Schema schema, const std::string& name)
      : stream_(stream), text_(text), schema_(schema), name_(name), key_text_left_(KeyTextBudget(text.size())) {}

  Status Run() {
    EventStream events;
    TV_TRY_STATUS(events.Open(text_));
    for (;;) {
      EventStream::Event event = events.Next();
      if (!event) break;
      TV_TRY_STATUS(On(event.get(), events));
    }
    return events.Finish(name_);
  }

 private:
  struct Frame {
    bool mapping = false;
    std::string anchor;
    std::size_t anchor_seq = 0;  // when the anchor was defined
    int line = 0;
    int column = 0;
    // Where the collection's members or items begin on the shared stacks.
    std::size_t start = 0;
    // Mappings: the pending key, and the values of "<<" keys to merge at the end.
    bool have_key = false;
    bool merge_key = false;
    std::string_view key;
    int key_line = 0;
    std::vector<const CompactValue*> merges;
    std::unique_ptr<std::unordered_set<std::string_view>> index;
  };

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
      // One line: the library counts every line feed, so marks on the same
      // line hold none between them. (A carriage return stands before a
      // line feed: CheckInput.)
      if (a && b && a->line == b->line && a->input_pos <= b->input_pos && b->input_pos <= text_.size())
        return std::string_view(text_.data() + a->input_pos, b->input_pos - a->input_pos);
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

  // A text that outlives the event: the input's own where it stands there,
  // else a copy in the arena.
  std::string_view Keep(std::string_view s) {
    if (s.empty()) return std::string_view();
    if (s.data() >= text_.data() && s.data() + s.size() <= text_.data() + text_.size()) return s;
    char* p = static_cast<char*>(stream_.Allocate(s.size()));
    std::memcpy(p, s.data(), s.size());
    return std::string_view(p, s.size());
  }

  CompactValue* NewValue(CompactValue::Type type) {
    auto* v = new (stream_.Allocate(sizeof(CompactValue))) CompactValue();
    v->type_ = type;
    return v;
  }

  CompactValue* MakeValue(const ScalarValue& sv, std::string_view text) {
    CompactValue* v;
    switch (sv.type) {
      case ScalarType::kNull: return NewValue(CompactValue::Type::kNull);
      case ScalarType::kBool:
        v = NewValue(CompactValue::Type::kBool);
        v->boolean_ = sv.b;
        return v;
      case ScalarType::kInt:
        v = NewValue(CompactValue::Type::kInt);
        v->i_ = sv.i;
        return v;
      case ScalarType::kUint:
        v = NewValue(CompactValue::Type::kUint);
        v->u_ = sv.u;
        return v;
      case ScalarType::kFloat:
        v = NewValue(CompactValue::Type::kFloat);
        v->f_ = sv.f;
        return v;
      case ScalarType::kString: break;
    }
    v = NewValue(CompactValue::Type::kString);
    std::string_view kept = Keep(text);
    v->text_ = kept.data();
    v->size_ = static_cast<std::uint32_t>(kept.size());
    v->cost_ = 1 + TextCost(kept.size());
    return v;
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

  // The text of a quoted scalar as YAML reads it, where the library reads
  // it otherwise.
  void MendQuoted(fy_token* v, int style, std::string& text) const {
    const fy_mark* qa = fy_token_start_mark(v);
    const fy_mark* qb = fy_token_end_mark(v);
    if (qa && qb && qa->input_pos <= qb->input_pos && qb->input_pos <= text_.size()) {
      std::string_view raw = text_.substr(qa->input_pos, qb->input_pos - qa->input_pos);
      const bool dq = style == FYSS_DOUBLE_QUOTED;
      if (OwnQuotedReading(raw, dq, qb->line != qa->line))
        if (auto q = QuotedText(raw, dq)) text = std::move(*q);
    }
  }

  // Whether the next value read is a mapping key.
  bool AtKey() const { return !stack_.empty() && stack_.back().mapping && !stack_.back().have_key; }

  // A key of the mapping being read; `key` outlives the event.
  void AddKey(std::string_view key, int line) {
    Frame& f = stack_.back();
    f.have_key = true;
    f.key_line = line;
    f.merge_key = false;
    f.key = key;
  }

  // Whether the mapping being read holds the key, which it then takes when
  // `add` (with its value).
  bool HasKey(Frame& f, std::string_view key) const {
    if (f.index) return f.index->contains(key);
    for (std::size_t i = f.start; i < members_.size(); ++i)
      if (SameKey(members_[i].key, key)) return true;
    return false;
  }
  // Keys of a map mostly differ in their size or first byte.
  static bool SameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
  }
  static bool KeyBefore(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  }
  void PutMember(Frame& f, std::string_view key, const CompactValue* value) {
    members_.push_back(Member{key, value});
    const std::size_t n = members_.size() - f.start;
    if (f.index) {
      f.index->insert(key);
    } else if (n > kIndexedMembers) {
      f.index = std::make_unique<std::unordered_set<std::string_view>>();
      for (std::size_t i = f.start; i < members_.size(); ++i) f.index->insert(members_[i].key);
    }
  }

  // A finished value: a mapping value, a sequence item or a root; or a key
  // that is not a scalar, which becomes the text of its JSON form.
  Status Add(const CompactValue* value, int line, int column = 0) {
    if (stack_.empty()) {
      stream_.documents_.push_back(CompactStream::Document{value, line});
      return Ok();
    }
    Frame& f = stack_.back();
    if (!f.mapping) {
      items_.push_back(value);
      return Ok();
    }
    if (!f.have_key) {
      // Each level of such keys quotes the text of the ones inside it, which
      // doubles their escapes: what their texts may take is bounded.
      std::string key = ToJSON(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (key.size() > key_text_left_) return Fail(SyntaxError(name_, line, column, kKeyTextTooLong));
      key_text_left_ -= key.size();
      AddKey(Keep(key), line);
      return Ok();
    }
    f.have_key = false;
    if (f.merge_key) {
      if (value->is_array()) {
        for (const CompactValue* m : value->items()) {
          if (!m->is_object()) return Fail(At(f.key_line, "map merge requires map or sequence of maps as the value"));
          f.merges.push_back(m);
        }
      } else if (value->is_object()) {
        f.merges.push_back(value);
      } else {
        return Fail(At(f.key_line, "map merge requires map or sequence of maps as the value"));
      }
      return Ok();
    }
    if (HasKey(f, f.key)) return Fail(At(f.key_line, Sprintf("mapping key %q already defined", f.key)));
    PutMember(f, f.key, value);
    return Ok();
  }

  // `key_text`: an anchored scalar's text as a key, which its aliases
  // share ("Y" stays "Y" as a key, where its value is true).
  void Remember(const std::string& anchor, const CompactValue* value, std::string_view key_text) {
    if (!anchor.empty()) {
      anchors_[anchor] = value;
      defined_[anchor] = ++seq_;
      key_texts_[anchor] = key_text;
    }
  }

  // The collection on top of the stack, finished: its members (after the
  // merges, sorted by key) or items in the arena.
  const CompactValue* Finish(Frame& f) {
    CompactValue* v = NewValue(f.mapping ? CompactValue::Type::kObject : CompactValue::Type::kArray);
    std::size_t cost = 1;
    if (f.mapping) {
      // Explicit keys win, and earlier merges win over later ones.
      for (const CompactValue* m : f.merges)
        for (const Member& member : m->members())
          if (!HasKey(f, member.key)) PutMember(f, member.key, member.value);
      const std::size_t n = members_.size() - f.start;
      auto* out = static_cast<Member*>(stream_.Allocate(n * sizeof(Member)));
      std::copy(members_.begin() + static_cast<std::ptrdiff_t>(f.start), members_.end(), out);
      members_.resize(f.start);
      // Most maps are small: sorted in place one member at a time.
      if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
          for (std::size_t j = i; j > 0 && KeyBefore(out[j].key, out[j - 1].key); --j) std::swap(out[j], out[j - 1]);
      } else {
        std::sort(out, out + n, [](const Member& a, const Member& b) { return KeyBefore(a.key, b.key); });
      }
      for (std::size_t i = 0; i < n; ++i) cost += TextCost(out[i].key.size()) + out[i].value->cost_;
      v->members_ = out;
      v->size_ = static_cast<std::uint32_t>(n);
    } else {
      const std::size_t n = items_.size() - f.start;
      auto* out = static_cast<const CompactValue**>(stream_.Allocate(n * sizeof(CompactValue*)));
      std::copy(items_.begin() + static_cast<std::ptrdiff_t>(f.start), items_.end(), out);
      items_.resize(f.start);
      for (std::size_t i = 0; i < n; ++i) cost += out[i]->cost_;
      v->items_ = out;
      v->size_ = static_cast<std::uint32_t>(n);
    }
    v->cost_ = cost;
    return v;
  }

  Status On(fy_event* e, const EventStream& events) {
    const fy_mark* sm = fy_event_start_mark(e);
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
        // quoted ones on one line with nothing escaped; other quoted ones may
        // need mending, in a text of their own. Block scalars are read from
        // the input by the event stream.
        std::string owned;
        std::string_view text;
        if (style == FYSS_PLAIN || style == FYSS_ANY) {
          text = ScalarText(v, style);
        } else if (style == FYSS_LITERAL || style == FYSS_FOLDED) {
          text = events.Block().text;
        } else if (auto verbatim = VerbatimQuoted(v, style)) {
          text = *verbatim;
        } else {
          owned = Text(v);
          MendQuoted(v, style, owned);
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
          std::string_view key = sv.type == ScalarType::kNull ? std::string_view("null") : Keep(text);
          if (e->scalar.anchor) Remember(Text(e->scalar.anchor), MakeValue(sv, text), key);
          AddKey(key, Line(sm));
          if (schema_ == Schema::kYAML11 && !text_style && tag.empty() && text == "<<") stack_.back().merge_key = true;
          return Ok();
        }
        ScalarValue sv = ResolveScalar(text, text_style, tag, schema_);
        CompactValue* value = MakeValue(sv, text);
        value->plain_yaml11_text_ =
            sv.type == ScalarType::kString && !text_style && tag.empty() && schema_ == Schema::kYAML11;
        if (e->scalar.anchor)
          Remember(Text(e->scalar.anchor), value,
                   sv.type == ScalarType::kNull ? std::string_view("null") : Keep(text));
        return Add(value, Line(sm));
      }
      case FYET_ALIAS: {
        std::string name = Text(e->alias.anchor);
        if (auto d = defined_.find(name); d != defined_.end())
          for (const Frame& f : stack_)
            if (f.anchor_seq == d->second && f.anchor == name)
              return Fail(At(Line(sm), Sprintf("anchor %q value contains itself", name)));
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return Fail(At(Line(sm), Sprintf("unknown anchor %q referenced", name)));
        expanded_ += it->second->cost_;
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
        f.mapping = !seq;
        f.start = seq ? items_.size() : members_.size();
        if (fy_token* anchor = seq ? e->sequence_start.anchor : e->mapping_start.anchor) f.anchor = Text(anchor);
        if (!f.anchor.empty()) f.anchor_seq = defined_[f.anchor] = ++seq_;
        f.line = Line(sm);
        f.column = sm ? sm->column + 1 : 0;
        return Ok();
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        Frame& f = stack_.back();
        const CompactValue* value = Finish(f);
        // A later anchor of the same name, inside this collection, wins.
        if (!f.anchor.empty() && defined_[f.anchor] == f.anchor_seq) {
          anchors_[f.anchor] = value;
          key_texts_.erase(f.anchor);
        }
        const int line = f.line, column = f.column;
        stack_.pop_back();
        return Add(value, line, column);
      }
      default:
        return Ok();
    }
  }

  CompactStream& stream_;
  std::string_view text_;
  Schema schema_;
  const std::string& name_;
  std::vector<Frame> stack_;
  // The members and items of the open collections, each collection's after
  // those of the one that holds it.
  std::vector<Member> members_;
  std::vector<const CompactValue*> items_;
  std::unordered_map<std::string, const CompactValue*> anchors_;
  std::unordered_map<std::string, std::size_t> defined_;
  std::unordered_map<std::string, std::string_view> key_texts_;
  std::size_t seq_ = 0;
  std::size_t expanded_ = 0;
  std::size_t key_text_left_;
};

Result<std::unique_ptr<CompactStream>> DecodeCompact(std::string_view text, Schema schema, const std::string& name) {
  auto stream = std::make_unique<CompactStream>();
  TV_TRY(std::string_view checked, CheckInput(text, name, stream->decoded_));
  TV_TRY_STATUS(CompactBuilder(*stream, checked, schema, name).Run());
  return stream;
}

nlohmann::json ToJSON(const CompactValue& v) {
  switch (v.type()) {
    case CompactValue::Type::kNull: return nullptr;
    case CompactValue::Type::kBool: return v.boolean();
    case CompactValue::Type::kInt: return v.integer();
    case CompactValue::Type::kUint: return v.unsigned_integer();
    case CompactValue::Type::kFloat: return v.number();
    case CompactValue::Type::kString: return nlohmann::json(std::string(v.text()));
    case CompactValue::Type::kObject: {
      nlohmann::json out = nlohmann::json::object();
      auto& map = out.get_ref<nlohmann::json::object_t&>();
      // In key order: each member goes in at the map's end.
      for (const CompactValue::Member& m : v.members()) map.emplace_hint(map.end(), std::string(m.key), ToJSON(*m.value));
      return out;
    }
    case CompactValue::Type::kArray: {
      nlohmann::json out = nlohmann::json::array();
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(v.size());
      for (const CompactValue* item : v.items()) items.push_back(ToJSON(*item));
      return out;
    }
  }
  return nullptr;
}

Result<std::vector<DecodedDocument>> DecodeDocuments(std::string_view text, Schema schema, const std::string& name) {
  TV_TRY(std::unique_ptr<CompactStream> stream, DecodeCompact(text, schema, name));
  std::vector<DecodedDocument> docs;
  docs.reserve(stream->documents().size());
  for (const CompactStream::Document& d : stream->documents()) docs.push_back(DecodedDocument{ToJSON(*d.value), d.line});
  return docs;
}

}  // namespace platform::yaml
