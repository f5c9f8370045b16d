#include "cli/pkg/commands/vet/vet.h"

#include "cli/drellocal/checks.h"
#include "cli/drellocal/drellocal.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/reconcile/registry.h"
#include "cli/pkg/structuredout/writer.h"

namespace cli::commands::vet {

using platform::Errorf;
using platform::Fail;

namespace {

// Of a document whose kind has no controller (nor its checks), vet reads only
// its key, the metadata checks' members and the finding's line: only those
// become JSON values as each file is loaded (ReadDocument::Identity), so that
// the run holds a small part of every such document. A document whose
// apiVersion or kind is not text is kept whole.
generic::ObjectPtr ReadWhatVetReads(const generic::ReadDocument& doc) {
  std::optional<generic::GroupKind> gk = doc.TextGroupKind();
  if (!gk || reconcile::HasReconciler(*gk) || reconcile::FindChecks(*gk)) return doc.Whole();
  return doc.Identity();
}

}  // namespace

platform::Result<std::vector<LintError>> Lint(const platform::Context& ctx, const std::string& dir) {
  // The checks of the controllers' kinds, which are the controllers' own
  // validation: vet runs without the controllers (in the launcher).
  drellocal::RegisterChecks();
  reconcile::SyncContext sc;
  sc.Context = ctx;
  if (auto s = drellocal::LoadObjectsFromPath(sc, dir, ReadWhatVetReads); !s) return Fail(Errorf("error loading from %s: %v", dir, s.error()));

  const std::string managed = "." + std::string(generic::kManagedResourceGroupSuffix);
  static const std::string kNoProject = "project must be specified for VRASK objects";
  std::vector<LintError> findings;
  const std::vector<reconcile::Tracker*>& trackers = sc.TrackersInLoadOrder();
  const std::vector<generic::ObjectPtr>& objects = sc.Universe.Items();
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const generic::ObjectPtr& obj = objects[i];
    // A document whose identity reads without a warning is read once, and
    // its tracker taken from the load; any other is asked through the
    // accessors, which say what they say about it.
    std::optional<generic::PlainIdentity> plain = generic::ReadPlainIdentity(*obj);
    reconcile::Tracker* tracker = plain && i < trackers.size() && trackers[i]->Object == obj ? trackers[i] : nullptr;
    if (!tracker) plain.reset();
    const std::string group = plain ? std::string(plain->group) : obj->Group();
    if (group.ends_with(managed) && (plain ? plain->ns.empty() : obj->Namespace().empty()))
      findings.push_back({obj, kNoProject});
    const std::vector<reconcile::FieldError> errors =
        plain ? sc.Validate(*obj, *tracker, generic::GroupKind{group, std::string(plain->kind)}) : sc.Validate(*obj);
    for (const reconcile::FieldError& e : errors) findings.push_back({obj, e.String()});
  }
  sc.KeepUntilExit();
  return findings;
}

platform::Status RunVet(const platform::Context& ctx, const std::string& dir, platform::fs::Writer& out) {
  TV_TRY(std::vector<LintError> findings, Lint(ctx, dir));
  for (const LintError& f : findings)
    TV_TRY_STATUS(out.Write(platform::Sprintf("%s %s/%s: %s\n", f.Object->Kind(), f.Object->Namespace(),
                                              f.Object->Name(), f.Warning)));
  return platform::Ok();
}

platform::Status RunVet(const platform::Context& ctx, const std::string& dir) {
  return RunVet(ctx, dir, structuredout::Stdout(ctx));
}

}  // namespace cli::commands::vet
