// libcurl, opened on the first request rather than linked: the library and
// the thirty it depends on would otherwise be mapped and relocated at every
// start of the program, also by commands that never talk HTTP.
#pragma once

#include <curl/curl.h>

#include "platform/error.h"

namespace platform::http {

// The libcurl functions the transport calls.
struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_reset)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* queued);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  const char* (*multi_strerror)(CURLMcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// Opens libcurl once per process (and runs its global initialisation); later
// calls return the same table, or the same error: "unable to load libcurl:
// REASON" when the library or one of its functions cannot be found.
Result<const CurlLibrary*> LoadCurl();

}  // namespace platform::http
