// YAML text read into compact values: what DecodeDocuments makes JSON values
// of, held in one arena per stream, so that a reader that keeps only part of
// a document (the loader of vet and the dry run) makes JSON values of that
// part alone, and the dry run prints a whole document without them.
//
//   TV_TRY(auto stream, yaml::DecodeCompact(text, yaml::Schema::kYAML11));
//   for (const auto& d : stream->documents()) use(yaml::ToJSON(*d.value));
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {

// A value as nlohmann::json would hold it: null, a boolean, a signed or
// unsigned integer, a double, text, a map (members sorted by key, as the
// JSON value's map keeps them) or a list. Values are shared where the text
// shares them (aliases) and never change once read.
class CompactValue {
 public:
  enum class Type : std::uint8_t { kNull, kBool, kInt, kUint, kFloat, kString, kObject, kArray };
  struct Member {
    std::string_view key;
    const CompactValue* value;
  };

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_object() const { return type_ == Type::kObject; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_structured() const { return is_object() || is_array(); }
  // Members of a map, items of a list (0 for a scalar).
  std::size_t size() const { return is_structured() ? size_ : 0; }
  bool empty() const { return size() == 0; }

  bool boolean() const { return boolean_; }
  std::int64_t integer() const { return i_; }
  std::uint64_t unsigned_integer() const { return u_; }
  double number() const { return f_; }
  std::string_view text() const { return is_string() ? std::string_view(text_, size_) : std::string_view(); }
  // Text read from a plain scalar without a tag under YAML 1.1: a writer
  // need not ask whether that schema reads it as text.
  bool plain_yaml11_text() const { return plain_yaml11_text_; }
  std::span<const Member> members() const {
    return is_object() ? std::span<const Member>(members_, size_) : std::span<const Member>();
  }
  std::span<const CompactValue* const> items() const {
    return is_array() ? std::span<const CompactValue* const>(items_, size_) : std::span<const CompactValue* const>();
  }
  // A map's member of that key, or null.
  const CompactValue* Find(std::string_view key) const;

 private:
  friend class CompactBuilder;
  Type type_ = Type::kNull;
  bool boolean_ = false;
  bool plain_yaml11_text_ = false;
  std::uint32_t size_ = 0;
  union {
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double f_;
    const char* text_;
    const Member* members_;
    const CompactValue* const* items_;
  };
  // What a copy of the value costs against the bound on nodes reached
  // through aliases (its nodes, and its texts by TextCost).
  std::size_t cost_ = 1;
};

// The documents of a stream: valid while the stream lives (it holds the text
// it read, a text decoded from UTF-16 or UTF-32 too, and the values).
class CompactStream {
 public:
  struct Document {
    const CompactValue* value;  // a null value for an empty document
    int line;                   // where the document's root starts (from 1)
  };
  CompactStream();
  ~CompactStream();
  CompactStream(const CompactStream&) = delete;
  CompactStream& operator=(const CompactStream&) = delete;

  std::span<const Document> documents() const { return documents_; }

 private:
  friend class CompactBuilder;
  friend Result<std::unique_ptr<CompactStream>> DecodeCompact(std::string_view, Schema, const std::string&);
  // Room for values, member and item arrays, and texts the input does not
  // hold as they read (escapes, folding, keys that are collections).
  void* Allocate(std::size_t bytes);
  std::string decoded_;  // the text, when it had to be decoded to UTF-8
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_block_ = 4096;
  std::vector<Document> documents_;
};

// Every document of a YAML stream as compact values; the same errors as
// DecodeDocuments (which is this and ToJSON).
Result<std::unique_ptr<CompactStream>> DecodeCompact(std::string_view text, Schema schema = Schema::kYAML11,
                                                     const std::string& name = "");

// The JSON value of a compact value.
nlohmann::json ToJSON(const CompactValue& value);

// JSONToYAML(ToJSON(value)), without making the JSON value; the second
// appends it to `out`.
std::string JSONToYAML(const CompactValue& value, const EmitOptions& options = {});
void AppendYAML(const CompactValue& value, std::string& out, const EmitOptions& options = {});

}  // namespace platform::yaml
