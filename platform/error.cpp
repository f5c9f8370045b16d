/*
 * Builds, derives and compares errors that are handles to a shared Rep. Wrapping and WithStack
 * change a clone, so other holders of the original see no difference.
 */
#include "platform/error.h"

#include <execinfo.h>

namespace platform {

Error::Error(std::string message) : rep_(std::make_shared<Rep>()) {
  rep_->message = std::move(message);
  // Only the address matters: each new error allocates its own and clones keep it, so Is still
  // matches a sentinel after Wrapping.
  rep_->origin = std::make_shared<const char>('e');
}

Error Error::Make(std::string message, std::vector<Error> causes) {
  Error e(std::move(message));
  e.rep_->causes = std::move(causes);
  return e;
}

Error Error::Clone() const {
  Error e;
  e.rep_ = std::make_shared<Rep>(*rep_);
  return e;
}

Error Error::Wrapping(Error cause) const {
  Error e = Clone();
  e.rep_->causes.push_back(std::move(cause));
  return e;
}

bool Error::Is(const Error& target) const {
  if (rep_->origin == target.rep_->origin) return true;
  for (const Error& c : rep_->causes)
    if (c.Is(target)) return true;
  return false;
}

Error Error::WithStack() const {
  Error e = Clone();
  void* frames[64];
  int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  std::string stack;
  // Starts at 1 to leave out the frame of WithStack itself.
  for (int i = 1; i < n; ++i) {
    stack += names ? names[i] : "?";
    stack += '\n';
  }
  // backtrace_symbols returns one malloc block, so a single free releases all the names.
  std::free(names);
  e.rep_->stack = std::move(stack);
  return e;
}

Error Error::Join(std::vector<Error> errs) {
  std::string msg;
  for (std::size_t i = 0; i < errs.size(); ++i) {
    if (i) msg += '\n';
    msg += errs[i].Message();
  }
  return Make(std::move(msg), std::move(errs));
}

}  // namespace platform
