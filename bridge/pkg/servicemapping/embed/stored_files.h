// The table of stored files that the build generates from the YAML documents
// of this directory (gzip-compressed, in directory order).
#pragma once

#include <cstddef>

namespace bridge::embed::stored {

struct Entry {
  const char* name;            // without the leading "/"
  const unsigned char* gzip;   // the compressed document
  std::size_t gzip_size;
  std::size_t size;            // the decompressed size
};

extern const Entry kFiles[];
extern const std::size_t kFileCount;

}  // namespace bridge::embed::stored
