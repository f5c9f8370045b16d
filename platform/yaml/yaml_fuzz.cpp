// Fuzzing the YAML readers and writers. Beyond "no crash", every input that
// reads checks the writers' promises:
//   - both readers agree (documents, values);
//   - untouched, the as-read writer gives back the input byte for byte;
//   - a fresh layout reads back to the same values and is its own fresh
//     layout, but for where whole-line comments land (see Shape);
//   - after a scalar is edited, the stream still reads, with the new value.
// A broken promise aborts with the input's texts on standard error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaml/json.h"
#include "platform/yaml/yaml.h"

namespace {

using namespace platform::yaml;

[[noreturn]] void Broken(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "broken promise: %s\n--- first ---\n%.*s\n--- second ---\n%.*s\n", what,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

std::string Dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The JSON values of a stream, or the first conversion error.
std::string Values(const std::vector<Document>& docs) {
  std::string out;
  for (const Document& d : docs) {
    if (!d.root()) {
      out += "(empty)\n";
      continue;
    }
    auto v = ToJSON(*d.root());
    out += v ? Dump(*v) + "\n" : "error\n";
  }
  return out;
}

// The first scalar value (not a key) of a tree that is no alias target.
Node* FirstValue(Node& n) {
  for (const Pair& p : n.pairs()) {
    if (!p.value) continue;
    if (p.value->IsScalar() && p.value->anchor().empty()) return p.value.get();
    if (Node* found = FirstValue(*p.value)) return found;
  }
  for (const NodePtr& item : n.items()) {
    if (!item) continue;
    if (item->IsScalar() && item->anchor().empty()) return item.get();
    if (Node* found = FirstValue(*item)) return found;
  }
  return nullptr;
}

// A layout with its whole-line comments taken out (and listed, trimmed, in
// order of their text) and its blank lines dropped. Where a comment line
// lands may move once between the first layout and the second when the
// input's columns are irregular (a comment deeper than the next entry, an
// item left of where the layout puts it), but no comment may be lost or
// gained and nothing else may change.
std::string Shape(std::string_view text) {
  std::string body;
  std::vector<std::string> comments;
  for (std::size_t p = 0; p < text.size();) {
    std::size_t nl = text.find('\n', p);
    std::string_view line = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
    std::size_t lead = line.find_first_not_of(" \t\r");
    if (lead != std::string_view::npos && line[lead] == '#') comments.emplace_back(line.substr(lead));
    else if (lead != std::string_view::npos) body.append(line).push_back('\n');
    if (nl == std::string_view::npos) break;
    p = nl + 1;
  }
  std::sort(comments.begin(), comments.end());
  for (const std::string& c : comments) body += c + "\n";
  return body;
}

bool Transcoded(std::string_view t) {
  if (t.size() < 2) return false;
  auto b0 = static_cast<unsigned char>(t[0]), b1 = static_cast<unsigned char>(t[1]);
  return b0 == 0 || b1 == 0 || b0 == 0xfe || b0 == 0xff;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = ParseStream(text);
  auto decoded = DecodeDocuments(text, Schema::kYAML11);
  if (!docs) {
    if (decoded) Broken("the decoder read what the tree reader refused", text, docs.error().Message());
    return 0;
  }
  if (decoded) {
    if (decoded->size() != docs->size()) Broken("the readers found different documents", text, "");
    for (std::size_t i = 0; i < docs->size(); ++i) {
      const NodePtr& root = (*docs)[i].root();
      auto v = root ? ToJSON(*root) : platform::Result<nlohmann::json>(nullptr);
      if (v && Dump(*v) != Dump((*decoded)[i].value)) Broken("the readers mean different values", Dump(*v), Dump((*decoded)[i].value));
    }
  }

  // A stream without documents (comments alone) has nothing to write.
  if (!Transcoded(text) && !docs->empty()) {
    std::string same = Emit(*docs);
    if (same != text) Broken("untouched stream written differently", text, same);
  }

  EmitOptions fresh;
  fresh.keep_source = false;
  const std::string laid = Emit(*docs, fresh);
  auto again = ParseStream(laid);
  if (!again) Broken("fresh layout does not read back", laid, again.error().Message());
  if (again->size() != docs->size()) Broken("fresh layout has other documents", text, laid);
  if (Values(*again) != Values(*docs)) Broken("fresh layout changes values", Values(*docs), Values(*again));
  const std::string relaid = Emit(*again, fresh);
  if (relaid != laid && Shape(relaid) != Shape(laid)) Broken("fresh layout is not its own layout", laid, relaid);

  for (Document& d : *docs) {
    if (!d.root()) continue;
    Node* n = FirstValue(*d.root());
    if (!n) continue;
    n->SetValue("new: #value\n\"quoted\"");
    const std::string expected = Values(*docs);
    const std::string edited = Emit(*docs);
    auto back = ParseStream(edited);
    if (!back) Broken("edited stream does not read back", edited, back.error().Message());
    if (Values(*back) != expected) Broken("edited stream reads other values", expected, Values(*back));
    break;
  }
  return 0;
}
