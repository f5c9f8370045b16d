// Setter values from the environment: every variable ZORP_SET_<NAME> sets the
// setter <name> (lower-cased), and the cloud command-line tool's region, zone
// and project set vanter.compute.region, vanter.compute.zone and
// vanter.core.project.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace packagetool::setters {

// Who records itself as having set a value.
inline constexpr const char* kSetBy = "zorp";
// Annotation prefix in the package file under which the values set are
// recorded: <prefix><name> holds the value, <prefix><name>.set-by who set it.
inline constexpr const char* kSetterAnnotationPrefix = "setters.packages.torvane.dev/";

struct Setter {
  std::string Name;
  std::string Value;
  std::string SetBy = kSetBy;
};

// The setters the environment and `vanter` give, in order.
std::vector<Setter> CollectSetters(const std::vector<std::string>& environ);

// Applies the collected setters to every resource file under pkgPath; with
// no setters the package is not read.
platform::Status PerformSetters(const std::string& pkgPath);

// Applies the given setters to the package.
platform::Status ApplySetters(const std::string& pkgPath, const std::vector<Setter>& setters);

}  // namespace packagetool::setters
