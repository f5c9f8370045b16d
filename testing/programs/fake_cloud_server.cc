// The loopback fake cloud as a program of its own, for shell tests and for
// reviewers who drive the built torvanecli or the provider driver against it.
//
//   fake_cloud_server [--routes FILE] [--seed FILE] [--ca-file PATH] [--polls N]
//                     [--apis LIST --kube-endpoint HOST:PORT --kube-ca FILE] [--dump FILE]
//                     [--grpc-endpoint-file FILE] [--iam-endpoint-file FILE] [--control FILE]
//
// It serves HTTPS on 127.0.0.1 only, with a test CA made for the run and
// written to PATH (when given; its own file otherwise), prints the port
// alone on its first line of standard output, then one JSON line per
// request it answers ({"method", "path", "target", "query", "route", "body"}:
// "path" decoded, "target" the path as sent where it differs; headers
// are never printed). Objects are kept until it ends, on SIGINT or SIGTERM.
// The routes FILE is a JSON list of generic-store routes, or an object
// {"routes": [...], "apis": [...]} whose API sets are served as if --apis
// named them too (the provider driver's "routes" command prints both). The
// seed FILE is a JSON object of objects to hold from the start, by path
// below the root ({"compute/beta/projects/p/global/networks/n": {...}}), or
// tables of the Lorrix fake ("lorrix:projects/p/instances/i/tables/t").
// LIST names the
// API sets it stands in for, separated by commas ("projects,container", see
// testing/programs/standin_apis.h); the clusters it creates are served by
// the Kubernetes API at HOST:PORT whose CA is in FILE (the standalone fake
// Kubernetes API). The "iam" set is served over gRPC on a port of its own:
// its "127.0.0.1:PORT" goes to the --iam-endpoint-file FILE (required with
// it), its TLS root to the CA file, and each call is logged as a JSON line
// ({"grpc", "request", "bearer"}, as below). On SIGUSR1 it writes every
// object it holds to the dump file (replacing it at once): per object a
// line with its path, then the object as indented JSON; the IAM set's
// accounts and policies are below "iam/" and "iampolicies/".
//
// The control FILE says how the store answers beyond its routes:
// {"page_size": N, "operations": [END...], "answers": [ANSWER...]}. With
// page_size every list that names no page size answers N items a page,
// with "nextPageToken"; each END is how one of the next operations the store
// starts ends, in order ({"error": E}: finished with the operation error E,
// {"never": true}: never finished); each ANSWER is the answer of the next
// "times" (1 by default) requests of its "method" (any when left out) to
// "path" (decoded, below the root): its "status" with "message" in the
// services' error form.
//
// With --grpc-endpoint-file it also serves the Lorrix instance and table
// administration services over gRPC (testing/fakegrpc/fake_lorrix_*.h) on
// another port of 127.0.0.1, writes its "127.0.0.1:PORT" to FILE, adds its
// TLS root to the CA file, lets its operations finish at the N-th poll of
// --polls, and logs each call as one JSON line ({"grpc", "request",
// "bearer"}: the request in protobuf text form, and whether a bearer token
// came with it; the token itself is never printed).
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <grpcpp/impl/service_type.h>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/fakegrpc/fake_lorrix_instance_admin_server.h"
#include "testing/fakegrpc/fake_lorrix_table_admin_server.h"
#include "testing/programs/standin_apis.h"

namespace {

using nlohmann::json;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

int Usage(const std::string& why) {
  std::cerr << "fake_cloud_server: " << why << "\n"
            << "usage: fake_cloud_server [--routes FILE] [--seed FILE] [--ca-file PATH] [--polls N]\n"
            << "                         [--apis LIST --kube-endpoint HOST:PORT --kube-ca FILE] [--dump FILE]\n"
            << "                         [--grpc-endpoint-file FILE] [--iam-endpoint-file FILE] [--control FILE]\n";
  return 2;
}

std::mutex g_out;

bool IsUtf8Text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto [rune, n] = platform::DecodeUtf8Rune(s, i);
    if (rune < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

void LogRequest(const Recorded& r) {
  json line = {{"method", r.http_method}, {"path", r.path}, {"route", r.method}};
  // The path as sent, still escaped, where decoding changed it: one segment
  // holding "%2F" and two segments read alike once decoded.
  if (std::string sent = r.target.substr(0, r.target.find('?')); sent != r.path) line["target"] = sent;
  json query = json::object();
  for (const auto& [k, v] : r.query) query[k] = v;
  line["query"] = query;
  if (!r.body.empty()) {
    json body = json::parse(r.body, nullptr, false);
    // A body that is no JSON shows as text; media (bytes that are no UTF-8
    // text, or many of them) by its size.
    if (!body.is_discarded())
      line["body"] = body;
    else if (r.body.size() <= 65536 && IsUtf8Text(r.body))
      line["body"] = r.body;
    else
      line["body_bytes"] = r.body.size();
  }
  std::lock_guard l(g_out);
  std::cout << line.dump() << std::endl;
}

void LogGrpcLine(const std::string& method, const std::string& request, const std::string& authorization) {
  json line = {{"grpc", method}, {"request", request}, {"bearer", authorization.starts_with("Bearer ")}};
  std::lock_guard l(g_out);
  std::cout << line.dump() << std::endl;
}

void LogGrpcCall(const torvane_testing::fakegrpc::LorrixCall& c) { LogGrpcLine(c.method, c.request, c.authorization); }

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

bool ReadText(const std::string& path, std::string& into) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  into = s.str();
  return true;
}

// Writes what the stand-ins hold to a fresh file next to `path`, then puts
// it in place.
bool Dump(const FakeCloud& cloud, const torvane_testing::standins::Started& started, const std::string& path) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [key, object] : torvane_testing::standins::Held(cloud, started))
      out << key << "\n" << object.dump(2) << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// Seeds of this prefix are tables of the Lorrix fake, not objects of the
// REST store: "lorrix:projects/P/instances/I/tables/T" with
// {"families": {"NAME": "RULE", ...}} (each rule in protobuf text form).
constexpr std::string_view kLorrixTableSeed = "lorrix:";

bool SeedLorrixTable(torvane_testing::fakegrpc::FakeLorrixTableAdminServer& tables, const std::string& path,
                     const json& object) {
  std::vector<std::string> parts;
  std::string name = path.substr(kLorrixTableSeed.size());
  for (std::size_t from = 0;;) {
    std::size_t slash = name.find('/', from);
    parts.push_back(name.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.size() != 6 || parts[0] != "projects" || parts[2] != "instances" || parts[4] != "tables") return false;
  torvane_testing::fakegrpc::FakeLorrixTableAdminServer::Table table{parts[1], parts[3], parts[5]};
  if (object.is_object() && object.contains("families") && object["families"].is_object())
    for (const auto& [family, rule] : object["families"].items())
      table.families.push_back({family, rule.is_string() ? std::optional<std::string>(rule.get<std::string>())
                                                         : std::nullopt});
  return tables.PutTable(table);
}

// The control file's answers and operations, for the fake once it runs
// (its page size goes into the options before).
struct Control {
  int page_size = 0;
  std::vector<torvane_testing::fakecloud::OperationScript> operations;
  struct Scripted {
    torvane_testing::fakecloud::Match match;
    torvane_testing::fakecloud::Answer answer;
    int times = 1;
  };
  std::vector<Scripted> answers;
};

bool ReadControl(const std::string& file, Control& out, std::string& why) {
  std::ifstream in(file);
  json doc = in ? json::parse(in, nullptr, false) : json();
  if (!doc.is_object()) {
    why = file + " is not a JSON object";
    return false;
  }
  for (const auto& [k, v] : doc.items()) {
    if (k == "page_size" && v.is_number_unsigned() && v.get<int>() > 0) {
      out.page_size = v.get<int>();
    } else if (k == "operations" && v.is_array()) {
      for (const json& end : v) {
        torvane_testing::fakecloud::OperationScript script;
        if (end.is_object() && end.size() == 1 && end.contains("error") && end["error"].is_object()) {
          script.error = end["error"];
        } else if (end == json{{"never", true}}) {
          script.never = true;
        } else {
          why = file + ": an operation's end is {\"error\": {...}} or {\"never\": true}, not " + end.dump();
          return false;
        }
        out.operations.push_back(std::move(script));
      }
    } else if (k == "answers" && v.is_array()) {
      for (const json& a : v) {
        if (!a.is_object() || !a.value("path", json()).is_string() || !a.value("status", json()).is_number_unsigned()) {
          why = file + ": an answer has a \"path\" and a \"status\", not " + a.dump();
          return false;
        }
        Control::Scripted sc;
        sc.match.http_method = a.value("method", "");
        sc.match.path = "/" + a["path"].get<std::string>();
        sc.answer = torvane_testing::fakecloud::Answer::Error(a["status"].get<int>(), a.value("message", "scripted"));
        sc.times = a.value("times", 1);
        out.answers.push_back(std::move(sc));
      }
    } else {
      why = file + ": unknown or malformed member \"" + k + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string routes_file, seed_file, ca_file, apis, kube_endpoint, kube_ca_file, dump_file, grpc_endpoint_file,
      iam_endpoint_file, control_file;
  int polls = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string polls_text;
    if (a == "--routes") {
      if (!value(routes_file)) return Usage("--routes needs a file");
    } else if (a == "--seed") {
      if (!value(seed_file)) return Usage("--seed needs a file");
    } else if (a == "--ca-file") {
      if (!value(ca_file)) return Usage("--ca-file needs a path");
    } else if (a == "--apis") {
      if (!value(apis)) return Usage("--apis needs a list");
    } else if (a == "--kube-endpoint") {
      if (!value(kube_endpoint)) return Usage("--kube-endpoint needs HOST:PORT");
    } else if (a == "--kube-ca") {
      if (!value(kube_ca_file)) return Usage("--kube-ca needs a file");
    } else if (a == "--grpc-endpoint-file") {
      if (!value(grpc_endpoint_file)) return Usage("--grpc-endpoint-file needs a file");
    } else if (a == "--iam-endpoint-file") {
      if (!value(iam_endpoint_file)) return Usage("--iam-endpoint-file needs a file");
    } else if (a == "--control") {
      if (!value(control_file)) return Usage("--control needs a file");
    } else if (a == "--dump") {
      if (!value(dump_file)) return Usage("--dump needs a file");
    } else if (a == "--polls") {
      if (!value(polls_text)) return Usage("--polls needs a number");
      try {
        polls = std::stoi(polls_text);
      } catch (...) {
        return Usage("--polls needs a number");
      }
    } else {
      return Usage("unknown argument " + a);
    }
  }

  Control control;
  if (std::string why; !control_file.empty() && !ReadControl(control_file, control, why)) return Usage(why);
  FakeCloud::Options options;
  options.operation_polls = polls;
  options.page_size = control.page_size;
  options.on_request = LogRequest;
  std::vector<std::string> sets = SplitList(apis);
  if (!routes_file.empty()) {
    std::ifstream in(routes_file);
    if (!in) return Usage("cannot read " + routes_file);
    json doc = json::parse(in, nullptr, false);
    json list = doc;
    if (doc.is_object()) {
      list = doc.value("routes", json::array());
      const json named = doc.value("apis", json::array());
      if (!named.is_array()) return Usage(routes_file + ": \"apis\" is not a list of names");
      for (const json& n : named) {
        if (!n.is_string()) return Usage(routes_file + ": \"apis\" is not a list of names");
        if (std::find(sets.begin(), sets.end(), n.get<std::string>()) == sets.end()) sets.push_back(n.get<std::string>());
      }
    }
    if (!list.is_array()) return Usage(routes_file + " is not a JSON list of routes");
    for (const json& j : list) {
      auto route = ResourceRoute::FromJSON(j);
      if (!route) return Usage(route.error().What());
      options.routes.push_back(std::move(*route));
    }
  }
  json seed = json::object();
  if (!seed_file.empty()) {
    std::ifstream in(seed_file);
    if (!in) return Usage("cannot read " + seed_file);
    seed = json::parse(in, nullptr, false);
    if (!seed.is_object()) return Usage(seed_file + " is not a JSON object of objects by path");
  }

  torvane_testing::standins::KubeTarget kube{kube_endpoint, ""};
  if (!kube_ca_file.empty() && !ReadText(kube_ca_file, kube.ca_pem)) return Usage("cannot read " + kube_ca_file);
  {
    auto services = torvane_testing::standins::ServicesOf(sets);
    if (!services) return Usage(services.error().What());
    options.services = std::move(*services);
  }

  // Signals are taken by this thread alone (the server's threads block them).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto cloud = FakeCloud::Start(std::move(options));
  if (!cloud) {
    std::cerr << "fake_cloud_server: " << cloud.error().What() << "\n";
    return 1;
  }
  // Seeded before the sets are installed, so a set that keeps objects of its
  // own (the storage set's object versions) can take its seeds over.
  for (const auto& [path, object] : seed.items())
    if (!path.starts_with(kLorrixTableSeed)) (*cloud)->Put(path, object);
  for (auto& script : control.operations) (*cloud)->ScriptOperation(std::move(script));
  for (auto& a : control.answers) (*cloud)->Script(a.match, a.answer, a.times);
  if (std::find(sets.begin(), sets.end(), "iam") != sets.end() && iam_endpoint_file.empty())
    return Usage("the iam set needs --iam-endpoint-file");
  auto installed = torvane_testing::standins::Install(**cloud, sets, kube);
  if (!installed) {
    std::cerr << "fake_cloud_server: " << installed.error().What() << "\n";
    return 2;
  }
  torvane_testing::standins::Started started = std::move(*installed);
  if (!ca_file.empty()) {
    std::error_code ec;
    std::filesystem::copy_file((*cloud)->CAFile(), ca_file, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "fake_cloud_server: cannot write " << ca_file << ": " << ec.message() << "\n";
      return 1;
    }
  } else {
    std::cerr << "fake_cloud_server: the test CA is " << (*cloud)->CAFile() << "\n";
  }
  if (started.iam) {
    started.iam->OnCall([](const torvane_testing::fakegrpc::RecordedCall& c) {
      LogGrpcLine(c.method, c.request, c.authorization);
    });
    if (!ca_file.empty()) {
      std::ofstream roots(ca_file, std::ios::app);
      roots << "\n" << started.iam->RootCertificates();
      if (!roots.flush()) {
        std::cerr << "fake_cloud_server: cannot write " << ca_file << "\n";
        return 1;
      }
    }
    std::ofstream endpoint(iam_endpoint_file, std::ios::trunc);
    endpoint << started.iam->Endpoint() << "\n";
    if (!endpoint.flush()) {
      std::cerr << "fake_cloud_server: cannot write " << iam_endpoint_file << "\n";
      return 1;
    }
  }
  // The tables are served on the instance server's port as well (one
  // endpoint for both clients), and go after it.
  std::unique_ptr<torvane_testing::fakegrpc::FakeLorrixTableAdminServer> lorrixTables;
  std::unique_ptr<grpc::Service> lorrixTableService;
  std::unique_ptr<torvane_testing::fakegrpc::FakeLorrixInstanceAdminServer> lorrix;
  if (!grpc_endpoint_file.empty()) {
    lorrixTables = std::make_unique<torvane_testing::fakegrpc::FakeLorrixTableAdminServer>();
    lorrixTables->OnCall(LogGrpcCall);
    lorrixTableService = lorrixTables->NewService();
    lorrix = std::make_unique<torvane_testing::fakegrpc::FakeLorrixInstanceAdminServer>(
        std::vector<grpc::Service*>{lorrixTableService.get()});
    for (const auto& [path, object] : seed.items())
      if (path.starts_with(kLorrixTableSeed) && !SeedLorrixTable(*lorrixTables, path, object)) {
        std::cerr << "fake_cloud_server: the seed " << path << " is no table\n";
        return 2;
      }
    lorrix->SetOperationPolls(polls);
    lorrix->OnCall(LogGrpcCall);
    if (!ca_file.empty()) {
      std::ofstream roots(ca_file, std::ios::app);
      roots << "\n" << lorrix->RootCertificates();
      if (!roots.flush()) {
        std::cerr << "fake_cloud_server: cannot write " << ca_file << "\n";
        return 1;
      }
    }
    std::ofstream endpoint(grpc_endpoint_file, std::ios::trunc);
    endpoint << lorrix->Endpoint() << "\n";
    if (!endpoint.flush()) {
      std::cerr << "fake_cloud_server: cannot write " << grpc_endpoint_file << "\n";
      return 1;
    }
  }
  {
    std::lock_guard l(g_out);
    std::cout << (*cloud)->Port() << std::endl;
  }

  for (int sig = 0; sigwait(&stop, &sig) == 0 && sig == SIGUSR1;)
    if (!dump_file.empty() && !Dump(**cloud, started, dump_file))
      std::cerr << "fake_cloud_server: cannot write " << dump_file << "\n";
  started.iam.reset();
  lorrix.reset();
  lorrixTableService.reset();
  lorrixTables.reset();
  (*cloud)->Stop();
  return 0;
}
