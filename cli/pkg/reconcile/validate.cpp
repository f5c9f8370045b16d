/*
 * Builds field-error records, prints them in the Kubernetes form, and runs the metadata checks on
 * a document. Findings are collected, not stopped at the first, so one document can yield several.
 * Their order follows the order of the checks.
 */
#include "cli/pkg/reconcile/validate.h"

#include "cli/generic/objects.h"

namespace cli::reconcile {

std::string FieldError::String() const {
  // A required finding has no value to show, so BadValue is left out of this form.
  if (Type == kFieldValueRequired) {
    std::string out = Field + ": Required value";
    if (!Detail.empty()) out += ": " + Detail;
    return out;
  }
  std::string out = TextValue ? platform::Sprintf("%s: Invalid value: %q", Field, BadValue)
                              : platform::Sprintf("%s: Invalid value: %s", Field, BadValue);
  if (!Detail.empty()) out += ": " + Detail;
  return out;
}

FieldError Invalid(std::string field, std::string value, std::string detail) {
  return FieldError{kFieldValueInvalid, std::move(field), std::move(value), std::move(detail), true};
}

FieldError InvalidBool(std::string field, bool value, std::string detail) {
  // TextValue is false here so that String prints the word true or false without quotes.
  return FieldError{kFieldValueInvalid, std::move(field), value ? "true" : "false", std::move(detail), false};
}

FieldError Required(std::string field, std::string detail) {
  return FieldError{kFieldValueRequired, std::move(field), "", std::move(detail), true};
}

std::vector<FieldError> ValidateMetadata(Context&, const generic::Object& obj) {
  static constexpr const char* kNoSubstitution = "Automatic [PROJECT_ID] substitution is no longer supported";
  std::vector<FieldError> out;
  static const std::string key = generic::ClusterAnnotationKey();
  static const std::string annotation_path = "metadata.annotations." + key;
  // Each accessor is asked where one of them would warn, so that each
  // warning comes as often as it did; else the document is read once.
  const std::optional<generic::PlainIdentity> plain = generic::ReadPlainIdentity(obj);
  auto cluster_id = [&] { return plain ? std::string(plain->cluster_id) : obj.ClusterID(); };
  std::string ns = plain ? std::string(plain->ns) : obj.Namespace();
  if (ns.find("[PROJECT_ID]") != std::string::npos) out.push_back(Invalid("metadata.namespace", ns, kNoSubstitution));
  std::string id = cluster_id();
  if (id.find("[PROJECT_ID]") != std::string::npos) out.push_back(Invalid(annotation_path, id, kNoSubstitution));
  std::string legacy = plain ? std::string(plain->cluster_name) : obj.FindString({"metadata", "clusterName"});
  if (!legacy.empty())
    out.push_back(Invalid("metadata.clusterName", legacy,
                          platform::Sprintf("Support for metadata.clusterName is deprecated, use annotation %s instead", key)));
  id = cluster_id();
  if (!id.empty() && id != "bootstrap://" && !id.starts_with("mivo://"))
    out.push_back(Invalid(annotation_path, id, "cluster id annotation is not a recognized form (mivo:// or bootstrap://)"));
  // Only an empty id lands here, so a document never gets both this finding and the one about the
  // form, provided the accessor answers alike each time.
  if (cluster_id().empty())
    out.push_back(Required(annotation_path, platform::Sprintf("specify clusterID using annotation %s", key)));
  return out;
}

}  // namespace cli::reconcile
