// What the bridge last applied of a document's cloud object, kept in the
// document's status beside the values the cloud gives (member
// "appliedRecord"): the import id of the object it made or adopted, the
// values that id was formed from, and what it applied of every field the
// read never gives back (a secret as a salted digest, never in clear).
//
// A cluster keeps a document's status as the controller wrote it, whatever
// `kubectl apply` writes into its spec and annotations, so the record is
// what the next document is compared with: not the document itself, nor a
// caller's last-applied annotation.
//
//   status:
//     appliedRecord:
//       id: projects/p/instances/i/databases/d
//       idFields: {instance: i, name: d, project: p}
//       values: {ddl: [...], root_password: "sha256:SALT:DIGEST"}
//
// The paths of `values` are provider field names, a list of blocks by the
// item's index ("boot_disk.0.disk_encryption_key_raw").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/schema.h"

namespace bridge::k8s {
class Client;
}

namespace bridge::krmtovz {

struct Resource;
using Value = nlohmann::json;

inline constexpr std::string_view AppliedRecordKey = "appliedRecord";

struct AppliedRecord {
  std::string ID;                                 // the import id of the object
  std::map<std::string, std::string> IDFields;    // the id template's placeholders, as they resolved
  Value Values = Value::object();                 // write-only values by path; a secret as its digest
};

// The record the document's status carries; none without one. A record that
// does not read as one fails ("error reading status.appliedRecord: ...").
platform::Result<std::optional<AppliedRecord>> AppliedRecordOf(const Resource& r);

// The record of an apply of configuration `config` (provider form) to the
// object of document `r`, which then holds `held` (the state as a map): a
// write-only field the configuration leaves out and the provider filled in
// (computed, not secret) is recorded as held. `previous` keeps the digests
// of secrets that did not change, so that the status stays as it was. Fails
// when the document's id cannot be formed.
platform::Result<Value> NewAppliedRecord(const Resource& r, const Value& config, const Value& held,
                                         const std::optional<AppliedRecord>& previous, k8s::Client& client);

// The write-only values of `config` as the record says they were applied, in
// the configuration's shape and holding only those fields: the configured
// value where the record holds the same one (or a secret's digest of it),
// the recorded value where it holds another, nothing where it holds a
// secret's digest of another or no value (so that a read keeps what the
// state holds, none, and the change shows); and the recorded value of a
// field the provider filled in that `config` leaves out.
Value AppliedValues(const AppliedRecord& record, const Value& config, const platform::vz::SchemaMap& schema);

// The fields of the id template whose value in document `r` is not the one
// the record holds, of those that cannot change in place (force-new, or no
// field of the type): the document names another object by them. In the
// order of their names.
platform::Result<std::vector<std::string>> ChangedIDFields(const Resource& r, const AppliedRecord& record,
                                                           k8s::Client& client);

// A secret's digest, "sha256:" followed by a random salt and the SHA-256 of
// the salt and the value's JSON text, in hexadecimal, ":" between; and
// whether a digest is one of that value.
std::string SecretDigest(const Value& secret);
bool DigestMatches(std::string_view digest, const Value& secret);

}  // namespace bridge::krmtovz
