/*
 * Measures how fast LoadObjectsFromPath reads, parses and registers a directory tree of YAML
 * files. The tree is written once and then read again by each iteration, so writing it stays out
 * of the measured time.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/drellocal/drellocal.h"
#include "platform/format.h"

namespace cli::drellocal {
namespace {

namespace fs = std::filesystem;

// 1,000 files of 10 documents each, in 10 subdirectories.
const std::string& Tree() {
  // A function-local static runs its initializer once, on the first call.
  static const std::string root = [] {
    std::string tmpl = (fs::temp_directory_path() / "loader-bench-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    for (int f = 0; f < 1000; ++f) {
      // File 37, for example, becomes team-7/file-0037.yaml.
      fs::path p = fs::path(dir) / platform::Sprintf("team-%d", f % 10) / platform::Sprintf("file-%04d.yaml", f);
      fs::create_directories(p.parent_path());
      std::ofstream out(p);
      for (int d = 0; d < 10; ++d)
        out << platform::Sprintf(
            "---\n# service %d of file %d\napiVersion: v1\nkind: Service\nmetadata:\n  name: svc-%d-%d\n"
            "  namespace: team-%d\n  labels: {app: web}\n  annotations:\n    torvane.dev/cluster: \"mivo://p/l/c\"\n"
            "spec:\n  ports:\n  - port: 80\n    targetPort: 8080\n  selector:\n    app: web\n",
            d, f, f, d, f % 10);
    }
    return dir;
  }();
  return root;
}

void BM_Load10000DocumentsIn1000Files(benchmark::State& state) {
  const std::string& dir = Tree();
  for (auto _ : state) {
    // A new context per iteration, so documents from the previous one do not add up.
    reconcile::SyncContext sc;
    auto s = LoadObjectsFromPath(sc, dir);
    // The count guards against timing a load that skipped files: 1,000 files of 10 documents give
    // 10,000.
    if (!s || sc.Universe.size() != 10000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(sc.Universe);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Load10000DocumentsIn1000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cli::drellocal
