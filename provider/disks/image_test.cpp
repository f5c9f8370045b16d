/*
 * Checks image resolution against a fake compute cloud, and the comparison of stored and
 * configured images as a plain function. The resolution tests first store images or families in
 * the fake, then call resolveImage and compare the result together with the requests it sent, so
 * an extra or reordered lookup fails too. The comparison test sends no requests of its own: it
 * builds stored links and feeds pairs of texts to diskImageDiffSuppress.
 */
#include "provider/disks/image.h"

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "provider/disks/disk_test_support.h"
#include "provider/disks/resource_compute_disk.h"

namespace provider::disks {
namespace {

using disktest::Paths;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

class ResolveImage : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so the tests can use f.cloud and
  // f.config without checking them.
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeDisk)); }
  core::EngineFixture f;
};

TEST_F(ResolveImage, AsksOnlyWhereTheFormLeavesTheChoiceOpen) {
  // What is stored here decides how far a lookup goes. "debian-12" exists just as a family of the
  // public project, so the three earlier lookups miss and the fourth hits; "mine" is an image of
  // "p" and stops after one. A family hit in the public project must name that project in the
  // result, while a hit in "p" gives the short "global/images/mine".
  f.cloud->Put("compute/v1/projects/debian-images/global/images/family/debian-11", {{"name", "debian-11-v1"}});
  f.cloud->Put("compute/v1/projects/debian-images/global/images/family/debian-12", {{"name", "debian-12-v1"}});
  f.cloud->Put("compute/v1/projects/p/global/images/mine", {{"name", "mine"}});
  f.cloud->Put("compute/v1/projects/q/global/images/family/fam", {{"name", "fam-v1"}});
  const std::string host(platform::constants::ComputeSelfLinkHost);
  // A beta link on the self-link host has to come back unchanged, whereas the link on another host
  // in the table is cut down to its part from "projects/" on.
  const std::string link = "https://" + host + "/compute/beta/projects/x/global/images/family/f";
  const struct {
    std::string name;
    std::vector<std::string> requests;
    std::string want;  // the result, or the error
    bool ok = true;
  } cases[] = {
      {"global/images/x", {}, "global/images/x"},
      {"projects/p/global/images/family/f", {}, "projects/p/global/images/family/f"},
      {link, {}, link},
      {"https://other.example/compute/v1/projects/x/global/images/i", {}, "projects/x/global/images/i"},
      {"family/debian-11",
       {"GET projects/p/global/images/family/debian-11", "GET projects/debian-images/global/images/family/debian-11"},
       "projects/debian-images/global/images/family/debian-11"},
      {"debian-12",
       {"GET projects/p/global/images/debian-12", "GET projects/debian-images/global/images/debian-12",
        "GET projects/p/global/images/family/debian-12", "GET projects/debian-images/global/images/family/debian-12"},
       "projects/debian-images/global/images/family/debian-12"},
      {"mine", {"GET projects/p/global/images/mine"}, "global/images/mine"},
      {"nowhere",
       {"GET projects/p/global/images/nowhere", "GET projects/p/global/images/family/nowhere"},
       "Could not find image or family nowhere", false},
      {"q/fam", {"GET projects/q/global/images/fam", "GET projects/q/global/images/family/fam"},
       "projects/q/global/images/family/fam"},
      {"a/b/c", {}, "Could not find image or family a/b/c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its request log across cases, so without this a case would also see the
    // requests of those before it.
    f.cloud->ClearRequests();
    auto got = resolveImage(*f.config, "p", c.name);
    EXPECT_EQ(Paths(f), c.requests);
    ASSERT_EQ(got.has_value(), c.ok) << (got ? *got : got.error().Message());
    EXPECT_EQ(c.ok ? *got : got.error().Message(), c.want);
  }
}

TEST_F(ResolveImage, AFamilyOfTheResourcesProjectIsLookedForThere) {
  // The provider's default project is "p"; the disk lives in "other".
  f.cloud->Put("compute/v1/projects/other/global/images/family/base", {{"name", "base-v1"}});
  // Passing "other" while the configured default is "p" shows that the argument decides where to
  // look. The family hit comes back without a project, as "global/images/family/base".
  auto got = resolveImage(*f.config, "other", "base");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "global/images/family/base");
  EXPECT_EQ(Paths(f), (std::vector<std::string>{"GET projects/other/global/images/base",
                                                "GET projects/other/global/images/family/base"}));
}

TEST_F(ResolveImage, AFailedExistenceTestEndsTheResolution) {
  // A 403 leaves open whether the image exists, so it must not count as a miss: the resolution
  // stops at the first request instead of going on to the families.
  f.cloud->Script({.http_method = "GET"}, Answer::Error(403, "denied", "forbidden"));
  auto got = resolveImage(*f.config, "p", "debian-12");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().rfind("Error checking if image debian-12 exists: ", 0), 0u) << got.error().Message();
  EXPECT_EQ(f.cloud->Requests().size(), 1u);
}

TEST(DiskImageDiffSuppress, ComparesTheStoredLinkWithEveryConfiguredForm) {
  const std::string host(platform::constants::ComputeSelfLinkHost);
  auto link = [&](const std::string& project, const std::string& image) {
    return "https://" + host + "/compute/v1/projects/" + project + "/global/images/" + image;
  };
  // The LTS rows need their own rule because "ubuntu-1804-lts" does not occur in
  // "ubuntu-1804-bionic-v20200317". In the SQL rows "r2" has to stand directly after the year:
  // "2016-r2-dc" matches and "2016-dc-r2" does not. An empty configured image counts as equal.
  const struct {
    std::string stored, configured;
    bool suppressed;
  } cases[] = {
      {link("ubuntu-images", "ubuntu-1804-bionic-v20200317"), "ubuntu/ubuntu-1804-lts", true},
      {link("ubuntu-images", "ubuntu-minimal-2004-focal-v20200702"), "family/ubuntu-minimal-2004-lts", true},
      {link("ubuntu-images", "ubuntu-1804-bionic-v20200317"), "ubuntu/ubuntu-2004-lts", false},
      {link("windows-sql-images", "sql-2017-standard-windows-2016-dc-v20200114"), "sql-std-2017-win-2016", true},
      {link("windows-sql-images", "sql-2017-enterprise-windows-2016-r2-dc-v20200114"), "sql-ent-2017-win-2016-r2",
       true},
      {link("windows-sql-images", "sql-2017-enterprise-windows-2016-dc-r2-v20200114"), "sql-ent-2017-win-2016-r2",
       false},
      {link("windows-images", "windows-server-2019-dc-core-v20200114"), "windows-2019-core", true},
      {link("centos-images", "centos-7-v20200309"), "centos-7", true},
      {link("mine", "centos-7-v20200309"), "global/images/family/centos-7", true},
      {link("p", "img"), "projects/p/global/images/img", true},
      {link("p", "img"), "projects/q/global/images/img", false},
      {link("p", "img"), "global/images/other", false},
      {link("p", "img"), "", true},
      // Outside the self-link host nothing is suppressed, also when the
      // host differs only where a dot stands.
      {"projects/centos-images/global/images/centos-7-v20200309", "centos-7", false},
      {"https://wwwxzentaraapis.com/compute/v1/projects/p/global/images/centos-7-v1", "centos-7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " vs " + c.configured);
    // The resource data is null here, so the comparison has to work from the two texts alone.
    EXPECT_EQ(diskImageDiffSuppress("image", c.stored, c.configured, nullptr), c.suppressed);
  }
}

}  // namespace
}  // namespace provider::disks
