// Errors of the package tool. Every error a package command returns carries
// the call stack of the point where it was made, so that the command wrapper
// can print it when the stack-trace switch is on; wrapping keeps the cause
// and prints as the prefix, ": " and the cause's text.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace packagetool::errors {

// An error with a formatted message and the current call stack.
template <class... Args>
platform::Error Errorf(std::string_view format, const Args&... args) {
  return platform::Errorf(format, args...).WithStack();
}

// Gives err a call stack unless it already has one.
inline platform::Error Wrap(const platform::Error& err) {
  return err.Stack().empty() ? err.WithStack() : err;
}

// "<prefix>: <cause>", keeping err as the cause.
template <class... Args>
platform::Error WrapPrefixf(const platform::Error& err, std::string_view format, const Args&... args) {
  return platform::Errorf("%s: %w", platform::Sprintf(format, args...), err).WithStack();
}

// True when err is one of the package tool's error values.
inline bool IsPackageError(const platform::Error& err) { return !err.Stack().empty(); }

}  // namespace packagetool::errors
