// The loopback fake Kubernetes API as a program of its own, for the example
// run and for reviewers who point kubectl or the built torvanecli at it.
//
//   fake_kube_server [--ca-file PATH] [--dump FILE]
//
// It serves HTTPS on 127.0.0.1 only, with a test CA made for the run and
// written to PATH (when given; its own file otherwise), starting with the
// namespaces default, kube-system and kube-public. It prints the port alone
// on its first line of standard output, then one JSON line per request it
// answered ({"method", "path", "query", "status"}; headers and bodies are
// never printed). With $STANDIN_TOKEN set, a request must carry that bearer
// token (it is answered 401 otherwise). On SIGUSR1 it writes every stored object to the dump file
// (replacing it at once): per object a line with its path, then the object
// as indented JSON. Objects are kept until it ends, on SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/fakecloud/test_ca.h"
#include "testing/fakekube/fakekube.h"

namespace {

using nlohmann::json;
using torvane_testing::fakekube::FakeKube;
using torvane_testing::fakekube::KubeRequest;

int Usage(const std::string& why) {
  std::cerr << "fake_kube_server: " << why << "\n"
            << "usage: fake_kube_server [--ca-file PATH] [--dump FILE]\n";
  return 2;
}

std::mutex g_out;

void LogRequest(const KubeRequest& r) {
  json line = {{"method", r.method}, {"path", r.path}, {"query", r.query}, {"status", r.status}};
  std::lock_guard l(g_out);
  std::cout << line.dump() << std::endl;
}

bool Dump(const FakeKube& kube, const std::string& path) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [key, object] : kube.Objects()) out << key << "\n" << object.dump(2) << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ca_file, dump_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--ca-file") {
      if (!value(ca_file)) return Usage("--ca-file needs a path");
    } else if (a == "--dump") {
      if (!value(dump_file)) return Usage("--dump needs a file");
    } else {
      return Usage("unknown argument " + a);
    }
  }

  // Signals are taken by this thread alone (the server's threads block them).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const char* token = std::getenv("STANDIN_TOKEN");
  auto kube = FakeKube::Start(
      {.system_namespaces = true, .on_request = LogRequest, .bearer_token = token ? token : ""});
  if (!kube) {
    std::cerr << "fake_kube_server: " << kube.error().What() << "\n";
    return 1;
  }
  auto ca = torvane_testing::fakecloud::SharedTestCA();
  if (!ca) {
    std::cerr << "fake_kube_server: " << ca.error().What() << "\n";
    return 1;
  }
  if (!ca_file.empty()) {
    std::error_code ec;
    std::filesystem::copy_file((*ca)->ca_file, ca_file, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "fake_kube_server: cannot write " << ca_file << ": " << ec.message() << "\n";
      return 1;
    }
  } else {
    std::cerr << "fake_kube_server: the test CA is " << (*ca)->ca_file << "\n";
  }
  {
    std::lock_guard l(g_out);
    std::cout << (*kube)->Endpoint().substr((*kube)->Endpoint().rfind(':') + 1) << std::endl;
  }

  for (int sig = 0; sigwait(&stop, &sig) == 0 && sig == SIGUSR1;)
    if (!dump_file.empty() && !Dump(**kube, dump_file))
      std::cerr << "fake_kube_server: cannot write " << dump_file << "\n";
  (*kube)->Stop();
  return 0;
}
