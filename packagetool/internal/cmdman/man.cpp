/*
 * Finds a package's documentation, converts it from Markdown to roff and shows it through an
 * external manual viewer. Run checks the viewer, reads the package file, settles on a document
 * inside the package, writes the rendered page to a temporary file and streams the viewer's output
 * to the caller. RenderManPage does the conversion line by line with two flags of state and
 * touches no files.
 */
#include "packagetool/internal/cmdman/man.h"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/context.h"
#include "platform/fs/files.h"
#include "platform/kyaml/fileutil.h"
#include "platform/process/process.h"

namespace packagetool::cmdman {

namespace fs = platform::fs;
using platform::Fail;
using platform::Status;

namespace {

// Escapes text for roff: backslashes, and a leading "." or "'" that would
// read as a request.
std::string roffText(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // The check comes after escaping and looks at the result. ".dots" becomes "\&.dots", where "\&"
  // prints nothing but keeps the dot from starting the line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Drops backticks and double asterisks but keeps single ones: "**a** *b*" becomes "a *b*".
std::string stripInline(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '`' || (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '*')) {
      if (s[i] == '*') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// True when path lies at or below dir, element by element.
bool within(const std::string& dir, const std::string& path) {
  if (path == dir) return true;
  // The added slash makes the match stop at an element boundary, so /t/pkg does not contain
  // /t/pkg-other. The root already ends in a slash and gets no second one.
  const std::string prefix = dir == "/" ? dir : dir + "/";
  return path.starts_with(prefix);
}

}  // namespace

std::string RenderManPage(const std::string& title, const std::string& markdown) {
  std::ostringstream out;
  out << ".TH \"" << roffText(title) << "\" 1\n";
  std::istringstream in(markdown);
  // code is true between fences. paragraph is true while text continues an open paragraph or list
  // item, so that ".PP" is written only at the start of a new one.
  bool code = false, paragraph = false;
  for (std::string line; std::getline(in, line);) {
    // Must come before the code branch, or a closing fence would be printed as code and the block
    // would never end.
    if (line.starts_with("```")) {
      out << (code ? ".fi\n" : ".nf\n");
      code = !code;
      paragraph = false;
      continue;
    }
    if (code) {
      out << roffText(line) << "\n";
      continue;
    }
    if (line.empty()) {
      paragraph = false;
      continue;
    }
    // A line made up solely of dashes, such as a horizontal rule, is dropped as well. The heading
    // text above an underline has already been written as a normal paragraph.
    if (line.find_first_not_of('=') == std::string::npos || line.find_first_not_of('-') == std::string::npos)
      continue;  // a setext underline
    if (line.starts_with("# ")) {
      out << ".SH \"" << roffText(stripInline(line.substr(2))) << "\"\n";
      paragraph = false;
    } else if (line.starts_with("## ") || line.starts_with("### ")) {
      // Cutting after the first space serves both levels: for "### Use" the space is at index 3
      // and the text starts at 4.
      out << ".SS \"" << roffText(stripInline(line.substr(line.find(' ') + 1))) << "\"\n";
      paragraph = false;
    } else if (line.starts_with("- ") || line.starts_with("* ")) {
      out << ".IP \\(bu 2\n" << roffText(stripInline(line.substr(2))) << "\n";
      // Lets a following plain line continue the list item instead of opening a new paragraph.
      paragraph = true;
    } else if (line.starts_with("    ") || line.starts_with("\t")) {
      out << ".nf\n" << roffText(line) << "\n.fi\n";
    } else {
      if (!paragraph) out << ".PP\n";
      out << roffText(stripInline(line)) << "\n";
      paragraph = true;
    }
  }
  // Closes a fence that the document left open.
  if (code) out << ".fi\n";
  return out.str();
}

Status Command::Run() const {
  const std::string viewer = ManExecCommand.empty() ? "man" : ManExecCommand;
  // Looked up before the package is read, so a missing viewer is reported first whatever the
  // package's state.
  auto program = platform::process::LookPath(viewer);
  if (!program) return Fail(errors::Errorf("%s not installed", viewer));
  TV_TRY(zorpfile::ZorpFile z, zorpfileutil::ReadFile(Path));
  std::string manual = z.packageMetadata.Man;
  if (manual.empty()) {
    if (!fs::Exists(fs::Join(Path, "README.md"))) return Fail(errors::Errorf("no manual entry for %s", Path));
    manual = "README.md";
  }
  TV_TRY(std::string dir, fs::Abs(Path));
  TV_TRY(std::string file, fs::Abs(fs::Join(Path, fs::Clean(manual))));
  // Both paths are absolute by now. With Path /t/pkg and the entry ../pkg-other/doc.md, the file
  // becomes /t/pkg-other/doc.md and is refused before it is read.
  if (!within(dir, file)) return Fail(errors::Errorf("invalid manual location for %s", Path));

  TV_TRY(std::string tmp, fs::MakeTempFile("", "zorp-man"));
  // Declared right after the file is created, so the early returns below also remove it.
  platform::kyaml::RemoveAllOnExit cleanup(tmp);
  TV_TRY(std::string markdown, fs::ReadFile(file));
  TV_TRY_STATUS(fs::WriteFile(tmp, RenderManPage(z.Header.Metadata.Name, markdown), 0600));

  std::ostream& out = StdOut ? *StdOut : cmdutil::StdoutStream();
  std::mutex mu;
  platform::process::Command cmd;
  cmd.name = *program;
  cmd.args = {tmp};
  cmd.stdout_sink = [&](std::string_view chunk) {
    // Keeps each chunk whole should the sink be called from more than one thread.
    std::lock_guard<std::mutex> lock(mu);
    out.write(chunk.data(), std::streamsize(chunk.size()));
  };
  cmd.stderr_sink = [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stderr); };
  auto r = platform::process::Run(platform::Context::Background(), cmd);
  // Flushed before the result is checked, so output from a viewer that failed still reaches the
  // caller.
  out.flush();
  if (!r) return Fail(errors::Wrap(r.error()));
  return {};
}

}  // namespace packagetool::cmdman
