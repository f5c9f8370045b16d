// `get -`: resources read from standard input become a new package.
#pragma once

#include <istream>
#include <string>

#include "platform/error.h"
#include "platform/kyaml/kio.h"

namespace packagetool::getioreader {

inline constexpr const char* kDefaultPattern = "%n_%k.yaml";

// Writes the resources of `in` into dest as a package (file names from
// pattern; "" means kDefaultPattern) with a package file of origin "stdin".
platform::Status Get(const std::string& dest, const std::string& pattern, std::istream& in);

// Names each resource's file from pattern (%k kind, %n name, %s namespace,
// all lower-cased) unless it already has a path, then numbers the resources
// of each file in stream order.
void NameFiles(platform::kyaml::ResourceList& resources, const std::string& pattern);

}  // namespace packagetool::getioreader
