/*
 * Builds the help topics from fixed texts in two passes. The first puts the caller's program name
 * in place of the tool word, and the second fills the cache directory into its placeholder. The
 * order matters: a directory name inserted earlier would go through the renaming too.
 */
#include "packagetool/internal/docs/topics.h"

#include "packagetool/internal/gitutil/gitutil.h"

namespace packagetool::docs {

namespace {

// The match is case-sensitive, so "Zorpfile" and "ZORP_CACHE_DIR" keep their spelling while "zorp
// get" with parent "tool pkg" becomes "tool pkg get".
std::string named(std::string text, const std::string& parent) {
  const std::string word = "zorp";
  // The search goes on behind the inserted text. Starting again at i would find the word inside a
  // parent such as "my zorp" and never end.
  for (size_t i = text.find(word); i != std::string::npos; i = text.find(word, i + parent.size()))
    text.replace(i, word.size(), parent);
  return text;
}

}  // namespace

std::vector<Topic> HelpTopics(const std::string& parent) {
  std::vector<Topic> topics = {
      {"tutorials-1-get", "How to fetch a package from a remote source",
       "Fetching a package\n\n"
       "  zorp get REPO.git/PATH@VERSION DIR copies the directory PATH of the git\n"
       "  repository REPO at VERSION into DIR and records the origin in DIR/Zorpfile.\n"
       "  Setters in the package take their values from ZORP_SET_<NAME> variables.\n"},
      {"tutorials-2-update", "How to update a package version from a remote source",
       "Updating a package\n\n"
       "  Commit the package to git, then run zorp update DIR@VERSION. The default\n"
       "  strategy, fast-forward, refuses a package with local changes; resource-merge\n"
       "  merges upstream changes into local ones; alpha-git-patch applies them as a\n"
       "  git patch; force-delete-replace discards local changes.\n"},
      {"tutorials-3-publish", "How to publish a package to a remote source",
       "Publishing a package\n\n"
       "  A package is any directory of resource files in a git repository. Run\n"
       "  zorp init DIR to give it a Zorpfile and a README, commit and push it, and tag\n"
       "  releases (PATH/VERSION tags are preferred for packages in sub-directories).\n"},
      {"tutorials-4-solutions", "How to build solutions using zorp with other tools from the ecosystem.",
       "Building solutions\n\n"
       "  Packages are plain resource files: apply them with kubectl apply -R -f DIR,\n"
       "  compare them with zorp diff, and declare dependencies between packages in\n"
       "  the Zorpfile for zorp sync.\n"},
      {"faq", "Frequently Asked Questions",
       "Frequently asked questions\n\n"
       "  Where does the update cache live?  In ZORP_CACHE_DIR, else ~/@CACHE@.\n"
       "  Why did update refuse my package?  fast-forward refuses local changes; use\n"
       "  another --strategy.\n"},
      {"future-development", "List of features planned for the future",
       "Planned features\n\n"
       "  Planned work is tracked in the project's issue tracker.\n"},
  };
  // Changes the topics in place. Their names are left alone, so a topic is looked up by the same
  // name under whichever parent. The 7 in the replacement below is the length of "@CACHE@" and
  // must change with the placeholder, which may stand at most once in a text, since one find is
  // made for each topic.
  for (auto& t : topics) {
    t.short_help = named(t.short_help, parent);
    t.long_help = named(t.long_help, parent);
    // The cache directory is named after the renaming, as the cache code
    // names it, whatever the program is called.
    if (auto at = t.long_help.find("@CACHE@"); at != std::string::npos)
      t.long_help.replace(at, 7, gitutil::kCacheHome);
  }
  return topics;
}

}  // namespace packagetool::docs
