/*
 * Walks a list page by page, passing each token to the reader, until a page names no next one,
 * repeats a token or reaches the bound.
 */
#include "platform/rest/pages.h"

#include <atomic>
#include <set>

#include "platform/format.h"

namespace platform::rest {
namespace {

std::atomic<int>& MaxPages() {
  static std::atomic<int> pages{kMaxListPages};
  return pages;
}

}  // namespace

int SetMaxListPages(int pages) { return MaxPages().exchange(pages); }

Status FollowPages(std::string_view list, const PageReader& read) {
  // Read once, so a bound changed during the walk does not affect it.
  const int bound = MaxPages().load();
  std::set<std::string, std::less<>> seen;
  std::string token;
  for (int pages = 1;; ++pages) {
    TV_TRY(std::string next, read(token));
    if (next.empty()) return Ok();
    if (!seen.insert(next).second)
      return Fail(NewError("%s: the service repeated page token %q", std::string(list), next));
    // Tested after a page has named another: with a bound of 3, the third page is read and a
    // fourth is not.
    if (pages >= bound)
      return Fail(NewError("%s: the service did not end the list within %d pages", std::string(list), bound));
    token = std::move(next);
  }
}

}  // namespace platform::rest
