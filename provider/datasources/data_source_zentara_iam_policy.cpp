/*
 * Composes an IAM policy document from configuration blocks and derives both the output text and
 * the id from it, without using the provider's configuration. The read turns each binding into a
 * JSON object and sorts the bindings by role, passes the audit blocks through expandAuditConfig,
 * renames their fields to those of the document, and serializes the result with iamPolicyJSON.
 * Since the id is a hash of that text, a change to sorting, escaping or the omission of empty
 * fields can change the id for an unchanged configuration.
 */
#include "provider/datasources/data_source_zentara_iam_policy.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/vz/hash.h"
#include "platform/vz/resource_data.h"
#include "provider/access/resource_iam_member.h"

namespace provider::datasources {

namespace {

using platform::vz::Value;
using nlohmann::json;

// A value that is no array gives an empty list, and elements that are not strings are skipped
// without an error.
std::vector<std::string> IamPolicyTexts(const Value& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const Value& e : v)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// A deleted principal is refused in the framework's words for a text that
// matches what a field refuses: "invalid value for KEY (MESSAGE)".
platform::vz::SchemaValidateFunc IamPolicyRejectDeletedPrincipals() {
  platform::vz::SchemaValidateFunc check =
      access::rejectDeletedPrincipals("Varozudaz does not support IAM policies for deleted principals");
  // The lambda owns a copy of the inner check. Only the texts of the errors are rewritten;
  // whatever else the diagnostics hold passes through as it came.
  return [check](const Value& v, const std::string& key) {
    platform::vz::Diagnostics d = check(v, key);
    for (platform::Error& e : d.errors) e = platform::NewError("invalid value for %s (%s)", key, e.Message());
    return d;
  };
}

// A field that is missing, null or not a string reads as "", so callers need a single test for
// empty to decide whether to write it.
std::string IamPolicyText(const Value& block, const char* key) {
  auto it = block.find(key);
  return it != block.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Works on the finished text, which is possible because "<", ">" and "&" are no part of JSON's own
// syntax and can only stand inside strings. Replacing them there keeps the document valid and its
// meaning the same.
std::string iamPolicyJSON(const json& doc) {
  // The replace handler turns invalid UTF-8 into U+FFFD; with the library's default handler, dump
  // would throw on such a string.
  const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // In UTF-8 the two separators are the bytes E2 80 A8 and E2 80 A9, so the last byte decides.
      // The length test in the condition keeps the lookahead inside the text.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips two bytes here and the third by the loop's own ++i.
      i += 2;
    } else {
      // Other characters that start with E2 also end up here and are copied byte by byte,
      // unchanged.
      out += c;
    }
  }
  return out;
}

// Every entry returned has both "service" and "audit_log_configs", and every log entry has
// "log_type" and "exempted_members", filled with "" or an empty array when absent. The read
// indexes these keys on const values without looking for them first, which nlohmann::json allows
// only for keys that exist.
Value expandAuditConfig(const Value& audit_configs) {
  Value out = Value::array();
  if (!audit_configs.is_array()) return out;
  for (const Value& block : audit_configs) {
    Value logs = Value::array();
    if (auto it = block.find("audit_log_configs"); it != block.end() && it->is_array())
      for (const Value& log : *it) {
        Value entry = Value::object();
        entry["log_type"] = IamPolicyText(log, "log_type");
        entry["exempted_members"] = IamPolicyTexts(log.value("exempted_members", Value::array()));
        logs.push_back(std::move(entry));
      }
    out.push_back({{"service", IamPolicyText(block, "service")}, {"audit_log_configs", std::move(logs)}});
  }
  return out;
}

// Deleted principals are refused per member by the schema, so the read itself does not look for
// them. A condition is a list limited to one block, the usual shape for an optional nested object.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraIamPolicy() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"binding", SetOf(SchemaMap{
                            {"role", String().Required()},
                            {"members", SetOf(String().Validate(IamPolicyRejectDeletedPrincipals())).Required()},
                            {"condition", ListOf(SchemaMap{{"expression", String().Required()},
                                                           {"title", String().Required()},
                                                           {"description", String().Optional()}})
                                              .Optional()
                                              .MaxItems(1)},
                        })
                      .Optional()},
      {"audit_config",
       SetOf(SchemaMap{
                 {"service", String().Required()},
                 {"audit_log_configs",
                  SetOf(SchemaMap{{"log_type", String().Required()}, {"exempted_members", SetOf(String()).Optional()}})
                      .Required()},
             })
           .Optional()},
      {"policy_data", String().Computed()},
  };
  r->read = dataSourceZentaraIamPolicyRead;
  return r;
}

platform::Status dataSourceZentaraIamPolicyRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta) {
  (void)meta;
  std::vector<json> bindings;
  if (Value set = d.Get("binding"); set.is_array())
    for (const Value& block : set) {
      json b = json::object();
      if (auto c = block.find("condition"); c != block.end() && c->is_array() && !c->empty()) {
        const Value& cond = c->front();
        // All three fields are written even when empty, unlike role and members below: a condition
        // without a description still gets "description":"".
        b["condition"] = {{"description", IamPolicyText(cond, "description")},
                          {"expression", IamPolicyText(cond, "expression")},
                          {"title", IamPolicyText(cond, "title")}};
      }
      std::vector<std::string> members = IamPolicyTexts(block.value("members", Value::array()));
      // The order of a set is not the order wanted in the document; sorting makes the text
      // independent of it, so "user:b", "group:a" is written as "group:a", "user:b".
      std::sort(members.begin(), members.end());
      if (!members.empty()) b["members"] = members;
      if (std::string role = IamPolicyText(block, "role"); !role.empty()) b["role"] = role;
      bindings.push_back(std::move(b));
    }
  // Bindings that share a role keep their set order, so the text and its id
  // do not move between reads.
  std::stable_sort(bindings.begin(), bindings.end(), [](const json& a, const json& b) {
    // A binding without a role compares as "" and so comes first.
    return a.value("role", "") < b.value("role", "");
  });

  json policy = json::object();
  json audits = json::array();
  // Audit entries keep the order of the set and are not sorted. From here on the names change to
  // those of the document, such as "exemptedMembers" for "exempted_members".
  for (const Value& a : expandAuditConfig(d.Get("audit_config"))) {
    json logs = json::array();
    for (const Value& l : a["audit_log_configs"]) {
      json entry = json::object();
      if (!l["exempted_members"].empty()) entry["exemptedMembers"] = l["exempted_members"];
      if (!l["log_type"].get_ref<const std::string&>().empty()) entry["logType"] = l["log_type"];
      logs.push_back(std::move(entry));
    }
    json audit = json::object();
    if (!logs.empty()) audit["auditLogConfigs"] = std::move(logs);
    if (!a["service"].get_ref<const std::string&>().empty()) audit["service"] = a["service"];
    audits.push_back(std::move(audit));
  }
  // Empty lists are left out entirely, so a configuration without blocks gives the text "{}".
  if (!audits.empty()) policy["auditConfigs"] = std::move(audits);
  if (!bindings.empty()) policy["bindings"] = std::move(bindings);

  const std::string text = iamPolicyJSON(policy);
  TV_TRY_STATUS(d.Set("policy_data", text));
  // The id is the hash in decimal and may exceed the range of a signed 32-bit integer: "{}" gives
  // 2745614147.
  d.SetId(std::to_string(platform::vz::SetCode(platform::vz::HashString(text))));
  return platform::Ok();
}

}  // namespace provider::datasources
