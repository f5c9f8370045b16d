/*
 * Looks up folders, billing accounts, organizations and projects and stores one match, or for
 * projects the whole list. Each read takes the config, makes its calls and sets the ID only after
 * the lookup has succeeded. Apart from the folder search, lists go through FollowPages, whose
 * callback gets a page token, gathers items into variables of the enclosing read and returns the
 * next token. HierarchyItems and OpenOf absorb missing members, so an incomplete answer reads as
 * an empty list or a closed account.
 */
#include "provider/datasources/data_source_hierarchy_lookups.h"

#include <map>
#include <optional>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/pages.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/utils.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

namespace {

using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The elements of an answer's list member (none when it is absent).
const nlohmann::json& HierarchyItems(const nlohmann::json& page, std::string_view key) {
  // Returned by reference, so the fallback has to outlive the call; likewise the result for a real
  // list points into page, which the caller must keep alive while it loops.
  static const nlohmann::json kNone = nlohmann::json::array();
  if (!page.is_object()) return kNone;
  auto it = page.find(key);
  return it != page.end() && it->is_array() ? *it : kNone;
}

// The account's open state (false when the answer has none).
bool OpenOf(const nlohmann::json& account) {
  // A non-object has no members to find, so its own end() is used and the test below gives false.
  auto it = account.is_object() ? account.find("open") : account.end();
  return it != account.end() && it->is_boolean() && it->get<bool>();
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name comes back;
// "organizations/123" gives "123".
std::string LastSegment(const std::string& name) { return name.substr(name.rfind('/') + 1); }

template <class T>
Result<const T*> HierarchyClient(const std::shared_ptr<T>& client, std::string_view what) {
  // The pointer returned doesn't own the client; the shared_ptr in config must keep it alive for
  // the read.
  if (!client) return platform::Fail(platform::Sprintf("the provider's %s client is not configured", what));
  return client.get();
}

}  // namespace

std::string projectListURL(const core::Config& config) {
  // An empty base path means the default endpoint. A set one gets a slash only if it lacks one, so
  // a path ending in "v1" and one ending in "v1/" both end in "v1/projects".
  std::string base = config.ResourceManagerBasePath;
  if (base.empty())
    base = platform::Sprintf("https://cloudresourcemanager.%s/v1/", platform::constants::ServiceHostSuffix);
  else if (!base.ends_with('/'))
    base += '/';
  return base + "projects";
}

Status dataSourceZentaraActiveFolderRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* rm, HierarchyClient(config->clientResourceManagerV2Beta1, "resource manager v2beta1"));
  const std::string parent = core::Text(d, "parent");
  const std::string displayName = core::Text(d, "display_name");
  const std::string query = platform::Sprintf("lifecycleState=ACTIVE AND parent=%s AND displayName=%s", parent,
                                              platform::http::QueryEscape(displayName));
  auto found = rm->Call(config->context, "folders.search", {.path = {}, .body = nlohmann::json{{"query", query}}});
  if (!found) return core::handleNotFoundError(found.error(), d, platform::Sprintf("Folder Not Found : %s", displayName));
  for (const nlohmann::json& folder : HierarchyItems(*found, "folders")) {
    // The search result is compared again by exact display name, and the first match is taken;
    // others are passed over.
    if (memberText(folder, "displayName") != displayName) continue;
    const std::string name = memberText(folder, "name");
    d.SetId(name);
    (void)d.Set("name", name);
    return platform::Ok();
  }
  return platform::Fail("Folder not found");
}

Status dataSourceBillingAccountRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* billing, HierarchyClient(config->clientBilling, "billing"));
  // openSet is kept apart from the value: with open left out either state is accepted, while an
  // explicit false accepts closed accounts alone.
  auto [openValue, openSet] = d.GetOkExists("open");
  const bool wantOpen = openValue.is_boolean() && openValue.get<bool>();

  nlohmann::json account;
  if (std::string configured = core::Text(d, "billing_account"); !configured.empty()) {
    // Both "012" and "billingAccounts/012" lead to the name "billingAccounts/012".
    std::string name = configured.starts_with("billingAccounts/") ? configured : "billingAccounts/" + configured;
    auto got = billing->Call(config->context, "billingAccounts.get", {.path = {{"name", name}}});
    if (!got)
      return core::handleNotFoundError(got.error(), d, platform::Sprintf("Billing Account Not Found : %s", configured));
    account = std::move(*got);
    // The account exists but is in the wrong state, and that is reported as not found.
    if (openSet && OpenOf(account) != wantOpen)
      return platform::Fail(platform::Sprintf("Billing account not found: %s", configured));
  } else if (std::string displayName = core::Text(d, "display_name"); !displayName.empty()) {
    bool matched = false;
    // Holds the ambiguity error outside the paging result, so it is returned as it stands and not
    // wrapped as a read failure.
    std::optional<Status> refused;
    Status listed = platform::rest::FollowPages(
        "billingAccounts.list", [&](const std::string& token) -> platform::Result<std::string> {
          platform::rest::CallArgs args;
          if (!token.empty()) args.query.emplace("pageToken", token);
          auto page = billing->Call(config->context, "billingAccounts.list", args);
          if (!page) return platform::Fail(page.error());
          for (const nlohmann::json& a : HierarchyItems(*page, "billingAccounts")) {
            if (memberText(a, "displayName") != displayName) continue;
            if (openSet && OpenOf(a) != wantOpen) continue;
            // matched carries over from page to page, so a second match on a later page is caught
            // too.
            if (matched) {
              refused = platform::Fail("More than one matching billing account found");
              // An empty token ends the paging, as no further page can change the outcome.
              return std::string();
            }
            // A copy, because page is gone once the callback returns.
            account = a;
            matched = true;
          }
          return memberText(*page, "nextPageToken");
        });
    if (!listed) return platform::Fail(platform::Errorf("Error reading billing accounts: %w", listed.error()));
    // A search stopped this way counts as a success in listed, so refused must be checked before
    // the account is used.
    if (refused) return *refused;
    if (!matched) return platform::Fail(platform::Sprintf("Billing account not found: %s", displayName));
  } else {
    return platform::Fail("one of billing_account or display_name must be set");
  }

  // Taken from the answer rather than the configuration, so both ways of finding the account
  // continue alike.
  const std::string name = memberText(account, "name");
  nlohmann::json projectIds = nlohmann::json::array();
  Status listedProjects = platform::rest::FollowPages(
      "billingAccounts.projects.list", [&](const std::string& token) -> platform::Result<std::string> {
        platform::rest::CallArgs args{.path = {{"name", name}}};
        if (!token.empty()) args.query.emplace("pageToken", token);
        TV_TRY(nlohmann::json projects, billing->Call(config->context, "billingAccounts.projects.list", args));
        for (const nlohmann::json& info : HierarchyItems(projects, "projectBillingInfo"))
          projectIds.push_back(memberText(info, "projectId"));
        return memberText(projects, "nextPageToken");
      });
  if (!listedProjects)
    return platform::Fail(platform::Errorf("Error reading billing account projects: %w", listedProjects.error()));

  // "billingAccounts/012" gives the ID "012", while name keeps the full form.
  d.SetId(LastSegment(name));
  (void)d.Set("name", name);
  (void)d.Set("display_name", memberText(account, "displayName"));
  (void)d.Set("open", OpenOf(account));
  (void)d.Set("project_ids", projectIds);
  return platform::Ok();
}

Status dataSourceOrganizationRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* rm, HierarchyClient(config->clientResourceManager, "resource manager"));
  // Passed to each retryTimeDuration call, so every page of a search starts with the full read
  // timeout rather than sharing one.
  const platform::Duration readTimeout = d.Timeout("read");
  platform::Clock& clock = runClock(*config);

  nlohmann::json organization;
  if (std::string domain = core::Text(d, "domain"); !domain.empty()) {
    nlohmann::json found = nlohmann::json::array();
    Status searched = platform::rest::FollowPages(
        "organizations.search", [&](const std::string& token) -> platform::Result<std::string> {
          nlohmann::json body = {{"filter", platform::Sprintf("domain=%s", domain)}};
          if (!token.empty()) body["pageToken"] = token;
          // Declared outside the retried lambda, which assigns to it, so the answer of the
          // successful attempt is still there afterwards.
          nlohmann::json answer;
          TV_TRY_STATUS(core::retryTimeDuration(
              [&]() -> Status {
                TV_TRY(answer, rm->Call(config->context, "organizations.search", {.path = {}, .body = body}));
                return platform::Ok();
              },
              readTimeout, {}, clock));
          // Gathered over the pages before counting, so two organizations on different pages still
          // count as ambiguous.
          for (const nlohmann::json& o : HierarchyItems(answer, "organizations")) found.push_back(o);
          return memberText(answer, "nextPageToken");
        });
    if (!searched) return platform::Fail(platform::Errorf("Error reading organization: %w", searched.error()));
    if (found.empty()) return platform::Fail(platform::Sprintf("Organization not found: %s", domain));
    if (found.size() > 1) return platform::Fail("More than one matching organization found");
    organization = found[0];
  } else if (std::string configured = core::Text(d, "organization"); !configured.empty()) {
    std::string name = configured.starts_with("organizations/") ? configured : "organizations/" + configured;
    Status st = core::retryTimeDuration(
        [&]() -> Status {
          TV_TRY(organization, rm->Call(config->context, "organizations.get", {.path = {{"name", name}}}));
          return platform::Ok();
        },
        readTimeout, {}, clock);
    if (!st)
      return core::handleNotFoundError(st.error(), d, platform::Sprintf("Organization Not Found : %s", configured));
  } else {
    return platform::Fail("one of domain or organization must be set");
  }

  const std::string name = memberText(organization, "name");
  // Here the ID keeps the full name, unlike billing accounts; org_id holds the last segment.
  d.SetId(name);
  (void)d.Set("name", name);
  (void)d.Set("org_id", LastSegment(name));
  (void)d.Set("domain", memberText(organization, "displayName"));
  (void)d.Set("create_time", memberText(organization, "creationTime"));
  (void)d.Set("lifecycle_state", memberText(organization, "lifecycleState"));
  // When owner is absent or not an object, directory_customer_id is not written at all, rather
  // than set to blank.
  if (auto owner = organization.find("owner"); owner != organization.end() && owner->is_object())
    (void)d.Set("directory_customer_id", memberText(*owner, "directoryCustomerId"));
  return platform::Ok();
}

Status datasourceZentaraProjectsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  const std::string filter = core::Text(d, "filter");
  const std::string listURL = projectListURL(*config);
  nlohmann::json projects = nlohmann::json::array();
  Status listed = platform::rest::FollowPages(
      "the list at " + platform::http::RedactURL(listURL),
      [&](const std::string& token) -> platform::Result<std::string> {
        // The filter is sent again with each page token, and the map is rebuilt per page, so no
        // earlier token remains.
        std::map<std::string, std::string> params = {{"filter", filter}};
        if (!token.empty()) params["pageToken"] = token;
        TV_TRY(std::string url, core::addQueryParams(listURL, params));
        TV_TRY(nlohmann::json page,
               core::sendRequestWithTimeout(*config, "GET", "", url, std::nullopt, core::DefaultRequestTimeout));
        // Entries without a projectId are skipped, so the list holds no blank element for them.
        for (const nlohmann::json& p : HierarchyItems(page, "projects"))
          if (p.is_object() && p.contains("projectId"))
            projects.push_back(nlohmann::json{{"project_id", memberText(p, "projectId")}});
        return memberText(page, "nextPageToken");
      });
  if (!listed) return platform::Fail(platform::Errorf("Error retrieving projects: %w", listed.error()));
  if (Status st = d.Set("projects", projects); !st)
    return platform::Fail(platform::Errorf("Error retrieving projects: %w", st.error()));
  // The filter text identifies the result, and is set only once the list has been stored.
  d.SetId(filter);
  return platform::Ok();
}

}  // namespace provider::datasources
