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
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace provider::core {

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
  // A list of any values, as it is ([] when absent).
  platform::Result<nlohmann::json> List(std::string_view member) const;
  // A list of texts.
  platform::Result<std::vector<std::string>> Texts(std::string_view member) const;
  // An object whose values are texts (labels), as it is ({} when absent).
  platform::Result<nlohmann::json> TextMap(std::string_view member) const;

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

// A JSON value's kind as messages name it: "a text", "a number", "a
// boolean", "an object", "a list", "null".
std::string_view KindOf(const nlohmann::json& v);

// A whole number within the 64-bit range, from a JSON number or its decimal
// text; nothing for anything else.
std::optional<std::int64_t> WholeNumber(const nlohmann::json& v);

}  // namespace provider::core
