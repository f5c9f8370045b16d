#include "cli/drellocal/dry_run.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/drellocal/drellocal.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/fs/fd.h"

namespace cli::drellocal {
namespace {

// Text held to the end of a run, in blocks of 2 MiB, each at an address of
// that alignment and marked for the kernel's large pages. Where the kernel
// offers them (transparent huge pages in "madvise" or "always" mode) a block
// takes one page fault rather than 512, and those faults were most of what
// holding the few MiB that a large directory prints cost; elsewhere a block
// takes its pages one by one, as any buffer does.
class HeldText {
 public:
  void Append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == kBlock) AddBlock();
      const std::size_t n = std::min(text.size(), kBlock - used_);
      std::memcpy(blocks_.back().get() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  // Each piece of the text, in order.
  template <class F>
  void Each(F f) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i)
      f(std::string_view(blocks_[i].get(), i + 1 == blocks_.size() ? used_ : kBlock));
  }

 private:
  static constexpr std::size_t kBlock = 2 << 20;
  struct Free {
    void operator()(char* p) const { ::operator delete(p, std::align_val_t{kBlock}); }
  };
  void AddBlock() {
    // (An allocation that fails ends the run as any other does: the new
    // handler is asked.)
    auto* p = static_cast<char*>(::operator new(kBlock, std::align_val_t{kBlock}));
    blocks_.emplace_back(p);
    (void)::madvise(p, kBlock, MADV_HUGEPAGE);  // a hint: without it, small pages
    used_ = 0;
  }

  std::vector<std::unique_ptr<char[], Free>> blocks_;
  std::size_t used_ = kBlock;  // of the last block
};

}  // namespace

platform::Status DryRun(const platform::Context& ctx, const commands::apply::ApplyOptions& options,
                        platform::fs::Writer* out) {
  reconcile::SyncContext sc;
  // However the run ends, its documents are left to the end of the process.
  reconcile::KeptUntilExit keep(sc);
  sc.Context = ctx;
  sc.DryRun = true;
  sc.AlphaCompatible = true;
  // The documents go out as loaded, in their order, and none changes: each
  // one's text is made as its file is read, straight from the document as
  // read, and its Object holds only what loading reads further (its key),
  // so the run holds a text per document rather than a tree. The texts go
  // out at the end (the run stops before printing anything at a file that
  // does not load), held meanwhile in large blocks; each one is made in a
  // string that every document reuses.
  HeldText printed;
  std::string text;
  bool first = true;
  generic::DocumentReader print = [&printed, &text, &first](const generic::ReadDocument& doc) {
    text.assign(first ? "" : "---\n");
    first = false;
    doc.AppendYAML(text);
    text += "\n";
    printed.Append(text);
    return doc.Identity();
  };
  if (auto st = LoadObjectsFromPath(sc, options.Dir, print); !st)
    return platform::Fail(platform::Errorf("error loading from %s: %w", options.Dir, st.error()));
  // A write that fails (a full disk, say) ends the run with its error, as
  // vet's does.
  platform::fs::Writer& to = out ? *out : platform::fs::Stdout();
  platform::Status written = platform::Ok();
  printed.Each([&to, &written](std::string_view piece) {
    if (written) written = to.Write(piece);
  });
  return written;
}

}  // namespace cli::drellocal
