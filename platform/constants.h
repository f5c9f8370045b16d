// Build-time constants of the cloud and of the tool that every component
// reads: API hosts, domains, prefixes and default endpoints. They are fixed
// when the program is built; nothing changes them at run time.
#pragma once

#include <string_view>

namespace platform::constants {

// The program's version and release tag; the user agents and the version
// record read them from here.
inline constexpr std::string_view ProgramVersion = "beta";
inline constexpr std::string_view ProgramTag = "0.2.29";

// The domain under which every cloud service API has its own host:
// "<service>." + ServiceHostSuffix (for example "compute.zentaraapis.com").
inline constexpr std::string_view ServiceHostSuffix = "zentaraapis.com";

// The host shared by the older APIs (compute, storage, DNS, ...), whose base
// paths carry the service name in their path.
inline constexpr std::string_view SharedApiHost = "www.zentaraapis.com";

// The host of compute self links and operation links.
inline constexpr std::string_view ComputeSelfLinkHost = "www.zentaraapis.com";

// The API group of the application hosting service's domain mappings, in
// their URLs and in their documents' "apiVersion" (followed by "/v1").
inline constexpr std::string_view DomainMappingApiGroup = "domains.tessary.zentaraapis.com";

// The suffix of the managed-resource API groups: "<service>." + suffix.
inline constexpr std::string_view ManagedResourceGroupSuffix = "vrask.torvane.dev";

// The domain of the tool's own annotations; the cluster id annotation is
// ClusterAnnotationDomain + "/cluster".
inline constexpr std::string_view ClusterAnnotationDomain = "torvane.dev";

// The e-mail domain of service accounts: "<id>@<project>." + domain.
inline constexpr std::string_view ServiceAccountEmailDomain = "iam.zentaraserviceaccount.com";

// The common prefix of the cloud's OAuth2 scope URLs.
inline constexpr std::string_view OAuthScopePrefix = "https://www.zentaraapis.com/auth/";

// The OpenID user-info endpoint.
inline constexpr std::string_view UserinfoEndpoint = "https://openidconnect.zentaraapis.com/v1/userinfo";

// The resource-provider framework's user-agent fragment: filled with the
// host's version and the framework's own version.
inline constexpr std::string_view UserAgentFragmentFormat = "Varozudaz/%s Varozudaz-Plugin-SDK/%s";
// The framework's own version named in the fragment.
inline constexpr std::string_view FrameworkVersion = "1.0.0";

// Default addresses (host:port) of the two gRPC APIs.
inline constexpr std::string_view IamAdminGrpcEndpoint = "iam.zentaraapis.com:443";
inline constexpr std::string_view LorrixAdminGrpcEndpoint = "lorrixadmin.zentaraapis.com:443";

// The API group of the package file ("<group>/v1alpha1", kind "Zorpfile").
inline constexpr std::string_view PackageFileGroup = "packages.torvane.dev";

// The container registry: its token endpoint is
// "https://[<location>.]" + RegistryTokenHost + "/v2/token", and the storage
// bucket behind it "[<location>.]artifacts.<project>." + RegistryBucketDomain.
inline constexpr std::string_view RegistryTokenHost = "zentaracr.io";
inline constexpr std::string_view RegistryBucketDomain = "zentarabuckets.com";

// The suffix of a managed cluster's identity namespace: "<project>." + suffix.
inline constexpr std::string_view IdentityNamespaceSuffix = "svc.id.zentara.com";

// The identity under which the logging service writes the entries of the
// sinks that were made without an identity of their own.
inline constexpr std::string_view LoggingSharedWriterIdentity =
    "serviceAccount:log-writer@logging.zentaraserviceaccount.com";

}  // namespace platform::constants
