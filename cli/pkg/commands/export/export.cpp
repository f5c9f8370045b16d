#include "cli/pkg/commands/export/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/generic/objects.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/vanter/accesstoken.h"
#include "cli/pkg/vanter/vanter.h"
#include "platform/constants.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::commands::exportcmd {

namespace log = platform::log;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

std::mutex& DefaultMu() {
  static std::mutex mu;
  return mu;
}
ExportAssemblyMaker& DefaultMaker() {
  static ExportAssemblyMaker maker;
  return maker;
}

// Hands the factory the steps of an assembly that the export keeps.
class Borrowed final : public reconcile::BridgeAssembly {
 public:
  explicit Borrowed(std::shared_ptr<ExportAssembly> parts) : parts_(std::move(parts)) {}
  platform::Status NewLoader() override { return parts_->NewLoader(); }
  platform::Status NewProvider(const std::string& token) override { return parts_->NewProvider(token); }
  std::unique_ptr<bridge::veltclient::Client> Assemble() override { return parts_->Assemble(); }

 private:
  std::shared_ptr<ExportAssembly> parts_;
};

struct exporter {
  std::shared_ptr<ExportAssembly> parts;  // the loader and provider
  std::shared_ptr<bridge::veltclient::Client> veltClient;

  platform::Status velt2krm(const Asset& asset, int fd, const std::string& path) const {
    TV_TRY(json skeleton, parts->NewFromAsset(asset));
    auto doc = veltClient->Get(skeleton);
    if (!doc) return Fail(Errorf("error getting %s: %v", asset.AssetType, doc.error()));
    auto yaml = unstructToYAML(*doc);
    if (!yaml) return Fail(Errorf("error converting %s to YAML: %v", asset.Name, yaml.error()));
    platform::fs::FdWriter out(fd);
    if (auto s = out.Write(*yaml); !s) return Fail(Errorf("failed to write %s into file %s: %v", asset.Name, path, s.error()));
    if (auto s = out.Write("---\n"); !s)
      return Fail(Errorf("failed to write line feed after %s into file %s: %v", asset.Name, path, s.error()));
    return platform::Ok();
  }
};

}  // namespace

void SetDefaultExportAssembly(ExportAssemblyMaker maker) {
  std::lock_guard l(DefaultMu());
  DefaultMaker() = std::move(maker);
}

platform::Result<std::string> unstructToYAML(const json& document) {
  auto yaml = generic::Object(document).ToYAML();
  if (!yaml) return Fail(Errorf("error marshalling unstructured to yaml: %v", yaml.error()));
  return yaml;
}

platform::Status preRun(const platform::Context& ctx, ExportOptions& options) {
  return preRun(ctx, options, platform::SystemClock());
}

platform::Status preRun(const platform::Context& ctx, ExportOptions& options, platform::Clock& clock) {
  if (options.Cluster.empty()) return Fail("must pass -c or --cluster with a cluster to export from");
  if (options.Project.empty()) {
    TV_TRY(auto project, vanter::GetVanterCurrentProject(ctx));
    options.Project = project.first;
  }
  if (options.Location.empty()) {
    TV_TRY(auto zone, vanter::GetVanterCurrentComputeZone(ctx));
    options.Location = zone.first;
  }
  if (options.OutputDirectory.empty()) options.OutputDirectory = options.Cluster;

  const std::string& dir = options.OutputDirectory;
  auto info = platform::fs::Lstat(dir);
  if (info || !platform::fs::IsNotExist(info.error())) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Now().time_since_epoch()).count();
    std::string backup = platform::Sprintf("%s.bak.%d", dir, static_cast<std::int64_t>(ns));
    if (auto s = platform::fs::Rename(dir, backup); !s)
      return Fail(Errorf("failed to backup the output-directory [%s] into [%s]: %v", dir, backup, s.error()));
  }
  if (auto s = platform::fs::MkdirAll(dir, 0755); !s)
    return Fail(Errorf("failed to create the output-directory [%s]: %v", dir, s.error()));
  return platform::Ok();
}

platform::Status RunExport(const platform::Context& ctx, const std::string& project, const std::string& cluster,
                           const std::string& location, const std::string& output_directory) {
  return RunExport(ctx, project, cluster, location, output_directory, ExportEnv{});
}

platform::Status RunExport(const platform::Context& ctx, const std::string& project, const std::string& cluster,
                           const std::string& location, const std::string& output_directory, const ExportEnv& env) {
  kesh::Clients clients;
  clients.TokenSource = env.TokenSource ? env.TokenSource : std::make_shared<vanter::TokenSource>();
  TV_TRY(platform::rest::Client mivo, clients.MIVOClient(ctx));

  const std::string name = "projects/" + project + "/locations/" + location + "/clusters/" + cluster;
  if (auto c = mivo.Call(ctx, "projects.locations.clusters.get", {.path = {{"name", name}}}); !c)
    return Fail(Errorf("error reading cluster: %w", c.error()));
  auto pools = mivo.ListAll(ctx, "projects.locations.clusters.nodePools.list", {.path = {{"parent", name}}});
  if (!pools) return Fail(Errorf("error listing node pools: %w", pools.error()));

  const std::string host = "container." + std::string(platform::constants::ServiceHostSuffix);
  std::vector<Asset> assets = {{"//" + host + "/" + name, host + "/Cluster"}};
  for (const json& pool : *pools) {
    std::string pool_name = pool.is_object() ? pool.value("name", "") : "";
    assets.push_back({assets[0].Name + "/nodePools/" + pool_name, host + "/NodePool"});
  }

  const std::string path = platform::Sprintf("%s/%s", output_directory, "all.yaml");
  platform::fs::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!file) return Fail(Errorf("failed to create output file [%s]: %v", path, platform::fs::ErrnoText(errno)));
  struct Closer {
    platform::fs::Fd& fd;
    std::string path;
    ~Closer() {
      if (::close(fd.Release()) != 0)
        log::Warningf("failed to close file [%s]: %v", path, platform::fs::ErrnoText(errno));
    }
  } closer{file, path};

  ExportAssemblyMaker make = env.Assembly;
  if (!make) {
    std::lock_guard l(DefaultMu());
    make = DefaultMaker();
  }
  exporter e;
  e.parts = make ? make() : nullptr;
  if (!e.parts) return Fail("error creating service mapping loader: the resource bridge is not built in");
  // Built for this run only: nothing keeps it.
  std::shared_ptr<bridge::veltclient::Client> unshared;
  auto parts = e.parts;
  TV_TRY(e.veltClient, reconcile::VarozudazVELT(unshared, clients.TokenSource,
                                                     [parts] { return std::make_unique<Borrowed>(parts); }));

  for (const Asset& asset : assets)
    if (auto s = e.velt2krm(asset, file.Get(), path); !s)
      return Fail(Errorf("failed to export asset [%s]: %v", asset.Name, s.error()));

  std::string summary = platform::Sprintf("Successfully exported %d resources to the file [%s]\n",
                                          static_cast<int>(assets.size()), path);
  platform::fs::Writer& out = env.Stdout ? *env.Stdout : platform::fs::Stdout();
  return out.Write(summary);
}

}  // namespace cli::commands::exportcmd
