// TORVANE_UNDER_ASAN: 1 in a build with AddressSanitizer (whose leak check
// runs at exit), else 0. GCC names it with __SANITIZE_ADDRESS__, clang with a
// feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TORVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVANE_UNDER_ASAN 1
#endif
#endif
#ifndef TORVANE_UNDER_ASAN
#define TORVANE_UNDER_ASAN 0
#endif
