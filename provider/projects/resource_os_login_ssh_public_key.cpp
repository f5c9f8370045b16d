#include "provider/projects/resource_os_login_ssh_public_key.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/request.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

namespace {

using core::F;
using core::Field;
using nlohmann::json;
using platform::Status;
using platform::vz::ResourceData;

// The import answer is the user's login profile: the key whose text is the
// configured one gives the fingerprint, and with it the id. Without it the
// id would end in "sshPublicKeys/", the collection's address, which no
// request may reach: the create fails saying so, and keeps no id.
Status resourceOSLoginSSHPublicKeyCreateAnswer(ResourceData& d, const core::Config& config, const json& answer) {
  d.SetId("");
  auto profile = answer.is_object() ? answer.find("loginProfile") : json::const_iterator();
  if (!answer.is_object() || profile == answer.end() || profile->is_null())
    return platform::Fail("Create response didn't contain critical fields. Create may not have succeeded.");
  if (!profile->is_object()) return platform::Fail(platform::Sprintf("unexpected loginProfile in the answer: %v", *profile));
  const std::string key = Text(d, "key");
  if (auto keys = profile->find("sshPublicKeys"); keys != profile->end() && !keys->is_null()) {
    if (!keys->is_object())
      return platform::Fail(platform::Sprintf("unexpected loginProfile.sshPublicKeys in the answer: %v", *keys));
    for (auto it = keys->begin(); it != keys->end(); ++it) {
      if (!it->is_object())
        return platform::Fail(platform::Sprintf("unexpected loginProfile.sshPublicKeys.%s in the answer: %v", it.key(), *it));
      auto text = it->find("key");
      if (text == it->end() || !text->is_string() || text->get<std::string>() != key) continue;
      auto fingerprint = it->find("fingerprint");
      if (fingerprint == it->end() || !fingerprint->is_string())
        return platform::Fail(
            platform::Sprintf("unexpected loginProfile.sshPublicKeys.%s.fingerprint in the answer: %v", it.key(),
                              fingerprint == it->end() ? json() : *fingerprint));
      TV_TRY_STATUS(d.Set("fingerprint", *fingerprint));
      break;
    }
  }
  if (Text(d, "fingerprint").empty())
    return platform::Fail(
        "the login profile in the answer holds no key of the configured text, so the key's fingerprint is not known: "
        "the key may have been added; import it by its fingerprint");
  auto id = core::replaceVars(d, &config, "users/{{user}}/sshPublicKeys/{{fingerprint}}");
  if (!id) return platform::Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

constexpr Field kKeyFields[] = {
    {.key = "key",
     .flags = F::Required,
     .description = "Public key text in SSH format, defined by RFC4253 section 6.6."},
    {.key = "user", .flags = F::Required | F::ForceNew | F::UrlOnly, .description = "The user email."},
    {.key = "expiration_time_usec",
     .flags = F::Optional,
     .description = "An expiration time in microseconds since epoch."},
    {.key = "fingerprint", .flags = F::OutputOnly, .description = "The SHA-256 fingerprint of the SSH public key."},
};
constexpr std::string_view kKeyImport[] = {"users/(?P<user>[^/]+)/sshPublicKeys/(?P<fingerprint>[^/]+)",
                                           "(?P<user>[^/]+)/(?P<fingerprint>[^/]+)"};
constexpr core::Hooks kKeyHooks{.create_answer = resourceOSLoginSSHPublicKeyCreateAnswer};

}  // namespace

// The object's URL ends in "/" after the fingerprint: the service's path
// carries an empty name segment there.
constexpr core::ResourceDescriptor kOSLoginSSHPublicKey{
    .type = "zentara_os_login_ssh_public_key",
    .service = "OSLogin",
    .thing = "SSHPublicKey",
    .fields = kKeyFields,
    .project = false,
    .create_url = "{{OSLoginBasePath}}users/{{user}}:importSshPublicKey",
    .read_url = "{{OSLoginBasePath}}users/{{user}}/sshPublicKeys/{{fingerprint}}/",
    .id = "users/{{user}}/sshPublicKeys/{{fingerprint}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .import_patterns = kKeyImport,
    .hooks = &kKeyHooks,
};

}  // namespace provider::projects
