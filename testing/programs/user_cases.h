// User cases: configurations that a reader wrote from a type's description,
// kept as data beside the group (provider/<group>/user_cases.json,
// bridge/user_cases.json), each with the steps a user would take and the
// outcome the description promises. The format is in the header of
// testing/programs/user_cases_test.sh and in docs/design/sweep.md.
//
// Checking a file (every member and step known, each of the form it takes)
// and running one case's steps against its stand-in live here; the driver
// supplies its commands (`Drive`), each step running them as a separate run
// of the driver would: a fresh provider, the state passed through the state
// file.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace torvane_testing::user_cases {

using json = nlohmann::json;

enum class Kind { kResource, kData, kBridge };
Kind KindOf(const json& c);
// What a case is printed under: its type, "data.NAME", or "bridge.KIND"
// (the kind of its first document; the type's when it names one).
std::string LabelOf(const json& c);

// Checks a file of cases ({"cases": [...]}): every member and step known,
// each value of the form it takes, names unique in the file. The error
// names the file, the case and the step.
platform::Status CheckFile(const json& file, const std::string& path);

// The documents a bridge case applies or deletes, in step order.
std::vector<json> DocumentsOf(const json& c);

// One run of a driver command, as its own process would make it: the exit
// code, what it printed (parsed; null when it printed no JSON, and as it
// was printed), its error and the provider's log lines it wrote.
struct Run {
  int code = 0;
  json out = nullptr;
  std::string error;
  std::string output;
  std::string log;
};
// WORDS: the command and its arguments ("apply", TYPE, CONFIG.json); the
// state file is the case's own unless STATE names another.
using Drive = std::function<Run(const std::vector<std::string>& words, const std::string& state)>;

// The case's stand-in: a fake_cloud_server of its own.
struct Standin {
  std::string root;      // "https://127.0.0.1:PORT/"
  std::string log_file;  // its standard output: the port, then a JSON line per request answered
  int pid = 0;           // it writes what it holds to `dump_file` on SIGUSR1
  std::string dump_file;
};

// What the runner knows of the case beyond its file.
struct Context {
  std::string dir;                  // the case's files: configurations, the state, its log
  std::set<std::string> server_id;  // the bridge kinds whose id the service assigns
  // The flat keys of the type's sensitive fields, their list and set
  // indices as "#" ("settings.#.password"): for a case that checks its
  // secrets.
  // The provider's own, below kSettingsKey ("(settings).access_token").
  std::set<std::string> sensitive;
};
inline constexpr std::string_view kSettingsKey = "(settings)";

struct Outcome {
  // "pass", "fail", "pending" (failed, as its mark says) or "unpending"
  // (passed, but marked pending).
  std::string state;
  std::string detail;  // a failure: the step, what was expected, what happened
};
Outcome RunCase(const json& c, const Context& context, const Drive& drive, const Standin& standin, std::ostream& log);

// "pass TYPE: NAME", "FAIL TYPE: NAME: step 2 (apply): ...", "pending ...",
// "FAIL: passes, drop its pending mark TYPE: NAME".
std::string ResultLine(const json& c, const Outcome& o);

}  // namespace torvane_testing::user_cases
