// The signed-URL keys of backend buckets and backend services: one
// description switched by the parent. A key lives in its parent's CDN
// policy, which lists only the key names: it is added and removed through
// the parent's verbs and read by finding its name there. Adds and removals
// of one parent's keys hold a lock per parent, closing read included.
#pragma once

#include <array>

#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"

namespace provider::lb_backends {

extern const core::ResourceDescriptor kComputeBackendBucketSignedUrlKey;
extern const core::ResourceDescriptor kComputeBackendServiceSignedUrlKey;

namespace signedurlkey {

using core::F;
using core::Field;

inline constexpr std::string_view kKeyIdentity[] = {"name"};
inline constexpr std::string_view kKeySecrets[] = {"keyValue"};

// `parent`: the parent field; `collection`: the parent's collection word.
constexpr std::array<Field, 3> KeyFields(std::string_view parent, std::string_view collection,
                                         std::string_view parent_description) {
  return {{
      {.key = "name", .flags = F::Required | F::ForceNew, .api = "keyName",
       .validate = core::Regexp("^(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?)$"),
       .description = "Name of the signed URL key."},
      // Sent once, never read back.
      {.key = "key_value", .flags = F::Required | F::ForceNew | F::Sensitive | F::KeepIfAbsent},
      // Its link form goes into the body; the URLs, the lock and the id take
      // it as parsed, so a link into another project reaches that project.
      {.key = parent, .flags = F::Required | F::ForceNew | F::TemplateRef | F::KeepIfAbsent,
       .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef(collection),
       .description = parent_description},
  }};
}

}  // namespace signedurlkey

// One key type: `parent` is the parent field and its placeholder,
// `collection` the parent's collection word.
#define TORVANE_SIGNED_URL_KEY(type_name, thing_word, parent, collection, rows)                                   \
  core::ResourceDescriptor {                                                                                       \
    .type = type_name, .service = "Compute", .thing = thing_word, .fields = rows,                                \
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/" collection "/{{" parent "}}/addSignedUrlKey", \
    .delete_url = "{{ComputeBasePath}}projects/{{project}}/global/" collection "/{{" parent                       \
                  "}}/deleteSignedUrlKey?keyName={{name}}",                                                        \
    .id = "projects/{{project}}/global/" collection "/{{" parent "}}", .delete_method = "POST",                  \
    .timeouts = {4, 0, 4}, .wait = {core::WaitKind::kCompute},                                                     \
    .lock = "signedUrlKey/{{project}}/" collection "/{{" parent "}}/",                                           \
    .import_form = core::ImportForm::kNone,                                                                        \
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/global/" collection "/{{" parent "}}",      \
               .list_key = "cdnPolicy.signedUrlKeyNames",                                                          \
               .identity = signedurlkey::kKeyIdentity,                                                             \
               .scalar_member = "keyName"},                                                                          \
    .secret_members = signedurlkey::kKeySecrets,                                                                   \
  }

}  // namespace provider::lb_backends
