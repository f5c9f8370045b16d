// Validation findings: the Kubernetes field-error record, and the metadata
// checks every controller's validation starts from.
#pragma once

#include <string>
#include <vector>

#include "platform/format.h"

namespace cli::generic {
class Object;
}

namespace cli::reconcile {

class Context;

struct FieldError {
  std::string Type;      // "FieldValueInvalid" or "FieldValueRequired"
  std::string Field;     // dotted path
  std::string BadValue;
  std::string Detail;
  // The bad value is text, printed in double quotes; other values (a
  // boolean) are printed as they are.
  bool TextValue = true;

  // The Kubernetes text form: "FIELD: Invalid value: \"BAD\": DETAIL" or
  // "FIELD: Required value: DETAIL".
  std::string String() const;
  bool operator==(const FieldError&) const = default;
  static constexpr const char* kGoType = "field.Error";
};

inline constexpr const char* kFieldValueInvalid = "FieldValueInvalid";
inline constexpr const char* kFieldValueRequired = "FieldValueRequired";

FieldError Invalid(std::string field, std::string value, std::string detail);
// An invalid boolean value: "FIELD: Invalid value: false: DETAIL".
FieldError InvalidBool(std::string field, bool value, std::string detail);
FieldError Required(std::string field, std::string detail);

// The findings of the metadata checks, in order: "[PROJECT_ID]" in the
// namespace or the cluster id, a legacy metadata.clusterName, a cluster id
// of no recognised form, a missing cluster id.
std::vector<FieldError> ValidateMetadata(Context& ctx, const generic::Object& obj);

}  // namespace cli::reconcile
