#include "cli/drellocal/cloudservice/reconciler.h"

#include "cli/drellocal/checks.h"

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/objdiff/objdiff.h"
#include "cli/pkg/poll/poll.h"
#include "cli/pkg/reconcile/controller_support.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::drellocal::cloudservice {

namespace log = platform::log;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

platform::Result<platform::rest::Client> NewClient(reconcile::Context& ctx) {
  return kesh::ServiceUsageClient(reconcile::ClientsOf(ctx.Sync()), ctx.RunContext());
}

// The error of a finished operation, when it carries one.
platform::Status OperationOutcome(const json& op, const std::string& description) {
  auto err = op.find("error");
  if (err == op.end() || err->is_null()) return platform::Ok();
  int code = 0;
  if (auto c = err->find("code"); c != err->end() && c->is_number_integer()) code = c->get<int>();
  return Fail(Errorf("%s failed with code %d: %s", description, code, reconcile::JSONText(*err, "message")));
}

bool Done(const json& op) {
  auto d = op.find("done");
  return d != op.end() && d->is_boolean() && d->get<bool>();
}

}  // namespace

void to_json(json& j, const Service& s) {
  j = json::object();
  if (!s.Name.empty()) j["name"] = s.Name;
  if (!s.Parent.empty()) j["parent"] = s.Parent;
  if (!s.State.empty()) j["state"] = s.State;
  if (s.Config) j["config"] = json::parse(*s.Config, nullptr, false);
}

void from_json(const json& j, Service& s) {
  s = Service{};
  if (!j.is_object()) return;
  s.Name = reconcile::JSONText(j, "name");
  s.Parent = reconcile::JSONText(j, "parent");
  s.State = reconcile::JSONText(j, "state");
  if (auto c = j.find("config"); c != j.end() && !c->is_null()) s.Config = c->dump();
}

void Register() {
  auto r = std::make_shared<Reconciler>();
  reconcile::Register(std::string(generic::kManagedResourceGroupSuffix), "CloudService", r);
  reconcile::Register(ServiceGroup(), "Service", r);
}

std::vector<reconcile::FieldError> Reconciler::Validate(reconcile::Context& ctx, generic::Object& obj) {
  return ValidateService(ctx, obj);
}

platform::Result<std::any> Reconciler::MapToCloud(reconcile::Context& ctx, generic::Object& obj) {
  if (!obj.FindString({"spec", "services"}).empty())
    return Fail("spec.services is deprecated; please use Service.metadata.name");
  std::string name;
  if (ctx.Sync().AlphaCompatible && obj.Kind() == "CloudService") {
    log::Warningf("CloudService is deprecated; please use Service");
    name = obj.FindString({"spec", "service"});
    if (!name.empty()) log::Warningf("Service.spec.service is deprecated; please use metadata.name");
  }
  if (name.empty()) name = obj.Name();
  if (name.empty()) return Fail("Service metadata.name is required");
  if (obj.Namespace().empty()) return Fail("metadata.namespace cannot be empty for VRASK objects");
  Service s;
  s.Parent = "projects/" + obj.Namespace();
  s.Name = s.Parent + "/services/" + name;
  s.State = "ENABLED";
  return std::any(std::move(s));
}

platform::Result<Service> FindExisting(reconcile::Context& ctx, const Service& expected) {
  TV_TRY(platform::rest::Client client, NewClient(ctx));
  auto got = client.Call(ctx.RunContext(), "services.get", {.path = {{"name", expected.Name}}});
  if (!got) return Fail(Errorf("error fetching service %q: %v", expected.Name, got.error()));
  Service live = got->get<Service>();
  live.Name = expected.Name;
  live.Parent = expected.Parent;
  return live;
}

platform::Result<reconcile::Operations> Reconciler::BuildOperations(const std::any& expected_any,
                                                                     const std::any& actual_any) {
  const Service* expected = std::any_cast<Service>(&expected_any);
  if (!expected) return Fail("expected record is not a Service");
  auto op = std::make_shared<EnableServiceOperation>();
  op->Name = expected->Name;
  const Service* actual = std::any_cast<Service>(&actual_any);
  if (!actual) return reconcile::Operations{op};

  Service a, e;
  generic::JSONClone(*actual, a);
  generic::JSONClone(*expected, e);
  a.Config.reset();
  e.Config.reset();
  TV_TRY(objdiff::Changes changes, objdiff::CompareObjects(a, e));
  reconcile::Operations ops;
  if (changes.contains("State")) {
    if (expected->State != "ENABLED") return Fail(Errorf("cannot change state to %q", expected->State));
    ops.push_back(op);
    changes.erase("State");
  }
  TV_TRY_STATUS(reconcile::ReportUnsupportedChanges(changes));
  return ops;
}

platform::Status Reconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY(std::any expected, MapToCloud(ctx, obj));
  TV_TRY(Service live, FindExisting(ctx, std::any_cast<const Service&>(expected)));
  TV_TRY(reconcile::Operations ops, BuildOperations(expected, std::any(std::move(live))));
  return ctx.RunOps(ops);
}

platform::Status EnableServiceOperation::Run(reconcile::Context& ctx) {
  TV_TRY(platform::rest::Client client, NewClient(ctx));
  log::Infof("enabling service %v", Name);
  auto op = client.Call(ctx.RunContext(), "services.enable", {.path = {{"name", Name}}, .body = Request});
  if (!op) return Fail(Errorf("error activating service %q: %v", Name, op.error()));
  TV_TRY_STATUS(waitForServiceUsageOperation(ctx.RunContext(), client, *op, "enabling service " + Name,
                                             platform::Duration::zero()));
  log::Infof("enabled service %q", Name);
  return platform::Ok();
}

platform::Status waitForServiceUsageOperation(const platform::Context& ctx, const platform::rest::Client& client,
                                              const json& op, const std::string& description,
                                              platform::Duration timeout) {
  if (Done(op)) return OperationOutcome(op, description);
  const std::string name = reconcile::JSONText(op, "name");
  return poll::For(ctx, {.Description = description, .Timeout = timeout}, [&]() -> platform::Result<bool> {
    auto got = client.Call(ctx, "operations.get", {.path = {{"name", name}}});
    if (!got) return Fail(Errorf("error polling for operation: %w", got.error()));
    if (!Done(*got)) return false;
    TV_TRY_STATUS(OperationOutcome(*got, description));
    return true;
  });
}

}  // namespace cli::drellocal::cloudservice
