// Reading and writing the package file. ReadFile searches the directory and
// its lexical parents; decoding is strict: a key the record does not define,
// at any level, is an error (the keys of labels, annotations and a function's
// config are free).
#pragma once

#include <string>

#include "packagetool/internal/zorpfile/zorpfile.h"
#include "platform/error.h"

namespace packagetool::zorpfileutil {

using zorpfile::ZorpFile;

// Finds and reads the package file that governs dir. A "Zorpfile" that is a
// symbolic link is refused, never followed.
platform::Result<ZorpFile> ReadFile(const std::string& dir);
// ReadFile plus the checks an update needs: the upstream record is complete.
platform::Result<ZorpFile> ReadFileStrict(const std::string& pkgPath);
// Writes the record as "Zorpfile" in dir (four-space indentation): created
// with mode 0600, an existing file keeps its mode. A "Zorpfile" that is a
// symbolic link (or anything but a regular file) is refused, never followed.
platform::Status WriteFile(const std::string& dir, const ZorpFile& file);
// The checks of WriteFile without the write: the record encodes, and
// "Zorpfile" in dir is absent or a regular file. Lets a caller find out
// before it changes anything else.
platform::Status CheckWriteFile(const std::string& dir, const ZorpFile& file);

// The codec. Decode starts from the TypeMeta header, so missing apiVersion
// and kind read as the defaults; Encode leaves out empty values.
platform::Result<ZorpFile> Decode(const std::string& text);
platform::Result<std::string> Encode(const ZorpFile& file, int indent);


}  // namespace packagetool::zorpfileutil
