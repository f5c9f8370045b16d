/*
 * Tests the run's context through a fake controller put in the real registry, with small YAML
 * documents as input. They cover keys and their warnings, blocking on dependencies, dispatch,
 * running operations in order, metadata findings and strict mode. The registry, the strict flags
 * and the deprecation warner are shared by the whole process, so the controller is registered once
 * and tests that change a flag or the warner put it back.
 */
#include "cli/pkg/reconcile/context.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/pkg/reconcile/registry.h"
#include "platform/log.h"
#include "testing/log_capture.h"

namespace cli::reconcile {
namespace {

using generic::ObjectPtr;
using torvane_testing::LogCapture;

// Parses text that must hold exactly one document. EXPECT is used because ASSERT cannot return
// from a function with a result; on a bad parse the test is marked failed and goes on with an
// empty object or the first document.
ObjectPtr Doc(const std::string& text) {
  auto r = generic::Parse(text);
  EXPECT_TRUE(r && r->size() == 1) << text;
  return r && !r->empty() ? (*r)[0] : generic::NewObject();
}

// A controller for tests: records what it was asked and fails on demand.
struct Widget {
  // Travels inside std::any from MapToCloud to BuildOperations, whose any_cast must name this
  // exact type.
  std::string name;
};

class TestController : public Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(Context& ctx, generic::Object& obj) override {
    // Copied into a string because Key is a view into the tracker, which goes away with its
    // SyncContext, while this controller lives as long as the process.
    seen.push_back(std::string(ctx.GetTracker().Key));
    // The name "broken" is the switch that makes a document fail.
    if (obj.Name() == "broken") return platform::Fail(platform::Errorf("cannot reconcile %s", obj.Name()));
    return platform::Ok();
  }
  std::vector<FieldError> Validate(Context&, generic::Object& obj) override {
    return {Invalid("spec", obj.Name(), "from the test controller")};
  }
  platform::Result<std::any> MapToCloud(Context&, generic::Object& obj) override { return std::any(Widget{obj.Name()}); }
  platform::Result<Operations> BuildOperations(const std::any& expected, const std::any& actual) override {
    // An empty std::any stands for a side that is absent and becomes a Widget with an empty name.
    Widget e = expected.has_value() ? std::any_cast<Widget>(expected) : Widget{};
    Widget a = actual.has_value() ? std::any_cast<Widget>(actual) : Widget{};
    // Actual comes first, then expected: no actual object and an expected w give "->w".
    built.push_back(a.name + "->" + e.name);
    return Operations{};
  }
  std::vector<std::string> seen;
  std::vector<std::string> built;
};

std::shared_ptr<TestController> Controller() {
  // The static initializer runs once per process, so tests can call this in any order or number. A
  // second Register for the same group and kind would be fatal.
  static auto c = [] {
    auto c = std::make_shared<TestController>();
    Register("test.example.com", "Widget", c);
    return c;
  }();
  return c;
}

TEST(SyncContext, TrackersByKey) {
  SyncContext sc;
  auto a = Doc("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: ns}\n");
  auto b = Doc("apiVersion: v1\nkind: Namespace\nmetadata:\n  name: istio-system\n  annotations:\n    " +
               generic::ClusterAnnotationKey() + ": mivo://p/l/c\n");
  ASSERT_TRUE(sc.AddObjects({a, b}));
  // The version v1 is not in the key, and the missing cluster id leaves two colons in a row.
  EXPECT_EQ(ToKey(*a), "apps/Deployment::ns:web");
  // The core group is empty, so the key starts with the slash. The cluster id keeps its own colon,
  // and the empty namespace gives the double colon before the name.
  EXPECT_EQ(ToKey(*b), "/Namespace:mivo://p/l/c::istio-system");
  ASSERT_EQ(sc.Universe.size(), 2u);
  auto t = sc.GetTracker(*a);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)->Key, "apps/Deployment::ns:web");
  EXPECT_FALSE((*t)->Done);
  EXPECT_EQ((*t)->Object, a);

  // Another version of the same object collides; documents before it stay.
  auto c = Doc("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  auto a2 = Doc("apiVersion: apps/v1beta1\nkind: Deployment\nmetadata: {name: web, namespace: ns}\n");
  // The ConfigMap comes first and is added; the Deployment then fails on its key. That leaves 2 +
  // 1 = 3 documents in the Universe and in the load order.
  auto s = sc.AddObjects({c, a2});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "duplicate object with key \"apps/Deployment::ns:web\"");
  EXPECT_EQ(sc.Universe.size(), 3u);
  ASSERT_EQ(sc.TrackersInLoadOrder().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sc.TrackersInLoadOrder()[i]->Object, sc.Universe.Items()[i]) << i;

  auto missing = Doc("kind: Other\nmetadata: {name: x}\n");
  EXPECT_EQ(sc.FindTracker(*missing), nullptr);
  EXPECT_EQ(sc.GetTracker(*missing).error().Message(), "object \"/Other:::x\" not registered");
}

// A key is its parts as the accessors read them, with their warnings, for
// documents they read without a word and for those they warn about alike.
TEST(SyncContext, KeysAreThePartsTheAccessorsRead) {
  const std::string key = generic::ClusterAnnotationKey();
  const std::string texts[] = {
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: ns, annotations: {" + key +
          ": 'mivo://p/l/c'}}\n",
      "apiVersion: v1\nkind: K\nmetadata: {name: web, clusterName: legacy}\n",
      "apiVersion: 3\nkind: K\nmetadata: {name: yes}\n",
      "kind: K\nmetadata: {name: {x: 1}, namespace: 7}\n",
      "kind: K\nmetadata: {annotations: {a: 1, " + key + ": c}}\n",
  };
  // Sends the accessors' deprecation messages to the log, where LogCapture can collect them.
  generic::SetDeprecationWarner([](const std::string& m) { platform::log::Warningf("%s", m); });
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ObjectPtr o = Doc(text);
    auto lines = [](const LogCapture& log) {
      std::vector<std::string> out;
      // Drops everything up to the first "] ", so that only the message texts are compared and not
      // the log prefix.
      for (const std::string& line : log.Lines()) out.push_back(line.substr(line.find("] ") + 2));
      return out;
    };
    // Declared outside the block because the first capture has to end before the second starts;
    // otherwise the warnings of the two readings would mix.
    std::string key_text;
    std::vector<std::string> key_warnings;
    {
      LogCapture log;
      key_text = ToKey(*o);
      key_warnings = lines(log);
    }
    LogCapture log;
    // In the key's order, one after the other.
    std::string parts = o->Group();
    // One statement per part fixes the order of the accessor calls. In a single expression the
    // operands of + could be evaluated in another order, and the warnings compared below would
    // differ.
    parts += "/" + o->Kind();
    parts += ":" + o->ClusterID();
    parts += ":" + o->Namespace();
    parts += ":" + o->Name();
    EXPECT_EQ(key_text, parts);
    EXPECT_EQ(key_warnings, lines(log));
  }
  // The warner is global, so it is cleared for the tests that follow.
  generic::SetDeprecationWarner(nullptr);
}

TEST(SyncContext, AfterBlocksUntilDone) {
  SyncContext sc;
  auto a = Doc("kind: Project\nmetadata: {name: p}\n");
  ASSERT_TRUE(sc.AddObjects({a}));
  auto r = sc.After(*a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "blockedOn{/Project:::p}");
  // The payload is what a caller uses to learn which tracker it waits for, without parsing the
  // message.
  const BlockedOn* blocked = r.error().Find<BlockedOn>();
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(blocked->tracker->Key, "/Project:::p");
  (*sc.GetTracker(*a))->Done = true;
  // The same call succeeds once Done is set, with nothing else changed.
  EXPECT_TRUE(sc.After(*a));
}

TEST(SyncContext, DispatchesThroughTheRegistry) {
  // Registers the controller before any dispatch, so that Widget documents find it.
  auto controller = Controller();
  SyncContext sc;
  auto w = Doc("apiVersion: test.example.com/v1\nkind: Widget\nmetadata: {name: w}\n");
  auto broken = Doc("apiVersion: test.example.com/v1\nkind: Widget\nmetadata: {name: broken}\n");
  auto other = Doc("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  auto iam = Doc("apiVersion: " + generic::ManagedGroup("iam") + "/v1beta1\nkind: IAMPolicy\nmetadata: {name: p}\n");
  ASSERT_TRUE(sc.AddObjects({w, broken, other, iam}));

  EXPECT_TRUE(sc.UseDREL(*w));
  // ConfigMap has no controller and is not one of the kinds UseDREL lists itself.
  EXPECT_FALSE(sc.UseDREL(*other));
  {
    // UseDREL logs its notes at verbosity 2, so the capture has to be opened at that level.
    LogCapture log(2);
    EXPECT_TRUE(sc.UseDREL(*iam));
    EXPECT_TRUE(log.Has("TODO: refactor IAMPolicy into provider pattern"));
  }

  auto handled = sc.Reconcile(*w);
  ASSERT_TRUE(handled);
  EXPECT_TRUE(*handled);
  EXPECT_TRUE((*sc.GetTracker(*w))->Done);
  auto failed = sc.Reconcile(*broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "cannot reconcile broken");
  // A failed document stays not done, so After would still block on it.
  EXPECT_FALSE((*sc.GetTracker(*broken))->Done);
  auto none = sc.Reconcile(*other);
  ASSERT_TRUE(none);
  // The call succeeded, but the value false says that no controller handled the document.
  EXPECT_FALSE(*none);

  EXPECT_EQ(sc.Validate(*w), (std::vector<FieldError>{Invalid("spec", "w", "from the test controller")}));
  EXPECT_EQ(sc.Validate(*other).size(), 1u);  // the metadata checks: no cluster id

  auto mapped = sc.MapToCloud(*w);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::any_cast<Widget>(*mapped).name, "w");
  // The empty std::any is the actual side, as for an object that does not exist yet.
  ASSERT_TRUE(sc.BuildOperations(*w, *mapped, std::any()));
  EXPECT_EQ(controller->built.back(), "->w");
  // With an empty group, the message shows the kind alone.
  EXPECT_EQ(sc.MapToCloud(*other).error().Message(), "no reconciler registered for ConfigMap");
  EXPECT_EQ(sc.BuildOperations(*other, {}, {}).error().Message(), "no reconciler registered for ConfigMap");
}

TEST(Registry, DuplicateRegistrationIsFatal) {
  // Makes sure the first registration exists even when this test runs alone. EXPECT_DEATH runs the
  // second one in a child process, so the registry of this process is untouched.
  Controller();
  EXPECT_DEATH(Register("test.example.com", "Widget", std::make_shared<TestController>()),
               "found duplicate reconciler for test.example.com/Widget");
}

struct StepOperation : OperationRecord<StepOperation> {
  std::string Name;
  std::int64_t Size = 0;
  std::vector<std::string>* ran = nullptr;
  bool fail = false;
  platform::Status Run(Context&) override {
    // Recorded before the failure test, so an operation that fails still counts as run.
    ran->push_back(Name);
    if (fail) return platform::Fail(platform::Errorf("operation %s failed", Name));
    return platform::Ok();
  }
  static auto JSONFields() {
    // Only name and size are listed, so ran and fail stay out of the printed YAML.
    return std::make_tuple(platform::yaml::JSONField("name", &StepOperation::Name),
                           platform::yaml::JSONField("size", &StepOperation::Size));
  }
};

TEST(Context, RunOpsInOrderUntilTheFirstError) {
  SyncContext sc;
  auto a = Doc("kind: K\nmetadata: {name: a}\n");
  ASSERT_TRUE(sc.AddObjects({a}));
  Context ctx(sc, **sc.GetTracker(*a));
  std::vector<std::string> ran;
  auto op = [&](std::string name, bool fail) {
    auto o = std::make_shared<StepOperation>();
    o->Name = std::move(name);
    // This is 2^53 + 1, which a double cannot hold: a size that passed through one would be
    // printed as 9007199254740992.
    o->Size = 9007199254740993LL;
    o->ran = &ran;
    o->fail = fail;
    return o;
  };
  LogCapture log(2);
  // The second operation is printed and run, and its error comes back with its text unchanged; the
  // third is neither printed nor run.
  auto s = ctx.RunOps({op("first", false), op("second", true), op("third", false)});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "operation second failed");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(log.Has("running operation:\nname: first\nsize: 9007199254740993\n")) << log.All();
  EXPECT_FALSE(log.Has("third"));
  // An empty list is a success.
  EXPECT_TRUE(ctx.RunOps({}));
}

TEST(ValidateMetadata, Findings) {
  const std::string key = generic::ClusterAnnotationKey();
  const std::string path = "metadata.annotations." + key;
  struct Case {
    std::string name;
    std::string metadata;
    bool legacy;
    // Compared as a whole vector, so the order of the findings matters as well as their content.
    std::vector<FieldError> want;
  } cases[] = {
      {"no cluster id", "{name: a}", true,
       {Required(path, "specify clusterID using annotation " + key)}},
      {"bootstrap", "{name: a, annotations: {" + key + ": 'bootstrap://'}}", true, {}},
      {"managed cluster", "{name: a, annotations: {" + key + ": 'mivo://p/l/c'}}", true, {}},
      {"bootstrap with more text", "{name: a, annotations: {" + key + ": 'bootstrap://x'}}", true,
       {Invalid(path, "bootstrap://x", "cluster id annotation is not a recognized form (mivo:// or bootstrap://)")}},
      {"legacy cluster name", "{name: a, clusterName: main}", true,
       {Invalid("metadata.clusterName", "main", "Support for metadata.clusterName is deprecated, use annotation " + key + " instead"),
        Invalid(path, "main", "cluster id annotation is not a recognized form (mivo:// or bootstrap://)")}},
      {"legacy cluster name, strict", "{name: a, clusterName: main}", false,
       {Invalid("metadata.clusterName", "main", "Support for metadata.clusterName is deprecated, use annotation " + key + " instead"),
        Required(path, "specify clusterID using annotation " + key)}},
      {"project placeholders", "{name: a, namespace: '[PROJECT_ID]', annotations: {" + key + ": 'mivo://[PROJECT_ID]/l/c'}}", true,
       {Invalid("metadata.namespace", "[PROJECT_ID]", "Automatic [PROJECT_ID] substitution is no longer supported"),
        Invalid(path, "mivo://[PROJECT_ID]/l/c", "Automatic [PROJECT_ID] substitution is no longer supported")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before AddObjects because building the key already reads the cluster id. With
    // clusterName main, true makes "main" the cluster id, which is then rejected for its form;
    // false leaves no id, so the annotation is reported as required.
    generic::LegacyClusterTargeting = c.legacy;
    SyncContext sc;
    auto obj = Doc("kind: K\nmetadata: " + c.metadata + "\n");
    ASSERT_TRUE(sc.AddObjects({obj}));
    Context ctx(sc, **sc.GetTracker(*obj));
    EXPECT_EQ(ValidateMetadata(ctx, *obj), c.want);
  }
  generic::LegacyClusterTargeting = true;
  EXPECT_EQ(Required("a.b", "give it").String(), "a.b: Required value: give it");
  // The value is printed quoted, with inner quotes escaped, while a bool is printed bare.
  EXPECT_EQ(Invalid("a.b", "x\"y", "bad").String(), "a.b: Invalid value: \"x\\\"y\": bad");
  EXPECT_EQ(InvalidBool("a.b", true, "bad").String(), "a.b: Invalid value: true: bad");
}

TEST(StrictMode, ReadFromTheEnvironment) {
  ::unsetenv("TORVANECLI_STRICT_MODE");
  InitStrictMode();
  // With the variable unset InitStrictMode changes nothing, so these two checks see the starting
  // values and depend on earlier tests having restored them.
  EXPECT_FALSE(StrictChangeDetection);
  EXPECT_TRUE(generic::LegacyClusterTargeting);
  ::setenv("TORVANECLI_STRICT_MODE", "1", 1);
  InitStrictMode();
  EXPECT_TRUE(StrictChangeDetection);
  EXPECT_FALSE(generic::LegacyClusterTargeting);
  ::unsetenv("TORVANECLI_STRICT_MODE");
  // InitStrictMode only ever turns strict mode on, so clearing the variable is not enough and both
  // flags are put back by hand.
  StrictChangeDetection = false;
  generic::LegacyClusterTargeting = true;
}

}  // namespace
}  // namespace cli::reconcile
