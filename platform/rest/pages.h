// The one loop over the pages of a list. Every list read of the program,
// REST or RPC, follows its pages through FollowPages:
//
//   TV_TRY_STATUS(FollowPages("instances.list", [&](const std::string& token) -> Result<std::string> {
//     TV_TRY(json page, fetch(token));   // no token: the first page
//     take(page);
//     return page.value("nextPageToken", "");   // "": the last page
//   }));
//
// A service that hands back a token it handed out before would have the
// reader loop forever, and one that hands out a new token with every page
// would have it read until killed: the first is refused at once, the second
// after kMaxListPages pages, each with an error that says so.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::rest {

// The most pages one list read follows.
inline constexpr int kMaxListPages = 1000;

// Reads one page (the first with an empty token) and gives the token of the
// next one, or "" when there is none (or the reader has what it wanted).
using PageReader = std::function<Result<std::string>(const std::string& token)>;

// Calls `read` with "" and then with each token it gives, until it gives ""
// or fails (its error is returned). `list` names the list in the errors:
// "LIST: the service repeated page token "T"" and "LIST: the service did not
// end the list within 1000 pages".
Status FollowPages(std::string_view list, const PageReader& read);

// Replaces the page bound of the process (tests); returns the one before.
int SetMaxListPages(int pages);

// A page bound for the life of a test.
class ScopedMaxListPages {
 public:
  explicit ScopedMaxListPages(int pages) : before_(SetMaxListPages(pages)) {}
  ~ScopedMaxListPages() { SetMaxListPages(before_); }
  ScopedMaxListPages(const ScopedMaxListPages&) = delete;
  ScopedMaxListPages& operator=(const ScopedMaxListPages&) = delete;

 private:
  int before_;
};

}  // namespace platform::rest
