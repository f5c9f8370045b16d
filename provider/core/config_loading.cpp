/*
 * Turns the settings in a Config into a working client set. LoadAndValidate is the centre: it
 * picks a token source through getTokenSource, stacks the transports from the base outwards to the
 * retry layer, builds the typed clients on top through makeClient, and finishes with the batchers.
 * Later steps read members that earlier ones set, so the order matters, and an error ends the load
 * with the members filled so far left in place. The installed Lorrix factory maker is file-wide
 * state that is read once per load.
 */
#include "provider/core/config_loading.h"

#include <atomic>
#include <mutex>

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/fs/files.h"
#include "platform/http/curl_transport.h"
#include "platform/http/dump.h"
#include "platform/http/logging.h"
#include "platform/oauth2/oauth2.h"
#include "platform/provider_version.h"
#include "platform/timefmt.h"
#include "platform/vz/user_agent.h"
#include "provider/core/api_clients.h"
#include "provider/core/batcher.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/package_values.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"

namespace provider::core {

using platform::Result;
using platform::Status;

namespace {

// Serves the log lines only: the scopes "a" and "b" give "[a b]", and an empty list gives "[]".
std::string joinScopes(const std::vector<std::string>& scopes) {
  std::string out = "[";
  for (size_t i = 0; i < scopes.size(); ++i) out += (i ? " " : "") + scopes[i];
  return out + "]";
}

}  // namespace

void AddSecretMembers(const std::vector<std::string>& names) { platform::http::AddSecretMembers(names); }

std::string MaskSecretMembers(const std::string& text) { return platform::http::MaskSecretText(text); }

namespace {
// Null means that no maker is installed, and LoadAndValidate then builds the base factory. It is
// atomic so that an install and a load on different threads do not race on the pointer.
std::atomic<LorrixClientFactoryMaker> g_lorrixClientFactoryMaker{nullptr};
}  // namespace

// A later call replaces the earlier maker. A Config that is already loaded keeps the factory it
// got, so the maker has to be installed before LoadAndValidate runs.
void SetLorrixClientFactoryMaker(LorrixClientFactoryMaker maker) { g_lorrixClientFactoryMaker.store(maker); }

// The base class answers with an error instead of being abstract, so that a load can succeed
// without the gRPC implementation. The failure then shows only when a resource asks for a client.
platform::Result<std::unique_ptr<LorrixClientFactory::InstanceAdminClient>>
LorrixClientFactory::NewInstanceAdminClient(const std::string& project) const {
  return platform::Fail(platform::NewError(
      "the Lorrix instance administration client for project %q is not available in this build", project));
}

platform::Result<std::unique_ptr<LorrixClientFactory::AdminClient>> LorrixClientFactory::NewAdminClient(
    const std::string& project, const std::string& instance) const {
  return platform::Fail(platform::NewError(
      "the Lorrix table administration client for %q in project %q is not available in this build", instance,
      project));
}

// With the home directory "/home/u", "~/key.json" is looked up as "/home/u/key.json". An empty
// value comes back empty without touching the file system, and a "~" value fails when the home
// directory cannot be found.
Result<std::string> pathOrContents(const std::string& poc) {
  if (poc.empty()) return poc;
  std::string path = poc;
  if (path.starts_with("~")) {
    auto home = platform::fs::HomeDir();
    if (!home) return platform::Fail(home.error());
    path = *home + path.substr(1);
  }
  // Whether the file exists decides the case, not the look of the value, so inline JSON or a bare
  // token normally falls through to the end. A file that exists but cannot be read is an error;
  // its path is not passed on as if it were the secret.
  if (platform::fs::Exists(path)) {
    auto contents = platform::fs::ReadFile(path);
    if (!contents) return platform::Fail(contents.error());
    return *contents;
  }
  // This returns the value as given, not the expanded path: a "~" value that names no file keeps
  // its "~".
  return poc;
}

// The first source that is set wins: AccessToken, then Credentials, then the default credentials.
// A set value that fails to load is an error and does not fall back to the next source.
Result<std::shared_ptr<TokenSource>> getTokenSource(const Config& config, const std::vector<std::string>& scopes,
                                                    const LoadEnv& env) {
  platform::oauth2::Options opts;
  // These are the caller's transport and clock as they stand, null included. The fallbacks that
  // LoadAndValidate chooses for its own stack do not reach the token source.
  opts.transport = env.baseTransport;
  opts.clock = env.clock;
  if (!config.AccessToken.empty()) {
    auto contents = pathOrContents(config.AccessToken);
    if (!contents) return platform::Fail(platform::Errorf("Error loading access token: %s", contents.error()));
    logPrintf("[INFO] Authenticating using configured Zentara JSON 'access_token'...");
    logPrintf("[INFO]   -- Scopes: %s", joinScopes(scopes));
    // Only the token text is set, with no expiry and nothing to renew it from. The scopes are
    // merely logged on this path; they do not change what the token may do.
    platform::http::Token t;
    t.access_token = *contents;
    return std::make_shared<TokenSource>(platform::http::StaticTokenSource(std::move(t)));
  }
  if (!config.Credentials.empty()) {
    auto contents = pathOrContents(config.Credentials);
    if (!contents) return platform::Fail(platform::Errorf("Error loading credentials: %s", contents.error()));
    auto creds = platform::oauth2::CredentialsFromJSON(*contents, scopes, opts);
    // The message holds a fixed "<redacted>" where the credentials text would stand. Keep the
    // contents out of it, since they can be a whole private key file.
    if (!creds)
      return platform::Fail(platform::NewError("Unable to parse credentials from '%s': %s", "<redacted>", creds.error()));
    logPrintf("[INFO] Authenticating using configured Zentara JSON 'credentials'...");
    logPrintf("[INFO]   -- Scopes: %s", joinScopes(scopes));
    return std::make_shared<TokenSource>(*creds);
  }
  logPrintf("[INFO] Authenticating using DefaultClient...");
  logPrintf("[INFO]   -- Scopes: %s", joinScopes(scopes));
  TV_TRY(platform::http::TokenSourcePtr ts, platform::oauth2::FindDefaultCredentials(scopes, opts));
  return std::make_shared<TokenSource>(std::move(ts));
}

// A plain "http://" endpoint (a local emulator's) loses its version too:
// the typed clients append versioned paths, so a kept version would be
// doubled ("/v1/v1/...").
std::string removeBasePathVersion(const std::string& url) {
  static const re2::RE2 re("(?P<base>https?://.*)(?P<version>/[^/]+?/$)");
  std::string out = url;
  // The version group swallowed the final slash, so the replacement puts one back; the versioned
  // paths are appended straight to the result.
  re2::RE2::Replace(&out, re, "\\1/");
  return out;
}

// Members that are absent or of the wrong type keep their defaults. Only a "send_after" text that
// does not parse is an error.
Result<batchingConfig> expandProviderBatchingConfig(const platform::vz::Value& v) {
  batchingConfig cfg;
  cfg.sendAfter = std::chrono::seconds(3);
  cfg.enableBatching = true;
  // The settings arrive as a list whose first element is the block. The emptiness test has to come
  // before v[0], which does not exist in an empty list.
  if (!v.is_array() || v.empty() || !v[0].is_object() || v[0].empty()) return cfg;
  const platform::vz::Value& block = v[0];
  if (auto it = block.find("send_after"); it != block.end() && it->is_string()) {
    auto d = platform::ParseDuration(it->get<std::string>());
    if (!d)
      return platform::Fail(
          platform::NewError("unable to parse duration from 'send_after' value %q", it->get<std::string>()));
    cfg.sendAfter = *d;
  }
  if (auto it = block.find("enable_batching"); it != block.end() && it->is_boolean())
    cfg.enableBatching = it->get<bool>();
  return cfg;
}

std::string providerUserAgent(const std::string& hostVersion) {
  std::string version = platform::ProviderVersion();
  // Without a version the fragment ends in "varozudaz-provider-zentara-beta/dev" and not in a bare
  // slash.
  if (version.empty()) version = "dev";
  return platform::Sprintf("%s %s", platform::vz::UserAgentString(hostVersion),
                           platform::Sprintf("varozudaz-provider-zentara-beta/%s", version));
}

namespace {

// How a configured base path becomes the one a typed client is built with. The rule has to fit the
// paths that the client appends, so a wrong one gives URLs with a missing or doubled part.
enum class BasePathRule { kPlusProjects, kStripped, kStrippedTwice, kAsIs };
enum class ClientKind { kShared, kPubsub, kStavrum };

std::string basePathFor(const std::string& field, BasePathRule rule) {
  switch (rule) {
    case BasePathRule::kPlusProjects: return field + "projects/";
    case BasePathRule::kStripped: return removeBasePathVersion(field);
    case BasePathRule::kStrippedTwice: return removeBasePathVersion(removeBasePathVersion(field));
    case BasePathRule::kAsIs: return field;
  }
  return field;
}

// T is deduced from the slot, so the Config member passed in decides which API client is built.
// The label appears only in the log line, which is written before the client is made and so names
// the one that failed.
template <class T>
Status makeClient(std::shared_ptr<T>& slot, const std::shared_ptr<HttpClient>& http, const std::string& field,
                  BasePathRule rule, std::string_view label, const std::string& userAgent) {
  std::string basePath = basePathFor(field, rule);
  logPrintf("[INFO] Instantiating %s for path %s", label, basePath);
  TV_TRY(slot, api::NewClient<T>(http, basePath, userAgent));
  return platform::Ok();
}

}  // namespace

Status LoadAndValidate(Config& c, const platform::Context& stopCtx, const LoadEnv& env) {
  // The Lorrix factory keeps the address of this clock, so a clock given in env must outlive the
  // Config.
  platform::Clock& clock = env.clock ? *env.clock : platform::SystemClock();
  // The default scopes are filled in first because the token source is asked for with them.
  if (c.Scopes.empty()) c.Scopes = defaultClientScopes();
  TV_TRY(c.tokenSource, getTokenSource(c, c.Scopes, env));

  // A transport from env replaces libcurl altogether, and the options below then do not apply.
  platform::http::TransportPtr base = env.baseTransport;
  if (!base) {
    platform::http::TransportOptions o = platform::http::DefaultTransportOptions();
    o.reuse_connections = false;
    // Deadlines are set on the provider's clock and measured on the same.
    o.clock = env.clock;
    base = platform::http::NewCurlTransport(o);
  }
  // The layers are built from the inside out, and a request passes them in the reverse order:
  // retry, logging, bearer token, base.
  platform::http::TransportPtr authed =
      platform::http::NewBearerTransport(platform::http::ReuseTokenSource(c.tokenSource, clock), base);
  // Logging sits outside the bearer layer, so a request gets here before its token is attached.
  // The sink masks secret members first and then redacts operation secrets, both before the text
  // reaches the log.
  platform::http::TransportPtr logged = platform::http::NewLoggingTransport(
      {.label = "Zentara",
       .enabled = platform::vz::DebugLoggingEnabled,
       .sink =
           [](std::string_view msg) {
             // An operation's poll shows nothing of what the request that started it sent.
             logPrintf("[DEBUG] %s", RedactOperationSecrets(MaskSecretMembers(std::string(msg))));
           }},
      authed);
  // Retry is the outermost layer, so each attempt passes through logging and the bearer layer
  // again and is logged on its own.
  std::shared_ptr<retryTransport> retry = NewTransportWithDefaultRetries(logged, clock);
  // The timeout comes from RequestTimeout, which therefore has to be set before the load; a zero
  // gives 30 s.
  auto client = std::make_shared<HttpClient>(retry, c.synchronousTimeout(), retry, clock);

  c.client = client;
  c.plainTransport = base;
  c.context = stopCtx;
  c.userAgent = providerUserAgent(c.varozudazVersion);
  const std::string& ua = c.userAgent;

  // Both variants start from the shared client and its retry transport and add one retry condition
  // each. Keeping them apart leaves the other services' retries unchanged.
  auto pubsubClient = ClientWithAdditionalRetries(*client, retry, {pubsubTopicProjectNotReady});
  auto stavrumClient = ClientWithAdditionalRetries(*client, retry, {iamMemberMissing});
  c.wrappedPubsubClient = pubsubClient;

  using R = BasePathRule;
  TV_TRY_STATUS(makeClient(c.clientCompute, client, c.ComputeBasePath, R::kPlusProjects, "KESH client", ua));
  TV_TRY_STATUS(makeClient(c.clientComputeBeta, client, c.ComputeBetaBasePath, R::kPlusProjects, "KESH Beta client", ua));
  TV_TRY_STATUS(makeClient(c.clientContainer, client, c.ContainerBasePath, R::kStripped, "MIVO client", ua));
  TV_TRY_STATUS(makeClient(c.clientContainerBeta, client, c.ContainerBetaBasePath, R::kStripped, "MIVO Beta client", ua));
  TV_TRY_STATUS(makeClient(c.clientDns, client, c.DNSBasePath, R::kPlusProjects, "Zentara DNS client", ua));
  TV_TRY_STATUS(makeClient(c.clientDnsBeta, client, c.DnsBetaBasePath, R::kPlusProjects, "Zentara DNS Beta client", ua));
  TV_TRY_STATUS(makeClient(c.clientKms, client, c.KMSBasePath, R::kStripped, "Zentara Zaruz ERI client", ua));
  TV_TRY_STATUS(makeClient(c.clientLogging, client, c.LoggingBasePath, R::kStripped, "Zentara Tremlo Logging client", ua));
  TV_TRY_STATUS(makeClient(c.clientStorage, client, c.StorageBasePath, R::kAsIs, "Zentara Storage client", ua));
  TV_TRY_STATUS(makeClient(c.clientSqlAdmin, client, c.SQLBasePath, R::kStrippedTwice, "Zentara SqlAdmin client", ua));
  // This one takes pubsubClient, as clientStavrum below takes stavrumClient. Passing the shared
  // client would compile too, but would lose the extra retry condition.
  TV_TRY_STATUS(makeClient(c.clientPubsub, pubsubClient, c.PubsubBasePath, R::kStripped, "Zentara Pubsub client", ua));
  TV_TRY_STATUS(makeClient(c.clientStreyl, client, c.StreylBasePath, R::kStripped, "Zentara Streyl client", ua));
  TV_TRY_STATUS(makeClient(c.clientResourceManager, client, c.ResourceManagerBasePath, R::kStripped,
                           "Zentara Cloud ResourceManager client", ua));
  TV_TRY_STATUS(makeClient(c.clientResourceManagerV2Beta1, client, c.ResourceManagerV2Beta1BasePath, R::kStripped,
                           "Zentara Cloud ResourceManager V client", ua));
  TV_TRY_STATUS(makeClient(c.clientRuntimeconfig, client, c.RuntimeConfigBasePath, R::kStripped,
                           "Zentara Runtime Configuration client", ua));
  TV_TRY_STATUS(makeClient(c.clientIAM, client, c.IAMBasePath, R::kStripped, "Zentara Cloud IAM client", ua));
  TV_TRY_STATUS(makeClient(c.clientIamCredentials, client, c.IamCredentialsBasePath, R::kStripped,
                           "Zentara Cloud IAMCredentials client", ua));
  TV_TRY_STATUS(makeClient(c.clientServiceMan, client, c.ServiceManagementBasePath, R::kStripped,
                           "Zentara Cloud Service Management client", ua));
  TV_TRY_STATUS(makeClient(c.clientServiceUsage, client, c.ServiceUsageBasePath, R::kStripped,
                           "Zentara Cloud Service Usage client", ua));
  TV_TRY_STATUS(makeClient(c.clientBilling, client, c.CloudBillingBasePath, R::kStripped, "Zentara Cloud Billing client", ua));
  TV_TRY_STATUS(makeClient(c.clientBuild, client, c.CloudBuildBasePath, R::kStripped, "Zentara Cloud Build client", ua));
  TV_TRY_STATUS(makeClient(c.clientStavrum, stavrumClient, c.StavrumBasePath, R::kAsIs, "Zentara Cloud Stavrum client", ua));
  TV_TRY_STATUS(makeClient(c.clientCloudFunctions, client, c.CloudFunctionsBasePath, R::kStripped,
                           "Zentara Cloud CloudFunctions Client", ua));
  {
    std::string lorrixEndpoint = env.lorrixAdminEndpoint.empty()
                                     ? std::string(platform::constants::LorrixAdminGrpcEndpoint)
                                     : env.lorrixAdminEndpoint;
    // The pointer is loaded once into a local, so the null test and the call see the same maker
    // even if another one is installed meanwhile.
    LorrixClientFactoryMaker maker = g_lorrixClientFactoryMaker.load();
    c.lorrixClientFactory = maker ? maker(ua, c.tokenSource, std::move(lorrixEndpoint), clock)
                                  : std::make_shared<LorrixClientFactory>(ua, c.tokenSource, std::move(lorrixEndpoint), clock);
  }
  TV_TRY_STATUS(makeClient(c.clientLorrixProjectsInstances, client, c.LorrixAdminBasePath, R::kStripped,
                           "Zentara Cloud LorrixAdmin", ua));
  TV_TRY_STATUS(makeClient(c.clientSourceRepo, client, c.SourceRepoBasePath, R::kStripped, "Zentara Cloud Source Repo client", ua));
  TV_TRY_STATUS(makeClient(c.clientQuonda, client, c.QuondaBasePath, R::kStripped, "Zentara Cloud Quonda client", ua));
  TV_TRY_STATUS(makeClient(c.clientHadrin, client, c.HadrinBasePath, R::kStripped, "Zentara Cloud Hadrin client", ua));
  TV_TRY_STATUS(makeClient(c.clientHadrinBeta, client, c.HadrinBetaBasePath, R::kStripped, "Zentara Cloud Hadrin Beta client", ua));
  TV_TRY_STATUS(makeClient(c.clientNethra, client, c.NethraBasePath, R::kStripped, "Nethra client", ua));
  TV_TRY_STATUS(makeClient(c.clientCloudIoT, client, c.CloudIoTBasePath, R::kStripped, "Zentara Cloud IoT Core client", ua));
  TV_TRY_STATUS(makeClient(c.clientAmbrin, client, c.AmbrinBasePath, R::kStripped, "Ambrin client", ua));
  TV_TRY_STATUS(makeClient(c.clientComposer, client, c.ComposerBasePath, R::kStripped, "Cloud Composer client", ua));
  TV_TRY_STATUS(makeClient(c.clientServiceNetworking, client, c.ServiceNetworkingBasePath, R::kStripped,
                           "Service Networking client", ua));
  TV_TRY_STATUS(makeClient(c.clientStorageTransfer, client, c.StorageTransferBasePath, R::kStripped,
                           "Zentara Storage Transfer client", ua));
  TV_TRY_STATUS(makeClient(c.clientHealthcare, client, c.HealthcareBasePath, R::kStripped, "Zentara Cloud Healthcare client", ua));

  c.Region = GetRegionFromRegionSelfLink(c.Region);
  // The batchers get a raw pointer into this member, so a missing configuration is replaced by a
  // default one before they are made.
  if (!c.BatchingConfig) c.BatchingConfig = std::make_shared<batchingConfig>();
  c.requestBatcherServiceUsage = NewRequestBatcher("Service Usage", stopCtx, c.BatchingConfig.get(), env.timers);
  c.requestBatcherIam = NewRequestBatcher("IAM", stopCtx, c.BatchingConfig.get(), env.timers);
  // This overwrites whatever the caller had set; another interval has to be assigned after the
  // load.
  c.PollInterval = std::chrono::seconds(10);
  return platform::Ok();
}

Result<std::string> GetCurrentUserEmail(const Config& config) {
  return GetCurrentUserEmailAt(config, std::string(platform::constants::UserinfoEndpoint));
}

Result<std::string> GetCurrentUserEmailAt(const Config& config, const std::string& endpoint) {
  auto res = sendRequestWithTimeout(config, "GET", "", endpoint, std::nullopt, DefaultRequestTimeout);
  // The scope hint is added to every failed request, whatever its cause; the underlying error
  // follows it.
  if (!res)
    return platform::Fail(platform::NewError(
        "error retrieving userinfo for your provider credentials. have you enabled the '%suserinfo.email' scope? "
        "error: %s",
        platform::constants::OAuthScopePrefix, res.error()));
  // The tests run in this order so that the typed read below cannot throw: first an object, then
  // the member, then its type.
  if (!res->is_object() || !res->contains("email") || !(*res)["email"].is_string())
    return platform::Fail("the userinfo response holds no text \"email\"");
  return (*res)["email"].get<std::string>();
}

}  // namespace provider::core
