/*
 * Polls a long-running cloud operation until it finishes, showing progress on one status line.
 * WaitForGlobalOp turns an operation record into a read callback, and WaitForOp runs that callback
 * about once a second. The loop has no limit on attempts: it ends on DONE, on a failed read or on
 * a status it doesn't know.
 */
#include <nlohmann/json.hpp>

#include "cli/drellocal/peering/peering.h"
#include "platform/rest/client.h"

namespace cli::drellocal::peering {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

// The messages of an operation's error items, joined by "; ".
std::string OperationErrors(const json& op) {
  std::string out;
  const json* items = op.contains("error") && op["error"].is_object() && op["error"].contains("errors")
                          ? &op["error"]["errors"]
                          : nullptr;
  if (!items || !items->is_array()) return out;
  for (const json& item : *items) {
    // The message is preferred and the code is the fallback, so an item that carries only a code
    // still appears in the joined text.
    std::string message = item.is_object() ? item.value("message", "") : "";
    if (message.empty() && item.is_object()) message = item.value("code", "");
    out += (out.empty() ? "" : "; ") + message;
  }
  return out;
}

}  // namespace

platform::Status WaitForOp(const platform::Context&, const std::string& description, const PollFunc& read,
                           const WaitSettings& wait) {
  using namespace std::chrono_literals;
  poll::StatusLine line(wait.out);
  std::string dots;
  for (;;) {
    dots += ".";
    auto op = read();
    if (!op) return Fail(Errorf("error polling for operation: %v", op.error()));
    // A reading that isn't a JSON object becomes "nil", which matches no known status and so ends
    // the wait with an error.
    std::string status = op->is_object() ? op->value("status", "") : "nil";
    if (status == "DONE") {
      line.Show(description + ": done");
      line.End();
      // DONE only means the operation has stopped. Whether it succeeded depends on the error
      // items.
      std::string errors = OperationErrors(*op);
      if (!errors.empty()) return Fail(Errorf("operation %s failed: %s", op->value("name", ""), errors));
      return platform::Ok();
    }
    // An operation starts PENDING and then runs.
    if (status != "RUNNING" && status != "PENDING") return Fail(Errorf("unknown operation status %v", status));
    // The dots grow from one to five; the sixth poll starts again at one.
    if (dots.size() > 5) dots = ".";
    line.Show(description + ": running " + dots);
    wait.clock->Sleep(1s);
  }
}

platform::Status WaitForGlobalOp(const platform::Context& ctx, const std::string& description,
                                 const platform::rest::Client& client, const json& op, const WaitSettings& wait) {
  std::string link = op.is_object() ? op.value("selfLink", "") : "";
  auto url = ParseZentaraCloudURL(link);
  if (!url) return Fail(Errorf("error parsing operation URL %q: %v", link, url.error()));
  std::string name = op.value("name", "");
  // The project comes from the parsed selfLink and the operation name from the record. Capturing
  // by reference works because WaitForOp returns before these locals go away.
  PollFunc read = [&]() -> platform::Result<json> {
    return client.Call(platform::Context::Background(), "globalOperations.get",
                       {.path = {{"project", url->Project}, {"operation", name}}});
  };
  return WaitForOp(ctx, description, read, wait);
}

}  // namespace cli::drellocal::peering
