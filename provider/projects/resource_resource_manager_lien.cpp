#include "provider/projects/resource_resource_manager_lien.h"

#include <charconv>

#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// "projects/P/..." compares as "P"; anything else as it is.
std::string ProjectPart(const std::string& parent) {
  if (!parent.starts_with("projects/")) return parent;
  std::string rest = parent.substr(std::string_view("projects/").size());
  return rest.substr(0, rest.find('/'));
}

// The project number of a project id or number; nothing when the project
// cannot be read.
std::optional<std::int64_t> ProjectNumber(const core::Config& config, const std::string& project,
                                          std::string_view numberLine) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(project.data(), project.data() + project.size(), n, 10);
  if (ec == std::errc() && end == project.data() + project.size()) {
    core::logPrintf(numberLine, n);
    return n;
  }
  if (!config.clientResourceManager) return std::nullopt;
  auto got = CallOnce(config, *config.clientResourceManager, "projects.get", {.path = {{"projectId", project}}});
  if (!got) return std::nullopt;
  std::string number = NumberText(got->is_object() ? got->value("projectNumber", json()) : json());
  auto [nend, nec] = std::from_chars(number.data(), number.data() + number.size(), n, 10);
  if (number.empty() || nec != std::errc() || nend != number.data() + number.size()) return std::nullopt;
  return n;
}

// The lien's parent as the configuration gives it when the service reports
// the same project by its other form (number for id, or the reverse). A
// project that cannot be read leaves the reported form, which then shows as
// a change.
Result<std::optional<json>> resourceResourceManagerLienDecoder(ResourceData& d, const core::Config& config,
                                                               json item) {
  if (!item.is_object() || !item.contains("parent") || !item["parent"].is_string()) return std::optional<json>(item);
  const std::string configured = Text(d, "parent");
  std::string oldValue = ProjectPart(configured);
  std::string newValue = ProjectPart(item["parent"].get<std::string>());
  core::logPrintf("[DEBUG] Trying to figure out whether to use %s or %s", oldValue, newValue);
  if (oldValue.find('/') != std::string::npos || newValue.find('/') != std::string::npos)
    return std::optional<json>(item);
  std::optional<std::int64_t> oldNumber = ProjectNumber(config, oldValue, "[DEBUG] The old value was a real number: %d");
  if (!oldNumber) return std::optional<json>(item);
  std::optional<std::int64_t> newNumber = ProjectNumber(config, newValue, "[DEBUG] The new value was a real number: %d");
  if (!newNumber) return std::optional<json>(item);
  if (*oldNumber == *newNumber) item["parent"] = configured;
  return std::optional<json>(item);
}

// "P/L": the lien L on the project P.
Status resourceResourceManagerLienImport(ResourceData& d, const core::Config& config) {
  TV_TRY_STATUS(core::parseImportId({"(?P<parent>[^/]+)/(?P<name>[^/]+)"}, d, config));
  auto id = core::replaceVars(d, &config, "{{name}}");
  if (!id) return platform::Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  TV_TRY(std::string parent, core::replaceVars(d, &config, "projects/{{parent}}"));
  return d.Set("parent", parent);
}

constexpr Field kLienFields[] = {
    {.key = "name",
     .flags = F::OutputOnly | F::Identity,
     .flatten = {core::Flatten::Tag::kName},
     .description = "A system-generated unique identifier for this Lien."},
    {.key = "reason",
     .flags = F::Required | F::ForceNew,
     .description = "Concise user-visible strings indicating why an action cannot be performed on a resource. "
                    "Maximum of 200 characters."},
    {.key = "origin",
     .flags = F::Required | F::ForceNew,
     .description = "A stable, user-visible/meaningful string identifying the origin of the Lien, intended to be "
                    "inspected programmatically. Maximum length of 200 characters."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "Time of creation"},
    {.key = "parent",
     .flags = F::Required | F::ForceNew,
     .description = "A reference to the resource this Lien is attached to. The server will validate the parent "
                    "against those for which Liens are supported. Since a variety of objects can have Liens "
                    "against them, you must provide the type prefix (e.g. \"projects/my-project-name\")."},
    {.key = "restrictions",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .description = "The types of operations which should be blocked as a result of this Lien. Each value should "
                    "correspond to an IAM permission. The server will validate the permissions against those for "
                    "which Liens are supported. An empty list is meaningless and will be rejected."},
};
constexpr std::string_view kLienIdentity[] = {"name"};
constexpr core::Hooks kLienHooks{.decoder = resourceResourceManagerLienDecoder,
                                 .import = resourceResourceManagerLienImport};

}  // namespace

constexpr core::ResourceDescriptor kResourceManagerLien{
    .type = "zentara_resource_manager_lien",
    .service = "ResourceManager",
    .thing = "Lien",
    .fields = kLienFields,
    .project = false,
    .create_url = "{{ResourceManagerBasePath}}liens",
    .delete_url = "{{ResourceManagerBasePath}}liens/{{name}}",
    .id = "{{name}}",
    .import_form = core::ImportForm::kCustom,
    .nested = {.parent_url = "{{ResourceManagerBasePath}}liens?parent={{parent}}",
               .list_key = "liens",
               .identity = kLienIdentity,
               .match_last_segment = true},
    .hooks = &kLienHooks,
};

}  // namespace provider::projects
