/*
 * Creates a source repository when the API reports none, and otherwise only reports differences.
 * Reconcile maps the document to a Repo, looks up the live one, and passes both to
 * BuildOperations, whose operations the context then runs. The JSON converters serve both the API
 * bodies and the cloning done before a comparison. Names have the form "projects/P/repos/R", with
 * the document's namespace as the project, and BuildOperations takes the project back out of that
 * name.
 */
#include "cli/drellocal/sourcerepo/reconciler.h"

#include "cli/drellocal/checks.h"

#include <charconv>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/objdiff/objdiff.h"
#include "cli/pkg/reconcile/controller_support.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::drellocal::sourcerepo {

namespace log = platform::log;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

// The API writes 64-bit integers as decimal text; numbers are read too.
std::int64_t Int64(const json& j, const char* key) {
  auto it = j.find(key);
  // Missing, malformed and out-of-range values all read as 0, the same as a size that was never
  // set.
  if (it == j.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (!it->is_string()) return 0;
  const std::string& s = it->get_ref<const std::string&>();
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be a number: "2048" gives 2048, while "2048x" stops early and gives 0.
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

// Leaves empty fields out, so a create request carries only what is set.
void PutText(json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

platform::Result<platform::rest::Client> NewClient(reconcile::Context& ctx) {
  return kesh::SourceRepoClient(reconcile::ClientsOf(ctx.Sync()), ctx.RunContext());
}

// Empty pieces are kept, so "projects//repos/r" still splits into four parts, the second one
// empty. An empty input gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

void to_json(json& j, const MirrorConfig& m) {
  j = json::object();
  PutText(j, "url", m.Url);
  PutText(j, "webhookId", m.WebhookId);
  PutText(j, "deployKeyId", m.DeployKeyId);
}

void from_json(const json& j, MirrorConfig& m) {
  m = MirrorConfig{};
  if (!j.is_object()) return;
  m.Url = reconcile::JSONText(j, "url");
  m.WebhookId = reconcile::JSONText(j, "webhookId");
  m.DeployKeyId = reconcile::JSONText(j, "deployKeyId");
}

void to_json(json& j, const Repo& r) {
  j = json::object();
  PutText(j, "name", r.Name);
  // Written as text to match the form Int64 reads from the API. Zero is left out, so it can't be
  // told apart from an unset size.
  if (r.Size != 0) j["size"] = std::to_string(r.Size);
  PutText(j, "url", r.Url);
  if (r.MirrorConfig) j["mirrorConfig"] = *r.MirrorConfig;
}

void from_json(const json& j, Repo& r) {
  // Starting from a fresh record keeps old values from surviving where the JSON lacks a key.
  r = Repo{};
  if (!j.is_object()) return;
  r.Name = reconcile::JSONText(j, "name");
  r.Size = Int64(j, "size");
  r.Url = reconcile::JSONText(j, "url");
  if (auto m = j.find("mirrorConfig"); m != j.end() && m->is_object()) r.MirrorConfig = m->get<MirrorConfig>();
}

void Register() {
  reconcile::Register(std::string(generic::kManagedResourceGroupSuffix), "SourceRepo", std::make_shared<Reconciler>());
}

std::vector<reconcile::FieldError> Reconciler::Validate(reconcile::Context& ctx, generic::Object& obj) {
  return ValidateRepo(ctx, obj);
}

platform::Result<std::any> Reconciler::MapToCloud(reconcile::Context&, generic::Object& obj) {
  Repo r;
  r.Name = "projects/" + obj.Namespace() + "/repos/" + obj.Name();
  return std::any(std::move(r));
}

platform::Result<std::optional<Repo>> FindExisting(reconcile::Context& ctx, const Repo& expected) {
  TV_TRY(platform::rest::Client client, NewClient(ctx));
  auto got = client.Call(ctx.RunContext(), "projects.repos.get", {.path = {{"name", expected.Name}}});
  if (got) return std::optional<Repo>(got->get<Repo>());
  // Not found is an ordinary answer here, an empty optional that leads to a create. Any other
  // error ends the run.
  if (kesh::IsNotFound(got.error())) return std::optional<Repo>();
  return Fail(Errorf("error fetching repo %q: %v", expected.Name, got.error()));
}

platform::Result<reconcile::Operations> Reconciler::BuildOperations(const std::any& expected_any,
                                                                     const std::any& actual_any) {
  // The pointer form of any_cast gives null for a wrong or empty content instead of throwing.
  const Repo* expected = std::any_cast<Repo>(&expected_any);
  if (!expected) return Fail("expected record is not a Repo");
  std::vector<std::string> parts = Split(expected->Name, '/');
  // "projects/p/repos/config" gives four parts and the project "p". A slash in the object's name,
  // as in "a/b", makes five and is refused before any create is built.
  if (parts.size() != 4) return Fail(Errorf("unexpected name format: %q", expected->Name));
  const std::string& project = parts[1];

  reconcile::Operations ops;
  objdiff::Changes changes;
  if (const Repo* actual = std::any_cast<Repo>(&actual_any)) {
    Repo a, e;
    generic::JSONClone(*actual, a);
    generic::JSONClone(*expected, e);
    // The URL and size come from the service and the document never sets them, so comparing them
    // would report a change on every existing repository. They are cleared on copies, which leaves
    // both inputs as they were.
    a.Url.clear();
    a.Size = 0;
    e.Url.clear();
    e.Size = 0;
    TV_TRY(changes, objdiff::CompareObjects(a, e));
  } else {
    auto op = std::make_shared<CreateRepoOperation>();
    op->Parent = "projects/" + project;
    op->Repo = *expected;
    ops.push_back(op);
  }
  // After a create was planned, changes is still empty. For an existing repository, no operation
  // is added whatever the differences are.
  TV_TRY_STATUS(reconcile::ReportUnsupportedChanges(changes));
  return ops;
}

platform::Status Reconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY(std::any expected, MapToCloud(ctx, obj));
  TV_TRY(std::optional<Repo> live, FindExisting(ctx, std::any_cast<const Repo&>(expected)));
  // An empty any tells BuildOperations that the repository doesn't exist.
  TV_TRY(reconcile::Operations ops, BuildOperations(expected, live ? std::any(std::move(*live)) : std::any()));
  return ctx.RunOps(ops);
}

json CreateRepoOperation::ToJSON() const { return json{{"parent", Parent}, {"createRepo", Repo}}; }

platform::Status CreateRepoOperation::Run(reconcile::Context& ctx) {
  TV_TRY(platform::rest::Client client, NewClient(ctx));
  log::Infof("creating repo %s", Repo.Name);
  auto created =
      client.Call(ctx.RunContext(), "projects.repos.create", {.path = {{"parent", Parent}}, .body = json(Repo)});
  if (!created) return Fail(Errorf("error creating repo %q: %v", Repo.Name, created.error()));
  log::Infof("created repo %q", Repo.Name);
  // The type needs its namespace here because the member named Repo hides it inside this class.
  log::V(2).Infof("created: %+v", created->get<sourcerepo::Repo>());
  return platform::Ok();
}

}  // namespace cli::drellocal::sourcerepo
