// Errors are values. An Error has a message, an optional cause (the error it
// wraps, as with "%w"), an optional typed payload (such as an API error record)
// and, for joined errors, several causes. Functions return Result<T>.
//
//   Result<Cluster> r = FindCluster(...);
//   if (!r) return Fail(Errorf("error reconciling %s: %w", key, r.error()));
//
// Searching: e.Find<ApiError>() walks the chain depth first (the error itself,
// then its causes) and returns the first payload of that type; Is(sentinel)
// compares identity with an error made once with NewSentinel.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/format.h"

namespace platform {

class Error {
 public:
  // An error with just a message (Go's errors.New).
  explicit Error(std::string message);

  // The full text, including the text of the causes that a "%w" placed in it.
  const std::string& Message() const { return rep_->message; }
  // Go's Error(): same as Message.
  const std::string& What() const { return rep_->message; }

  // The wrapped errors, innermost last.
  const std::vector<Error>& Causes() const { return rep_->causes; }
  // The first wrapped error, or null.
  const Error* Unwrap() const { return rep_->causes.empty() ? nullptr : &rep_->causes.front(); }

  // Returns a copy that wraps cause (keeps this message).
  Error Wrapping(Error cause) const;

  // Payloads: typed data found along the chain.
  template <class P>
  Error WithPayload(P payload) const {
    Error e = Clone();
    e.rep_->payload = std::make_shared<const P>(std::move(payload));
    e.rep_->payload_type = &typeid(P);
    return e;
  }
  template <class P>
  const P* Payload() const {
    if (rep_->payload_type && *rep_->payload_type == typeid(P)) return static_cast<const P*>(rep_->payload.get());
    return nullptr;
  }
  // Depth-first search along the chain for a payload of type P.
  template <class P>
  const P* Find() const {
    if (const P* p = Payload<P>()) return p;
    for (const Error& c : rep_->causes)
      if (const P* p = c.Find<P>()) return p;
    return nullptr;
  }
  // Depth-first search that returns the error carrying the payload.
  template <class P>
  const Error* FindError() const {
    if (Payload<P>()) return this;
    for (const Error& c : rep_->causes)
      if (const Error* p = c.FindError<P>()) return p;
    return nullptr;
  }
  // The last payload of type P in a depth-first walk (the innermost one).
  template <class P>
  const P* FindInnermost() const {
    const P* found = Payload<P>();
    for (const Error& c : rep_->causes)
      if (const P* p = c.FindInnermost<P>()) found = p;
    return found;
  }

  // True when this error or one of its causes is `target` (same origin).
  bool Is(const Error& target) const;

  // A stack captured when the error was made with WithStack; empty otherwise.
  const std::string& Stack() const { return rep_->stack; }
  Error WithStack() const;

  // Joins several errors (Go's errors.Join): messages on separate lines.
  static Error Join(std::vector<Error> errs);

  // The internals, for Errorf.
  static Error Make(std::string message, std::vector<Error> causes);

  bool operator==(const Error& o) const { return rep_ == o.rep_; }

 private:
  struct Rep {
    std::string message;
    std::vector<Error> causes;
    std::shared_ptr<const void> payload;
    const std::type_info* payload_type = nullptr;
    std::string stack;
    std::shared_ptr<const char> origin;  // identity for Is, shared by copies
  };
  Error() = default;
  Error Clone() const;
  std::shared_ptr<Rep> rep_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline Status Ok() { return {}; }

// Go's fmt.Errorf: the message is formatted with Sprintf; every %w argument
// becomes a cause.
template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  std::string out;
  const fmtdetail::Arg list[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg{}};
  std::vector<const Error*> wrapped;
  fmtdetail::Format(out, format, std::span<const fmtdetail::Arg>(list, sizeof...(Args)), &wrapped);
  std::vector<Error> causes;
  for (const Error* w : wrapped) causes.push_back(*w);
  return Error::Make(std::move(out), std::move(causes));
}

// Errorf without %w handling: the causes are not kept (Go's %v of an error).
template <class... Args>
Error NewError(std::string_view format, const Args&... args) {
  return Error(Sprintf(format, args...));
}

}  // namespace platform

// Propagates an error: TV_TRY(auto x, Compute()); or TV_TRY_STATUS(DoIt());
#define TV_CONCAT_INNER(a, b) a##b
#define TV_CONCAT(a, b) TV_CONCAT_INNER(a, b)
#define TV_TRY(decl, expr) TV_TRY_IMPL(TV_CONCAT(tv_try_, __LINE__), decl, expr)
#define TV_TRY_IMPL(tmp, decl, expr)                                   \
  auto tmp = (expr);                                                   \
  if (!tmp) return ::std::unexpected<::platform::Error>(std::move(tmp).error()); \
  decl = std::move(*tmp)
#define TV_TRY_STATUS(expr)                                                        \
  do {                                                                             \
    auto tv_status_ = (expr);                                                      \
    if (!tv_status_) return ::std::unexpected<::platform::Error>(std::move(tv_status_).error()); \
  } while (0)
