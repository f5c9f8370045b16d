/*
 * Writes starter package metadata into an existing directory. Init settles the package name once
 * and then handles the package file and the README independently, so either can be added while the
 * other is left as it is. The first error stops the work, and anything already written stays.
 */
#include "packagetool/internal/cmdinit/init.h"

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"

namespace packagetool::cmdinit {

namespace fs = platform::fs;
using platform::Fail;
using platform::Status;

namespace {

// The name serves as title, NAME entry and kubectl path. The underline has 50 characters whatever
// the name's length, and the tests compare this text exactly.
std::string readme(const std::string& name, const std::string& description) {
  return name + "\n" + std::string(50, '=') + "\n\n# NAME\n\n  " + name + "\n\n# SYNOPSIS\n\n" +
         "  kubectl apply --recursive -f " + name + "\n\n# Description\n\n" + description + "\n\n# SEE ALSO\n\n";
}

}  // namespace

Status Init(const std::string& dir, const InitOptions& options, std::ostream& out) {
  if (!fs::Exists(dir)) return Fail(errors::Errorf("%s does not exist", dir));
  // Repeats the command's fallback so that direct callers may leave Name empty.
  const std::string name = options.Name.empty() ? fs::Base(dir) : options.Name;
  const std::string zorpfile = fs::Join(dir, zorpfile::kFileName);
  if (!fs::Exists(zorpfile)) {
    out << platform::Sprintf("writing %s\n", zorpfile);
    zorpfile::ZorpFile z;
    z.Header = zorpfile::TypeMeta();
    z.Header.Metadata.Name = name;
    z.packageMetadata.ShortDescription = options.Description;
    z.packageMetadata.URL = options.URL;
    z.packageMetadata.Tags = options.Tags;
    // Encoding comes before the write, so an encoding error creates no file.
    auto text = zorpfileutil::Encode(z, 2);
    if (!text) return Fail(errors::Wrap(text.error()));
    if (auto st = fs::WriteFile(zorpfile, *text, 0666); !st) return Fail(errors::Wrap(st.error()));
  }
  const std::string readmePath = fs::Join(dir, "README.md");
  if (!fs::Exists(readmePath)) {
    out << platform::Sprintf("writing %s\n", readmePath);
    if (auto st = fs::WriteFile(readmePath, readme(name, options.Description), 0600); !st)
      return Fail(errors::Wrap(st.error()));
  }
  return {};
}

}  // namespace packagetool::cmdinit
