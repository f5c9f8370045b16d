/*
 * Defines the build trigger resource as data for the shared engine, plus two hooks. At plan time
 * one hook compares the steps' timeouts with the build's, before a request is made; on an update
 * the other puts the trigger's id into the body. The id is the service's: the create reads it from
 * the answer into trigger_id, and the read URL, the resource id and the update hook all depend on
 * that field afterwards.
 */
#include "provider/dns_build_scheduling/resource_cloudbuild_trigger.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/timefmt.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;
using platform::Status;

namespace {

// These arrays hold the paths that exclude each other. Paths into a block start at the top of the
// resource and carry the element index, so a renamed field has to be renamed here too.
constexpr std::string_view kCloudBuildTriggerFilenameOrBuild[] = {"filename", "build"};
constexpr std::string_view kCloudBuildTriggerSource[] = {"trigger_template", "github"};
// Applies inside trigger_template: a trigger that has only a github block sets none of the three
// and is still accepted.
constexpr std::string_view kCloudBuildTriggerRevision[] = {
    "trigger_template.0.branch_name", "trigger_template.0.tag_name", "trigger_template.0.commit_sha"};
constexpr std::string_view kCloudBuildTriggerEvent[] = {"github.0.pull_request", "github.0.push"};
constexpr std::string_view kCloudBuildTriggerPushRef[] = {"github.0.push.0.branch", "github.0.push.0.tag"};
// The words are compared exactly, so "comments_enabled" is refused; the empty text is allowed.
constexpr std::string_view kCloudBuildTriggerCommentControl[] = {"COMMENTS_DISABLED", "COMMENTS_ENABLED", ""};

// A block that names only a branch is sent with repoName "default" as well.
constexpr Field kCloudBuildTriggerTemplateFields[] = {
    {.key = "project_id", .flags = F::Optional | F::Computed},
    {.key = "repo_name", .flags = F::Optional, .def = DefaultString("default")},
    {.key = "dir", .flags = F::Optional},
    {.key = "branch_name", .flags = F::Optional, .exactly_one_of = kCloudBuildTriggerRevision},
    {.key = "tag_name", .flags = F::Optional, .exactly_one_of = kCloudBuildTriggerRevision},
    {.key = "commit_sha", .flags = F::Optional, .exactly_one_of = kCloudBuildTriggerRevision},
};
constexpr Field kCloudBuildTriggerPullRequestFields[] = {
    {.key = "branch", .flags = F::Required},
    {.key = "comment_control", .flags = F::Optional, .validate = OneOf(kCloudBuildTriggerCommentControl)},
};
// A push block needs one of the two: both together are refused.
constexpr Field kCloudBuildTriggerPushFields[] = {
    {.key = "branch", .flags = F::Optional, .exactly_one_of = kCloudBuildTriggerPushRef},
    {.key = "tag", .flags = F::Optional, .exactly_one_of = kCloudBuildTriggerPushRef},
};
constexpr Field kCloudBuildTriggerGithubFields[] = {
    {.key = "owner", .flags = F::Optional},
    {.key = "name", .flags = F::Optional},
    {.key = "pull_request", .kind = Kind::kList, .flags = F::Optional, .nested = kCloudBuildTriggerPullRequestFields,
     .max_items = 1, .exactly_one_of = kCloudBuildTriggerEvent},
    {.key = "push", .kind = Kind::kList, .flags = F::Optional, .nested = kCloudBuildTriggerPushFields,
     .max_items = 1, .exactly_one_of = kCloudBuildTriggerEvent},
};
constexpr Field kCloudBuildTriggerVolumeFields[] = {
    {.key = "name", .flags = F::Required},
    {.key = "path", .flags = F::Required},
};
// A step's timeout has no default, unlike the build's; the plan check counts a step without one as
// nothing.
constexpr Field kCloudBuildTriggerStepFields[] = {
    {.key = "name", .flags = F::Required},
    {.key = "args", .kind = Kind::kList, .flags = F::Optional},
    {.key = "dir", .flags = F::Optional},
    {.key = "entrypoint", .flags = F::Optional},
    {.key = "env", .kind = Kind::kList, .flags = F::Optional},
    {.key = "id", .flags = F::Optional},
    {.key = "secret_env", .kind = Kind::kList, .flags = F::Optional},
    {.key = "timeout", .flags = F::Optional},
    {.key = "timing", .flags = F::Optional},
    {.key = "volumes", .kind = Kind::kList, .flags = F::Optional, .nested = kCloudBuildTriggerVolumeFields},
    {.key = "wait_for", .kind = Kind::kList, .flags = F::Optional},
};
// The configuration's repeated `step` is the service's `steps`. The default of 600s is also the
// limit the plan check uses when no timeout is configured.
constexpr Field kCloudBuildTriggerBuildFields[] = {
    {.key = "step", .kind = Kind::kList, .flags = F::Required, .api = "steps", .nested = kCloudBuildTriggerStepFields,
     .min_items = 1},
    {.key = "images", .kind = Kind::kList, .flags = F::Optional},
    {.key = "tags", .kind = Kind::kList, .flags = F::Optional},
    {.key = "timeout", .flags = F::Optional, .def = DefaultString("600s")},
};
// trigger_id is the service's `id` under another key, which the URLs, the import patterns and the
// update hook refer to.
constexpr Field kCloudBuildTriggerFields[] = {
    {.key = "name", .flags = F::Optional | F::Computed},
    {.key = "description", .flags = F::Optional},
    {.key = "disabled", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "substitutions", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "filename", .flags = F::Optional, .exactly_one_of = kCloudBuildTriggerFilenameOrBuild},
    {.key = "ignored_files", .kind = Kind::kList, .flags = F::Optional},
    {.key = "included_files", .kind = Kind::kList, .flags = F::Optional},
    {.key = "trigger_template", .kind = Kind::kList, .flags = F::Optional, .nested = kCloudBuildTriggerTemplateFields,
     .max_items = 1},
    // The rule over the two sources sits on this field alone; it binds both.
    {.key = "github", .kind = Kind::kList, .flags = F::Optional, .nested = kCloudBuildTriggerGithubFields,
     .max_items = 1, .exactly_one_of = kCloudBuildTriggerSource},
    {.key = "build", .kind = Kind::kList, .flags = F::Optional, .nested = kCloudBuildTriggerBuildFields,
     .max_items = 1, .exactly_one_of = kCloudBuildTriggerFilenameOrBuild},
    {.key = "create_time", .flags = F::OutputOnly},
    {.key = "trigger_id", .flags = F::OutputOnly, .api = "id"},
};
// Going from the fullest form to the shortest. [^/]+ cannot cross a slash, so the number of
// segments tells the forms apart: "p/my-trigger" is project and id, "my-trigger" the id alone with
// the provider's project.
constexpr std::string_view kCloudBuildTriggerImport[] = {
    "projects/(?P<project>[^/]+)/triggers/(?P<trigger_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<trigger_id>[^/]+)",
    "(?P<trigger_id>[^/]+)",
};
constexpr Hooks kCloudBuildTriggerHooks{
    .update_encoder = resourceCloudBuildTriggerUpdateEncoder,
    .custom_diff = stepTimeoutCustomizeDiff,
};

// Turns null and other non-strings into empty text, where get<std::string>() would throw.
std::string CloudBuildTriggerText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

// Adds up the step timeouts and fails the plan when they exceed the build's. Steps of 4m and 6m
// under 600s make 10m against 10m and pass; 5m and 6m make 11m and are refused.
Status stepTimeoutCustomizeDiff(platform::vz::ResourceDiff& d, const Config*) {
  const json build = d.Get("build");
  // A trigger that builds from a file has no inline build, so there is nothing to compare.
  if (!build.is_array() || build.empty() || !build[0].is_object()) return platform::Ok();
  // Parsed before the steps are looked at, so a bad build timeout such as "10", which lacks a
  // unit, is reported even when no step sets one.
  auto limit = platform::ParseDuration(CloudBuildTriggerText(build[0].value("timeout", json())));
  if (!limit) return platform::Fail(platform::Sprintf("Error parsing build timeout : %s", limit.error().What()));
  platform::Duration sum{0};
  const json steps = build[0].value("step", json::array());
  if (steps.is_array())
    for (const json& step : steps) {
      if (!step.is_object()) continue;
      const std::string timeout = CloudBuildTriggerText(step.value("timeout", json()));
      // Skipped before parsing, because an unset timeout is no error.
      if (timeout.empty()) continue;
      auto parsed = platform::ParseDuration(timeout);
      // The first step that fails to parse ends the check; later steps are not reported.
      if (!parsed)
        return platform::Fail(platform::Sprintf("Error parsing build step timeout: %s", parsed.error().What()));
      sum += *parsed;
    }
  // Strictly greater: steps that use up the build's timeout exactly are allowed.
  if (sum > *limit)
    return platform::Fail(
        platform::Sprintf("Step timeout sum (%v) cannot be greater than build timeout (%v)", sum, *limit));
  return platform::Ok();
}

// Adds the id to the body the engine has built. The field table marks trigger_id as output only,
// so the body doesn't get it from there.
platform::Result<json> resourceCloudBuildTriggerUpdateEncoder(platform::vz::ResourceData& d, const Config&, json body) {
  // Assigning a key to a json value that is neither an object nor null would throw, so such a body
  // is replaced by an empty object first.
  if (!body.is_object()) body = json::object();
  body["id"] = CloudBuildTriggerText(d.Get("trigger_id"));
  return body;
}

// An update sends the whole object without a mask, so a switch turned off must be sent as false.
// The server_name entry moves the answer's `id` into trigger_id before the resource id is filled
// in from its template; an answer without it fails the create with the text given here.
constexpr ResourceDescriptor kCloudBuildTrigger{
    .type = "zentara_cloudbuild_trigger",
    .service = "CloudBuild",
    .thing = "Trigger",
    .fields = kCloudBuildTriggerFields,
    .create_url = "{{CloudBuildBasePath}}projects/{{project}}/triggers",
    .read_url = "{{CloudBuildBasePath}}projects/{{project}}/triggers/{{trigger_id}}",
    .id = "projects/{{project}}/triggers/{{trigger_id}}",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kCloudBuildTriggerImport,
    .server_name = {.member = "id",
                    .field = "trigger_id",
                    .id_from_template = true,
                    .missing = "Create response didn't contain id. Create may not have succeeded."},
    .hooks = &kCloudBuildTriggerHooks,
    .schema_version = 1,
};

}  // namespace provider::dns_build_scheduling
