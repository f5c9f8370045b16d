/*
 * Drives the IAM policy read-modify-write cycle and the retrying read against an in-memory updater
 * with scripted failures, then checks the pure helpers for members, bindings, audit configs and
 * policy text. The cycle tests pass a fake clock, so minutes of backoff can be asserted as
 * recorded sleeps. Failures are chosen by call number, which lets a case target the first read, a
 * given write or a later re-read. The helper tests feed small literal policies through merge,
 * filter, subtract, compare and JSON conversion and check the exact results.
 */
#include "provider/access/iam.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/rest/api_error.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "testing/fake_clock.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::seconds;

// Builds the error an API call would return. Its text takes the form "Error 409: conflict", which
// the expected messages below rely on.
platform::Error ApiErr(int code, std::string message = "boom") {
  return platform::rest::NewApiError({.code = code, .message = std::move(message)});
}

// An updater over a policy in memory whose reads and writes can be made to
// fail by call number (0-based).
class ScriptedUpdater final : public ResourceIamUpdater {
 public:
  // Runs while mu_ is held, so a script must not call reads(), writes() or stored() on the same
  // updater: the mutex is not recursive and the call would lock it twice.
  std::function<std::optional<platform::Error>(int)> readFails = [](int) { return std::nullopt; };
  std::function<std::optional<platform::Error>(int)> writeFails = [](int) { return std::nullopt; };
  // The cycle locks this name in core::mutexKV, which outlives a single test, so the lock test
  // picks a name of its own.
  std::string key = "iam-test-object";

  std::string DescribeResource() const override { return "test object \"o\""; }
  std::string GetMutexKey() const override { return key; }
  std::string GetResourceId() const override { return "objects/o"; }
  Result<Policy> GetResourceIamPolicy() const override {
    std::lock_guard l(mu_);
    // The counter advances before the outcome is known, so failed reads are counted too and the
    // script sees 0 for the first one.
    if (auto e = readFails(reads_++)) return platform::Fail(*e);
    return stored_;
  }
  Status SetResourceIamPolicy(const Policy& p) const override {
    std::lock_guard l(mu_);
    // A failing write returns before the assignment, so the stored policy stays as it was and the
    // next read returns the old content.
    if (auto e = writeFails(writes_++)) return platform::Fail(*e);
    stored_ = p;
    return platform::Ok();
  }
  std::shared_ptr<ResourceIamUpdater> BoundTo(std::shared_ptr<const core::Config>) const override { return nullptr; }

  int reads() const { std::lock_guard l(mu_); return reads_; }
  int writes() const { std::lock_guard l(mu_); return writes_; }
  Policy stored() const { std::lock_guard l(mu_); return stored_; }

 private:
  // The updater interface is const, so the lock, the policy and the counters have to be mutable
  // for a write to leave a trace.
  mutable std::mutex mu_;
  mutable Policy stored_;
  mutable int reads_ = 0, writes_ = 0;
};

// Converts whole seconds to the clock's duration type so that a list compares directly with the
// recorded sleeps.
std::vector<platform::Duration> Secs(std::initializer_list<int> s) {
  std::vector<platform::Duration> out;
  for (int v : s) out.push_back(seconds(v));
  return out;
}

// Returns a modification that is safe to repeat, which matters because the cycle applies it again
// to policies it re-reads. Adding user:a@x to a policy that already grants it roles/viewer merges
// back into the same single binding.
iamPolicyModifyFunc AddViewer() {
  return [](Policy& p) -> Status {
    p.Bindings = mergeBindings([&] {
      auto b = p.Bindings;
      b.push_back({.Condition = std::nullopt, .Members = {"user:a@x"}, .Role = "roles/viewer"});
      return b;
    }());
    return platform::Ok();
  };
}

TEST(ReadModifyWriteTest, ConflictsRateLimitsAndPropagation) {
  auto never = [](int) -> std::optional<platform::Error> { return std::nullopt; };
  struct Case {
    const char* name;
    std::function<std::optional<platform::Error>(int)> readFails, writeFails;
    // Expected call counts, failed calls included. In the successful cases the reads are the
    // writes plus three re-reads plus one per rate-limited read: three writes and one 429 give 7.
    int reads, writes;
    // Expected waits in order, covering both conflict backoff and the waits before re-reads.
    std::vector<platform::Duration> sleeps;
    std::string error;  // empty: success
  };
  // A conflict waits 1, 2, 4, 8, then 16 seconds, with a fresh read before the next write; the
  // fifth conflict still sleeps before the cycle gives up. A 429 on the read ahead of a write
  // takes its wait from the same series, so after 1 and 2 it sleeps 4. Once a write succeeds, a
  // sleep precedes each re-read, starting at one second and growing fourfold after a 429, hence 1,
  // 4, 16. Read errors come back unwrapped, while write errors gain a prefix naming the object.
  const Case cases[] = {
      {"no error: one read, one write, three re-reads", never, never, 4, 1, Secs({1, 1, 1}), ""},
      {"five conflicts", never, [](int) { return std::optional(ApiErr(409, "conflict")); }, 5, 5,
       Secs({1, 2, 4, 8, 16}),
       "Error applying IAM policy to test object \"o\": Too many conflicts.  Latest error: Error 409: conflict"},
      {"success on the fifth write", never,
       [](int n) { return n < 4 ? std::optional(ApiErr(409)) : std::nullopt; }, 8, 5, Secs({1, 2, 4, 8, 1, 1, 1}),
       ""},
      {"a 429 after two conflicts waits four seconds",
       [](int n) { return n == 2 ? std::optional(ApiErr(429)) : std::nullopt; },
       [](int n) { return n < 2 ? std::optional(ApiErr(409)) : std::nullopt; }, 7, 3, Secs({1, 2, 4, 1, 1, 1}), ""},
      {"re-reads all rate limited", [](int n) { return n > 0 ? std::optional(ApiErr(429)) : std::nullopt; }, never,
       4, 1, Secs({1, 4, 16}), "Error applying IAM policy to test object \"o\": Waited too long for propagation.\n"},
      {"other read error", [](int) { return std::optional(ApiErr(403, "denied")); }, never, 1, 0, {},
       "Error 403: denied"},
      {"other write error", never, [](int) { return std::optional(ApiErr(400, "bad")); }, 1, 1, {},
       "Error applying IAM policy for test object \"o\": Error 400: bad"},
      {"re-read error", [](int n) { return n == 2 ? std::optional(ApiErr(500, "down")) : std::nullopt; }, never, 3,
       1, Secs({1, 1}), "Error 500: down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock and updater per case keep sleeps and call numbers starting from zero.
    torvane_testing::FakeClock clock;
    ScriptedUpdater u;
    u.readFails = c.readFails;
    u.writeFails = c.writeFails;
    Status st = iamPolicyReadModifyWrite(u, AddViewer(), clock);
    EXPECT_EQ(u.reads(), c.reads);
    EXPECT_EQ(u.writes(), c.writes);
    EXPECT_EQ(clock.Sleeps(), c.sleeps);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().What();
      // The modification ran several times by now, yet one binding must remain.
      EXPECT_EQ(u.stored().Bindings.size(), 1u);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().What(), c.error);
    }
  }
}

// The "Too many conflicts" error wraps the last 409, and callers must still be able to recognise
// it as a conflict through the wrapping.
TEST(ReadModifyWriteTest, TooManyConflictsKeepsTheConflictAsCause) {
  torvane_testing::FakeClock clock;
  ScriptedUpdater u;
  u.writeFails = [](int) { return std::optional(ApiErr(409)); };
  Status st = iamPolicyReadModifyWrite(u, AddViewer(), clock);
  ASSERT_FALSE(st);
  EXPECT_TRUE(core::isConflictError(st.error()));
}

// A rate-limited first read is retried on a time budget, not on the small attempt count that
// conflicts have, and nothing may be written when it runs out.
TEST(ReadModifyWriteTest, RateLimitedFirstReadGivesUpAfterTenMinutes) {
  torvane_testing::FakeClock clock;
  ScriptedUpdater u;
  u.readFails = [](int) { return std::optional(ApiErr(429, "slow down")); };
  platform::TimePoint start = clock.Now();
  Status st = iamPolicyReadModifyWrite(u, AddViewer(), clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Error 429: slow down");
  EXPECT_EQ(u.writes(), 0);
  // Together the two bounds demand giving up between 9:59 and 10:00 of fake time, so the last wait
  // may not overshoot the limit.
  EXPECT_LE(clock.Now() - start, std::chrono::minutes(10));
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(10) - seconds(1));
}

TEST(ReadModifyWriteTest, ModificationFailingOnAReReadFailsTheCycle) {
  torvane_testing::FakeClock clock;
  ScriptedUpdater u;
  int calls = 0;
  Status st = iamPolicyReadModifyWrite(
      u,
      [&](Policy&) -> Status {
        // Call 1 prepares the policy to write; calls 2 and 3 work on the first and second re-read.
        // Failing the third therefore happens after the write, which is why one write is expected
        // below.
        if (++calls == 3) return platform::Fail("modification refused");
        return platform::Ok();
      },
      clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "modification refused");
  EXPECT_EQ(u.writes(), 1);
}

// A second thread competes for the same key from inside the write. It must stay blocked during the
// write and get the key once the cycle has returned.
TEST(ReadModifyWriteTest, HoldsTheObjectsLockThroughTheWholeCycle) {
  torvane_testing::FakeClock clock;
  ScriptedUpdater u;
  u.key = "iam-test-lock-held";
  std::atomic<bool> otherHasKey{false};
  std::optional<std::thread> other;
  bool heldDuringWrite = false;
  // The write callback is a point where the cycle must be holding the key. The competing thread
  // touches just the key and the flag, not the updater, whose own mutex is held here.
  u.writeFails = [&](int) -> std::optional<platform::Error> {
    // A second holder of the key has to wait until the cycle is over.
    other.emplace([&] {
      core::MutexKVLock l(core::mutexKV, "iam-test-lock-held");
      otherHasKey = true;
    });
    // This is real time, not the fake clock: it gives the other thread a chance to take the key if
    // the cycle had left it free.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    heldDuringWrite = !otherHasKey;
    return std::nullopt;
  };
  ASSERT_TRUE(iamPolicyReadModifyWrite(u, AddViewer(), clock));
  ASSERT_TRUE(other);
  // Returns only after the other thread has obtained the key, so a cycle that failed to release it
  // would hang here.
  other->join();
  EXPECT_TRUE(heldDuringWrite);
  EXPECT_TRUE(otherHasKey);
}

TEST(ReadWithRetryTest, RetriesTransientErrorsForTenMinutes) {
  torvane_testing::FakeClock clock;
  ScriptedUpdater u;
  // Calls 0, 1 and 2 fail with 503 and call 3 succeeds, hence four reads.
  u.readFails = [](int n) { return n < 3 ? std::optional(ApiErr(503)) : std::nullopt; };
  EXPECT_TRUE(iamPolicyReadWithRetry(u, clock));
  EXPECT_EQ(u.reads(), 4);

  ScriptedUpdater limited;
  limited.readFails = [](int) { return std::optional(ApiErr(429, "slow down")); };
  // The clock is shared with the retries above, so the elapsed time is measured from here.
  platform::TimePoint start = clock.Now();
  Result<Policy> p = iamPolicyReadWithRetry(limited, clock);
  ASSERT_FALSE(p);
  EXPECT_THAT(p.error().What(), HasSubstr("Error 429: slow down"));
  // Only a lower bound is checked: unlike the cycle's first read, this retry may run past ten
  // minutes.
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(10));

  ScriptedUpdater denied;
  denied.readFails = [](int) { return std::optional(ApiErr(403)); };
  EXPECT_FALSE(iamPolicyReadWithRetry(denied, clock));
  // A 403 is not transient, so the first failure ends the retry.
  EXPECT_EQ(denied.reads(), 1);
}

// The kind before the colon keeps its case and everything after it is lowered, further colons
// included: "domain:Ex:Tra" becomes "domain:ex:tra". Behind "deleted:" the kind is the second
// part, so "deleted:User:Ann" keeps "User". With no identity after a kind, as in "deleted:Ann" or
// "allUsers", the text is left alone.
TEST(MemberNormalisationTest, LowerCasesTheIdentityOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"user:Ann@Example.com", "user:ann@example.com"},
      {"serviceAccount:SA@P.iam", "serviceAccount:sa@p.iam"},
      {"User:Ann@x", "User:ann@x"},
      {"deleted:user:Ann@X?uid=1", "deleted:user:ann@x?uid=1"},
      {"deleted:User:Ann", "deleted:User:ann"},
      {"deleted:Ann", "deleted:Ann"},
      {"allUsers", "allUsers"},
      {"domain:Ex:Tra", "domain:ex:tra"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeIamMemberCasing(c.in), c.out) << c.in;
}

// Puts the condition last so that it can be omitted; no condition and a condition with empty
// fields are different things.
Binding B(std::string role, std::vector<std::string> members, std::optional<Expr> cond = std::nullopt) {
  return Binding{.Condition = std::move(cond), .Members = std::move(members), .Role = std::move(role)};
}
Expr Cond(std::string title, std::string expr = "", std::string desc = "") {
  return Expr{.Description = std::move(desc), .Expression = std::move(expr), .Location = "", .Title = std::move(title),
              .ForceSendFields = {}};
}

TEST(BindingAlgebraTest, MergeFilterSubtract) {
  // Same role, no condition: one binding; no members: gone; a title alone
  // is a condition of its own.
  std::vector<Binding> merged = mergeBindings({B("roles/a", {"user:X@y"}), B("roles/a", {"user:x@y", "user:z@y"}),
                                               B("roles/empty", {}), B("roles/a", {"user:w@y"}, Cond("t"))});
  // Four inputs give two bindings: the first two share a role and their X@y and x@y collapse into
  // one member, the empty one is dropped, and the conditioned one stays apart.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Role, "roles/a");
  EXPECT_FALSE(merged[0].Condition);
  EXPECT_THAT(merged[0].Members, ElementsAre("user:x@y", "user:z@y"));
  ASSERT_TRUE(merged[1].Condition);
  EXPECT_EQ(merged[1].Condition->Title, "t");

  std::vector<Binding> policy = {B("roles/a", {"user:x@y"}), B("roles/a", {"user:w@y"}, Cond("t", "e")),
                                 B("roles/b", {"User:Q@y"})};
  // Passing no condition selects just the unconditioned roles/a binding; it is not a wildcard, so
  // the conditioned one survives.
  std::vector<Binding> filtered = filterBindingsWithRoleAndCondition(policy, "roles/a", std::nullopt);
  ASSERT_EQ(filtered.size(), 2u);
  EXPECT_TRUE(filtered[0].Condition);
  EXPECT_THAT(filtered[1].Members, ElementsAre("User:q@y"));
  // Removing what the policy does not hold leaves it merged and normalised.
  EXPECT_TRUE(compareBindings(filterBindingsWithRoleAndCondition(policy, "roles/zz", std::nullopt), policy));

  // Members match after normalisation, so user:X@Y removes user:x@y and the emptied binding
  // disappears. The conditioned roles/a binding is untouched because the subtracted one has no
  // condition, and roles/c has nothing to match.
  std::vector<Binding> left = subtractFromBindings(policy, {B("roles/a", {"user:X@Y"}), B("roles/c", {"user:q@y"})});
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].Role, "roles/a");
  EXPECT_TRUE(left[0].Condition);
}

TEST(AuditConfigAlgebraTest, MergesByServiceAndLogType) {
  AuditLogConfig read{.ExemptedMembers = {"user:A@x"}, .LogType = "DATA_READ", .ForceSendFields = {}};
  AuditLogConfig write{.ExemptedMembers = {}, .LogType = "DATA_WRITE", .ForceSendFields = {}};
  std::vector<AuditConfig> configs = {{.AuditLogConfigs = {read}, .Service = "s1"},
                                      {.AuditLogConfigs = {write}, .Service = "s1"},
                                      {.AuditLogConfigs = {read}, .Service = "s2"},
                                      {.AuditLogConfigs = {}, .Service = "s3"}};
  // The round trip through the map does the merging: the two s1 entries become one with both log
  // types.
  std::vector<AuditConfig> out = listFromIamAuditConfigMap(createIamAuditConfigsMap(configs));
  ASSERT_EQ(out.size(), 2u);  // s3 has no log types
  ASSERT_EQ(out[0].AuditLogConfigs.size(), 2u);
  // Exempted members keep their case and are always written.
  EXPECT_THAT(out[0].AuditLogConfigs[0].ExemptedMembers, ElementsAre("user:A@x"));
  EXPECT_EQ(json(out[0].AuditLogConfigs[1]), json::parse(R"({"exemptedMembers":[],"logType":"DATA_WRITE"})"));
  std::vector<AuditConfig> without = removeAllAuditConfigsWithService(configs, "s1");
  // s1 was the one named, but s3 is gone as well, since an entry without log types does not
  // survive the rebuild.
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].Service, "s2");
}

// Documents compare as they are written: order, member case and the
// document's version (every write sends its own) do not count; an etag does.
TEST(PolicyComparisonTest, OrderMemberCaseAndVersionDoNotCountEtagDoes) {
  struct Case {
    const char* name;
    std::string old, neu;
    bool same;
  };
  // Member case is ignored in bindings but counts among exempted members, and the case of roles
  // and member kinds counts too. Text that does not parse, on either side, is reported as a
  // difference and not suppressed.
  const Case cases[] = {
      {"binding and member order, member case",
       R"({"bindings":[{"role":"r1","members":["user:a@x","user:b@x"]},{"role":"r2","members":["user:c@x"]}]})",
       R"({"bindings":[{"role":"r2","members":["user:C@x"]},{"role":"r1","members":["user:b@x","user:A@x"]}]})", true},
      {"unknown key ignored", R"({"bindings":[{"role":"r","members":["user:a@x"]}]})",
       R"({"bindings":[{"role":"r","members":["user:a@x"]}],"extra":1})", true},
      {"etag added", R"({"bindings":[]})", R"({"etag":"BwE1"})", false},
      {"version 3 added", R"({})", R"({"version":3})", true},
      {"version 1 against 3", R"({"version":3,"bindings":[{"role":"r","members":["user:a@x"]}]})",
       R"({"version":1,"bindings":[{"role":"r","members":["user:a@x"]}]})", true},
      {"a version and a condition",
       R"({"bindings":[{"role":"r","members":["user:a@x"],"condition":{"title":"t","expression":"e"}}]})",
       R"({"version":3,"bindings":[{"role":"r","members":["user:a@x"],"condition":{"title":"t","expression":"e"}}]})",
       true},
      {"another condition",
       R"({"bindings":[{"role":"r","members":["user:a@x"],"condition":{"title":"t","expression":"e"}}]})",
       R"({"version":3,"bindings":[{"role":"r","members":["user:a@x"],"condition":{"title":"t2","expression":"e"}}]})",
       false},
      {"role case", R"({"bindings":[{"role":"r","members":["user:a@x"]}]})",
       R"({"bindings":[{"role":"R","members":["user:a@x"]}]})", false},
      {"kind case", R"({"bindings":[{"role":"r","members":["user:a@x"]}]})",
       R"({"bindings":[{"role":"r","members":["User:a@x"]}]})", false},
      {"exempted member case",
       R"({"auditConfigs":[{"service":"s","auditLogConfigs":[{"logType":"L","exemptedMembers":["user:a@x"]}]}]})",
       R"({"auditConfigs":[{"service":"s","auditLogConfigs":[{"logType":"L","exemptedMembers":["user:A@x"]}]}]})",
       false},
      {"not JSON", R"({})", "{", false},
      {"old not JSON", "nope", R"({})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jsonPolicyDiffSuppress("policy_data", c.old, c.neu, nullptr), c.same) << c.name;
  // The records themselves still differ by their versions.
  EXPECT_FALSE(compareIamPolicies(Policy{.Version = 1}, Policy{.Version = 3}));
}

// Empty fields are left out unless ForceSendFields names them, using the field's name and not its
// JSON key. Here the empty Description is listed and written as "", while the equally empty
// Location is not listed and is omitted.
TEST(PolicyRecordTest, JSONFormLeavesEmptyMembersOutButForcedOnes) {
  Policy p;
  p.Bindings = {B("r", {"user:a@x"}, Expr{.Description = "", .Expression = "e", .Location = "", .Title = "t",
                                          .ForceSendFields = {"Description", "Expression", "Title"}})};
  p.Version = 3;
  // Comparing the dumped string works because nlohmann::json sorts object keys by default.
  EXPECT_EQ(json(p).dump(),
            R"({"bindings":[{"condition":{"description":"","expression":"e","title":"t"},"members":["user:a@x"],)"
            R"("role":"r"}],"version":3})");
  EXPECT_EQ(json(Policy{}).dump(), "{}");
  EXPECT_FALSE(PolicyFromText(R"({"bindings":"x"})"));
  // The deep arrays sit under a key that is otherwise ignored, so the nesting limit applies to the
  // whole text and not just to the parts that are used.
  Result<Policy> deep = PolicyFromText(R"({"etag":"e","x":)" + std::string(1001, '[') + std::string(1001, ']') + "}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().What(), "JSON text nested more than 1000 levels deep");
  // A version written as a quoted number is accepted and read as the integer 3.
  Result<Policy> v = PolicyFromText(R"({"version":"3","etag":"e"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Version, 3);
}

}  // namespace
}  // namespace provider::access
