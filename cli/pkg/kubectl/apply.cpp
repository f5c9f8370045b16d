/*
 * Runs `kubectl apply` with a manifest on standard input against the cluster of a RESTConfig.
 * Apply writes a kubeconfig to a temp file, passes its path through ApplyArgs, streams kubectl's
 * output to the context's writers and removes the file when it returns. If the run fails, the
 * manifest is logged by way of RedactSecrets, which masks it piece by piece.
 */
#include "cli/pkg/kubectl/apply.h"

#include <optional>

#include "cli/pkg/structuredout/writer.h"
#include "platform/fs/files.h"
#include "platform/log.h"
#include "platform/process/process.h"
#include "platform/yaml/json.h"

namespace cli::kubectl {
namespace {

// Matches only a bare "---" between two newlines. A leading "---" or one followed by a comment
// stays inside a piece, which is why RedactDocument decodes a stream and not a single document.
constexpr std::string_view kSeparator = "\n---\n";
constexpr const char* kRedacted = "<redacted>";

// Masks one document; nullopt when it is not a Secret.
std::optional<std::string> RedactDocument(std::string_view text, bool* unparseable) {
  auto docs = platform::yaml::DecodeStream(text);
  if (!docs) {
    *unparseable = true;
    return std::nullopt;
  }
  bool secret = false;
  for (auto& doc : *docs) {
    if (!doc.is_object() || doc.value("kind", "") != "Secret") continue;
    std::string api = doc.value("apiVersion", "");
    // "v1" has no slash and is masked, "example.com/v1" is skipped, and a missing apiVersion
    // counts as core.
    if (api.find('/') != std::string::npos) continue;  // only the core group's Secret
    secret = true;
    for (const char* field : {"data", "stringData"}) {
      auto it = doc.find(field);
      if (it == doc.end()) continue;
      // Keys stay readable and each value is replaced; a field of another shape is replaced whole,
      // and null stays.
      if (it->is_object()) {
        for (auto& [key, value] : it->items()) value = kRedacted;
      } else if (!it->is_null()) {
        *it = kRedacted;
      }
    }
  }
  // Without a Secret the caller keeps the original text. Otherwise the whole piece is encoded
  // anew, which loses its comments and layout.
  if (!secret) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < docs->size(); ++i) {
    if (i) out += "---\n";
    out += platform::yaml::JSONToYAML((*docs)[i]);
  }
  // The separator took the piece's last newline, so the one added by encoding is dropped to avoid
  // a blank line.
  if (!text.ends_with('\n') && out.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace

std::string RedactSecrets(std::string_view manifest) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t at = manifest.find(kSeparator, start);
    // For "a: 1\n---\nb: 2" the separator is found at 4, the first piece is "a: 1" and the next
    // starts at 4 + 5 = 9.
    std::string_view doc = manifest.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    bool unparseable = false;
    if (auto masked = RedactDocument(doc, &unparseable))
      out += *masked;
    else if (unparseable)
      out += "# (document not shown: it is not valid YAML)";
    else
      out += doc;
    if (at == std::string_view::npos) break;
    out += kSeparator;
    start = at + kSeparator.size();
  }
  return out;
}

std::vector<std::string> ApplyArgs(const std::string& kubeconfig, const std::string& ns) {
  std::vector<std::string> args = {"apply", "--kubeconfig", kubeconfig};
  // An empty namespace leaves out -n, so kubectl works out the namespace itself.
  if (!ns.empty()) args.insert(args.end(), {"-n", ns});
  args.insert(args.end(), {"-f", "-"});
  return args;
}

std::string TargetKubeconfig(const platform::kube::RESTConfig& config) {
  return platform::kube::EncodeKubeconfig(platform::kube::SingleContextKubeconfig(config, "target"));
}

platform::Status Apply(const platform::Context& ctx, const platform::kube::RESTConfig& config, const std::string& ns,
                       const std::string& manifest) {
  auto path = platform::fs::MakeTempFile(platform::fs::TempDir(), "kubeconfig");
  if (!path) return platform::Fail(platform::Errorf("error creating temp file: %w", path.error()));
  // Set up before the write, so the file is also removed when writing fails. A destructor cannot
  // return an error, so a failed removal is only logged.
  struct Remover {
    std::string path;
    ~Remover() {
      if (auto st = platform::fs::Remove(path); !st)
        platform::log::Errorf("error removing kubeconfig temp file %s: %v", path, st.error());
    }
  } remover{*path};

  // Mode 0600 limits the file to its owner, since a kubeconfig can hold credentials.
  if (auto st = platform::fs::WriteFile(*path, TargetKubeconfig(config), 0600); !st)
    return platform::Fail(platform::Errorf("error writing kubeconfig: %w", st.error()));

  std::vector<std::string> args = ApplyArgs(*path, ns);
  platform::fs::Writer& out = structuredout::Stdout(ctx);
  platform::fs::Writer& err = structuredout::Stderr(ctx);
  platform::process::Command cmd{
      .name = "kubectl",
      .args = args,
      .stdin_text = manifest,
      .stdout_sink = [&out](std::string_view chunk) { (void)out.Write(chunk); },
      .stderr_sink = [&err](std::string_view chunk) { (void)err.Write(chunk); },
  };
  platform::log::V(2).Infof("executing kubectl %v", args);
  // kubectl runs to its end whatever happens to the run's context.
  auto run = platform::process::Run(platform::Context::Background(), cmd);
  if (!run) {
    std::string stdout_text, stderr_text;
    // Only an ExitError brings captured output; after other failures, such as kubectl not
    // starting, both texts are logged empty.
    if (const auto* x = run.error().Find<platform::process::ExitError>()) {
      stdout_text = x->stdout_text;
      stderr_text = x->stderr_text;
    }
    platform::log::Infof("manifest:\n%s", RedactSecrets(manifest));
    platform::log::Infof("stdout: %s", stdout_text);
    platform::log::Infof("stderr: %s", stderr_text);
    return platform::Fail(platform::Errorf("error from running kubectl apply: %w", run.error()));
  }
  platform::log::V(2).Infof("stdout: %s", run->stdout_text);
  platform::log::V(2).Infof("stderr: %s", run->stderr_text);
  return platform::Ok();
}

}  // namespace cli::kubectl
