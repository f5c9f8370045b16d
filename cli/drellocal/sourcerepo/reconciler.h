// The source-repository controller: creates a missing git repository of the
// cloud's source-repository service. It never changes or deletes one.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/pkg/reconcile/registry.h"
#include "platform/format.h"

namespace cli::drellocal::sourcerepo {

// The mirror configuration of a repository that mirrors another host.
struct MirrorConfig {
  std::string Url;
  std::string WebhookId;
  std::string DeployKeyId;
  static constexpr const char* kGoType = "sourcerepo.MirrorConfig";
  auto GoFields() const {
    return std::make_tuple(platform::Field("Url", Url), platform::Field("WebhookId", WebhookId),
                           platform::Field("DeployKeyId", DeployKeyId));
  }
  bool operator==(const MirrorConfig&) const = default;
};

// The repository record of the source-repository API (v1).
struct Repo {
  std::string Name;  // "projects/P/repos/R"
  std::int64_t Size = 0;
  std::string Url;
  std::optional<sourcerepo::MirrorConfig> MirrorConfig;
  static constexpr const char* kGoType = "sourcerepo.Repo";
  auto GoFields() const {
    return std::make_tuple(platform::Field("Name", Name), platform::Field("Size", Size), platform::Field("Url", Url),
                           platform::Field("MirrorConfig", MirrorConfig));
  }
};
void to_json(nlohmann::json& j, const MirrorConfig& m);
void from_json(const nlohmann::json& j, MirrorConfig& m);
void to_json(nlohmann::json& j, const Repo& r);
void from_json(const nlohmann::json& j, Repo& r);

class CreateRepoOperation : public reconcile::Operation {
 public:
  std::string Parent;  // "projects/P"
  sourcerepo::Repo Repo;

  platform::Status Run(reconcile::Context& ctx) override;
  // {"parent": ..., "createRepo": {...}}
  nlohmann::json ToJSON() const override;
};

class Reconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // Holds a Repo.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // expected holds a Repo; actual a Repo, or nothing when it does not exist.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;
};

// Registers the controller under the group suffix and kind SourceRepo.
void Register();

// The live repository, or nothing when the API says it does not exist.
platform::Result<std::optional<Repo>> FindExisting(reconcile::Context& ctx, const Repo& expected);

}  // namespace cli::drellocal::sourcerepo
