// The guide's help topics: commands with a name, a one-line description and
// a long text, and no run step. Built for a command tree that wants to offer
// them; the program's own tree does not.
#pragma once

#include <string>
#include <vector>

namespace packagetool::docs {

struct Topic {
  std::string name;
  std::string short_help;
  std::string long_help;
};

// The six topics, in order; "zorp" in their texts is replaced by parent.
std::vector<Topic> HelpTopics(const std::string& parent);

}  // namespace packagetool::docs
