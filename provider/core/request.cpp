#include "provider/core/request.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <set>


#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "platform/json.h"
#include "platform/rest/api_error.h"
#include "platform/rest/pages.h"
#include "platform/vz/retry.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::core {

using nlohmann::json;
using platform::Error;
using platform::Result;
using platform::Status;

std::string encodeRequestBody(const json& body) {
  std::string text = body.dump();
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  out += '\n';
  return out;
}

Result<std::string> addQueryParams(const std::string& rawurl, const std::map<std::string, std::string>& params) {
  return platform::http::SetQueryParams(rawurl, params);
}

Result<json> sendRequestWithTimeout(const Config& config, const std::string& method, const std::string& project,
                                    const std::string& rawurl, const std::optional<json>& body,
                                    platform::Duration timeout,
                                    const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates) {
  if (!config.client) return platform::Fail("the provider's HTTP client is not configured");
  platform::http::Header header;
  header.Set("User-Agent", config.userAgent);
  header.Set("Content-Type", "application/json");
  if (config.UserProjectOverride && !project.empty()) header.Set("X-Zent-User-Project", project);

  // A server may echo what it was sent: the request's secret values never
  // reach an error built from its answer.
  // An operation's poll hides what the request that started it sent.
  const std::vector<std::string> secrets = body ? platform::http::SecretValuesOf(*body) : OperationSecrets();
  // The retry transport under the client has already tried a read's passing
  // faults (429, 5xx, dropped connections) again until the request's
  // deadline: a read gives up on them there, as the typed clients' reads
  // do, instead of starting that round over for the whole budget. The
  // type's own rules still take the budget.
  const bool transportRetried = method == "GET" && config.client->retry();
  std::optional<platform::http::Response> res;
  Status st = platform::vz::Retry(
      timeout == platform::Duration::zero() ? std::chrono::hours(1) : timeout,
      [&]() -> std::optional<platform::vz::RetryError> {
        auto attempt = [&]() -> Status {
          platform::http::Request req;
          req.method = method;
          if (body) req.body = encodeRequestBody(*body);
          TV_TRY(req.url, addQueryParams(rawurl, {{"alt", "json"}}));
          req.header = header;
          req.context = config.context;
          auto r = config.client->Do(std::move(req));
          if (!r) {
            res.reset();
            return platform::Fail(r.error());
          }
          res = std::move(*r);
          return platform::rest::CheckResponse(*res, secrets);
        };
        Status got = attempt();
        if (got) return std::nullopt;
        if (transportRetried && isRetryableError(got.error(), {}))
          return platform::vz::NonRetryableError(got.error());
        if (isRetryableError(got.error(), errorRetryPredicates)) return platform::vz::RetryableError(got.error());
        return platform::vz::NonRetryableError(got.error());
      },
      config.client->clock());
  if (!st) return platform::Fail(st.error());
  if (!res)
    return platform::Fail(
        "Unable to parse server response. This is most likely a varozudaz problem, please file a bug at "
        "https://torvane.dev/issues.");
  if (res->status == 204) return json(nullptr);
  auto doc = platform::ParseJSON(res->body);
  if (!doc) {
    if (platform::JSONDepth(res->body) > platform::kMaxJSONDepth)
      return platform::Fail(platform::NewError("the response body of %s %s is nested more than %d levels deep",
                                               method, platform::http::RedactURL(rawurl), platform::kMaxJSONDepth));
    return platform::Fail(platform::NewError("invalid character in response body of %s %s", method,
                                             platform::http::RedactURL(rawurl)));
  }
  // Callers read members of the answer: anything but an object is an error.
  if (!doc->is_object())
    return platform::Fail(platform::NewError("the response body of %s %s is a JSON %s, not an object", method,
                                             platform::http::RedactURL(rawurl), doc->type_name()));
  return std::move(*doc);
}

Result<json> sendRequest(const Config& config, const std::string& method, const std::string& project,
                         const std::string& rawurl, const std::optional<json>& body,
                         const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates) {
  return sendRequestWithTimeout(config, method, project, rawurl, body, DefaultRequestTimeout, errorRetryPredicates);
}

namespace {

// URL templating. A pass replaces every placeholder "{{NAME}}" (NAME: one or
// more ASCII letters, digits, "_" or "%", or "+" or "~" before them) of the text by
// its value; values
// that bring placeholders of their own (or make new ones with the text around
// them) are expanded by the next pass, up to eleven passes.
//
// Doing those passes on flat text costs what every intermediate text costs,
// and a short value that names itself a few times grows without bound before
// the pass limit stops it. The expander therefore keeps the text as a
// directed graph of pieces: a literal, or a concatenation of pieces, where
// every use of one value shares one piece. A pass rewrites each piece once
// (memoised), so a pass costs the size of the graph, not of the text; the
// text itself is written out once, at the end, when no placeholder is left.
//
// Rewriting the parts of a concatenation one by one is exact only when no
// placeholder can span two of them. A placeholder is recognised by a small
// automaton (below); a piece that ends in its start state leaves nothing
// pending for the next piece, so such a boundary is safe. A concatenation
// with an unsafe boundary is flattened into one literal and scanned whole,
// which is always exact.

enum ScanState : unsigned char { kOutside, kBrace, kBraces, kInName, kNameBrace };

bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '%';
}

struct Match {
  size_t begin, nameBegin, nameEnd, end;  // "{{" at begin, "}}" ending at end
};

// Scans s from the start state; calls onMatch for each placeholder, left to
// right (they never overlap). Returns the state at the end of s.
template <class F>
ScanState scan(std::string_view s, F&& onMatch) {
  ScanState st = kOutside;
  size_t nameBegin = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (st) {
      case kOutside:
        st = c == '{' ? kBrace : kOutside;
        break;
      case kBrace:
        st = c == '{' ? kBraces : kOutside;
        break;
      case kBraces:
        if (c == '{') {
          st = kBraces;
        } else if (isNameByte(c) || c == '+' || c == '~') {
          st = kInName;
          nameBegin = i;
        } else {
          st = kOutside;
        }
        break;
      case kInName:
        if (isNameByte(c)) st = kInName;
        else st = c == '}' ? kNameBrace : c == '{' ? kBrace : kOutside;
        break;
      case kNameBrace:
        if (c == '}') {
          onMatch(Match{nameBegin - 2, nameBegin, i - 1, i + 1});
          st = kOutside;
        } else {
          st = c == '{' ? kBrace : kOutside;
        }
        break;
    }
  }
  return st;
}

// The four names whose values are computed before a pass, when its text
// holds them; bit i of Piece::wellKnown stands for kWellKnown[i].
constexpr std::string_view kWellKnown[] = {"project", "project_id_or_project", "region", "zone"};

unsigned char wellKnownBit(std::string_view name) {
  for (size_t i = 0; i < std::size(kWellKnown); ++i)
    if (name == kWellKnown[i]) return static_cast<unsigned char>(1u << i);
  return 0;
}

// The longest text a template may expand to; APIs refuse URLs far shorter.
constexpr uint64_t kMaxExpandedURL = 64u << 10;

uint64_t addCapped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

struct Piece {
  bool literal = true;
  std::string text;          // a literal's text
  std::vector<Piece*> kids;  // a concatenation's parts
  // Summary of the text, filled once.
  bool summarized = false;
  ScanState exit = kOutside;
  bool hasMatch = false;
  unsigned char wellKnown = 0;
  uint64_t length = 0;
  // The piece's rewrite in pass `rewrittenIn`.
  int rewrittenIn = -1;
  Piece* rewritten = nullptr;
};

// Where a placeholder's value goes, decided by where the placeholder stands
// in a URL template (see replaceVars).
enum class Placement { kSegment, kEncodedSegment, kSegments, kEscaped, kQuery, kId, kWhole };

// A template is a URL when it begins with a base path or a scheme; ids, lock
// keys and other names made from templates are not sent anywhere as paths.
bool isURLTemplate(std::string_view t) {
  if (t.starts_with("http://") || t.starts_with("https://")) return true;
  if (!t.starts_with("{{")) return false;
  size_t end = t.find("}}");
  return end != std::string_view::npos && t.substr(2, end - 2).ends_with("BasePath");
}

// A value in a query: escaped so that it can neither end its parameter nor
// the query ("&", "=", "+", "#", "?", "%" and blanks); "/", ":", "@" and ","
// stay as they are, as queries allow.
std::string queryValueEscape(std::string_view v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(v.size());
  for (unsigned char c : v) {
    if (std::isalnum(c) || std::string_view("-_.~/:@,").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A value in a name that is no URL: no query, fragment, control byte or
// "." or ".." element either, so a name never says what a URL may not.
Status checkIdValue(std::string_view name, std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f || c == '?' || c == '#')
      return platform::http::CheckPathValue(name, value, platform::http::PathPlacement::kSegment);
  for (size_t b = 0; b <= value.size();) {
    size_t e = value.find('/', b);
    if (e == std::string_view::npos) e = value.size();
    std::string_view seg = value.substr(b, e - b);
    if (seg == "." || seg == "..")
      return platform::http::CheckPathValue(name, seg, platform::http::PathPlacement::kSegment);
    b = e + 1;
  }
  return platform::Ok();
}

class Expander {
 public:
  Expander(const platform::vz::ResourceDataAccess& d, const Config* config) : d_(d), config_(config) {}

  Result<std::string> Run(const std::string& linkTmpl, int depth) {
    url_ = isURLTemplate(linkTmpl);
    if (url_) placePlaceholders(linkTmpl);
    Piece* root = literal(linkTmpl);
    TV_TRY_STATUS(summarize(root));
    for (;; ++depth) {
      if (depth > 10) return platform::Fail("Recursive substitution detcted");
      TV_TRY_STATUS(computeWellKnown(root->wellKnown));
      TV_TRY(root, rewrite(root, depth));
      TV_TRY_STATUS(summarize(root));
      if (!root->hasMatch) break;
    }
    if (root->length > kMaxExpandedURL)
      return platform::Fail(platform::Errorf("URL template %q expands to more than %d bytes", linkTmpl, kMaxExpandedURL));
    std::string out;
    out.reserve(root->length);
    flatten(root, out);
    return out;
  }

 private:
  // The placement of each placeholder of a URL template: in the query
  // (after a "?"), spanning segments by design (first below the base path or
  // at the start, or written "{{+name}}"), escaped ("{{%name}}"), one
  // segment written by the user with its own slashes percent-encoded
  // ("{{~name}}"), or one segment. A name used in two places takes the
  // stricter.
  void placePlaceholders(std::string_view tmpl) {
    size_t lastEnd = std::string_view::npos;
    std::string_view lastName;
    scan(tmpl, [&](const Match& m) {
      std::string_view name = tmpl.substr(m.nameBegin, m.nameEnd - m.nameBegin);
      Placement p = Placement::kSegment;
      if (tmpl.substr(0, m.begin).find('?') != std::string_view::npos) p = Placement::kQuery;
      else if (name.starts_with("%")) p = Placement::kEscaped;
      else if (name.starts_with("~")) p = Placement::kEncodedSegment;
      else if (name.starts_with("+") || m.begin == 0 || (lastEnd == m.begin && lastName.ends_with("BasePath")))
        p = Placement::kSegments;
      auto [it, fresh] = placement_.emplace(std::string(name), p);
      if (!fresh && p == Placement::kSegment) it->second = p;
      lastEnd = m.end;
      lastName = name;
    });
  }

  Placement placementOf(const std::string& name) const {
    if (!url_) {
      if (name.starts_with("%")) return Placement::kEscaped;
      return name.starts_with("~") ? Placement::kWhole : Placement::kId;
    }
    auto it = placement_.find(name);
    if (it != placement_.end()) return it->second;
    // A placeholder that a value brought: one segment (or escaped).
    return name.starts_with("%") ? Placement::kEscaped : Placement::kSegment;
  }

  // The value as it goes into the text, checked or escaped for its place.
  Result<std::string> placed(const std::string& name, std::string_view field, std::string value) {
    using platform::http::PathPlacement;
    switch (placementOf(name)) {
      case Placement::kSegment:
        TV_TRY_STATUS(platform::http::CheckPathValue(field, value, PathPlacement::kSegment));
        return value;
      case Placement::kEncodedSegment:
        TV_TRY_STATUS(platform::http::CheckPathValue(field, value, PathPlacement::kEncodedSegment));
        return value;
      case Placement::kSegments:
        TV_TRY_STATUS(platform::http::CheckPathValue(field, value, PathPlacement::kSegments));
        return value;
      case Placement::kEscaped:
        // An id or lock key may have an empty part; a URL may not.
        if (!url_ && value.empty()) return value;
        TV_TRY_STATUS(platform::http::CheckPathValue(field, value, PathPlacement::kEscapedSegment));
        return platform::http::PathSegmentEscape(value);
      case Placement::kQuery:
        return queryValueEscape(value);
      case Placement::kId:
        TV_TRY_STATUS(checkIdValue(field, value));
        return value;
      case Placement::kWhole:
        // A name of any text (an object's) in an id or lock key: it goes
        // into URLs escaped, so only a control byte is refused here.
        for (unsigned char c : value)
          if (c < 0x20 || c == 0x7f) {
            TV_TRY_STATUS(platform::http::CheckPathValue(field, value, PathPlacement::kEscapedSegment));
          }
        return value;
    }
    return value;
  }

  Piece* literal(std::string text) {
    Piece& p = pieces_.emplace_back();
    p.text = std::move(text);
    return &p;
  }

  Status summarize(Piece* p) {
    if (p->summarized) return platform::Ok();
    if (!p->literal) {
      ScanState st = kOutside;
      bool safe = true;
      uint64_t length = 0;
      for (Piece* k : p->kids) {
        TV_TRY_STATUS(summarize(k));
        length = addCapped(length, k->length);
        if (k->length == 0) continue;
        if (st != kOutside) safe = false;
        st = k->exit;
        p->hasMatch = p->hasMatch || k->hasMatch;
        p->wellKnown |= k->wellKnown;
      }
      p->length = length;
      if (safe) {
        p->exit = st;
        p->summarized = true;
        return platform::Ok();
      }
      // A placeholder may span two parts: scan the text whole.
      if (length > kMaxExpandedURL)
        return platform::Fail(platform::Errorf("URL template expands to more than %d bytes", kMaxExpandedURL));
      std::string text;
      text.reserve(length);
      flatten(p, text);
      p->literal = true;
      p->kids.clear();
      p->text = std::move(text);
      p->hasMatch = false;
      p->wellKnown = 0;
    }
    p->length = p->text.size();
    p->exit = scan(p->text, [&](const Match& m) {
      p->hasMatch = true;
      p->wellKnown |= wellKnownBit(std::string_view(p->text).substr(m.nameBegin, m.nameEnd - m.nameBegin));
    });
    p->summarized = true;
    return platform::Ok();
  }

  static void flatten(const Piece* p, std::string& out) {
    if (p->literal) {
      out += p->text;
      return;
    }
    for (const Piece* k : p->kids)
      if (k->length) flatten(k, out);
  }

  // One pass over p: every placeholder replaced by its value.
  Result<Piece*> rewrite(Piece* p, int pass) {
    if (p->rewrittenIn == pass) return p->rewritten;
    Piece* out = p;
    if (p->literal) {
      if (p->hasMatch) {
        std::vector<Piece*> kids;
        size_t done = 0;
        Status failed = platform::Ok();
        std::string_view text = p->text;
        scan(text, [&](const Match& m) {
          if (!failed) return;
          if (m.begin > done) kids.push_back(literal(std::string(text.substr(done, m.begin - done))));
          auto v = value(std::string(text.substr(m.nameBegin, m.nameEnd - m.nameBegin)));
          if (!v) {
            failed = platform::Fail(v.error());
            return;
          }
          if (!(*v)->text.empty()) kids.push_back(*v);
          done = m.end;
        });
        TV_TRY_STATUS(failed);
        if (done < text.size()) kids.push_back(literal(std::string(text.substr(done))));
        out = concat(std::move(kids));
      }
    } else {
      std::vector<Piece*> kids;
      bool changed = false;
      for (Piece* k : p->kids) {
        TV_TRY(Piece * r, rewrite(k, pass));
        changed = changed || r != k;
        kids.push_back(r);
      }
      if (changed) out = concat(std::move(kids));
    }
    p->rewrittenIn = pass;
    p->rewritten = out;
    return out;
  }

  Piece* concat(std::vector<Piece*> kids) {
    if (kids.size() == 1) return kids.front();
    Piece& p = pieces_.emplace_back();
    p.literal = kids.empty();
    p.kids = std::move(kids);
    return &p;
  }

  Status computeWellKnown(unsigned char needed) {
    auto need = [&](size_t i) { return (needed & (1u << i)) && !known_[i]; };
    auto needConfig = [&]() -> Status {
      if (!config_) return platform::Fail("the provider's configuration is not available");
      return platform::Ok();
    };
    if (need(0)) {
      TV_TRY_STATUS(needConfig());
      TV_TRY(known_[0], getProjectFromSchema("project", d_, *config_));
    }
    if (need(1)) {
      auto [v, ok] = d_.GetOkExists("project_id");
      if (ok && v.is_string() && !v.get<std::string>().empty()) {
        known_[1] = v.get<std::string>();
      } else {
        TV_TRY_STATUS(needConfig());
        TV_TRY(known_[1], getProjectFromSchema("project", d_, *config_));
      }
    }
    if (need(2)) {
      TV_TRY_STATUS(needConfig());
      TV_TRY(known_[2], getRegionFromSchema("region", "zone", d_, *config_));
    }
    if (need(3)) {
      TV_TRY_STATUS(needConfig());
      TV_TRY(known_[3], getZone(d_, *config_));
    }
    return platform::Ok();
  }

  // The value of one placeholder, the same piece for every use of a name.
  Result<Piece*> value(const std::string& name) {
    if (auto it = values_.find(name); it != values_.end()) return it->second;
    TV_TRY(std::string text, valueText(name));
    Piece* p = literal(std::move(text));
    TV_TRY_STATUS(summarize(p));
    values_.emplace(name, p);
    return p;
  }

  Result<std::string> valueText(const std::string& name) {
    for (size_t i = 0; i < std::size(kWellKnown); ++i)
      if (name == kWellKnown[i]) return placed(name, name, *known_[i]);
    std::string_view field = name;
    if (field.starts_with("%") || field.starts_with("+") || field.starts_with("~")) field.remove_prefix(1);
    {
      auto [v, ok] = d_.GetOkExists(field);
      if (ok) return placed(name, field, core::valueText(v));
    }
    if (name != field) return std::string();
    // Only the base-path fields of the configuration can be named, so no
    // template can put a credential into a URL.
    if (config_)
      if (const std::string* p = config_->BasePathByName(name)) return *p;
    return std::string();
  }

  const platform::vz::ResourceDataAccess& d_;
  const Config* config_;
  bool url_ = false;
  std::map<std::string, Placement, std::less<>> placement_;
  std::deque<Piece> pieces_;
  std::map<std::string, Piece*, std::less<>> values_;
  std::optional<std::string> known_[std::size(kWellKnown)];
};

}  // namespace

Result<std::string> replaceVarsRecursive(const platform::vz::ResourceDataAccess& d, const Config* config,
                                         const std::string& linkTmpl, int depth) {
  return Expander(d, config).Run(linkTmpl, depth);
}

Result<std::string> replaceVars(const platform::vz::ResourceDataAccess& d, const Config* config,
                                const std::string& linkTmpl) {
  return replaceVarsRecursive(d, config, linkTmpl, 0);
}

std::vector<std::string> urlPathPlaceholders(std::string_view tmpl) {
  std::vector<std::string> out;
  if (!isURLTemplate(tmpl)) return out;
  const size_t query = tmpl.find('?');
  scan(tmpl, [&](const Match& m) {
    if (query != std::string_view::npos && m.begin > query) return;
    std::string_view name = tmpl.substr(m.nameBegin, m.nameEnd - m.nameBegin);
    if (name.starts_with("%") || name.starts_with("+") || name.starts_with("~")) name.remove_prefix(1);
    if (name.empty() || name.ends_with("BasePath")) return;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  });
  return out;
}

bool isEmptyValue(const platform::vz::Value& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: return true;
    case json::value_t::boolean: return !v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>() == 0;
    case json::value_t::number_unsigned: return v.get<std::uint64_t>() == 0;
    case json::value_t::number_float: return v.get<double>() == 0;
    case json::value_t::string: return v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary: return v.empty();
  }
  return false;
}

Result<std::string> getProjectFromDiff(const platform::vz::ResourceDataAccess& d, const Config& config) {
  auto [v, ok] = d.GetOk("project");
  if (ok && v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  if (!config.Project.empty()) return config.Project;
  return platform::Fail(platform::NewError("%s: required field is not set", "project"));
}

Status handleNotFoundError(const Error& err, platform::vz::ResourceDataAccess& d, const std::string& resource) {
  if (isZentaraApiErrorWithCode(err, 404)) {
    logPrintf("[WARN] Removing %s because it's gone", resource);
    d.SetId("");
    return platform::Ok();
  }
  return platform::Fail(platform::Errorf("Error reading %s: %w", resource, err));
}

bool isZentaraApiErrorWithCode(const Error& err, int errCode) { return platform::rest::IsApiErrorWithCode(err, errCode); }

namespace {
bool hasReason(const Error& err, int code, std::string_view reason) {
  const platform::rest::ApiError* e = platform::rest::FindApiError(err);
  if (!e || e->code != code) return false;
  for (const auto& item : e->errors)
    if (item.reason == reason) return true;
  return false;
}
}  // namespace

bool isApiNotEnabledError(const Error& err) { return hasReason(err, 403, "accessNotConfigured"); }
bool isFailedPreconditionError(const Error& err) { return hasReason(err, 400, "failedPrecondition"); }

bool isConflictError(const Error& err) {
  if (const auto* e = err.Payload<platform::rest::ApiError>()) return e->code == 409;
  return isZentaraApiErrorWithCode(err, 409);
}

Status lockedCall(const std::string& lockKey, const std::function<Status()>& f) {
  MutexKVLock l(mutexKV, lockKey);
  return f();
}

std::string getRouterLockName(const std::string& region, const std::string& router) {
  return platform::Sprintf("router/%s/%s", region, router);
}

Result<std::vector<json>> paginatedListRequest(
    const std::string& project, const std::string& baseUrl, const Config& config,
    const std::function<Result<std::vector<json>>(const json& page)>& flattener) {
  std::vector<json> out;
  TV_TRY_STATUS(platform::rest::FollowPages(
      "the list at " + platform::http::RedactURL(baseUrl), [&](const std::string& token) -> Result<std::string> {
        std::string url = baseUrl;
        if (!token.empty()) {
          TV_TRY(url, addQueryParams(baseUrl, {{"pageToken", token}}));
        }
        TV_TRY(json page, sendRequest(config, "GET", project, url, std::nullopt));
        TV_TRY(std::vector<json> items, flattener(page));
        for (json& item : items) out.push_back(std::move(item));
        return nextPageToken(page);
      }));
  return out;
}

std::string nextPageToken(const json& page) {
  auto it = page.is_object() ? page.find("nextPageToken") : page.end();
  return it != page.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::string> getInterconnectAttachmentLink(const Config& config, const std::string& project,
                                                  const std::string& region, const std::string& ic) {
  if (ic.find('/') != std::string::npos) return ic;
  if (!config.clientCompute) return platform::Fail("the provider's compute client is not configured");
  auto att = config.clientCompute->Call(
      config.context, "interconnectAttachments.get",
      {.path = {{"project", project}, {"region", region}, {"interconnectAttachment", ic}}});
  if (!att) return platform::Fail(platform::Errorf("Error reading interconnect attachment: %w", att.error()));
  if (!att->is_object() || !att->contains("selfLink") || !(*att)["selfLink"].is_string())
    return platform::Fail("Error reading interconnect attachment: the answer holds no selfLink");
  return (*att)["selfLink"].get<std::string>();
}

Result<platform::vz::InstanceState> migrateStateNoop(int v, platform::vz::InstanceState is, const std::any& meta) {
  (void)v;
  (void)meta;
  return is;
}

}  // namespace provider::core
