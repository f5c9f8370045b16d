/*
 * Creates, reads and deletes one client certificate of a sql instance through the sslCerts calls
 * of the SQL admin API, and ties these functions to a schema. Project, instance and SHA-1
 * fingerprint identify the certificate: the create learns the fingerprint from the insert answer,
 * read and delete take it from the state. Create and delete hold the instance's lock from before
 * their call until its operation has ended. The create finishes with a read, which fills in the
 * attributes that the insert step does not store.
 */
#include "provider/databases/resource_sql_ssl_cert.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/schema.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/service_operations.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/databases/sql_utils.h"

namespace provider::databases {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// Every wait of a certificate change.
constexpr int kSqlSslCertWaitMinutes = 10;

// Waits for `op` under the fixed limit above, not under the resource's own time-outs. `activity`
// ends up in the error text, as in "Error waiting for Create Ssl Cert: no room".
Status SqlSslCertWait(const core::Config& config, const json& op, const std::string& project,
                      std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::sqlAdminOperationWaitTime(env, config.clientSqlAdmin->rest(), op, project, activity,
                                         kSqlSslCertWaitMinutes);
}

// A missing member, a member of another type and a value that is no object all give "", so a
// caller cannot tell them from an empty string. The create therefore tests the fingerprint for
// emptiness itself.
std::string SqlCertText(const json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fingerprint is left out when empty, which lets the insert, made before there is one, share
// this helper with get and delete.
platform::rest::Params SqlCertPath(const std::string& project, const std::string& instance,
                                   const std::string& fingerprint = "") {
  platform::rest::Params p = {{"project", project}, {"instance", instance}};
  if (!fingerprint.empty()) p["sha1Fingerprint"] = fingerprint;
  return p;
}

// The member of an insert answer that the create cannot go without.
Result<const json*> SqlCertMember(const json& o, const char* key, const char* path) {
  auto it = o.is_object() ? o.find(key) : o.end();
  // A member that is null or a string is refused just like an absent one. `path` is only for the
  // message: for a nested member it holds the dotted path, while `key` is what is looked up.
  if (!o.is_object() || it == o.end() || !it->is_object())
    return Fail(Errorf("the insert answer has no %q", path));
  // Points into `o`, so it is good only while the answer lives unchanged; the create keeps its
  // answer in `res` until it returns.
  return &*it;
}

// Leaves private_key and server_ca_cert alone. Setting them from this answer would wipe the stored
// values, since SqlCertText turns a member that is not there into "".
Status resourceSqlSslCertRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  // The configuration may name the instance in several forms; the request path, the messages and
  // the id use what ProjectObjectName makes of it.
  const std::string instance = core::ProjectObjectName("instances", core::Text(d, "instance")), commonName = core::Text(d, "common_name"),
                    fingerprint = core::Text(d, "sha1_fingerprint");
  auto got = config->clientSqlAdmin->Call(config->context, "sslCerts.get",
                                          {.path = SqlCertPath(project, instance, fingerprint)});
  if (!got)
    return core::handleNotFoundError(got.error(), d, Sprintf("SQL Ssl Cert %q in instance %q", commonName, instance));
  // A successful answer that is no JSON object, such as null, counts as a certificate that is
  // gone: the empty id drops it from the state and Ok lets the refresh go on.
  if (!got->is_object()) {
    logPrintf("[WARN] Removing SQL Ssl Cert %q because it's gone", commonName);
    d.SetId("");
    return platform::Ok();
  }
  const json& cert = *got;
  // The state takes the instance as the answer writes it, even where the configuration uses a
  // longer form. The DiffSuppress in the schema has to treat the two as equal, because a
  // difference in this ForceNew field means a replacement.
  TV_TRY_STATUS(d.Set("instance", SqlCertText(cert, "instance")));
  TV_TRY_STATUS(d.Set("project", project));
  TV_TRY_STATUS(d.Set("sha1_fingerprint", SqlCertText(cert, "sha1Fingerprint")));
  TV_TRY_STATUS(d.Set("common_name", SqlCertText(cert, "commonName")));
  TV_TRY_STATUS(d.Set("cert", SqlCertText(cert, "cert")));
  TV_TRY_STATUS(d.Set("cert_serial_number", SqlCertText(cert, "certSerialNumber")));
  TV_TRY_STATUS(d.Set("create_time", SqlCertText(cert, "createTime")));
  TV_TRY_STATUS(d.Set("expiration_time", SqlCertText(cert, "expirationTime")));
  // Built from the fingerprint that was asked for, so it equals the id set by the create, for
  // example projects/p/instances/i/sslCerts/ab.
  d.SetId(Sprintf("projects/%s/instances/%s/sslCerts/%s", project, instance, fingerprint));
  return platform::Ok();
}

Status resourceSqlSslCertCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::ProjectObjectName("instances", core::Text(d, "instance")), commonName = core::Text(d, "common_name");
  // Held until the function returns, so through the wait and the closing read as well. The read
  // takes no lock, which is why it can be called from here.
  core::MutexKVLock lock(core::mutexKV, sqlInstanceLockKey(project, instance));
  auto res = config->clientSqlAdmin->Call(config->context, "sslCerts.insert",
                                          {.path = SqlCertPath(project, instance),
                                           .body = json{{"commonName", commonName}}});
  // Gives a refused call and an incomplete answer the same prefix, with the cause wrapped by %w.
  auto refused = [&](const platform::Error& e) {
    return Fail(Errorf("Error, failed to insert ssl cert %s into instance %s: %w", commonName, instance, e));
  };
  if (!res) return refused(res.error());
  // The key is in this answer alone: it goes into the state with the id
  // before the wait, so a wait that fails does not lose it.
  auto client = SqlCertMember(*res, "clientCert", "clientCert");
  if (!client) return refused(client.error());
  auto info = SqlCertMember(**client, "certInfo", "clientCert.certInfo");
  if (!info) return refused(info.error());
  auto serverCa = SqlCertMember(*res, "serverCaCert", "serverCaCert");
  if (!serverCa) return refused(serverCa.error());
  // All checks come before the first Set and SetId, so an incomplete answer leaves no half-filled
  // certificate in the state. The fingerprint is checked too because it is the last part of the id
  // and the key for every later read and delete.
  const std::string fingerprint = SqlCertText(**info, "sha1Fingerprint");
  if (fingerprint.empty()) return refused(platform::Error("the insert answer has no \"clientCert.certInfo.sha1Fingerprint\""));
  TV_TRY_STATUS(d.Set("sha1_fingerprint", fingerprint));
  TV_TRY_STATUS(d.Set("private_key", SqlCertText(**client, "certPrivateKey")));
  TV_TRY_STATUS(d.Set("server_ca_cert", SqlCertText(**serverCa, "cert")));
  d.SetId(Sprintf("projects/%s/instances/%s/sslCerts/%s", project, instance, fingerprint));
  // value() throws on anything but an object; SqlCertMember has already refused such an answer
  // above.
  const json op = res->value("operation", json());
  if (Status waited = SqlSslCertWait(*config, op, project, "Create Ssl Cert"); !waited) {
    // Takes the id back only if the operation itself ended in an error. After a wait that merely
    // ran out the certificate may exist, so id and private key stay.
    core::ClearIdIfOperationFailed(d, waited.error());
    return Fail(Errorf("Error, failure waiting for creation of %q in %q: %w", commonName, instance, waited.error()));
  }
  return resourceSqlSslCertRead(d, meta);
}

// The plan's read of the instance a new certificate goes into: one that is
// not there is refused before a replacement deletes the certificate it
// replaces.
Status resourceSqlSslCertReadInstance(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::ProjectObjectName("instances", core::Text(d, "instance")),
                    commonName = core::Text(d, "common_name");
  // Uses the same prefix as a failed insert, so plan and apply report the problem in the same
  // words.
  return sqlRefuseMissingInstance(
      *config, project, instance,
      Sprintf("Error, failed to insert ssl cert %s into instance %s", commonName, instance), d.Timeout("read"));
}

Status resourceSqlSslCertDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::ProjectObjectName("instances", core::Text(d, "instance")), commonName = core::Text(d, "common_name"),
                    fingerprint = core::Text(d, "sha1_fingerprint");
  core::MutexKVLock lock(core::mutexKV, sqlInstanceLockKey(project, instance));
  auto op = config->clientSqlAdmin->Call(config->context, "sslCerts.delete",
                                         {.path = SqlCertPath(project, instance, fingerprint)});
  if (!op) {
    // A certificate already gone is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404))
      return core::handleNotFoundError(op.error(), d, Sprintf("SQL Ssl Cert %q in instance %q", commonName, instance));
    return Fail(Errorf("Error, failed to delete ssl cert %q in instance %q: %w", commonName, instance, op.error()));
  }
  // The delete answer is itself the operation, whereas the insert answer carries it under
  // "operation".
  if (Status waited = SqlSslCertWait(*config, *op, project, "Delete Ssl Cert"); !waited)
    return Fail(Errorf("Error, failure waiting for deletion of ssl cert %q in %q: %w", commonName, instance,
                       waited.error()));
  return platform::Ok();
}

}  // namespace

// There is no update function, so the three fields a configuration can set are all ForceNew. A
// further settable field needs ForceNew too, or an update to go with it.
std::shared_ptr<platform::vz::Resource> resourceSqlSslCert() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema_version = 1;
  r->schema = {
      {"common_name", String().Required().ForceNew()},
      // The instance by its name, "{project}/{name}", its full name or its
      // link, in the certificate's project.
      {"instance", String().Required().ForceNew().DiffSuppress(core::ReferenceForms{
                       .form = core::ReferenceForm::kProject, .collection = "instances", .resource_scope = true})},
      {"project", String().Optional().Computed().ForceNew()},
      {"sha1_fingerprint", String().Computed()},
      {"cert", String().Computed()},
      {"cert_serial_number", String().Computed()},
      {"create_time", String().Computed()},
      {"expiration_time", String().Computed()},
      {"private_key", String().Computed().Sensitive()},
      {"server_ca_cert", String().Computed()},
  };
  r->create = resourceSqlSslCertCreate;
  r->check_create = core::CreateCheckReading(resourceSqlSslCertCreate, resourceSqlSslCertReadInstance);
  r->read = resourceSqlSslCertRead;
  r->delete_ = resourceSqlSslCertDelete;
  r->customize_diff = core::InResourceProject("instance", "instances");
  return r;
}

}  // namespace provider::databases
