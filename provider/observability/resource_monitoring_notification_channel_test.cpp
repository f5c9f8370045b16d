/*
 * Drives the notification channel resource through plan, apply, import and update against a fake
 * cloud, and checks the requests sent, the state kept and the log lines written. A replaced read
 * handler masks credentials in its answers, so a state that still holds the configured value shows
 * that the decoder did its work. Most scenarios end with a second plan of the same configuration,
 * which has to be empty.
 */
#include "provider/observability/resource_monitoring_notification_channel.h"

#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

// The service answers every credential label obfuscated.
void ObfuscateCredentials(FakeCloud& cloud) {
  // Only the read is replaced. The handler masks a copy, so the cloud's own object keeps the real
  // credential; `substr(1)` drops the path's leading slash to get the storage key.
  cloud.Handle("notificationChannels.get", [](const Recorded& r, FakeCloud& c) {
    auto stored = c.Resource(r.path.substr(1));
    if (!stored) return Answer::Error(404, "not found", "notFound");
    json channel = *stored;
    // `contains` is asked first because `operator[]` on a non-const json object would insert a
    // null `labels`.
    for (std::string_view name : sensitiveLabels())
      if (channel.contains("labels") && channel["labels"].contains(std::string(name)))
        channel["labels"][std::string(name)] = "**************";
    return Answer::JSON(channel);
  });
}

// One plain label and one block credential, so both sources must meet in the request's `labels`.
constexpr std::string_view kWebhook = R"({
  "type": "webhook_basicauth", "display_name": "hook",
  "labels": {"username": "alert-bot"}, "sensitive_labels": [{"password": "pw-0451"}]
})";

TEST(NotificationChannelTest, CredentialsGoInsideLabelsMaskedAndAreNotStoredBack) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringNotificationChannel));
  ObfuscateCredentials(*f.cloud);
  // Set up before the apply, so that the lines of the create are there to be searched.
  DebugLog debug;
  auto created = f.h->Apply(J(kWebhook));
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(f.Calls("notificationChannels.create").at(0).path, "/v3/projects/p/notificationChannels");
  // `enabled` is not configured: its default of true is sent anyway. `sensitive_labels` itself
  // does not appear, only its password inside `labels`.
  EXPECT_EQ(f.Sent("notificationChannels.create"), J(R"({"type": "webhook_basicauth", "displayName": "hook",
    "enabled": true, "labels": {"username": "alert-bot", "password": "pw-0451"}})"));
  const std::string name = f.h->Attr("name");
  EXPECT_TRUE(name.starts_with("projects/p/notificationChannels/")) << name;
  EXPECT_EQ(f.h->State()->id, name);
  // The obfuscated copy is not a label of the state: nothing to plan.
  EXPECT_EQ(f.h->Get("labels"), J(R"({"username": "alert-bot"})"));
  EXPECT_EQ(f.h->Attr("sensitive_labels.0.password"), "pw-0451");
  // Had the masked password stayed in the state's `labels`, this plan would show a label to
  // remove.
  auto again = f.h->Plan(J(kWebhook));
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
  // Debug lines and traffic dumps show the member, never the value.
  EXPECT_TRUE(debug.log.Has("[DEBUG] Creating new NotificationChannel: ")) << debug.log.All();
  // The member's name has to be found as well: without it, the missing value below could just mean
  // that no body was logged.
  EXPECT_TRUE(debug.log.Has("\"password\"")) << debug.log.All();
  EXPECT_EQ(debug.log.All().find("pw-0451"), std::string::npos) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("[DEBUG] Locking \"tremlo/notifications/p\""));

  // Imported, the channel holds no credential: the obfuscated copy is no
  // label, and the configured one is taken as it is, with a warning.
  f.h->SetState(std::nullopt);
  // The state was dropped but the channel still exists in the cloud, so the import starts from the
  // masked answer alone.
  ASSERT_TRUE(f.h->Import(name));
  EXPECT_EQ(f.h->Get("labels"), J(R"({"username": "alert-bot"})"));
  auto imported = f.h->Plan(J(kWebhook));
  ASSERT_TRUE(imported) << imported.error().What();
  EXPECT_TRUE(imported->Empty()) << DiffText(*imported);
  EXPECT_EQ(imported->warnings, std::vector<std::string>{"\"sensitive_labels\": value taken as configured: the "
                                                         "service never returns it, and the imported state holds none"});

  // Every credential label is masked, in both kinds of lines.
  for (const char* credential : {R"({"auth_token": "tok-0451"})", R"({"service_key": "key-0451"})"}) {
    SCOPED_TRACE(credential);
    json config = J(R"({"type": "pager"})");
    config["sensitive_labels"] = json::array({J(credential)});
    // Clearing the state makes each round a fresh create, while `debug` keeps collecting lines
    // across rounds.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Apply(config));
    const std::string value = J(credential).begin().value();
    EXPECT_EQ(f.Sent("notificationChannels.create")["labels"][J(credential).begin().key()], value);
    EXPECT_EQ(debug.log.All().find(value), std::string::npos) << debug.log.All();
  }
}

TEST(NotificationChannelTest, OneCredentialInBothPlacesIsRefusedWhilePlanning) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringNotificationChannel));
  // The two passwords differ on purpose: the refusal depends on both being filled, not on their
  // being equal.
  json both = J(R"({"type": "webhook_basicauth", "labels": {"password": "a"}, "sensitive_labels": [{"password": "b"}]})");
  auto plan = f.h->Plan(both);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().What(),
            "Sensitive label [password] cannot be set in both `labels` and the `sensitive_labels` block.");
  // An empty value in either place does not count; another label does not
  // clash.
  for (const char* ok : {R"({"type": "t", "labels": {"password": ""}, "sensitive_labels": [{"password": "b"}]})",
                         R"({"type": "t", "labels": {"auth_token": "a"}, "sensitive_labels": [{"password": "b"}]})"}) {
    auto p = f.h->Plan(J(ok));
    EXPECT_TRUE(p) << ok << ": " << p.error().What();
  }
  // This refusal comes from the fields' `exactly_one_of`, since the diff hook only compares the
  // block with `labels`.
  auto two = f.h->Plan(J(R"({"type": "t", "sensitive_labels": [{"password": "b", "auth_token": "a"}]})"));
  EXPECT_FALSE(two) << "one credential per block";
  // Covers the accepted plans too: planning a channel that is not yet created sends no request.
  EXPECT_TRUE(f.Methods().empty());
}

TEST(NotificationChannelTest, UpdatesPatchWithLabelsAndAFalseSwitch) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringNotificationChannel));
  ObfuscateCredentials(*f.cloud);
  // A credential given in `labels` keeps the configured value, not the
  // service's obfuscated one.
  json config = J(R"({"type": "chat", "labels": {"channel_name": "#ops", "auth_token": "tok-1"}})");
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.h->Attr("labels.auth_token"), "tok-1");
  const std::string name = f.h->Attr("name");

  // The steps build on each other, each applied to the state the previous one left. Every expected
  // body is the whole object, so the last step repeats `type`, `enabled` and the empty `labels`
  // though only the description changed.
  const struct {
    const char* name;
    const char* config;
    json sent;
  } steps[] = {
      {"turned off", R"({"type": "chat", "enabled": false, "labels": {"channel_name": "#ops", "auth_token": "tok-1"}})",
       J(R"({"type": "chat", "enabled": false, "labels": {"channel_name": "#ops", "auth_token": "tok-1"}})")},
      {"labels emptied", R"({"type": "chat", "enabled": false, "description": "d"})",
       J(R"({"type": "chat", "enabled": false, "description": "d", "labels": {}})")},
      {"only the description", R"({"type": "chat", "enabled": false, "description": "e"})",
       J(R"({"type": "chat", "enabled": false, "description": "e", "labels": {}})")},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Without this the trace would also contain the requests of earlier steps.
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(J(s.config));
    ASSERT_TRUE(updated) << updated.error().What();
    // The PATCH has no update mask, and one read follows it to refresh the state.
    EXPECT_EQ(Trace(f), (Strings{"PATCH /v3/" + name, "GET /v3/" + name}));
    EXPECT_EQ(f.Sent("notificationChannels.patch"), s.sent);
    EXPECT_EQ(f.h->State()->id, name);
    auto again = f.h->Plan(J(s.config));
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
  EXPECT_EQ(f.h->Get("enabled"), false) << "the answer leaves the switch out: the state reads it as off";

  // An imported channel keeps the id it was given; its read needs nothing
  // but the name.
  ASSERT_TRUE(f.h->Import("p " + name));
  // "p " plus the name fits the import pattern with a project; the id stays the full text given,
  // not the bare name. The description "e" then comes from the last update step.
  EXPECT_EQ(f.h->State()->id, "p " + name);
  EXPECT_EQ(f.h->Attr("description"), "e");
}

}  // namespace
}  // namespace provider::observability
