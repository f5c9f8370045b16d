// Reading an API answer's members with their types checked, for the
// hand-written reads (the engine's rows check through their flatteners).
// Every failure is an error that names the resource type and the member's
// path in the answer, never an exception:
//
//   TV_TRY(AnswerView inst, AnswerView::Of("Instance", *found));
//   TV_TRY(bool forward, inst.Bool("canIpForward"));
//   TV_TRY(std::vector<AnswerView> disks, inst.Objects("disks"));
//   for (const AnswerView& disk : disks) { TV_TRY(std::int64_t size, disk.Int("diskSizeGb")); ... }
//
//   "Error reading Instance: member "disks.0.boot" of the answer is a text, not a boolean"
//
// An absent or null member reads as the default. An AnswerView refers to the
// value it was made of, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace provider::core {

// What a checked member must be (absent or null is always allowed).
enum class Want : std::uint8_t {
  kText,
  kBool,
  kInt,      // a whole number, or its decimal text, within the 64-bit range
  kId,       // a text, or a whole number (ids some services send as numbers)
  kObject,
  kList,     // a list of any values
  kTexts,    // a list of texts
  kTextMap,  // an object whose values are texts
};

// One member of an answer to check, by its path: "name", "settings.tier" (a
// member of the object "settings"), "disks[].boot" (a member of every object
// of the list "disks"), "disks{}.autoDelete" (a member of every object that
// the object "disks" holds by key).
struct MemberCheck {
  std::string_view path;
  Want want;
};

class AnswerView {
 public:
  // The answer of `type` ("Instance"): it must be an object.
  static platform::Result<AnswerView> Of(std::string_view type, const nlohmann::json& value);

  const nlohmann::json& Value() const { return *value_; }
  // The member's path in the answer ("" for the answer itself).
  const std::string& Path() const { return path_; }
  // Present and not null.
  bool Has(std::string_view member) const;

  // A member of any type (null when absent).
  const nlohmann::json& Member(std::string_view member) const;
  platform::Result<std::string> Text(std::string_view member, std::string def = "") const;
  platform::Result<bool> Bool(std::string_view member, bool def = false) const;
  // A whole number, or its decimal text (as 64-bit values come), within the
  // 64-bit range.
  platform::Result<std::int64_t> Int(std::string_view member, std::int64_t def = 0) const;
  // An object (an empty one when absent).
  platform::Result<AnswerView> Object(std::string_view member) const;
  // A list of objects (none when absent).
  platform::Result<std::vector<AnswerView>> Objects(std::string_view member) const;
  // The objects that an object holds by key (none when absent), each with
  // the path "member.key".
  platform::Result<std::vector<AnswerView>> Values(std::string_view member) const;
  // A list of any values, as it is ([] when absent).
  platform::Result<nlohmann::json> List(std::string_view member) const;
  // A list of texts.
  platform::Result<std::vector<std::string>> Texts(std::string_view member) const;
  // An object whose values are texts (labels), as it is ({} when absent).
  platform::Result<nlohmann::json> TextMap(std::string_view member) const;

  // Checks the members in order; the first of another type is the error.
  // The reads that hand an answer to lenient flatteners check first what
  // those take, so a member of another type never reads as "" or false.
  platform::Status Check(std::span<const MemberCheck> checks) const;

  // The error for a member of this answer: "Error reading TYPE: member
  // "PATH" of the answer WHAT".
  platform::Error Failure(std::string_view member, std::string_view what) const;

 private:
  AnswerView(std::string type, std::string path, const nlohmann::json* value)
      : type_(std::move(type)), path_(std::move(path)), value_(value) {}
  std::string Join(std::string_view member) const;
  platform::Error WrongKind(std::string_view member, const nlohmann::json& v, std::string_view want) const;

  std::string type_;
  std::string path_;
  const nlohmann::json* value_;
};

// The answer of `type` as an object whose members pass `checks`.
platform::Status CheckAnswer(std::string_view type, const nlohmann::json& answer,
                             std::span<const MemberCheck> checks);

// A JSON value's kind as messages name it: "a text", "a number", "a
// boolean", "an object", "a list", "null".
std::string_view KindOf(const nlohmann::json& v);

// A whole number within the 64-bit range, from a JSON number or its decimal
// text; nothing for anything else.
std::optional<std::int64_t> WholeNumber(const nlohmann::json& v);

}  // namespace provider::core
