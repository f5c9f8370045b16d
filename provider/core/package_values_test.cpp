/*
 * Checks the start-up values through their accessor functions: what the patterns accept and
 * capture, the alias maps in both directions, the default scopes in order, and the folder prefix
 * suppressor. Expected names are put together from the platform constants, so the tests hold for
 * whatever domain and suffix those carry.
 */
#include "provider/core/package_values.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "platform/constants.h"
#include "provider/core/regexp.h"

namespace provider::core {

namespace {

using platform::constants::ServiceAccountEmailDomain;
using platform::constants::ServiceHostSuffix;

TEST(PackageValuesTest, AmbrinOperationId) {
  auto m = regexpFindSubmatch(ambrinOperationIdRegexp(), "apps/my-app/operations/op-123");
  // The whole match and group 1; a capturing group inside the project id pattern would make this 3
  // and move the operation id.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1], "op-123");
  // Project ids allow neither capitals nor underscores, and the literal "apps/" in front keeps the
  // search from starting further into the name.
  EXPECT_TRUE(regexpFindSubmatch(ambrinOperationIdRegexp(), "apps/My-app/operations/op").empty());
  EXPECT_TRUE(regexpFindSubmatch(ambrinOperationIdRegexp(), "apps/my_app/operations/op").empty());
}

TEST(PackageValuesTest, RenamedServices) {
  const std::string old_name = "stavrum-json." + std::string(ServiceHostSuffix);
  const std::string new_name = "stavrum." + std::string(ServiceHostSuffix);
  EXPECT_EQ(renamedServices().at(old_name), new_name);
  EXPECT_EQ(renamedServicesByNewServiceNames().at(new_name), old_name);
  const auto& both = renamedServicesByOldAndNewServiceNames();
  // The one renamed service appears twice, once under each of its names.
  EXPECT_EQ(both.size(), 2u);
  EXPECT_EQ(both.at(old_name), new_name);
  EXPECT_EQ(both.at(new_name), old_name);
  EXPECT_EQ(both.count("compute." + std::string(ServiceHostSuffix)), 0u);
}

TEST(PackageValuesTest, ServiceAccountLink) {
  const re2::RE2* re = cachedRegexp(serviceAccountPatterns().ServiceAccountLinkRegex);
  ASSERT_NE(re, nullptr);
  const std::string domain(ServiceAccountEmailDomain);
  EXPECT_TRUE(regexpFind(*re, "projects/-/serviceAccounts/abcdef@my-proj." + domain));
  EXPECT_TRUE(regexpFind(*re, "projects/p/serviceAccounts/" + std::string(30, 'a') + "@my-proj." + domain));
  // Account names have 6 to 30 characters: "abcdef" and thirty letters pass above, while the five
  // of "abcde" are refused.
  EXPECT_FALSE(regexpFind(*re, "projects/-/serviceAccounts/abcde@my-proj." + domain));
  // This address lies under the parent domain, not the service-account domain, so it is matched by
  // the numeric compute alternative.
  EXPECT_TRUE(regexpFind(*re, "projects/-/serviceAccounts/123-compute@developer." + serviceAccountEmailParentDomain()));
  const re2::RE2* key = cachedRegexp(serviceAccountPatterns().ServiceAccountKeyNameRegex);
  auto m = regexpFindSubmatch(*key, "projects/p/serviceAccounts/sa@p." + domain + "/keys/k1");
  // The whole match, the account and the key id, in that order.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2], "k1");
}

TEST(PackageValuesTest, ScopesAndFolderSuppress) {
  const std::string prefix(platform::constants::OAuthScopePrefix);
  EXPECT_EQ(defaultClientScopes(),
            (std::vector<std::string>{prefix + "compute", prefix + "cloud-platform", prefix + "ndev.clouddns.readwrite",
                                      prefix + "devstorage.full_control", prefix + "userinfo.email"}));
  // The prefix may be missing on either side of the comparison, but the ids behind it must agree,
  // as the last case shows.
  EXPECT_TRUE(folderPrefixSuppress()("folder", "123", "folders/123", nullptr));
  EXPECT_TRUE(folderPrefixSuppress()("folder", "folders/123", "123", nullptr));
  EXPECT_FALSE(folderPrefixSuppress()("folder", "123", "folders/456", nullptr));
}

}  // namespace
}  // namespace provider::core
