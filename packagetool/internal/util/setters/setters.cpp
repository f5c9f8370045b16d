/*
 * Gathers name and value pairs from the environment and from the vanter tool, writes them into the
 * package's marked fields and notes in the package file which ones took effect. PerformSetters
 * chains collecting and applying. Only setters that changed at least one field are recorded, and a
 * package without a package file is still updated but gets no record.
 */
#include "packagetool/internal/util/setters/setters.h"

#include <cctype>
#include <filesystem>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/context.h"
#include "platform/kyaml/kio.h"
#include "platform/kyaml/setters.h"
#include "platform/process/process.h"

namespace packagetool::setters {

namespace fs = std::filesystem;
namespace kyaml = platform::kyaml;
using platform::Fail;
using platform::Status;

namespace {

constexpr std::string_view kEnvPrefix = "ZORP_SET_";

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  // For blank input b has reached e, so this yields an empty string.
  return s.substr(b, e - b);
}

// The value vanter holds for key, or "" when it gives none.
std::string vanterValue(const std::string& key) {
  auto path = platform::process::LookPath("vanter");
  if (!path) return "";
  platform::process::Command cmd;
  cmd.name = *path;
  cmd.args = {"config", "list", "--format", platform::Sprintf("value(%s)", key)};
  auto out = platform::process::Run(platform::Context::Background(), cmd);
  // A failed run counts as no value, whatever it printed.
  return out ? trim(out->stdout_text) : "";
}

// Records the values set in the package file at pkgPath, when there is one.
Status recordSetters(const std::string& pkgPath, const std::vector<const Setter*>& applied) {
  if (applied.empty() || !fs::exists(pathutil::Join(pkgPath, zorpfile::kFileName))) return {};
  TV_TRY(zorpfile::ZorpFile z, zorpfileutil::ReadFile(pkgPath));
  for (const Setter* s : applied) {
    z.Header.Metadata.Annotations[kSetterAnnotationPrefix + s->Name] = s->Value;
    // Setters are recorded in order, so for a repeated name the last one's value and set-by
    // remain.
    z.Header.Metadata.Annotations[kSetterAnnotationPrefix + s->Name + ".set-by"] = s->SetBy;
  }
  return zorpfileutil::WriteFile(pkgPath, z);
}

}  // namespace

std::vector<Setter> CollectSetters(const std::vector<std::string>& environ) {
  std::vector<Setter> out;
  for (const auto& entry : environ) {
    if (!entry.starts_with(kEnvPrefix)) continue;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // For ZORP_SET_IMAGE_TAG=a=b the prefix takes 9 characters and the first = is at 18, leaving
    // IMAGE_TAG; the value keeps its own = and is a=b.
    std::string name = entry.substr(kEnvPrefix.size(), eq - kEnvPrefix.size());
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    out.push_back({name, entry.substr(eq + 1)});
  }
  for (const char* key : {"compute.region", "compute.zone", "core.project"}) {
    std::string v = vanterValue(key);
    // An empty answer is dropped here, whereas an empty environment value above is kept as a
    // setter.
    if (!v.empty()) out.push_back({platform::Sprintf("vanter.%s", key), v});
  }
  return out;
}

Status ApplySetters(const std::string& pkgPath, const std::vector<Setter>& setters) {
  if (setters.empty()) return {};
  auto read = kyaml::ReadPackage(pkgPath);
  if (!read) return Fail(errors::Wrap(read.error()));
  // Points into the caller's setters, which outlive this call.
  std::vector<const Setter*> applied;
  for (const auto& s : setters)
    if (kyaml::SetSetter(read->resources, s.Name, s.Value) > 0) applied.push_back(&s);
  if (auto st = kyaml::WritePackage(pkgPath, read->resources); !st) return Fail(errors::Wrap(st.error()));
  // Comes after the resources are written, so the annotations are added to the package file as it
  // then stands on disk.
  return recordSetters(pkgPath, applied);
}

Status PerformSetters(const std::string& pkgPath) {
  return ApplySetters(pkgPath, CollectSetters(platform::process::Environ()));
}

}  // namespace packagetool::setters
