/*
 * Serves key management and secrets from the fake cloud's memory. The method table turns an HTTP
 * verb and path into a method name, and the handler installed under that name works out the
 * storage path from the request. Objects are stored under their path with the version segment,
 * while their "name" member leaves that segment out. A secret version's payload is stored with it
 * but shown only by the access call. All state lives in the FakeCloud passed to each handler.
 */
#include "provider/security/kms_cloud_test.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/base64.h"

namespace provider::security::kmstest {
namespace {

using nlohmann::json;
using KmsFakeBodyKind = platform::rest::Body;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;


// The names must match those given to Handle below. The secret methods appear twice under the same
// names, so one handler serves both versions, but objects are stored by full path: a secret
// created under v1beta1 is not found under v1.
constexpr platform::rest::Method kKmsFakeMethods[] = {
    {"kmsfake.keyRings.create", "POST", "v1/projects/{project}/locations/{location}/keyRings"},
    {"kmsfake.keyRings.get", "GET", "v1/projects/{project}/locations/{location}/keyRings/{keyRing}"},
    {"kmsfake.cryptoKeys.create", "POST", "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys",
     KmsFakeBodyKind::kRequired},
    {"kmsfake.cryptoKeys.get", "GET", "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}"},
    {"kmsfake.cryptoKeys.patch", "PATCH",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}", KmsFakeBodyKind::kRequired},
    {"kmsfake.cryptoKeys.encrypt", "POST",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}:encrypt", KmsFakeBodyKind::kRequired},
    {"kmsfake.cryptoKeyVersions.list", "GET",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}/cryptoKeyVersions"},
    {"kmsfake.cryptoKeyVersions.destroy", "POST",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}/cryptoKeyVersions/"
     "{version}:destroy"},
    {"kmsfake.secrets.create", "POST", "v1/projects/{project}/secrets", KmsFakeBodyKind::kRequired},
    {"kmsfake.secrets.get", "GET", "v1/projects/{project}/secrets/{secret}"},
    {"kmsfake.secrets.patch", "PATCH", "v1/projects/{project}/secrets/{secret}", KmsFakeBodyKind::kRequired},
    {"kmsfake.secrets.delete", "DELETE", "v1/projects/{project}/secrets/{secret}"},
    {"kmsfake.secrets.addVersion", "POST", "v1/projects/{project}/secrets/{secret}:addVersion", KmsFakeBodyKind::kRequired},
    {"kmsfake.versions.get", "GET", "v1/projects/{project}/secrets/{secret}/versions/{version}"},
    {"kmsfake.versions.access", "GET", "v1/projects/{project}/secrets/{secret}/versions/{version}:access"},
    {"kmsfake.versions.enable", "POST", "v1/projects/{project}/secrets/{secret}/versions/{version}:enable"},
    {"kmsfake.versions.disable", "POST", "v1/projects/{project}/secrets/{secret}/versions/{version}:disable"},
    {"kmsfake.versions.destroy", "POST", "v1/projects/{project}/secrets/{secret}/versions/{version}:destroy"},
    // The secret-manager endpoint's default version serves the same calls.
    {"kmsfake.secrets.create", "POST", "v1beta1/projects/{project}/secrets", KmsFakeBodyKind::kRequired},
    {"kmsfake.secrets.get", "GET", "v1beta1/projects/{project}/secrets/{secret}"},
    {"kmsfake.secrets.patch", "PATCH", "v1beta1/projects/{project}/secrets/{secret}", KmsFakeBodyKind::kRequired},
    {"kmsfake.secrets.delete", "DELETE", "v1beta1/projects/{project}/secrets/{secret}"},
    {"kmsfake.secrets.addVersion", "POST", "v1beta1/projects/{project}/secrets/{secret}:addVersion",
     KmsFakeBodyKind::kRequired},
    {"kmsfake.versions.get", "GET", "v1beta1/projects/{project}/secrets/{secret}/versions/{version}"},
    {"kmsfake.versions.access", "GET", "v1beta1/projects/{project}/secrets/{secret}/versions/{version}:access"},
    {"kmsfake.versions.enable", "POST", "v1beta1/projects/{project}/secrets/{secret}/versions/{version}:enable"},
    {"kmsfake.versions.disable", "POST", "v1beta1/projects/{project}/secrets/{secret}/versions/{version}:disable"},
    {"kmsfake.versions.destroy", "POST", "v1beta1/projects/{project}/secrets/{secret}/versions/{version}:destroy"},
    {"kmsfake.cryptoKeys.decrypt", "POST",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}:decrypt",
     KmsFakeBodyKind::kRequired},
    {"kmsfake.cryptoKeyVersions.get", "GET",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}/cryptoKeyVersions/{version}"},
    {"kmsfake.cryptoKeyVersions.getPublicKey", "GET",
     "v1/projects/{project}/locations/{location}/keyRings/{keyRing}/cryptoKeys/{cryptoKey}/cryptoKeyVersions/{version}/"
     "publicKey"},
};
constexpr platform::rest::Service kKmsFakeService{"kms", "v1", "https://kms.invalid/", kKmsFakeMethods};

// An absent and an empty parameter look the same to callers, so a create answers 400 to both.
std::string KmsFakeQuery(const Recorded& r, const char* key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? std::string() : it->second;
}

json KmsFakeBody(const Recorded& r) {
  if (r.body.empty()) return json::object();
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so becomes {}. Handlers can therefore index the result by name without checking it.
  json b = json::parse(r.body, nullptr, false);
  return b.is_object() ? b : json::object();
}

// The request's path below the root, without "/" first and without a verb.
std::string KmsFakePath(const Recorded& r) {
  std::string p = r.path.substr(1);
  // A colon counts as a verb only after the last "/": "v1/projects/p/secrets/s:addVersion" becomes
  // "v1/projects/p/secrets/s", while a colon inside an earlier segment stays.
  if (size_t colon = p.rfind(':'); colon != std::string::npos && colon > p.rfind('/')) p.resize(colon);
  return p;
}

// A stored path's relative name: below its version segment ("v1/").
std::string KmsFakeName(const std::string& path) { return path.substr(path.find('/') + 1); }

// A secret version's stored path; "latest" is the highest version held.
std::string KmsFakeVersionPath(const FakeCloud& c, const Recorded& r) {
  std::string path = KmsFakePath(r);
  if (!path.ends_with("/versions/latest")) return path;
  const std::string prefix = path.substr(0, path.size() - std::string("latest").size());
  // Probes the number after n, so with 1 to 3 held it tries 2, 3 and 4 and stops at 3. With none
  // held it gives version 1, whose lookup then fails and becomes the caller's 404. Counting relies
  // on numbers without gaps, which holds because a destroyed version stays stored.
  int n = 1;
  while (c.Resource(prefix + std::to_string(n + 1))) ++n;
  return prefix + std::to_string(n);
}

// A create named by a query parameter: the object under the collection, with
// the server's full name; a crypto key of a key ring not held answers 404.
Answer KmsFakeCreate(FakeCloud& c, const Recorded& r, const char* param, json object) {
  if (auto missing = c.MissingParent(r)) return *missing;
  const std::string id = KmsFakeQuery(r, param);
  if (id.empty()) return Answer::Error(400, std::string("missing ") + param, "badRequest");
  const std::string path = KmsFakePath(r) + "/" + id;
  // An object already held is refused and left as it is, so a repeated create cannot overwrite it.
  if (c.Resource(path)) return Answer::Error(409, "Already exists: " + path, "alreadyExists");
  // Replaces any name the body sent. For "v1/projects/p/secrets/s" the name is
  // "projects/p/secrets/s".
  object["name"] = KmsFakeName(path);
  c.Put(path, object);
  return Answer::JSON(object);
}

// The members the mask names come from the body; named members it lacks, or
// sends null, are cleared.
Answer KmsFakePatch(FakeCloud& c, const Recorded& r) {
  const std::string path = KmsFakePath(r);
  std::optional<json> held = c.Resource(path);
  if (!held) return Answer::Error(404, "Not found: " + path, "notFound");
  const json body = KmsFakeBody(r);
  const std::string mask = KmsFakeQuery(r, "updateMask");
  // For "a,b" the first round takes "a" and moves from to 2, and the second takes "b" and breaks.
  // The "<=" lets an empty mask in for one round, where the empty member is skipped and nothing
  // changes.
  for (size_t from = 0; from <= mask.size();) {
    size_t comma = mask.find(',', from);
    std::string member = mask.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // A dotted path counts as its top member: "versionTemplate.algorithm" copies the whole
    // versionTemplate from the body, so parts of it that the body leaves out are lost.
    member = member.substr(0, member.find('.'));
    if (!member.empty()) {
      if (body.contains(member) && !body[member].is_null()) {
        (*held)[member] = body[member];
      } else {
        // Erasing a member that is not held does nothing, so clearing twice is harmless.
        held->erase(member);
      }
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  c.Put(path, *held);
  return Answer::JSON(*held);
}

// A secret version's state verb.
Answer KmsFakeVersionState(FakeCloud& c, const Recorded& r, const char* state) {
  // Also used for crypto key versions, which are stored in the same way and carry the same state
  // member.
  const std::string path = KmsFakePath(r);
  std::optional<json> held = c.Resource(path);
  if (!held) return Answer::Error(404, "Not found: " + path, "notFound");
  (*held)["state"] = state;
  // Only destruction loses the payload; a disabled version keeps it and can be read again once
  // enabled. The fixed time keeps answers the same from run to run.
  if (std::string(state) == "DESTROYED") {
    (*held)["destroyTime"] = "2024-01-01T00:00:00Z";
    held->erase("payload");
  }
  c.Put(path, *held);
  // The payload is taken out of a copy made after the Put, so it stays in the store but not in the
  // answer.
  json shown = *held;
  shown.erase("payload");
  return Answer::JSON(shown);
}

}  // namespace

// The service has static storage, so the pointer stays valid for the whole run.
std::vector<const platform::rest::Service*> KmsServices() { return {&kKmsFakeService}; }

// The handlers capture nothing and use the cloud they are called with, so this can be installed on
// several clouds without their sharing objects.
void InstallKmsAndSecrets(FakeCloud& cloud) {
  cloud.Handle("kmsfake.keyRings.create", [](const Recorded& r, FakeCloud& c) {
    return KmsFakeCreate(c, r, "keyRingId", json::object());
  });
  cloud.Handle("kmsfake.cryptoKeys.create", [](const Recorded& r, FakeCloud& c) {
    json body = KmsFakeBody(r);
    // The versions' template the service gives a key made without one (a
    // symmetric key in software), and the protection level a template
    // without one has.
    if (body.is_object()) {
      const std::string purpose = body.value("purpose", "ENCRYPT_DECRYPT");
      // Indexing adds a null member when the body has no template, and the next line turns that
      // into an object to fill.
      json& tmpl = body["versionTemplate"];
      if (!tmpl.is_object()) tmpl = json::object();
      // A key of another purpose that names no algorithm is left without one; only the symmetric
      // purpose gets a default.
      if (!tmpl.contains("algorithm") && purpose == "ENCRYPT_DECRYPT") tmpl["algorithm"] = "SYMMETRIC_ENCRYPTION";
      if (!tmpl.contains("protectionLevel")) tmpl["protectionLevel"] = "SOFTWARE";
    }
    Answer a = KmsFakeCreate(c, r, "cryptoKeyId", body);
    // The first version is written only for a key just created. On a 409 the key exists already,
    // and writing here would reset its version 1 to ENABLED.
    if (a.status == 200) {
      // The name comes back without its version segment, so the next line puts "v1/" in front
      // again to get a storage path.
      const std::string name = json::parse(a.body)["name"];
      c.Put("v1/" + name + "/cryptoKeyVersions/1", {{"name", name + "/cryptoKeyVersions/1"}, {"state", "ENABLED"}});
    }
    return a;
  });
  cloud.Handle("kmsfake.cryptoKeys.patch", [](const Recorded& r, FakeCloud& c) { return KmsFakePatch(c, r); });
  cloud.Handle("kmsfake.cryptoKeys.encrypt", [](const Recorded& r, FakeCloud& c) {
    const std::string key = KmsFakePath(r);
    if (!c.Resource(key)) return Answer::Error(404, "Not found: " + key, "notFound");
    // The ciphertext depends only on the length of the whole request body: 40 bytes give
    // "CIPHER40", and so does any other body of 40 bytes.
    return Answer::JSON({{"name", KmsFakeName(key)}, {"ciphertext", "CIPHER" + std::to_string(r.body.size())}});
  });
  cloud.Handle("kmsfake.cryptoKeyVersions.list", [](const Recorded& r, FakeCloud& c) {
    // The path has no verb to cut, and the closing "/" keeps out the key itself. The loop also
    // drops paths with a further "/" after the prefix, so only direct children are listed.
    const std::string prefix = r.path.substr(1) + "/";
    json versions = json::array();
    for (const auto& [path, v] : c.Resources())
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) versions.push_back(v);
    // The token is the index of the page's first version, in decimal, as written further down.
    const size_t start = KmsFakeQuery(r, "pageToken").empty() ? 0 : std::stoul(KmsFakeQuery(r, "pageToken"));
    json page = {{"cryptoKeyVersions", json::array()}};
    // Pages hold two versions, so a caller that ignores the token misses the rest. Five versions
    // come as 0-1 with token "2", 2-3 with token "4", and 4 with no token.
    for (size_t i = start; i < versions.size() && i < start + 2; ++i) page["cryptoKeyVersions"].push_back(versions[i]);
    if (start + 2 < versions.size()) page["nextPageToken"] = std::to_string(start + 2);
    return Answer::JSON(page);
  });
  cloud.Handle("kmsfake.cryptoKeyVersions.destroy", [](const Recorded& r, FakeCloud& c) {
    return KmsFakeVersionState(c, r, "DESTROYED");
  });
  cloud.Handle("kmsfake.secrets.create", [](const Recorded& r, FakeCloud& c) {
    json body = KmsFakeBody(r);
    // Set before the create, so both the stored secret and the answer carry it.
    body["createTime"] = "2024-01-01T00:00:00Z";
    return KmsFakeCreate(c, r, "secretId", body);
  });
  cloud.Handle("kmsfake.secrets.patch", [](const Recorded& r, FakeCloud& c) { return KmsFakePatch(c, r); });
  cloud.Handle("kmsfake.secrets.addVersion", [](const Recorded& r, FakeCloud& c) {
    const std::string secret = KmsFakePath(r);
    if (!c.Resource(secret)) return Answer::Error(404, "Not found: " + secret, "notFound");
    // Finds the first free number, so with 1 and 2 held the new version is 3. Destroyed versions
    // are still held, and their numbers are not used again.
    int n = 1;
    while (c.Resource(secret + "/versions/" + std::to_string(n))) ++n;
    const std::string path = secret + "/versions/" + std::to_string(n);
    json version = {{"name", KmsFakeName(path)}, {"state", "ENABLED"}, {"createTime", "2024-01-01T00:00:00Z"}};
    json stored = version;
    // Only the stored copy gets the payload, {} when the body has none; the answer is built from
    // version, which never holds it.
    stored["payload"] = KmsFakeBody(r).value("payload", json::object());
    c.Put(path, stored);
    return Answer::JSON(version);
  });
  // A decrypt answers a plaintext made from the ciphertext's size.
  cloud.Handle("kmsfake.cryptoKeys.decrypt", [](const Recorded& r, FakeCloud& c) {
    const std::string key = KmsFakePath(r);
    if (!c.Resource(key)) return Answer::Error(404, "Not found: " + key, "notFound");
    const std::string ciphertext = KmsFakeBody(r).value("ciphertext", "");
    // Encrypting and then decrypting does not give back the input: "CIPHER40" has eight
    // characters, so it decrypts to the Base64 text of "PLAIN8".
    return Answer::JSON({{"plaintext", platform::Base64Encode("PLAIN" + std::to_string(ciphertext.size()))}});
  });
  cloud.Handle("kmsfake.versions.get", [](const Recorded& r, FakeCloud& c) {
    std::optional<json> held = c.Resource(KmsFakeVersionPath(c, r));
    if (!held) return Answer::Error(404, "Not found", "notFound");
    held->erase("payload");
    return Answer::JSON(*held);
  });
  cloud.Handle("kmsfake.versions.access", [](const Recorded& r, FakeCloud& c) {
    std::optional<json> held = c.Resource(KmsFakeVersionPath(c, r));
    if (!held) return Answer::Error(404, "Not found", "notFound");
    // A version that is held but disabled or destroyed answers 400, which a caller can tell from
    // the 404 of one not held. "latest" does not skip to an older enabled version.
    if (held->value("state", "") != "ENABLED") return Answer::Error(400, "the version is not enabled", "failedPrecondition");
    // The name is the stored one, so a request for "latest" learns the number it got.
    return Answer::JSON({{"name", (*held)["name"]}, {"payload", held->value("payload", json::object())}});
  });
  // The public half of an asymmetric key's version: refused for a key of
  // another purpose, and while the version's key is still being generated
  // (which that read finishes: the next one answers).
  cloud.Handle("kmsfake.cryptoKeyVersions.getPublicKey", [](const Recorded& r, FakeCloud& c) {
    std::string path = r.path.substr(1);
    // Here the ending is a path segment and not a ":" verb, so KmsFakePath would leave it on; it
    // is cut by length.
    path.resize(path.size() - std::string_view("/publicKey").size());
    std::optional<json> version = c.Resource(path);
    if (!version) return Answer::Error(404, "Not found: " + path, "notFound");
    // Cuts ".../cryptoKeys/k/cryptoKeyVersions/1" back to ".../cryptoKeys/k", because the purpose
    // is kept on the key and not on the version.
    std::optional<json> key = c.Resource(path.substr(0, path.rfind("/cryptoKeyVersions/")));
    // A key that is not held, or was stored without a purpose, gives "" and is refused below like
    // a symmetric one.
    const std::string purpose = key ? key->value("purpose", "") : "";
    if (purpose != "ASYMMETRIC_SIGN" && purpose != "ASYMMETRIC_DECRYPT")
      return Answer::Error(400, "FAILED_PRECONDITION: the key's purpose " + purpose + " has no public key",
                           "failedPrecondition");
    if (version->value("state", "") == "PENDING_GENERATION") {
      (*version)["state"] = "ENABLED";
      c.Put(path, *version);
      return Answer::Error(400,
                           "FAILED_PRECONDITION: the key version " + KmsFakeName(path) +
                               " is not enabled, its state is PENDING_GENERATION",
                           "failedPrecondition");
    }
    // The PEM wraps the Base64 of "public " and the version's name. It is no real key, but it is
    // stable and differs between versions, so tests can compare it.
    const std::string pem = "-----BEGIN PUBLIC KEY-----\n" + platform::Base64Encode("public " + KmsFakeName(path)) +
                            "\n-----END PUBLIC KEY-----\n";
    return Answer::JSON({{"pem", pem},
                         {"algorithm", version->value("algorithm", "")},
                         {"name", KmsFakeName(path)}});
  });
  // The state verbs take the version from the path as it stands; "latest" is resolved only by get
  // and access.
  cloud.Handle("kmsfake.versions.enable", [](const Recorded& r, FakeCloud& c) {
    return KmsFakeVersionState(c, r, "ENABLED");
  });
  cloud.Handle("kmsfake.versions.disable", [](const Recorded& r, FakeCloud& c) {
    return KmsFakeVersionState(c, r, "DISABLED");
  });
  cloud.Handle("kmsfake.versions.destroy", [](const Recorded& r, FakeCloud& c) {
    return KmsFakeVersionState(c, r, "DESTROYED");
  });
}

}  // namespace provider::security::kmstest
