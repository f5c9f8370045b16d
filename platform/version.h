// Version numbers as the cloud writes them ("1.16.8", "1.16",
// "1.16.8-x.3"), compared part by part.
//
//   TV_TRY(Version current, Version::Parse("1.16.8-x.3"));
//   TV_TRY(Version wanted, Version::Parse("1.16.8"));
//   current.LessThan(wanted)   // true: a pre-release comes before its release
//
// The release is one or more dot-separated decimal numbers (a leading "v" is
// allowed); missing parts count as 0, so "1.16" equals "1.16.0". After the
// first "-" comes a pre-release, dot-separated identifiers of letters,
// digits and "-": numeric identifiers compare as numbers and before the
// others, the others as text, and a shorter list that is a prefix of the
// other comes first. Build metadata after "+" is accepted and ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

class Version {
 public:
  // "Malformed version: <text>" for anything else.
  static Result<Version> Parse(std::string_view text);

  // Negative, zero or positive as this version comes before, equals or
  // comes after `other`.
  int Compare(const Version& other) const;
  bool LessThan(const Version& other) const { return Compare(other) < 0; }
  bool Equal(const Version& other) const { return Compare(other) == 0; }

  // The text it was parsed from.
  const std::string& Original() const { return original_; }

 private:
  std::vector<std::uint64_t> release_;
  std::vector<std::string> pre_;
  std::string original_;
};

}  // namespace platform
