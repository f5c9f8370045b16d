// The state of one apply or vet run, and what a controller receives.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cli/generic/objects.h"
#include "cli/pkg/reconcile/operation.h"
#include "cli/pkg/reconcile/validate.h"
#include "platform/context.h"
#include "platform/error.h"

// Built by other units: the cloud client options with the run's token
// source, and the resource bridge's client.
namespace cli::kesh {
struct Clients;
}
namespace bridge::veltclient {
class Client;
}

namespace cli::reconcile {

// When true, a change that a controller cannot apply is an error instead of
// a warning. Set at start-up by InitStrictMode.
extern bool StrictChangeDetection;
// Reads TORVANECLI_STRICT_MODE: when non-empty, turns on
// StrictChangeDetection and turns off generic::LegacyClusterTargeting.
void InitStrictMode();

struct Tracker {
  // The document's key (ToKey); a tracker of the run's table holds its text
  // in the same allocation (SyncContext::AddObjects).
  std::string_view Key;
  bool Done = false;
  generic::ObjectPtr Object;
};

// The error of a dependency test whose document has not been reconciled yet;
// its text is "blockedOn{KEY}" and it carries the tracker.
struct BlockedOn {
  const Tracker* tracker;
};

class SyncContext {
 public:
  SyncContext() = default;
  SyncContext(const SyncContext&) = delete;
  SyncContext& operator=(const SyncContext&) = delete;

  // The cloud client options (with the run's token source); none for vet.
  std::shared_ptr<cli::kesh::Clients> Clients;
  // The run's context: deadline, cancellation and values.
  platform::Context Context = platform::Context::Background();
  // Every loaded document, in load order.
  generic::ObjectList Universe;
  bool DryRun = false;
  // True for apply, false for vet: deprecated kinds and fields are accepted.
  bool AlphaCompatible = false;
  // The run's bridge client, cached by its factory on first use.
  std::shared_ptr<bridge::veltclient::Client> varozudazVELT;
  // The bridge client, built on first use with the run's token source.
  platform::Result<std::shared_ptr<bridge::veltclient::Client>> VarozudazVELT();

  // Tracks every document; a repeated key fails with "duplicate object with
  // key %q" (documents before it stay added).
  platform::Status AddObjects(const std::vector<generic::ObjectPtr>& objects);
  platform::Result<Tracker*> GetTracker(const generic::Object& obj);
  Tracker* FindTracker(const generic::Object& obj);
  // The trackers in the order AddObjects made them: the i-th is that of the
  // i-th document it added to the Universe.
  const std::vector<Tracker*>& TrackersInLoadOrder() const { return load_order_; }
  // The tracker when its document is done; else a BlockedOn error.
  platform::Result<Tracker*> After(const generic::Object& obj);

  // Hands the documents and their trackers to the end of the process: a
  // run that is over leaves them there rather than freeing every node of
  // every document one by one, which takes a tenth of the time it took to
  // load them. The context is empty afterwards.
  void KeepUntilExit();

  // Dispatch through the controller registry.
  bool UseDREL(const generic::Object& obj);
  platform::Result<bool> Reconcile(generic::Object& obj);
  std::vector<FieldError> Validate(generic::Object& obj);
  // The same for a document whose tracker and group and kind the caller
  // has at hand.
  std::vector<FieldError> Validate(generic::Object& obj, Tracker& tracker, const generic::GroupKind& gk);
  platform::Result<std::any> MapToCloud(generic::Object& obj);
  platform::Result<Operations> BuildOperations(const generic::Object& obj, const std::any& expected,
                                               const std::any& actual);

 private:
  std::mutex mutex_;
  // By key (the tracker's own Key: each key is held once); looked up once
  // per document and per dependency test.
  struct FreeTracker {
    void operator()(Tracker* t) const;
  };
  using TrackerPtr = std::unique_ptr<Tracker, FreeTracker>;
  struct ByKey {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    std::size_t operator()(const TrackerPtr& t) const { return (*this)(t->Key); }
    bool operator()(const TrackerPtr& a, const TrackerPtr& b) const { return a->Key == b->Key; }
    bool operator()(std::string_view a, const TrackerPtr& b) const { return a == b->Key; }
    bool operator()(const TrackerPtr& a, std::string_view b) const { return a->Key == b; }
  };
  using Trackers = std::unordered_set<TrackerPtr, ByKey, ByKey>;
  std::optional<Trackers> trackers_;
  std::vector<Tracker*> load_order_;
};

// Hands a run's documents to the end of the process (KeepUntilExit) however
// the scope that holds it ends.
class KeptUntilExit {
 public:
  explicit KeptUntilExit(SyncContext& sc) : sc_(sc) {}
  ~KeptUntilExit() { sc_.KeepUntilExit(); }
  KeptUntilExit(const KeptUntilExit&) = delete;
  KeptUntilExit& operator=(const KeptUntilExit&) = delete;

 private:
  SyncContext& sc_;
};

// What a controller receives: the run and the tracker of its document.
class Context {
 public:
  Context(SyncContext& sync, Tracker& tracker) : sync_(&sync), tracker_(&tracker) {}

  SyncContext& Sync() const { return *sync_; }
  Tracker& GetTracker() const { return *tracker_; }
  // The run's context.
  const platform::Context& RunContext() const { return sync_->Context; }

  // Runs the operations in order, each printed as YAML at verbosity 2
  // first; the first error is returned unchanged.
  platform::Status RunOps(const Operations& ops);

 private:
  SyncContext* sync_;
  Tracker* tracker_;
};

// The key of a document: group/kind:cluster id:namespace:name.
std::string ToKey(const generic::Object& obj);

}  // namespace cli::reconcile
