/*
 * Loads libcurl at run time with dlopen and looks up each function the table holds. The table is
 * handed out only when complete, after libcurl's global initialisation has been called. LoadCurl
 * keeps the first outcome, good or bad, for the life of the process.
 */
#include "platform/http/curl_library.h"

#include <dlfcn.h>

#include "platform/format.h"

namespace platform::http {
namespace {

// The versioned file name of the library the build was configured with.
constexpr const char* kSoname = TORVANE_CURL_SONAME;

Result<const CurlLibrary*> Open() {
  // Never closed: handles and connections may outlive any one transport.
  void* so = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!so) return Fail(Errorf("unable to load libcurl: %s", ::dlerror()));
  static CurlLibrary lib;
  std::string missing;
  auto bind = [&](auto& fn, const char* name) {
    void* p = ::dlsym(so, name);
    // Only the first missing name is kept for the message; the remaining lookups still run.
    if (!p && missing.empty()) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  bind(lib.global_init, "curl_global_init");
  bind(lib.easy_init, "curl_easy_init");
  bind(lib.easy_setopt, "curl_easy_setopt");
  bind(lib.easy_getinfo, "curl_easy_getinfo");
  bind(lib.easy_reset, "curl_easy_reset");
  bind(lib.easy_cleanup, "curl_easy_cleanup");
  bind(lib.easy_strerror, "curl_easy_strerror");
  bind(lib.multi_init, "curl_multi_init");
  bind(lib.multi_add_handle, "curl_multi_add_handle");
  bind(lib.multi_remove_handle, "curl_multi_remove_handle");
  bind(lib.multi_perform, "curl_multi_perform");
  bind(lib.multi_poll, "curl_multi_poll");
  bind(lib.multi_info_read, "curl_multi_info_read");
  bind(lib.multi_cleanup, "curl_multi_cleanup");
  bind(lib.multi_strerror, "curl_multi_strerror");
  bind(lib.slist_append, "curl_slist_append");
  bind(lib.slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) return Fail(Errorf("unable to load libcurl: %s: no function %s", kSoname, missing));
  // Has to wait for the check above, since global_init itself may be one of the null pointers.
  lib.global_init(CURL_GLOBAL_DEFAULT);
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> LoadCurl() {
  // A static local is initialised once even when threads race here, and a failed load is not tried
  // again.
  static const Result<const CurlLibrary*> loaded = Open();
  return loaded;
}

}  // namespace platform::http
