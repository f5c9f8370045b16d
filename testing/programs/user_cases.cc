#include "testing/programs/user_cases.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <re2/re2.h>

#include "platform/http/curl_transport.h"

namespace torvane_testing::user_cases {

namespace {

// ---- The format ----

constexpr std::string_view kCaseMembers[] = {"name",    "type",    "data", "bridge", "reader",  "settings", "seed",
                                              "serve",   "remains", "pending", "note", "steps", "cluster", "standin", "secrets"};
// The step kinds, by the member that names them, and the members each takes.
struct StepForm {
  std::string_view action;
  // The members a step may have beside its action member. CheckStep refuses a member found neither
  // here nor as the action, so a member newly read by a Runner method has to be listed here too.
  std::vector<std::string_view> members;
  std::vector<std::string_view> expects;  // empty: no "expect"
  bool expect_required = false;
};
// The order of the table decides a step's action where two action members stand together:
// CheckStep and Runner::ActionOf both take the first form whose action the step contains. A step
// with "sent" and "not_sent" is thus a "sent" step that lists "not_sent" as a member, whichever
// was written first. The table is a function's static, built at the first call, so the references
// and pointers taken into it stay valid.
const std::vector<StepForm>& StepForms() {
  static const std::vector<StepForm> forms = {
      {"apply",
       {"expect", "keys", "only", "sensitive", "error", "warning", "leaves"},
       {"creates", "nothing", "updates", "replaces", "refused", "refused_at_apply", "fails", "warns"},
       true},
      {"plan",
       {"expect", "keys", "only", "sensitive", "error", "warning"},
       {"creates", "nothing", "updates", "replaces", "refused", "warns"},
       true},
      {"import",
       {"then", "expect", "keys", "only", "sensitive", "error", "warning"},
       {"creates", "nothing", "updates", "replaces", "refused", "warns"}},
      {"refresh", {"expect"}, {"present", "gone"}},
      {"outside", {}, {}},
      {"destroy", {"expect", "error"}, {"refused"}},
      {"read", {"expect", "attributes", "error"}, {"reads", "gone", "refused"}},
      {"bridge_apply", {"expect", "error"}, {"settles", "refused", "fails"}},
      {"bridge_delete", {"expect", "error"}, {"refused"}},
      {"bridge_change", {"expect", "error"}, {"applies", "refused", "kept"}, true},
      {"bridge_changes", {"unchanged", "kept"}, {}},
      {"sent", {"not_sent"}, {}},
      {"not_sent", {"sent"}, {}},
      {"state", {}, {}},
      {"secrets", {}, {}},
  };
  return forms;
}

// A linear search that takes arrays and vectors alike, of string views or of strings. Callers may
// pass a vector made in the call itself, as it lives until the whole expression is done and the
// result is a plain bool.
bool Among(std::string_view v, const auto& list) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Serves the error message alone: a member that the step's form does not take is reported as a
// second step when it names an action, and as an unknown member otherwise.
bool IsAction(std::string_view member) {
  return std::any_of(StepForms().begin(), StepForms().end(), [&](const StepForm& f) { return f.action == member; });
}

// An empty list passes, as there is no element to fail it. A caller that needs at least one text
// tests for that itself, as CheckCase does for "secrets".
bool IsTexts(const json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

// Compiles each pattern while the file is checked, so that a bad one is reported with its place in
// the file. CheckSent and Leftovers compile the same texts again later and do not look at whether
// they compiled, which rests on this check. An empty list is accepted.
platform::Status CheckPatterns(const json& v, const std::string& what) {
  if (!IsTexts(v)) return platform::Fail(what + " is not a list of patterns");
  for (const json& p : v) {
    RE2 re(p.get<std::string>(), RE2::Quiet);
    if (!re.ok()) return platform::Fail(what + ": \"" + p.get<std::string>() + "\" is no pattern: " + re.error());
  }
  return {};
}

// A value an outside request takes from the case's state or from the
// object the stand-in holds: "${state:KEY}" (a flat key of the state's
// attributes, or "id"), "${object:MEMBER}" (a dotted member of the object,
// a list's element by its index: "metadata.fingerprint", "items.0.key").
struct Placeholder {
  std::string from, key;
  // Both count the whole placeholder, braces included: in "a/${state:id}" the placeholder has `at`
  // 2 and `size` 11. Substituted copies the text between placeholders by these offsets.
  std::size_t at = 0, size = 0;  // where it stands in its text
};

// The expression is anchored and tried on the text from each "${" on, so it matches there or not
// at all. The search goes on just past that "${"; a key can hold no brace or dollar sign, so
// nothing inside a placeholder is taken for another. There is no way to write a plain "${": one
// that opens no placeholder is an error. On an error, `out` may already hold the placeholders
// found before it.
platform::Status PlaceholdersInText(const std::string& text, std::vector<Placeholder>& out) {
  static const RE2 one(R"(^(\$\{(state|object):([^{}$]+)\}))");
  for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2)) {
    std::string whole, from, key;
    if (!RE2::PartialMatch(text.substr(at), one, &whole, &from, &key))
      return platform::Fail("\"" + text + "\" holds a \"${\" of no value: it is ${state:KEY} or ${object:MEMBER}");
    out.push_back({from, key, at, whole.size()});
  }
  return {};
}

// The placeholders of an outside request, in its path and in the texts of
// its body (members' names are taken as written).
platform::Status PlaceholdersIn(const json& outside, std::vector<Placeholder>& out) {
  // The path is read as a text, so CheckStep tests that "path" is one before it calls this. The
  // path's placeholders come first in `out`, then the body's, but their offsets count within their
  // own texts, so they are of no use across the two.
  if (auto st = PlaceholdersInText(outside.value("path", ""), out); !st) return st;
  // The walk is held in a std::function because it calls itself for nested values. Going over an
  // object this way yields its values and not its keys, which is why a "${" in a member's name is
  // neither checked nor replaced.
  std::function<platform::Status(const json&)> walk = [&](const json& v) -> platform::Status {
    if (v.is_string()) return PlaceholdersInText(v.get<std::string>(), out);
    if (v.is_structured())
      for (const json& e : v)
        if (auto st = walk(e); !st) return st;
    return {};
  };
  return outside.contains("body") ? walk(outside["body"]) : platform::Status{};
}

// Which steps a case of each kind takes.
bool StepFits(Kind kind, std::string_view action) {
  if (action == "outside" || action == "sent" || action == "not_sent") return true;
  switch (kind) {
    case Kind::kResource:
      return Among(action,
                   std::vector<std::string_view>{"apply", "plan", "import", "refresh", "destroy", "state", "secrets"});
    case Kind::kData:
      return action == "read" || action == "secrets";
    case Kind::kBridge:
      return action == "bridge_apply" || action == "bridge_delete" || action == "bridge_change" ||
             action == "bridge_changes";
  }
  return false;
}

// A change of a bridge document, as kubectl applies it: one written out
// ("bridge_change": the document, what it comes to) or each that the kind's
// marks make ("bridge_changes": true, with the fields it leaves alone and
// those a change of which only the bridge's record keeps, each with why).
platform::Status CheckBridgeChange(const json& s, const std::string& action, const std::string& at) {
  const json& v = s[action];
  if (action == "bridge_change") {
    if (!v.is_object()) return platform::Fail(at + ": \"bridge_change\" is not a document (an object)");
    // BridgeChange looks for this text in the driver's error, and an empty text would be found in
    // whatever error came back, so a refused change has to say what it expects.
    if (s.value("expect", "") == "refused" && !s.contains("error"))
      return platform::Fail(at + ": a refused change names the \"error\" it is refused with");
    return {};
  }
  if (v != true) return platform::Fail(at + ": \"bridge_changes\" is true");
  // Both members map a field to the reason it is treated apart. The reason has to be a text that
  // is not empty; whether the field exists is known only when BridgeChanges has the driver's list
  // of changes.
  for (const char* m : {"unchanged", "kept"}) {
    if (!s.contains(m)) continue;
    if (!s[m].is_object()) return platform::Fail(at + ": \"" + std::string(m) + "\" is not an object of fields and why");
    for (const auto& [field, why] : s[m].items())
      if (!why.is_string() || why.get<std::string>().empty())
        return platform::Fail(at + ": \"" + std::string(m) + "\" says no why for " + field);
  }
  return {};
}

// The documents of a bridge case's cluster: each of an apiVersion, a kind
// and a name.
platform::Status CheckCluster(const json& c, const std::string& at) {
  if (!c.contains("cluster")) return {};
  if (KindOf(c) != Kind::kBridge) return platform::Fail(at + ": only a bridge case has a \"cluster\"");
  if (!c["cluster"].is_array()) return platform::Fail(at + ": \"cluster\" is not a list of documents");
  // The tests stand in this order because reading a member by name needs an object: the document
  // is tested first, then its metadata, then the name in it. An absent member reads as null here,
  // which is no string, so absent and mistyped members fail alike.
  for (const json& doc : c["cluster"])
    if (!doc.is_object() || !doc.value("apiVersion", json()).is_string() || !doc.value("kind", json()).is_string() ||
        !doc.contains("metadata") || !doc["metadata"].is_object() ||
        !doc["metadata"].value("name", json()).is_string())
      return platform::Fail(at + ": a document of \"cluster\" has no apiVersion, kind or name");
  return {};
}

// A secret is searched for from this length on: a shorter value (a sensitive
// switch's "true") stands in too many texts to say anything.
constexpr std::size_t kShortestSecret = 6;

bool IsCount(const json& v) { return v.is_number_unsigned() && v.get<std::uint64_t>() > 0 && v.get<std::uint64_t>() < 1000; }

// How the stand-in answers beyond its routes: its lists in pages, the ends
// of its next operations, and answers of a chosen status to chosen paths.
platform::Status CheckStandin(const json& c, const std::string& at) {
  if (!c.contains("standin")) return {};
  const json& v = c["standin"];
  const std::string form = at + ": \"standin\" is {\"page_size\": N, \"operations\": [{\"error\": {...}} or "
                           "{\"never\": true}...], \"answers\": [{\"method\", \"path\", \"status\", \"message\", "
                           "\"times\"}...]}";
  if (!v.is_object() || v.empty()) return platform::Fail(form);
  for (const auto& [k, x] : v.items()) {
    if (k == "page_size") {
      if (!IsCount(x)) return platform::Fail(form + ": the page size is a number of 1 or more");
    } else if (k == "operations") {
      if (!x.is_array() || x.empty()) return platform::Fail(form);
      // An operation's end has exactly one member: an "error" object that is not empty, or "never"
      // as true. {"never": false} is refused, as is an end that has both, so the list cannot hold
      // an entry of unclear meaning.
      for (const json& end : x)
        if (!(end.is_object() && end.size() == 1 &&
              ((end.contains("error") && end["error"].is_object() && !end["error"].empty()) ||
               end.value("never", false) == true)))
          return platform::Fail(form + ": an operation ends with an \"error\" or \"never\", not " + end.dump());
    } else if (k == "answers") {
      if (!x.is_array() || x.empty()) return platform::Fail(form);
      for (const json& a : x) {
        // `known` is worked out first and guards the long condition below: an answer that is no
        // object, or has a stray member, is refused before its members are read. The path has to
        // be relative, like a seed's, and the status within 100 to 599; "method", "message" and
        // "times" may be left out, but are tested when present.
        const bool known = a.is_object() && std::all_of(a.items().begin(), a.items().end(), [](const auto& m) {
          return Among(m.key(), std::vector<std::string_view>{"method", "path", "status", "message", "times"});
        });
        if (!known || !a.value("path", json()).is_string() || a["path"].get<std::string>().empty() ||
            a["path"].get<std::string>().starts_with("/") || !a.value("status", json()).is_number_unsigned() ||
            a["status"].get<int>() < 100 || a["status"].get<int>() > 599 ||
            (a.contains("method") && !Among(a["method"].is_string() ? a["method"].get<std::string>() : "",
                                            std::vector<std::string>{"GET", "POST", "PUT", "PATCH", "DELETE"})) ||
            (a.contains("message") && !a["message"].is_string()) || (a.contains("times") && !IsCount(a["times"])))
          return platform::Fail(form + ": an answer has a \"path\" below the stand-in's root and a \"status\" "
                                "(and may name its \"method\", \"message\" and \"times\"), not " + a.dump());
      }
    } else {
      return platform::Fail(form + ": unknown member \"" + k + "\"");
    }
  }
  return {};
}

// Goes from the general to the particular, each test relying on those before it: the step is an
// object, it has one action, its members are ones the action takes, the action fits the case's
// kind, the action's own value has the right shape, and last the members that go with "expect"
// agree with it. `at` begins each message with the file, the case and the step.
platform::Status CheckStep(const json& s, Kind kind, const std::string& at) {
  if (!s.is_object()) return platform::Fail(at + " is not an object");
  const StepForm* form = nullptr;
  // The first match in the table's order is kept. ActionOf in the Runner goes over the same table
  // in the same order, so a step runs as the action it was checked as.
  for (const StepForm& f : StepForms())
    if (s.contains(std::string(f.action)) && !form) form = &f;
  if (!form) {
    std::string actions;
    for (const StepForm& f : StepForms()) actions += (actions.empty() ? "" : ", ") + std::string(f.action);
    return platform::Fail(at + " has no step member (" + actions + ")");
  }
  const std::string action(form->action);
  for (const auto& [member, v] : s.items()) {
    if (member == action || Among(member, form->members)) continue;
    if (IsAction(member))
      return platform::Fail(at + " has two steps in one: \"" + action + "\" and \"" + member + "\"");
    return platform::Fail(at + " (" + action + ") has an unknown member \"" + member + "\"");
  }
  if (!StepFits(kind, action)) {
    const char* what = kind == Kind::kResource ? "a resource type's" : kind == Kind::kData ? "a data source's"
                                                                                           : "a bridge";
    return platform::Fail(at + ": \"" + action + "\" is no step of " + what + " case");
  }
  const json& v = s[action];
  if (action == "apply" || action == "plan" || action == "read") {
    if (!v.is_object()) return platform::Fail(at + ": \"" + action + "\" is not a configuration (an object)");
  } else if (action == "import") {
    if (!v.is_string() || v.get<std::string>().empty())
      return platform::Fail(at + ": \"import\" is not an id (a text)");
    if (s.contains("then") && !s["then"].is_object())
      return platform::Fail(at + ": \"then\" is not a configuration (an object)");
    if (s.contains("then") && !s.contains("expect")) return platform::Fail(at + ": \"then\" needs an \"expect\"");
    // The table does not require an "expect" of an import, so the pairing is settled here. With
    // "then", the expectation is about the plan that follows the import; without it there is no
    // plan to judge, and what remains is an import that is refused, or one that succeeds when
    // "expect" is left out.
    if (!s.contains("then") && s.contains("expect") && s["expect"] != "refused")
      return platform::Fail(at + ": an import without \"then\" expects nothing, or \"refused\"");
  } else if (action == "refresh" || action == "destroy") {
    if (v != true) return platform::Fail(at + ": \"" + action + "\" is true");
  } else if (action == "outside") {
    if (!v.is_object()) return platform::Fail(at + ": \"outside\" is not an object (method, path, body)");
    for (const auto& [k, x] : v.items())
      if (!Among(k, std::vector<std::string_view>{"method", "path", "body", "object"}))
        return platform::Fail(at + ": \"outside\" has an unknown member \"" + k + "\"");
    if (!v.contains("method") || !Among(v["method"].is_string() ? v["method"].get<std::string>() : "",
                                        std::vector<std::string>{"DELETE", "PATCH", "PUT", "POST"}))
      return platform::Fail(at + ": the outside request's \"method\" is DELETE, PATCH, PUT or POST");
    if (!v.contains("path") || !v["path"].is_string() || v["path"].get<std::string>().empty())
      return platform::Fail(at + ": the outside request has no \"path\"");
    if (v.contains("body") && !v["body"].is_object() && !v["body"].is_array() && !v["body"].is_null())
      return platform::Fail(at + ": the outside request's \"body\" is not JSON of an object, a list or null");
    if (v.contains("object") && (!v["object"].is_string() || v["object"].get<std::string>().empty()))
      return platform::Fail(at + ": the outside request's \"object\" is not a path");
    // Finding the placeholders now reports a malformed one before anything runs; their values are
    // looked up when the step runs. The list also shows whether "object" has a use: a path to read
    // with no ${object:...} in the request would be read for nothing, and is refused.
    std::vector<Placeholder> found;
    if (auto st = PlaceholdersIn(v, found); !st) return platform::Fail(at + ": " + st.error().What());
    if (v.contains("object") && std::none_of(found.begin(), found.end(), [](const Placeholder& p) {
          return p.from == "object";
        }))
      return platform::Fail(at + ": the outside request's \"object\" is read for ${object:MEMBER}, " +
                            "which it has none of");
  } else if (action == "bridge_apply") {
    if (!v.is_object()) return platform::Fail(at + ": \"bridge_apply\" is not a document (an object)");
    if (s.value("expect", "") == "fails" && !s.contains("error"))
      return platform::Fail(at + ": \"fails\" needs the \"error\" the apply fails with");
  } else if (action == "bridge_change" || action == "bridge_changes") {
    if (auto st = CheckBridgeChange(s, action, at); !st) return st;
  } else if (action == "bridge_delete") {
    if (!v.is_object() && v != true)
      return platform::Fail(at + ": \"bridge_delete\" is a document, or true (the one the last apply returned)");
  } else if (action == "sent" || action == "not_sent") {
    // Both members are tested whichever of them is the action, since a step may hold the two
    // together and CheckSent reads both.
    for (const char* m : {"sent", "not_sent"})
      if (s.contains(m))
        if (auto st = CheckPatterns(s[m], at + ": \"" + m + "\""); !st) return st;
  } else if (action == "state") {
    if (!v.is_object()) return platform::Fail(at + ": \"state\" is not an object of flat keys and values");
  } else if (action == "secrets") {
    if (v != true) return platform::Fail(at + ": \"secrets\" is true");
  }
  if (s.contains("attributes") && !s["attributes"].is_object())
    return platform::Fail(at + ": \"attributes\" is not an object of flat keys and values");
  // A form without expectations does not list "expect" among its members, so a step of it that has
  // one was refused above, and there is nothing more to compare.
  if (!form->expects.empty()) {
    if (form->expect_required && !s.contains("expect"))
      return platform::Fail(at + " (" + action + ") has no \"expect\"");
    if (s.contains("expect")) {
      // An "expect" that is no text is turned into its JSON form, so that it fails the lookup and
      // appears in the message: a bare true is reported as "not true" after the list of allowed
      // words.
      const std::string e = s["expect"].is_string() ? s["expect"].get<std::string>() : s["expect"].dump();
      if (!Among(e, form->expects)) {
        std::string allowed;
        for (std::string_view x : form->expects) allowed += (allowed.empty() ? "" : ", ") + std::string(x);
        return platform::Fail(at + ": \"expect\" of " + action + " is one of " + allowed + ", not " + e);
      }
      if (s.contains("keys") && e != "updates" && e != "replaces")
        return platform::Fail(at + ": \"keys\" goes with \"updates\" or \"replaces\"");
      // With the test before it, this makes "keys" present exactly when the expectation is
      // "updates" or "replaces". CheckPlan looks for each of these keys in the plan's changes or
      // in its requires_new, so without them the step would say only that something changes.
      if ((e == "updates" || e == "replaces") && !s.contains("keys"))
        return platform::Fail(at + ": \"" + e + "\" lists its \"keys\"");
      if (s.contains("only") && (s["only"] != true || !s.contains("keys")))
        return platform::Fail(at + ": \"only\" is true, and says that no key but its \"keys\" changes");
      if (s.contains("error") && e != "refused" && e != "refused_at_apply" && e != "fails")
        return platform::Fail(at + ": \"error\" goes with \"refused\"");
      if (e == "fails" && !s.contains("error"))
        return platform::Fail(at + ": \"fails\" needs the \"error\" the apply fails with");
      if (s.contains("leaves") && e != "fails")
        return platform::Fail(at + ": \"leaves\" goes with \"fails\"");
      if (s.contains("leaves") && s["leaves"] != "object" && s["leaves"] != "nothing")
        return platform::Fail(at + ": \"leaves\" is \"object\" or \"nothing\"");
      if (s.contains("attributes") && e != "reads")
        return platform::Fail(at + ": \"attributes\" goes with \"reads\" (a read that finds nothing holds none)");
    } else if (s.contains("error")) {
      return platform::Fail(at + ": \"error\" goes with \"expect\": \"refused\"");
    }
  }
  for (const char* m : {"keys", "sensitive"})
    if (s.contains(m) && !IsTexts(s[m]))
      return platform::Fail(at + ": \"" + std::string(m) + "\" is not a list of keys");
  for (const char* m : {"error", "warning"})
    if (s.contains(m) && (!s[m].is_string() || s[m].get<std::string>().empty()))
      return platform::Fail(at + ": \"" + std::string(m) + "\" is not a text");
  return {};
}

// The members that later checks read are tested before those checks run: the names and the kind's
// members first, then the steps as a list, then each step for the case's kind, and last what
// depends on the steps, such as the bridge documents and the secrets. Moving a block up can make
// it read a member of an untested type.
platform::Status CheckCase(const json& c, const std::string& at) {
  if (!c.is_object()) return platform::Fail(at + " is not an object");
  for (const auto& [member, v] : c.items())
    if (!Among(member, kCaseMembers)) return platform::Fail(at + " has an unknown member \"" + member + "\"");
  for (const char* m : {"name", "reader"})
    if (!c.contains(m) || !c[m].is_string() || c[m].get<std::string>().empty())
      return platform::Fail(at + " has no \"" + std::string(m) + "\" (a text)");
  const bool bridge = c.contains("bridge");
  if (bridge && c["bridge"] != true) return platform::Fail(at + ": \"bridge\" is true");
  // The equality holds when both members are there or neither is. Neither is allowed for a bridge
  // case, and both are refused for each kind. A bridge case with "data" alone gets past this line
  // and is refused by the next test.
  if (c.contains("type") == c.contains("data") && !(bridge && !c.contains("data")))
    return platform::Fail(at + " names a \"type\" or a \"data\" source (one of them), or is a \"bridge\" case");
  if (bridge && c.contains("data")) return platform::Fail(at + ": a bridge case names no data source");
  for (const char* m : {"type", "data"})
    if (c.contains(m) && (!c[m].is_string() || c[m].get<std::string>().empty()))
      return platform::Fail(at + ": \"" + std::string(m) + "\" is not a name");
  for (const char* m : {"settings", "seed"})
    if (c.contains(m) && !c[m].is_object()) return platform::Fail(at + ": \"" + std::string(m) + "\" is not an object");
  if (c.contains("seed"))
    for (const auto& [path, object] : c["seed"].items())
      if (path.empty() || path.starts_with("/") || path.starts_with("http"))
        return platform::Fail(at + ": the seed path \"" + path + "\" is not a path below the stand-in's root");
  if (c.contains("serve") && !IsTexts(c["serve"])) return platform::Fail(at + ": \"serve\" is not a list of types");
  if (c.contains("remains"))
    if (auto st = CheckPatterns(c["remains"], at + ": \"remains\""); !st) return st;
  if (c.contains("note") && (!c["note"].is_string() || c["note"].get<std::string>().empty()))
    return platform::Fail(at + ": \"note\" is not a text");
  if (!c.contains("steps") || !c["steps"].is_array() || c["steps"].empty())
    return platform::Fail(at + " has no \"steps\" (a list of steps)");
  if (c.contains("pending")) {
    const json& p = c["pending"];
    const bool known = p.is_object() && std::all_of(p.items().begin(), p.items().end(), [](const auto& m) {
      return m.key() == "step" || m.key() == "fault";
    });
    if (!known || !p.contains("step") || !p["step"].is_number_unsigned() || !p.contains("fault") ||
        !p["fault"].is_string() || p["fault"].get<std::string>().empty())
      return platform::Fail(at + ": \"pending\" is {\"step\": N, \"fault\": TEXT}: the step that fails, and what "
                            "goes wrong there");
    // Steps count from 1, as in the messages and in the Runner's `failed`, which RunCase compares
    // with this number. In a case of three steps, 1 to 3 are accepted, and 0 and 4 are refused.
    if (p["step"] == 0 || p["step"].get<std::size_t>() > c["steps"].size())
      return platform::Fail(at + ": \"pending\" names step " + p["step"].dump() + ", which the case has not");
  }
  const Kind kind = KindOf(c);
  for (std::size_t i = 0; i < c["steps"].size(); ++i)
    if (auto st = CheckStep(c["steps"][i], kind, at + ": step " + std::to_string(i + 1)); !st) return st;
  if (kind == Kind::kBridge && DocumentsOf(c).empty())
    return platform::Fail(at + ": a bridge case applies a document (\"bridge_apply\")");
  if (auto st = CheckCluster(c, at); !st) return st;
  if (auto st = CheckStandin(c, at); !st) return st;
  // The length limit is the one Secrets applies when it gathers values: a shorter named secret
  // would be dropped there without a word, so it is refused here. The list also needs a "secrets"
  // step in the case, as that step is what searches for them.
  if (c.contains("secrets")) {
    if (!IsTexts(c["secrets"]) || c["secrets"].empty() ||
        std::any_of(c["secrets"].begin(), c["secrets"].end(),
                    [](const json& t) { return t.get<std::string>().size() < kShortestSecret; }))
      return platform::Fail(at + ": \"secrets\" is a list of the case's secrets, each of " +
                            std::to_string(kShortestSecret) + " characters or more");
    const json& steps = c["steps"];
    if (std::none_of(steps.begin(), steps.end(), [](const json& st) { return st.contains("secrets"); }))
      return platform::Fail(at + ": \"secrets\" names the case's secrets for a step {\"secrets\": true}, "
                            "which the case has not");
  }
  return {};
}

// ---- Texts ----

std::string Join(const json& list) {
  // Texts are shown bare and other values as JSON: the list of "a" and 2 becomes [a, 2], and an
  // empty list [].
  std::string out;
  for (const json& e : list) out += (out.empty() ? "" : ", ") + (e.is_string() ? e.get<std::string>() : e.dump());
  return "[" + out + "]";
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Keeps the first `n` bytes and adds "..." when something was cut, so a result can be three bytes
// longer than `n`. It is for logs and messages; the comparisons are made on the uncut texts.
std::string Cut(const std::string& s, std::size_t n = 300) { return s.size() <= n ? s : s.substr(0, n) + "..."; }

std::string FirstLine(const std::string& s) {
  const std::size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// ---- The stand-in's request log ----

struct Request {
  // path as sent; text "METHOD PATH?QUERY BODY", decoded the same with the
  // path decoded
  std::string method, path, route, text, decoded;
  // Whether a pattern matches the request, in either form. A pattern that
  // writes an escape ("a%2Fb") is of the path as sent alone: the decoded
  // path would hold it for a name escaped twice ("a%252Fb" decodes to
  // "a%2Fb").
  bool Matches(const RE2& re) const {
    static const RE2 escape("%[0-9A-Fa-f]{2}");
    // The form as sent is tried first. For an object named "a/b", the text holds "a%2Fb" and the
    // decoded form "a/b": the pattern "a/b" fails on the first and matches the second, while
    // "a%2Fb" matches the first and is never tried on the second.
    if (RE2::PartialMatch(text, re)) return true;
    return !RE2::PartialMatch(re.pattern(), escape) && RE2::PartialMatch(decoded, re);
  }
  bool read = false;
  std::string Short() const { return method + " " + path; }
};

// Reads: GETs, and the calls that only read or test (policies, lists,
// lookups), as the sweep counts them; a gRPC Get or List.
bool IsRead(const std::string& method, const std::string& path, const std::string& route) {
  // `verb` is for the route, not the path: after the last ".", ":" or "/" the word has to begin
  // with one of these verbs and go on in letters to the end. A POST whose route is "things:lookup"
  // counts as a read, and one with "things:create" as a write. A request that matches nothing is a
  // write, so an unrecognised call fails a check for reads alone instead of slipping past it.
  static const RE2 verb("^([^\"]*[.:/])?(get|list|search|batchGet|query|lookup|test)[A-Za-z]*$");
  static const RE2 policy(":(getIamPolicy|testIamPermissions|getOrgPolicy|getEffectiveOrgPolicy)$");
  static const RE2 grpc("^([^\"]*/)?(Get|List)[A-Za-z]*$");
  if (method == "GET") return true;
  // A gRPC call has no HTTP method to go by, so the method's name decides: "pkg.Service/GetThing"
  // is a read and "pkg.Service/DeleteThing" a write.
  if (method == "GRPC") return RE2::PartialMatch(path, grpc);
  return RE2::PartialMatch(path, policy) || (!route.empty() && RE2::FullMatch(route, verb));
}

class RequestLog {
 public:
  explicit RequestLog(std::string file) : file_(std::move(file)) {}
  // Where the log ends now.
  std::uintmax_t Mark() const {
    // The mark is the file's size in bytes. A log that does not exist yet gives 0 instead of an
    // exception, and a later Since(0) reads the file from its start.
    std::error_code ec;
    const auto n = std::filesystem::file_size(file_, ec);
    return ec ? 0 : n;
  }
  // The requests answered since the mark.
  std::vector<Request> Since(std::uintmax_t mark) const {
    std::vector<Request> out;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    for (std::string line; std::getline(in, line);) {
      // A line that does not begin an object, or does not parse, is passed over: the parser is
      // told not to throw, and gives a value that is no object.
      if (!line.starts_with("{")) continue;
      json j = json::parse(line, nullptr, false);
      if (!j.is_object()) continue;
      Request r;
      std::string decoded_path;
      if (j.contains("grpc")) {
        r.method = "GRPC";
        r.path = decoded_path = j.value("grpc", "");
        r.text = "GRPC " + r.path + " " + j.value("request", "");
      } else {
        r.method = j.value("method", "");
        // The path as the stand-in was sent it, still escaped ("target"):
        // decoded, an escaped "/" inside a segment reads as two segments.
        decoded_path = j.value("path", "");
        // `target` keeps the escapes and `path` is decoded; without a `target` both forms are the
        // same. A target "/v1/a%2Fb" with the path "/v1/a/b" gives the text "GET v1/a%2Fb" and the
        // decoded form "GET v1/a/b". The leading "/" is taken from both, so patterns are written
        // without it.
        r.path = j.value("target", decoded_path);
        for (std::string* p : {&decoded_path, &r.path})
          if (p->starts_with("/")) p->erase(0, 1);
        r.route = j.value("route", "");
        // The query and the body are built once and added to both forms, which therefore differ in
        // the path alone. A body that is JSON appears in its compact form, without spaces after
        // ":" or ",", and a pattern on a body has to be written for that.
        std::string rest;
        if (j.contains("query") && j["query"].is_object() && !j["query"].empty()) {
          std::string q;
          for (const auto& [k, v] : j["query"].items())
            q += (q.empty() ? "" : "&") + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
          rest += "?" + q;
        }
        if (j.contains("body"))
          rest += " " + (j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump());
        r.text = r.method + " " + r.path + rest;
        r.decoded = r.method + " " + decoded_path + rest;
      }
      // A gRPC request has no second form, so it gets the same text in both, and Matches needs no
      // case for it. IsRead below is given the decoded path.
      if (r.decoded.empty()) r.decoded = r.text;
      r.read = IsRead(r.method, decoded_path, r.route);
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  std::string file_;
};

// The requests that count as changes of the service. Many checks rest on this list being empty: a
// refusal, an apply with nothing to do, a document applied again.
std::vector<Request> Writes(const std::vector<Request>& requests) {
  std::vector<Request> out;
  for (const Request& r : requests)
    if (!r.read) out.push_back(r);
  return out;
}

// Names the first `most` requests and counts the rest: six requests with the default of 4 give
// four names and " (and 2 more)". An empty list gives an empty text.
std::string Listed(const std::vector<Request>& requests, std::size_t most = 4) {
  std::string out;
  for (std::size_t i = 0; i < requests.size() && i < most; ++i) out += (i ? ", " : "") + requests[i].Short();
  if (requests.size() > most) out += " (and " + std::to_string(requests.size() - most) + " more)";
  return out;
}

// A path as the stand-in holds it: a compute object's without the root of
// its API version.
std::string HeldPath(const std::string& path) {
  // Drops "compute/" and the segment after it: "compute/beta/projects/p" becomes "projects/p". A
  // path with nothing after that segment, such as "compute/beta", is returned whole, as is one
  // that does not begin with "compute/".
  if (!path.starts_with("compute/")) return path;
  const std::size_t slash = path.find('/', std::string_view("compute/").size());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- The state ----

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is flushed before its state is read, so that a write that fails only when the buffer
// is emptied is reported too. An existing file is replaced.
bool WriteJSON(const std::string& path, const json& v) {
  std::ofstream out(path, std::ios::trunc);
  out << v.dump(2) << "\n";
  return static_cast<bool>(out.flush());
}

// The state file's object, or null.
json StateOf(const std::string& file) {
  // A file that is missing, empty or not JSON gives null, just as one that holds no object does.
  // The steps use that null as "the state holds no object", and compare the values from before and
  // after a command to see whether it changed anything.
  json j = json::parse(ReadText(file), nullptr, false);
  return j.is_object() ? j : json(nullptr);
}

// Brings a case's value to the text form that attributes are compared in: 5 and "5" both become
// the text 5, and true becomes "true". Null stands for an attribute that should be absent, which
// is different from an empty text.
std::optional<std::string> FlatValue(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// Each key of `want` against the flat attributes: "" when all hold.
std::string CheckAttributes(const json& want, const json& attributes) {
  // Goes over the wanted keys alone, so attributes the case does not name are not looked at. The
  // mismatches are gathered instead of stopping at the first, so one run shows them together. When
  // `attributes` is no object, each wanted key counts as absent.
  std::string wrong;
  for (const auto& [key, v] : want.items()) {
    const std::optional<std::string> expected = FlatValue(v);
    std::optional<std::string> held;
    if (attributes.is_object() && attributes.contains(key))
      held = attributes[key].is_string() ? attributes[key].get<std::string>() : attributes[key].dump();
    if (held == expected) continue;
    wrong += (wrong.empty() ? "" : "; ") + key + " is " + (held ? Quote(*held) : "absent") + ", not " +
             (expected ? Quote(*expected) : "absent");
  }
  return wrong;
}

// ---- Plans ----

bool Covers(const json& keys, const std::string& key) {
  // The plan's keys are the longer ones here: the expected "labels" is covered by a planned
  // "labels" or "labels.env". The dot is part of the prefix, so "label" is not covered by
  // "labels". Within looks the other way, from a planned key up to the expected one, and swapping
  // the two would change what "keys" and "only" mean.
  for (const json& k : keys)
    if (k.is_string() && (k == key || k.get<std::string>().starts_with(key + "."))) return true;
  return false;
}

// Whether KEY is one of KEYS or a flat key below one ("labels.env" below
// "labels").
bool Within(const json& keys, const std::string& key) {
  for (const json& k : keys)
    if (k.is_string() && (k == key || key.starts_with(k.get<std::string>() + "."))) return true;
  return false;
}

std::string PlanText(const json& plan) {
  if (!plan.is_object()) return "no plan was printed";
  if (plan.value("empty", false)) return "the plan finds nothing to do";
  return "changes " + Join(plan.value("changes", json::array())) + ", requires_new " +
         Join(plan.value("requires_new", json::array()));
}

// What a plan did against what the step expects: "" when it matches.
std::string CheckPlan(const json& step, const json& plan, bool had_state) {
  // The expectation about the plan's outcome is tested first, then the sensitive keys and the
  // warnings, which are checked whatever the outcome was. `had_state` is whether the state held an
  // object before the command, as a plan without one is a creation, and that is no update or
  // replacement.
  const std::string e = step.value("expect", "");
  const bool empty = plan.value("empty", false);
  const json changes = plan.value("changes", json::array()), rn = plan.value("requires_new", json::array());
  if (e == "creates") {
    if (had_state) return "the state holds an object already: " + PlanText(plan);
    if (empty) return "the plan finds nothing to do";
  } else if (e == "nothing" || e == "warns") {
    if (!empty) return PlanText(plan);
  } else if (e == "updates" || e == "replaces") {
    if (!had_state) return "the plan creates the object (the state holds none)";
    if (empty) return "the plan finds nothing to do";
    if (e == "updates" && !rn.empty()) return "the plan replaces the object: " + PlanText(plan);
    if (e == "replaces" && rn.empty()) return "the plan changes the object in place: " + PlanText(plan);
    // An update's keys are looked for among the changes, a replacement's among the keys that
    // require it. A key that changes in the course of a replacement without causing it therefore
    // does not satisfy "replaces".
    const json& among = e == "updates" ? changes : rn;
    const json keys = step.value("keys", json::array());
    for (const json& k : keys)
      if (!Covers(among, k.get<std::string>()))
        return k.get<std::string>() + " is not among the " + (e == "updates" ? "changes" : "requires_new") + ": " +
               PlanText(plan);
    // "only" on a replacement: the keys that require it are exactly its
    // "keys" (a replacement writes every other key afresh, so those change
    // whatever the configuration says).
    if (step.value("only", false) && e == "replaces") {
      for (const json& k : rn)
        if (!Within(keys, k.get<std::string>()))
          return k.get<std::string>() + " requires the replacement too, which is none of " + Join(keys) + ": " +
                 PlanText(plan);
    }
    // "only" on an update: no other key changes. A key the apply recomputes
    // (a fingerprint) is no change of the configuration's.
    if (step.value("only", false) && e == "updates") {
      const json computed = plan.value("computed", json::array());
      // With "keys" of ["labels"], a planned "labels.env" is within them and passes. A planned
      // "fingerprint" passes only when the plan also lists it in "computed", which is compared by
      // the exact key. Another key fails the step.
      for (const json& k : changes)
        if (!Within(keys, k.get<std::string>()) &&
            std::find(computed.begin(), computed.end(), k) == computed.end())
          return "the plan changes " + k.get<std::string>() + " too, which is none of " + Join(keys) + ": " +
                 PlanText(plan);
    }
  }
  for (const json& k : step.value("sensitive", json::array()))
    if (!Covers(plan.value("sensitive", json::array()), k.get<std::string>()))
      return "the plan does not mark " + k.get<std::string>() + " sensitive: sensitive " +
             Join(plan.value("sensitive", json::array()));
  if (e == "warns" || step.contains("warning")) {
    // A plan that lacks the "warnings" member is told apart from one whose list is empty, since
    // without the member nothing can be said about warnings. When the step names no text, `w` is
    // empty and is found in the first warning there is, so "warns" alone asks for at least one.
    if (!plan.contains("warnings")) return "this driver's plan gives no warnings";
    const std::string w = step.value("warning", "");
    bool found = false;
    for (const json& x : plan["warnings"])
      if (x.is_string() && x.get<std::string>().find(w) != std::string::npos) found = true;
    if (!found || (e == "warns" && plan["warnings"].empty()))
      return "no warning holds " + Quote(w) + ": warnings " + Join(plan["warnings"]);
  }
  return "";
}

std::string ExpectText(const json& step) {
  std::string e = Quote(step.value("expect", ""));
  if (step.contains("keys")) e += std::string(step.value("only", false) ? " (only keys " : " (keys ") + Join(step["keys"]) + ")";
  if (step.contains("error")) e += " (error " + Quote(step["error"].get<std::string>()) + ")";
  return e;
}

// ---- Running the steps ----

class Runner {
 public:
  Runner(const json& c, const Context& context, const Drive& drive, const Standin& standin, std::ostream& log)
      : c_(c), ctx_(context), drive_(drive), standin_(standin), log_(log), requests_(standin.log_file) {
    type_ = c.contains("type") ? c["type"].get<std::string>() : c.value("data", "");
    state_ = ctx_.dir + "/state.json";
    std::filesystem::remove(state_);
    // A case that checks its secrets runs every command at the provider's
    // most verbose log level, which shows every request and answer.
    const json& steps = c.value("steps", json::array());
    // `trace_` also decides whether Drive keeps what the commands print. It is set from the whole
    // case before the first step, because a "secrets" step searches what the steps before it gave,
    // and that has to have been kept by then.
    trace_ = std::any_of(steps.begin(), steps.end(), [](const json& st) { return st.contains("secrets"); });
    if (trace_) setenv("VZ_LOG", "TRACE", 1);
  }

  // "" when every step holds, else why the first that does not fails (its
  // number in `failed`).
  std::string Run(std::size_t& failed) {
    // Stops at the first failure, as later steps build on the state and the objects that the
    // earlier ones leave. `failed` stays 0 when the steps hold; otherwise it is the step's number
    // counted from 1, which RunCase compares with a pending mark.
    failed = 0;
    const json& steps = c_["steps"];
    for (std::size_t i = 0; i < steps.size(); ++i) {
      n_ = i + 1;
      const json& s = steps[i];
      action_ = ActionOf(s);
      log_ << "== step " << n_ << " (" << action_ << "): " << Cut(s.dump(), 2000) << std::endl;
      std::string why = Step(s);
      if (!why.empty()) {
        log_ << "== step " << n_ << " fails: " << why << std::endl;
        failed = n_;
        return "step " + std::to_string(n_) + " (" + action_ + "): " + why;
      }
    }
    return "";
  }

 private:
  static std::string ActionOf(const json& s) {
    for (const StepForm& f : StepForms())
      if (s.contains(std::string(f.action))) return std::string(f.action);
    return "";
  }

  // The step's number in the name keeps the files of different steps apart, so they can be looked
  // at after a run. Within a step the same `what` is the same file, and a later write replaces it,
  // as the changes of one "bridge_changes" step do.
  std::string File(const std::string& what) const {
    return ctx_.dir + "/step-" + std::to_string(n_) + "-" + what + ".json";
  }

  // The one way the steps run a command. Without a `state` it works on the case's state file;
  // Import passes a file of its own. What goes to the log is cut, but Keep and the caller get the
  // result whole.
  user_cases::Run Drive(const std::vector<std::string>& words, const std::string& state = "") {
    std::string line;
    for (const std::string& w : words) line += " " + w;
    log_ << "-- driver" << line << std::endl;
    user_cases::Run r = drive_(words, state.empty() ? state_ : state);
    if (!r.log.empty()) log_ << Cut(r.log, 20000) << (r.log.ends_with('\n') ? "" : "\n");
    if (!r.out.is_null()) log_ << Cut(r.out.dump(), 4000) << std::endl;
    if (!r.error.empty()) log_ << "error: " << Cut(r.error, 4000) << std::endl;
    if (trace_) Keep(r);
    return r;
  }

  // ---- The case's secrets ----

  // What a command gave that a secret must not reach: its log lines, its
  // error and what it printed, but for the state it printed (which holds the
  // secrets, as the state file does): that is kept to be searched apart
  // from its sensitive attributes. The keys the plan marks sensitive are
  // kept too, to tell the secrets of a configuration.
  void Keep(const user_cases::Run& r) {
    const std::string step = "step " + std::to_string(n_) + " (" + action_ + ")";
    seen_.push_back({step, "the log of " + step, r.log});
    seen_.push_back({step, "the error of " + step, r.error});
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      json j = json::parse(line, nullptr, false);
      if (!j.is_object()) {
        seen_.push_back({step, "the standard output of " + step, line});
        continue;
      }
      for (const json& k : j.value("sensitive", json::array()))
        if (k.is_string()) sensitive_.insert(IndexFree(k.get<std::string>()));
      // The state is put aside before it is erased from the line, and the line is kept after that.
      // In the other order the state would be lost, or it would be searched as plain output, where
      // a sensitive attribute's own value would count as a leak. A line that is no JSON object is
      // kept as it is.
      if (j.contains("state") && j["state"].is_object()) states_.push_back({step, j["state"]});
      j.erase("state");
      seen_.push_back({step, "the standard output of " + step, j.dump()});
    }
  }

  // A flat key with its list and set indices as "#" ("rule.0.key" ->
  // "rule.#.key"), so that a set item's key matches whatever its index.
  static std::string IndexFree(const std::string& key) {
    static const RE2 index(R"((^|\.)[0-9]+(\.|$))");
    std::string out = key;
    // One pass replaces one index. Neighbouring indices share the dot between them, so they take a
    // pass each: "a.0.1.b" becomes "a.#.1.b" and then "a.#.#.b". The loop ends because "#" is no
    // digit and each pass leaves one number less.
    while (RE2::Replace(&out, index, "\\1#\\2")) {
    }
    return out;
  }

  // A key is sensitive when it, or a key it lies under, is in either set: the keys the plans
  // marked, and those the context gives. With "settings" in a set, "settings.0.password" is looked
  // up as "settings.#.password" and matches by its "settings." prefix.
  bool IsSensitive(const std::string& key) const {
    const std::string k = IndexFree(key);
    for (const std::set<std::string>* keys : {&sensitive_, &ctx_.sensitive})
      for (const std::string& s : *keys)
        if (k == s || k.starts_with(s + ".")) return true;
    return false;
  }

  // The flat keys and texts of a configuration ("settings.0.password").
  static void FlatTexts(const json& v, const std::string& key, std::vector<std::pair<std::string, std::string>>& out) {
    // Gathers texts alone; numbers, booleans and nulls are passed over. List indices become key
    // segments, as in a state's flat attributes, so the keys can be handed to IsSensitive in the
    // same form.
    if (v.is_string()) out.push_back({key, v.get<std::string>()});
    if (v.is_object())
      for (const auto& [k, x] : v.items()) FlatTexts(x, key.empty() ? k : key + "." + k, out);
    if (v.is_array())
      for (std::size_t i = 0; i < v.size(); ++i) FlatTexts(v[i], key + "." + std::to_string(i), out);
  }

  // The case's secrets, each with what it is: its named ones, the
  // provider's access token (of the environment or the case's settings),
  // and the values of the sensitive fields that its configurations set and
  // its states hold (a secret the service made).
  std::vector<std::pair<std::string, std::string>> Secrets() const {
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&](const std::string& what, const std::string& value) {
      if (value.size() < kShortestSecret) return;
      // A value is listed once, under the first description it was given. The named secrets are
      // added first, so a secret that the case names and a configuration also sets is reported as
      // the case's own. Values below the shortest length are dropped.
      if (std::none_of(out.begin(), out.end(), [&](const auto& s) { return s.second == value; }))
        out.push_back({what, value});
    };
    const json named = c_.value("secrets", json::array());
    for (std::size_t i = 0; i < named.size(); ++i) add("the case's secret " + std::to_string(i + 1), named[i]);
    if (const char* token = std::getenv("ZENTARA_OAUTH_ACCESS_TOKEN")) add("the provider's access token", token);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const json& config : configs_) FlatTexts(config, "", texts);
    // The settings are flattened under the key the context's side uses for them, so that a
    // sensitive setting is recognised by IsSensitive just as a configuration's field is.
    FlatTexts(c_.value("settings", json::object()), std::string(kSettingsKey), texts);
    for (const auto& [step, st] : states_) {
      const json attributes = st.value("attributes", json::object());
      for (const auto& [key, v] : attributes.items())
        if (v.is_string()) texts.push_back({key, v.get<std::string>()});
    }
    for (const auto& [key, value] : texts)
      if (IsSensitive(key)) add("the value of " + key, value);
    return out;
  }

  // Where a secret stands in TEXT, shown around it with the secret masked.
  static std::string Around(const std::string& text, std::size_t at, std::size_t size) {
    // Shows up to 60 bytes on either side and puts a fixed word in place of the secret, so that
    // the failure message does not print this occurrence of it. Line breaks become spaces, which
    // keeps the report on one line.
    const std::size_t from = at > 60 ? at - 60 : 0;
    std::string out = text.substr(from, at - from) + "<the secret>" + text.substr(at + size, 60);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return "\"" + out + "\"";
  }

  std::string CheckSecrets() const {
    const auto secrets = Secrets();
    // The state apart from its sensitive attributes, which a plan and an
    // output show as they are (and a traffic dump, which masks only what is
    // marked): first, as what the rest shows follows from it.
    for (const auto& [step, st] : states_) {
      const json attributes = st.value("attributes", json::object());
      for (const auto& [key, v] : attributes.items()) {
        const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
        // A sensitive attribute may hold a secret in the state, so it is passed over here. An
        // attribute that is not marked is searched as text, and a list or an object in its JSON
        // form, so a secret nested inside is found too.
        if (IsSensitive(key)) continue;
        for (const auto& [what, value] : secrets)
          if (const std::size_t at = text.find(value); at != std::string::npos)
            return "the state of " + step + " holds " + what + " in " + key + ", which is not marked sensitive: " +
                   Around(text, at, value.size());
      }
    }
    for (const auto& [step, where, text] : seen_)
      for (const auto& [what, value] : secrets)
        if (const std::size_t at = text.find(value); at != std::string::npos)
          return where + " holds " + what + ": " + Around(text, at, value.size());
    return "";
  }

  // The requests of the step now running, from its mark on.
  std::vector<Request> Sent() const { return requests_.Since(mark_); }

  std::string Step(const json& s) {
    mark_ = requests_.Mark();
    std::string why;
    // The checking steps return before `last_` is set below. A "sent" step can thus follow a
    // "state" or "secrets" step and still look at the requests of the last step that acted. An
    // "outside" step does go on to set it, so a "sent" right after one sees the outside requests
    // as well.
    if (action_ == "sent" || action_ == "not_sent") return CheckSent(s);
    if (action_ == "secrets") return CheckSecrets();
    // The configurations are noted before the command runs, so that the values of their sensitive
    // fields are known to a later "secrets" step. "bridge_change" and the other bridge documents
    // are not gathered here.
    for (const char* m : {"apply", "plan", "read", "then"})
      if (s.contains(m) && s[m].is_object()) configs_.push_back(s[m]);
    if (action_ == "state") {
      const json st = StateOf(state_);
      if (st.is_null()) return "the state holds no object";
      why = CheckAttributes(s["state"], st.value("attributes", json::object()));
      return why.empty() ? "" : "the state: " + why;
    }
    if (action_ == "apply" || action_ == "plan") why = PlanOrApply(s);
    else if (action_ == "import") why = Import(s);
    else if (action_ == "refresh") why = Refresh(s);
    else if (action_ == "destroy") why = Destroy(s);
    else if (action_ == "outside") why = Outside(s["outside"]);
    else if (action_ == "read") why = Read(s);
    else if (action_ == "bridge_apply") why = BridgeApply(s);
    else if (action_ == "bridge_delete") why = BridgeDelete(s);
    else if (action_ == "bridge_change") why = BridgeChangeStep(s);
    else if (action_ == "bridge_changes") why = BridgeChanges(s);
    // Set whether the step held or not, and logged, so that the log shows what a failing step had
    // sent.
    last_ = Sent();
    last_step_ = n_;
    for (const Request& r : last_) log_ << "   sent: " << Cut(r.text, 600) << std::endl;
    return why;
  }

  // A refusal: the run failed with the error the step names, nothing but
  // reads reached the stand-in, and the state is as it was. An apply's
  // "refused" is its plan's; "refused_at_apply" its own, after a plan that
  // accepted the configuration.
  std::string Refused(const json& s, const user_cases::Run& r, const json& state_before) {
    // The tests go from the error's text to the writes and then to the state, and the first that
    // fails gives the message. Writes are counted from the step's mark, so a step of two commands,
    // such as an import and its plan, must have written nothing in either. `state_before` has to
    // be read before the command that is refused.
    if (s.contains("error") && r.error.find(s["error"].get<std::string>()) == std::string::npos)
      return "expected " + ExpectText(s) + ", the error is: " + Cut(FirstLine(r.error), 400);
    if (auto w = Writes(Sent()); !w.empty())
      return "refused, but not before the stand-in was sent " + Listed(w) + ": " + Cut(FirstLine(r.error), 300);
    if (StateOf(state_) != state_before) return "refused, but the state changed";
    // The driver's apply prints its plan only when it goes on to apply it.
    if (action_ == "apply" && s["expect"] == "refused" && !r.out.is_null())
      return "refused by the apply, not by its plan (" + PlanText(r.out) + "): " + Cut(FirstLine(r.error), 300);
    if (action_ == "apply" && s["expect"] == "refused_at_apply" && r.out.is_null())
      return "refused by the plan, not by the apply after it: " + Cut(FirstLine(r.error), 300);
    return "";
  }

  // A failed apply, against a step that expects the service's refusal of a
  // write it sent: the error the step names, and a write sent (one of
  // nothing but reads is the outcome `reads_only` names).
  std::string FailedAfterWrite(const json& s, const user_cases::Run& r, const std::string& reads_only) {
    // The step has to have an "error", which CheckStep requires for "fails". The error's text is
    // tested before the writes, so a command that failed for an unrelated reason is reported by
    // its real error.
    if (r.error.find(s["error"].get<std::string>()) == std::string::npos)
      return "expected " + ExpectText(s) + ", the error is: " + Cut(FirstLine(r.error), 400);
    if (Writes(Sent()).empty())
      return "the apply failed with nothing but reads sent (that is " + Quote(reads_only) + "): " +
             Cut(FirstLine(r.error), 300);
    return "";
  }

  // An apply that the service refuses after a write of its own: the plan
  // accepted the configuration, the apply sent a write and failed with the
  // error the step names, and left the state "leaves" says.
  std::string Fails(const json& s, const user_cases::Run& r) {
    if (r.code == 0) return "expected " + ExpectText(s) + ", the apply succeeded: " + PlanText(r.out);
    // The driver's apply prints its plan only when it goes on to apply it.
    if (r.out.is_null()) return "refused by the plan, not by the apply after it: " + Cut(FirstLine(r.error), 300);
    if (std::string why = FailedAfterWrite(s, r, "refused_at_apply"); !why.empty()) return why;
    // The state file is read after the failed apply. A step without "leaves" accepts either
    // result; "object" and "nothing" each demand one, which tells a half-made object that is still
    // recorded from one that was dropped.
    const bool held = !StateOf(state_).is_null();
    const std::string leaves = s.value("leaves", "");
    if (leaves == "object" && !held) return "the apply failed as expected, but left no object in the state";
    if (leaves == "nothing" && held) return "the apply failed as expected, but left an object in the state";
    return "";
  }

  std::string PlanOrApply(const json& s) {
    const std::string e = s["expect"];
    const std::string config = File("config");
    if (!WriteJSON(config, s[action_])) return "cannot write " + config;
    const json before = StateOf(state_);
    const bool had_state = !before.is_null();
    // The state is read before this command, because the driver may change the file. The expected
    // failures are handled next and return; from there on the plan must have been printed, and an
    // apply must also have succeeded.
    user_cases::Run r = Drive({action_, type_, config});
    if (e == "refused_at_apply") {
      if (r.code == 0) return "expected " + ExpectText(s) + ", the apply succeeded: " + PlanText(r.out);
      return Refused(s, r, before);
    }
    if (e == "fails") return Fails(s, r);
    if (e == "refused") {
      if (r.code == 0)
        return "expected " + ExpectText(s) + ", the plan was accepted: " + PlanText(r.out) +
               (action_ == "apply" && r.out.is_object() && !r.out.value("empty", true) ? ", and applied" : "");
      return Refused(s, r, before);
    }
    if (r.out.is_null()) return "expected " + ExpectText(s) + ", the plan failed: " + Cut(FirstLine(r.error), 400);
    if (std::string why = CheckPlan(s, r.out, had_state); !why.empty())
      return "expected " + ExpectText(s) + ", " + why;
    if (action_ == "plan") return "";
    if (r.code != 0) return "the apply failed: " + Cut(FirstLine(r.error), 400);
    // An empty plan is not enough for an apply: the log is checked as well, so that an apply that
    // writes although its plan found nothing to do fails the step.
    if (e == "nothing" || e == "warns")
      if (auto w = Writes(Sent()); !w.empty()) return "the plan finds nothing to do, but the apply sent " + Listed(w);
    if (StateOf(state_).is_null()) return "the apply left no object in the state";
    // Plans the same configuration again over the state the apply left. A plan that is not empty
    // means that what the service returned and what the configuration says differ, and that each
    // later apply would find a change. This runs after each apply that was expected to succeed.
    user_cases::Run again = Drive({"plan", type_, config});
    if (again.code != 0) return "the plan after the apply failed: " + Cut(FirstLine(again.error), 400);
    if (!again.out.value("empty", false))
      return "the configuration does not settle: a plan after the apply finds " + PlanText(again.out);
    return "";
  }

  std::string Import(const json& s) {
    const std::string id = s["import"];
    const std::string fresh = File("imported");
    // The import writes to a file of its own, removed first so that an older one cannot pass for
    // its result. The case's state is replaced only after the import succeeded, so for a refused
    // import it can be compared with what it was.
    std::filesystem::remove(fresh);
    const json before = StateOf(state_);
    user_cases::Run r = Drive({"import", type_, id}, fresh);
    if (!s.contains("then") && s.value("expect", "") == "refused") {
      if (r.code == 0) return "expected the import of " + id + " to be refused, it was taken" +
                              (StateOf(fresh).is_null() ? " (and found no object)" : "");
      return Refused(s, r, before);
    }
    if (r.code != 0) return "the import of " + id + " failed: " + Cut(FirstLine(r.error), 400);
    // An import that finds no object leaves the state empty: a plan after
    // it creates the object.
    const bool found = !StateOf(fresh).is_null();
    if (!found && !s.contains("then")) return "the import of " + id + " found no object";
    std::filesystem::copy_file(fresh, state_, std::filesystem::copy_options::overwrite_existing);
    if (!s.contains("then")) return "";
    const std::string config = File("config");
    if (!WriteJSON(config, s["then"])) return "cannot write " + config;
    // For the plan after the import, the state to compare with is the imported one, not the state
    // from before the step. Nothing is applied here: "then" is planned, and the imported state is
    // what the following steps work on.
    const json imported = StateOf(state_);
    user_cases::Run plan = Drive({"plan", type_, config});
    if (s["expect"] == "refused") {
      if (plan.code == 0) return "expected " + ExpectText(s) + ", the plan was accepted: " + PlanText(plan.out);
      return Refused(s, plan, imported);
    }
    if (plan.code != 0) return "the plan after the import failed: " + Cut(FirstLine(plan.error), 400);
    if (std::string why = CheckPlan(s, plan.out, found); !why.empty())
      return "expected " + ExpectText(s) + " after the import of " + id + ", " + why;
    return "";
  }

  std::string Refresh(const json& s) {
    if (StateOf(state_).is_null()) return "the state holds no object to refresh";
    // Without an "expect" the object has to be there still. The result is read from the state file
    // and not from the output: a refresh that finds the object gone succeeds and leaves a state
    // that holds none.
    user_cases::Run r = Drive({"refresh", type_});
    if (r.code != 0) return "the refresh failed: " + Cut(FirstLine(r.error), 400);
    const bool gone = StateOf(state_).is_null();
    const std::string e = s.value("expect", "present");
    if (e == "gone" && !gone) return "expected \"gone\", the refresh found the object";
    if (e == "present" && gone) return "expected \"present\", the refresh found no object";
    return "";
  }

  // What the stand-in holds that is no operation, no seeded object and none
  // that the case's `remains` allow.
  std::string Leftovers() {
    // The old listing is removed before the signal, so that a file found afterwards is the answer
    // to this request. The process id is tested because kill takes 0 and negative ids for groups
    // of processes. The wait is at most 200 times 25 milliseconds, five seconds, and then the step
    // fails.
    std::filesystem::remove(standin_.dump_file);
    if (standin_.pid <= 0 || kill(standin_.pid, SIGUSR1) != 0) return "the stand-in cannot be asked what it holds";
    for (int i = 0; i < 200 && !std::filesystem::exists(standin_.dump_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(standin_.dump_file)) return "the stand-in wrote nothing of what it holds";
    std::ifstream in(standin_.dump_file);
    std::vector<std::string> left;
    // The stand-in holds a compute object once, without the root of its
    // API version ("compute/beta/").
    std::set<std::string> seeded;
    const json seed = c_.value("seed", json::object());
    for (const auto& [path, object] : seed.items()) seeded.insert(HeldPath(path));
    for (std::string path; std::getline(in, path);) {
      if (path.empty() || std::string_view("[]{} \"").find(path[0]) != std::string_view::npos) continue;
      if (path.find("/operations/") != std::string::npos || path.ends_with("/operations")) continue;
      if (seeded.contains(path)) continue;
      bool kept = false;
      for (const json& re : c_.value("remains", json::array()))
        kept |= RE2::PartialMatch(path, RE2(re.get<std::string>(), RE2::Quiet));
      if (!kept) left.push_back(path);
    }
    if (left.empty()) return "";
    std::string out;
    for (std::size_t i = 0; i < left.size() && i < 4; ++i) out += (i ? ", " : "") + left[i];
    if (left.size() > 4) out += " (and " + std::to_string(left.size() - 4) + " more)";
    return "the stand-in still holds " + out;
  }

  std::string Destroy(const json& s) {
    const json before = StateOf(state_);
    if (before.is_null()) return "the state holds no object to destroy";
    user_cases::Run r = Drive({"destroy", type_});
    if (s.value("expect", "") == "refused") {
      if (r.code == 0) return "expected " + ExpectText(s) + ", the destroy succeeded";
      return Refused(s, r, before);
    }
    if (r.code != 0) return "the destroy failed: " + Cut(FirstLine(r.error), 400);
    if (!StateOf(state_).is_null()) return "the destroy left an object in the state";
    return Leftovers();
  }

  // The object the stand-in holds at PATH (below its root), read as another
  // client would; null with `why` set when it answers otherwise.
  json HeldObject(platform::http::Transport& transport, std::string path, std::string& why) {
    if (path.starts_with("/")) path.erase(0, 1);
    platform::http::Request req;
    req.method = "GET";
    req.url = standin_.root + path;
    req.header.Set("Authorization", "Bearer user-case-outside");
    auto res = transport.RoundTrip(req);
    if (!res) {
      why = "the read of " + path + " failed: " + res.error().What();
      return nullptr;
    }
    log_ << "-- outside GET " << req.url << ": " << res->status << " " << Cut(res->body, 2000) << std::endl;
    json object = json::parse(res->body, nullptr, false);
    if (!res->Ok() || !object.is_object()) {
      why = "the stand-in answered the read of " + path + " with " + std::to_string(res->status) + ": " +
            Cut(res->body, 300);
      return nullptr;
    }
    return object;
  }

  // The value of a placeholder: the state's flat attribute, or the held
  // object's dotted member.
  std::optional<json> PlaceholderValue(const Placeholder& p, const json& object, std::string& why) const {
    if (p.from == "state") {
      const json st = StateOf(state_);
      if (st.is_null()) {
        why = "the state holds no object for ${state:" + p.key + "}";
        return std::nullopt;
      }
      const json attributes = st.value("attributes", json::object());
      // An attribute named "id" wins over the state's own top-level "id", which is used when the
      // attributes have none.
      if (attributes.contains(p.key)) return attributes[p.key];
      if (p.key == "id" && st.contains("id")) return st["id"];
      why = "the state has no attribute " + p.key;
      return std::nullopt;
    }
    const json* at = &object;
    std::size_t from = 0;
    // Takes one dotted part at a time. For "items.0.key" it goes into the member "items", then
    // into element 0, then into "key". A part is an index only in a list; it has to be digits,
    // fewer than nine of them, which keeps the conversion from overflowing, and below the list's
    // size. A step that leads nowhere sets `at` to null and ends the walk.
    while (at && from <= p.key.size()) {
      const std::size_t dot = p.key.find('.', from);
      const std::string part = p.key.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
      if (at->is_object()) {
        at = at->contains(part) ? &(*at)[part] : nullptr;
      } else if (at->is_array() && !part.empty() && part.size() < 9 &&
                 std::all_of(part.begin(), part.end(), [](unsigned char ch) { return std::isdigit(ch); }) &&
                 std::stoul(part) < at->size()) {
        at = &(*at)[std::stoul(part)];
      } else {
        at = nullptr;
      }
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    if (!at) {
      why = "the stand-in's object has no member " + p.key;
      return std::nullopt;
    }
    return *at;
  }

  // TEXT with its placeholders' values: a text that is one placeholder
  // whole takes the value as it is (a number stays a number), else each
  // placeholder its value's text.
  std::optional<json> Substituted(const std::string& text, const json& object, std::string& why) const {
    std::vector<Placeholder> found;
    if (auto st = PlaceholdersInText(text, found); !st) {
      why = st.error().What();
      return std::nullopt;
    }
    if (found.empty()) return json(text);
    // The whole-text case keeps the value's type: "${object:size}" with a held 10 gives the number
    // 10, while "n-${object:size}" gives the text "n-10". Values inside a longer text that are
    // lists or objects appear there as JSON.
    if (found.size() == 1 && found[0].at == 0 && found[0].size == text.size())
      return PlaceholderValue(found[0], object, why);
    std::string out;
    // `done` is where the text not yet copied begins. Each round copies the part before a
    // placeholder, adds its value and moves past it, and the return adds what follows the last
    // one. A value is not searched for placeholders itself.
    std::size_t done = 0;
    for (const Placeholder& p : found) {
      auto v = PlaceholderValue(p, object, why);
      if (!v) return std::nullopt;
      out += text.substr(done, p.at - done) + (v->is_string() ? v->get<std::string>() : v->dump());
      done = p.at + p.size;
    }
    return json(out + text.substr(done));
  }

  std::optional<json> SubstitutedBody(const json& v, const json& object, std::string& why) const {
    if (v.is_string()) return Substituted(v.get<std::string>(), object, why);
    if (!v.is_structured()) return v;
    // Works on a copy and replaces its values one by one, so the step's own body stays as written
    // and the members' names are kept. The first value that cannot be found ends it, with `why`
    // set, and no request is sent with a half-filled body.
    json out = v;
    for (auto it = out.begin(); it != out.end(); ++it) {
      auto e = SubstitutedBody(*it, object, why);
      if (!e) return std::nullopt;
      *it = std::move(*e);
    }
    return out;
  }

  std::string Outside(const json& o) {
    platform::http::TransportOptions options = platform::http::DefaultTransportOptions();
    options.reuse_connections = false;
    auto transport = platform::http::NewCurlTransport(options);
    std::vector<Placeholder> found;
    (void)PlaceholdersIn(o, found);
    // The object "${object:...}" reads: "object", else the request's own
    // path without its query.
    json object = nullptr;
    // The object is read only when a placeholder asks for it, and before the request is built, so
    // the request can send back a value it just saw, such as a fingerprint.
    if (std::any_of(found.begin(), found.end(), [](const Placeholder& p) { return p.from == "object"; })) {
      std::string held = o.value("object", o["path"].get<std::string>());
      // The query is cut only from the request's own path, where it may hold the placeholder that
      // this very read has to fill: "p/x?f=${object:f}" is read at "p/x". A path given as "object"
      // is used as written. It is filled without an object, so what it can take are values of the
      // state.
      if (!o.contains("object")) held = held.substr(0, held.find('?'));
      std::string why;
      auto path_value = Substituted(held, nullptr, why);
      if (!path_value) return why;
      object = HeldObject(*transport, path_value->get<std::string>(), why);
      if (object.is_null()) return why;
    }
    platform::http::Request req;
    req.method = o["method"];
    std::string why;
    auto path_value = Substituted(o["path"], object, why);
    if (!path_value) return why;
    // A path that is one placeholder whole may come back as a number or another value, and is then
    // used in its JSON form.
    std::string path = path_value->is_string() ? path_value->get<std::string>() : path_value->dump();
    if (path.starts_with("/")) path.erase(0, 1);
    req.url = standin_.root + path;
    req.header.Set("Authorization", "Bearer user-case-outside");
    if (o.contains("body")) {
      auto body = SubstitutedBody(o["body"], object, why);
      if (!body) return why;
      req.body = body->dump();
      req.header.Set("Content-Type", "application/json");
    }
    log_ << "-- outside " << req.method << " " << req.url << (req.body ? " " + *req.body : "") << std::endl;
    auto res = transport->RoundTrip(req);
    if (!res) return "the outside request failed: " + res.error().What();
    log_ << res->status << " " << Cut(res->body, 2000) << std::endl;
    if (!res->Ok())
      return "the stand-in answered the outside " + req.method + " " + path + " with " + std::to_string(res->status) +
             ": " + Cut(res->body, 300);
    return "";
  }

  std::string Read(const json& s) {
    const std::string config = File("config");
    if (!WriteJSON(config, s["read"])) return "cannot write " + config;
    user_cases::Run r = Drive({"read", type_, config});
    // "reads" is what a step without an "expect" means. A refusal is judged by the exit code and
    // the error, when one is named. A read that finds nothing is no failure of the command: it
    // succeeds without a state, which is what "gone" looks for.
    if (s.value("expect", "reads") == "refused") {
      if (r.code == 0) return "expected " + ExpectText(s) + ", the read succeeded";
      if (s.contains("error") && r.error.find(s["error"].get<std::string>()) == std::string::npos)
        return "expected " + ExpectText(s) + ", the error is: " + Cut(FirstLine(r.error), 400);
      return "";
    }
    if (r.code != 0) return "the read failed: " + Cut(FirstLine(r.error), 400);
    // A lookup that finds nothing gives no object: every attribute absent.
    const json st = r.out.is_object() ? r.out.value("state", json(nullptr)) : json(nullptr);
    if (s.value("expect", "") == "gone") {
      if (!st.is_object()) return "";
      const json id = st.value("id", json(""));
      const std::string found = id.is_string() ? id.get<std::string>() : id.dump();
      return "expected \"gone\", the read found an object (id " + Quote(found) + ")";
    }
    // When no object was found the attributes are an empty object, so a step that wants an
    // attribute as null is satisfied, and one that wants a value fails with "found no object" in
    // its message.
    const json attributes = st.is_object() ? st.value("attributes", json::object()) : json::object();
    if (s.contains("attributes"))
      if (std::string why = CheckAttributes(s["attributes"], attributes); !why.empty())
        return "the read" + std::string(st.is_object() ? "" : " found no object") + ": " + why;
    return "";
  }

  bool ServerAssignsId(const json& doc) const { return ctx_.server_id.contains(doc.value("kind", "")); }

  std::string BridgeApply(const json& s) {
    const json& doc = s["bridge_apply"];
    const std::string file = File("document");
    if (!WriteJSON(file, doc)) return "cannot write " + file;
    const json before = StateOf(state_);
    user_cases::Run r = Drive(BridgeWords("bridge-apply", file));
    if (s.value("expect", "settles") == "refused") {
      if (r.code == 0) return "expected " + ExpectText(s) + ", the document was applied";
      return Refused(s, r, before);
    }
    // The service refuses a write the apply sent.
    if (s.value("expect", "") == "fails") {
      if (r.code == 0) return "expected " + ExpectText(s) + ", the document was applied";
      return FailedAfterWrite(s, r, "refused");
    }
    if (r.code != 0 || !r.out.is_object()) return "the apply of the document failed: " + Cut(FirstLine(r.error), 400);
    // These two are the base for the steps that follow: `returned_` is what a delete of true and a
    // change work on, and `applied_` is what a change is compared with. A refused or failed apply
    // has returned before this, so they keep the last accepted document.
    returned_ = r.out;
    applied_ = doc;
    const std::string returned = File("returned");
    if (!WriteJSON(returned, returned_)) return "cannot write " + returned;
    // The same document again; for a kind whose id the service assigns, the
    // document the apply returned (the first would make another object).
    std::vector<std::pair<std::string, std::string>> again = {{"applied again", file}, {"returned", returned}};
    // The vector's order matters: the entry removed is the document as the user wrote it. Where
    // the service assigns the id, that document has none, and applying it again would ask for
    // another object.
    if (ServerAssignsId(doc)) again.erase(again.begin());
    for (const auto& [what, f] : again) {
      // A mark for this command alone. The step's own mark lies before the first apply, whose
      // writes are expected, so counting from there would fail each document. Here nothing but
      // reads may follow, which shows that the document settles.
      const std::uintmax_t at = requests_.Mark();
      user_cases::Run a = Drive(BridgeWords("bridge-apply", f));
      if (a.code != 0) return "the document " + what + " failed: " + Cut(FirstLine(a.error), 400);
      if (auto w = Writes(requests_.Since(at)); !w.empty()) return "the document " + what + " sent " + Listed(w);
      if (a.out.is_object()) returned_ = a.out;
    }
    return "";
  }

  std::string BridgeDelete(const json& s) {
    json doc = s["bridge_delete"];
    if (doc == true) {
      // True stands for the document the last accepted bridge command returned, with what the
      // service filled in. Without one there is nothing to delete, and the step says so instead of
      // sending an empty document.
      if (returned_.is_null()) return "no document was applied to delete";
      doc = returned_;
    }
    const std::string file = File("document");
    if (!WriteJSON(file, doc)) return "cannot write " + file;
    const json before = StateOf(state_);
    user_cases::Run r = Drive(BridgeWords("bridge-delete", file));
    // A delete the kind refuses (a deletion protection): nothing but reads
    // sent, so the stand-in holds the object still.
    if (s.value("expect", "") == "refused") {
      if (r.code == 0) return "expected " + ExpectText(s) + ", the document was deleted";
      return Refused(s, r, before);
    }
    if (r.code != 0) return "the delete of the document failed: " + Cut(FirstLine(r.error), 400);
    return Leftovers();
  }

  // ---- Changes of a bridge document, as kubectl applies them ----

  static constexpr std::string_view kRefusal = "the desired mutation for the following field(s) is invalid: [";

  // Whether the list that follows `head` in `error` ("[a b]") holds `name`,
  // or a member of it ("ddl.0" of "ddl").
  static bool NamedInList(const std::string& error, const std::string& head, const std::string& name) {
    // The list runs from the end of `head` to the next "]" and is split at spaces. In "[a ddl.0]"
    // the name "ddl" is found through "ddl.0", while "dd" is not, as the prefix includes the dot.
    // A `head` that does not end in "[" opens no list, and the answer is false.
    const std::size_t at = error.find(head);
    if (at == std::string::npos || !head.ends_with('[')) return false;
    const std::size_t from = at + head.size(), end = error.find(']', from);
    std::istringstream items(error.substr(from, end == std::string::npos ? std::string::npos : end - from));
    for (std::string item; items >> item;)
      if (item == name || item.starts_with(name + ".")) return true;
    return false;
  }

  // The driver's words for a bridge command on FILE, with the case's
  // cluster when it has one.
  std::vector<std::string> BridgeWords(const std::string& command, const std::string& file) {
    if (!c_.contains("cluster")) return {command, file};
    const std::string cluster = ctx_.dir + "/cluster.json";
    // Written when the first bridge command of the directory needs it, and used again by the later
    // ones, so the commands of a case see the same cluster file. A case without a cluster leaves
    // the word out.
    if (!std::filesystem::exists(cluster)) WriteJSON(cluster, c_["cluster"]);
    return {command, file, cluster};
  }

  // What a cluster holds once the user applied `next` with kubectl over the
  // object it held (`live`, the document the bridge returned) after applying
  // `previous`: the patch kubectl sends for a custom resource (a merge of
  // what changed from `live` to `next`, and the removal of what `previous`
  // set and `next` no longer does; lists replaced whole), `next` as the
  // last-applied annotation, the status untouched.
  static json KubectlApplied(const json& previous, json next, const json& live) {
    json annotated = next;
    if (!annotated["metadata"].is_object()) annotated["metadata"] = json::object();
    // The annotation holds `next` as the user wrote it, without the annotation itself, which is
    // why `next` is dumped and the copy is changed.
    annotated["metadata"]["annotations"]["kubectl.kubernetes.io/last-applied-configuration"] = next.dump();
    // Take `previous` with a spec of a 1 and b 2, `next` with a 3, and `live` with a 1, b 2 and c
    // 9. The merge sets a to 3, removes b, which `previous` set and `next` lacks, and keeps c,
    // which neither names: the spec becomes a 3 and c 9. It goes deeper only where both sides hold
    // an object, so a list or a plain value is replaced whole.
    std::function<void(json&, const json&, const json&)> merge = [&](json& at, const json& was, const json& now) {
      for (const auto& [key, v] : now.items()) {
        const json& before = was.is_object() && was.contains(key) ? was[key] : json(nullptr);
        if (v.is_object() && at.is_object() && at.contains(key) && at[key].is_object()) {
          merge(at[key], before, v);
        } else {
          at[key] = v;
        }
      }
      if (was.is_object())
        for (const auto& [key, v] : was.items())
          if (!now.contains(key) && at.is_object()) at.erase(key);
    };
    json out = live;
    merge(out, previous, annotated);
    return out;
  }

  // One change: the document as kubectl leaves it applied, and what it must
  // come to: "refused" with `error` (nothing but reads sent), "applies" (a
  // write sent, and the document it returns applies again with none), or
  // "kept" (no write: a setting that only the bridge's record keeps, which
  // must then hold `recorded` at `path`).
  std::string BridgeChange(const json& next, const std::string& expect, const std::string& error,
                           const std::string& names = "", const std::string& path = "",
                           const json& recorded = nullptr) {
    if (returned_.is_null()) return "no document was applied before to change";
    const std::string file = File("changed");
    if (!WriteJSON(file, KubectlApplied(applied_, next, returned_))) return "cannot write " + file;
    // The mark is this change's own, because one "bridge_changes" step makes several and each is
    // judged by the requests it sent itself.
    const std::uintmax_t at = requests_.Mark();
    user_cases::Run r = Drive(BridgeWords("bridge-apply", file));
    const std::vector<Request> writes = Writes(requests_.Since(at));
    if (expect == "refused") {
      // A refused change returns from this branch without touching `applied_` or `returned_`, so
      // the next change starts from the document the service still holds. The names are looked for
      // only when given, in the list that follows `error`.
      if (r.code == 0)
        return "the change was applied (" + (writes.empty() ? std::string("nothing sent") : "sent " + Listed(writes)) +
               "), not refused";
      if (r.error.find(error) == std::string::npos)
        return "expected the refusal " + Quote(error) + ", the error is: " + Cut(FirstLine(r.error), 400);
      if (!names.empty() && !NamedInList(r.error, error, names))
        return "the refusal does not name " + names + ": " + Cut(FirstLine(r.error), 400);
      if (!writes.empty()) return "refused, but not before the stand-in was sent " + Listed(writes);
      return "";
    }
    if (r.code != 0 || !r.out.is_object()) return "the change failed: " + Cut(FirstLine(r.error), 400);
    // A change that succeeds without a write would look like success although the service never
    // heard of it. It is therefore a failure, unless the step says that the setting is kept in the
    // record alone.
    if (expect == "applies" && writes.empty())
      return "the change passed in silence: applied with nothing sent";
    if (expect == "kept") {
      if (!writes.empty()) return "a change kept in the record alone sent " + Listed(writes);
      const json& values = r.out["status"]["appliedRecord"]["values"];
      if (!path.empty() && (!values.is_object() || !values.contains(path) || values[path] != recorded))
        return "the returned document's record does not hold " + path + " as " + recorded.dump() + ": " +
               Cut(r.out["status"].dump(), 300);
    }
    // `applied_` becomes `next` before the second document is built, so that document is made as
    // if the user applied `next` a second time: there is nothing to remove and nothing new to set.
    // It has to send no write, and what it returns becomes the base for the next change.
    applied_ = next;
    returned_ = r.out;
    // The document it returned, applied again as kubectl leaves it, settles.
    const std::string again = File("changed-again");
    if (!WriteJSON(again, KubectlApplied(applied_, next, returned_))) return "cannot write " + again;
    const std::uintmax_t at_again = requests_.Mark();
    user_cases::Run a = Drive(BridgeWords("bridge-apply", again));
    if (a.code != 0) return "the change applied again failed: " + Cut(FirstLine(a.error), 400);
    if (auto w = Writes(requests_.Since(at_again)); !w.empty()) return "the change applied again sent " + Listed(w);
    if (a.out.is_object()) returned_ = a.out;
    return "";
  }

  std::string BridgeChangeStep(const json& s) {
    // No names, path or value are passed, so a refusal is judged by the error's text alone, and
    // "kept" by the absence of writes alone.
    return BridgeChange(s["bridge_change"], s["expect"], s.value("error", ""));
  }

  // Each change the document's marks make, from the document applied last,
  // in turn (a refused one leaves the object as it was).
  std::string BridgeChanges(const json& s) {
    if (returned_.is_null()) return "no document was applied before to change";
    const std::string base = File("base");
    if (!WriteJSON(base, applied_)) return "cannot write " + base;
    // The driver makes the changes from the document the user applied last. It answers with the
    // changes, each with its document and what it must come to, and with the fields it made none
    // for, as texts that begin with the field and a colon.
    user_cases::Run made = Drive(BridgeWords("bridge-changes", base));
    if (made.code != 0 || !made.out.is_object())
      return "the changes of the document could not be made: " + Cut(FirstLine(made.error), 400);
    const json unchanged = s.value("unchanged", json::object()), kept = s.value("kept", json::object());
    std::set<std::string> marked;
    std::string unmade;
    // Each field without a change has to be explained by the case, or the step fails and lists
    // them together. The fields are gathered in `marked` on the way, which lets the loop below
    // refuse an "unchanged" or "kept" entry that names no field of the kind, such as one left over
    // from a renamed field.
    for (const json& skip : made.out["skipped"]) {
      const std::string why = skip.get<std::string>(), field = why.substr(0, why.find(':'));
      marked.insert(field);
      if (!unchanged.contains(field) && !kept.contains(field)) unmade += (unmade.empty() ? "" : "; ") + why;
    }
    if (!unmade.empty()) return "no change of " + unmade + " (say why in \"unchanged\")";
    for (const json& c : made.out["changes"]) marked.insert(c["field"].get<std::string>());
    for (const json& named : {unchanged, kept})
      for (const auto& [field, why] : named.items())
        if (!marked.contains(field)) return field + " is no field the kind's marks name";
    std::size_t n = 0;
    for (const json& c : made.out["changes"]) {
      const std::string field = c["field"];
      if (unchanged.contains(field)) continue;
      ++n;
      std::string expect = c["expect"], error, path;
      if (kept.contains(field)) {
        // Only a change that would otherwise have to send a write can be declared as kept in the
        // record. If the driver says that the change must be refused, the case contradicts it and
        // fails before the change is tried.
        if (expect != "applies") return field + " is kept in the record alone, but a change of it needs a new object";
        expect = "kept";
        path = c["path"];
      }
      if (expect == "refused") error = std::string(kRefusal);
      log_ << "-- change " << n << " of " << field << ": " << expect << std::endl;
      // The documents go through BridgeChange one after another. Each accepted one moves
      // `applied_` and `returned_` on, so the next is merged over what the last one left, and the
      // first that fails ends the step.
      const std::string why = BridgeChange(c["document"], expect, error, c["names"], path, c["value"]);
      if (!why.empty()) return "the change of " + field + ": " + why;
    }
    // A step whose changes were all left out would have shown nothing, so it fails instead of
    // passing without a single change tried.
    if (n == 0) return "the kind's marks make no change of the document";
    return "";
  }

  std::string CheckSent(const json& s) {
    // Steps count from 1, so 0 means that no acting step has run yet. A step that ran and sent
    // nothing is a different case: its list is empty, a "sent" pattern then fails and a "not_sent"
    // one holds.
    if (last_step_ == 0) return "no step before it sent anything";
    const std::string of = "step " + std::to_string(last_step_);
    // Each pattern needs one request that it matches. The order of the requests plays no part, and
    // one request can satisfy several patterns. A "not_sent" pattern fails on the first request it
    // matches, which is shown in the form that matched.
    for (const json& p : s.value("sent", json::array())) {
      RE2 re(p.get<std::string>());
      if (std::none_of(last_.begin(), last_.end(), [&](const Request& r) { return r.Matches(re); }))
        return "no request of " + of + " matches " + Quote(p.get<std::string>()) + " (it sent " +
               (last_.empty() ? "nothing" : Listed(last_, 6)) + ")";
    }
    for (const json& p : s.value("not_sent", json::array())) {
      RE2 re(p.get<std::string>());
      for (const Request& r : last_)
        if (r.Matches(re))
          return Quote(p.get<std::string>()) + " matches a request of " + of + ": " +
                 Cut(RE2::PartialMatch(r.text, re) ? r.text : r.decoded, 300);
    }
    return "";
  }

  const json& c_;
  const Context& ctx_;
  const user_cases::Drive& drive_;
  const Standin& standin_;
  std::ostream& log_;
  RequestLog requests_;
  std::string type_, state_, action_;
  std::size_t n_ = 0, last_step_ = 0;
  // The log's size when the running step began; Sent reads from here.
  std::uintmax_t mark_ = 0;
  // The requests of the last acting step, kept for the "sent" and "not_sent" steps after it, and
  // the number of that step is in `last_step_`.
  std::vector<Request> last_;
  json returned_ = nullptr;
  json applied_ = nullptr;  // the document of the last apply, as the user wrote it
  // The secrets' check: what the commands gave, by step; the keys the plans
  // marked sensitive (indices as "#"); the configurations and the states.
  bool trace_ = false;
  struct Seen {
    std::string step, where, text;
  };
  std::vector<Seen> seen_;
  // Filled from the plans' output as the commands run, so a "secrets" step knows the keys of the
  // plans printed up to then. A case without such a step leaves this and the lists beside it, but
  // for the configurations, empty.
  std::set<std::string> sensitive_;
  std::vector<json> configs_;
  std::vector<std::pair<std::string, json>> states_;
};

}  // namespace

// "bridge" is looked at first, so a bridge case that also names a type is still a bridge case. A
// case that names neither a bridge nor a data source counts as a resource's.
Kind KindOf(const json& c) {
  if (c.contains("bridge")) return Kind::kBridge;
  return c.contains("data") ? Kind::kData : Kind::kResource;
}

// Gathers the documents written out in the steps, in the steps' order. A "bridge_delete" of true
// names none and is passed over, and so is a step that is no object, so this can be used on steps
// that were not checked.
std::vector<json> DocumentsOf(const json& c) {
  std::vector<json> out;
  for (const json& s : c.value("steps", json::array()))
    for (const char* m : {"bridge_apply", "bridge_delete", "bridge_change"})
      if (s.is_object() && s.contains(m) && s[m].is_object()) out.push_back(s[m]);
  return out;
}

// A bridge case is labelled by its type when it has one, else by the kind of its first document:
// "bridge.KIND", or "bridge.?" when there is no document or it has no kind. A data source's label
// is "data.NAME", and a resource's its bare type.
std::string LabelOf(const json& c) {
  switch (KindOf(c)) {
    case Kind::kResource:
      return c.value("type", "");
    case Kind::kData:
      return "data." + c.value("data", "");
    case Kind::kBridge: {
      if (c.contains("type") && c["type"].is_string()) return "bridge." + c["type"].get<std::string>();
      const std::vector<json> docs = DocumentsOf(c);
      return "bridge." + (docs.empty() ? std::string("?") : docs.front().value("kind", "?"));
    }
  }
  return "";
}

platform::Status CheckFile(const json& file, const std::string& path) {
  if (!file.is_object() || !file.contains("cases") || !file["cases"].is_array())
    return platform::Fail(path + ": not an object of \"cases\" (a list)");
  for (const auto& [member, v] : file.items())
    if (member != "cases") return platform::Fail(path + ": unknown member \"" + member + "\"");
  std::set<std::string> names;
  for (std::size_t i = 0; i < file["cases"].size(); ++i) {
    const json& c = file["cases"][i];
    // The case's name is added only when it is a text, because this is built before the case is
    // checked, and a case that is no object still needs a message that says which one it is.
    const std::string at = path + ": case " + std::to_string(i + 1) +
                           (c.is_object() && c.contains("name") && c["name"].is_string()
                                ? " (" + Quote(c["name"].get<std::string>()) + ")"
                                : "");
    if (auto st = CheckCase(c, at); !st) return st;
    // Comes after CheckCase, which has made sure that the name is there and is a text. Names need
    // to differ only within one file, as the set is made anew for each.
    if (!names.insert(c["name"].get<std::string>()).second)
      return platform::Fail(at + ": another case of the file has that name");
  }
  return {};
}

// Without a pending mark the result is "pass" or "fail". With one, a run that holds gives
// "unpending", a failure at the marked step "pending", and a failure elsewhere "fail": with the
// mark at step 3, failing at 3 is pending and failing at 2 is not. A failure after the marked step
// means that the marked one has passed, so the mark no longer fits either.
Outcome RunCase(const json& c, const Context& context, const Drive& drive, const Standin& standin, std::ostream& log) {
  Runner runner(c, context, drive, standin, log);
  std::size_t failed = 0;
  const std::string why = runner.Run(failed);
  if (!c.contains("pending")) return {why.empty() ? "pass" : "fail", why};
  if (why.empty()) return {"unpending", ""};
  // A pending case fails at the step its mark names, and nowhere else: a
  // failure before it is another fault, one the mark would hide.
  const std::size_t marked = c["pending"]["step"];
  if (failed == marked) return {"pending", why};
  return {"fail", "marked pending at step " + std::to_string(marked) + ", fails at " + why};
}

std::string ResultLine(const json& c, const Outcome& o) {
  const std::string who = LabelOf(c) + ": " + c.value("name", "");
  if (o.state == "pass") return "pass " + who;
  // A pending case that passes is printed as a failure, so that the mark is taken away once the
  // fault it names is gone. The pending line adds the mark's own text to the reason the run gave.
  if (o.state == "unpending") return "FAIL: passes, drop its pending mark " + who;
  if (o.state == "pending")
    return "pending " + who + ": " + o.detail + " [pending: " + c["pending"].value("fault", "") + "]";
  return "FAIL " + who + ": " + o.detail;
}

}  // namespace torvane_testing::user_cases
