/*
 * Builds a shell script from a list of canned answers and reads back what that script recorded
 * when it ran. Both factories end in Make, which generates the whole script up front; after that,
 * the script and the object share nothing but files in one temporary directory. Each run appends
 * its arguments to calls.log and, when capturing, writes numbered files, which the accessors open
 * anew on every call. The object owns the directory, so recordings must be read before it is
 * destroyed.
 */
#include "testing/stubs/stub_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace torvane_testing::stubs {
namespace {

// Single-quoted for sh: every ' becomes '\''.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The text is passed as an argument to '%s', so percent signs and backslashes in it come out
// unchanged and no newline is added. The exit ends the script, which is why the first matching
// answer wins.
std::string Respond(const StubAnswer& a) {
  std::string out;
  if (!a.stdout_text.empty()) out += "  printf '%s' " + Quote(a.stdout_text) + "\n";
  if (!a.stderr_text.empty()) out += "  printf '%s' " + Quote(a.stderr_text) + " >&2\n";
  out += "  exit " + std::to_string(a.exit_code) + "\n";
  return out;
}

// mkdtemp overwrites the X's in tmpl itself, so tmpl holds the real name afterwards. An empty
// string means failure.
std::string MakeTemp(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl;
}

}  // namespace

platform::Result<std::unique_ptr<StubProgram>> StubProgram::Create(const std::string& name,
                                                                  const std::vector<StubAnswer>& answers,
                                                                  StubAnswer fallback) {
  return Make(name, "", answers, fallback);
}

platform::Result<std::unique_ptr<StubProgram>> StubProgram::CreateCapturing(const std::string& name,
                                                                           const std::string& file_flag,
                                                                           const std::vector<StubAnswer>& answers,
                                                                           StubAnswer fallback) {
  return Make(name, file_flag, answers, fallback);
}

platform::Result<std::unique_ptr<StubProgram>> StubProgram::Make(const std::string& name,
                                                                const std::string& capture_flag,
                                                                const std::vector<StubAnswer>& answers,
                                                                const StubAnswer& fallback) {
  std::string dir = MakeTemp("stub-");
  if (dir.empty()) return platform::Fail("stub: unable to create a directory");
  // From here on the object owns the directory, so the error returns below remove it too.
  std::unique_ptr<StubProgram> stub(new StubProgram(dir, name));
  std::ostringstream s;
  s << "#!/bin/sh\n";
  // One record per call: the arguments, each ended by \037, then \036.
  s << "for a in \"$@\"; do printf '%s\\037' \"$a\" >> " << Quote(dir + "/calls.log") << "; done\n";
  // Written even for a call without arguments, which Calls then returns as an empty vector.
  s << "printf '\\036' >> " << Quote(dir + "/calls.log") << "\n";
  if (!capture_flag.empty()) {
    // Call numbers from 0, counted in a file of their own.
    std::string count = Quote(dir + "/count");
    // The first run finds no count file, takes n=0 and stores 1; the second takes n=1.
    s << "n=$(cat " << count << " 2>/dev/null || echo 0); echo $((n + 1)) > " << count << "\n";
    // Reads to end of input, so a capturing stub waits until its caller closes standard input.
    s << "cat > " << Quote(dir + "/stdin.") << "\"$n\"\n";
    // prev trails one argument behind, so the path is the argument right after the flag. If the
    // flag occurs twice, the later file overwrites the earlier copy.
    s << "prev=; for a in \"$@\"; do\n"
      << "  if [ \"$prev\" = " << Quote(capture_flag) << " ]; then\n"
      << "    cp \"$a\" " << Quote(dir + "/file.") << "\"$n\"; stat -c %a \"$a\" > " << Quote(dir + "/mode.")
      << "\"$n\"\n"
      << "  fi; prev=$a\n"
      << "done\n";
  }
  for (const StubAnswer& a : answers) {
    // The braces matter from the tenth argument on: sh reads $10 as $1 followed by 0.
    s << "if [ \"$#\" -eq " << a.argv.size() << " ]";
    for (size_t i = 0; i < a.argv.size(); ++i) s << " && [ \"${" << i + 1 << "}\" = " << Quote(a.argv[i]) << " ]";
    s << "; then\n" << Respond(a) << "fi\n";
  }
  s << Respond(fallback);
  std::string path = stub->Path();
  {
    // The scope closes the stream before the script can be run; Linux refuses to execute a file
    // still open for writing.
    std::ofstream f(path);
    f << s.str();
    if (!f) return platform::Fail("stub: unable to write " + path);
  }
  if (chmod(path.c_str(), 0755) != 0) return platform::Fail("stub: unable to make " + path + " executable");
  return stub;
}

StubProgram::~StubProgram() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// The bytes a \037 b \037 \036 \036 give {{"a", "b"}, {}}. An argument must not itself contain
// either separator. Without a log there are no calls.
std::vector<std::vector<std::string>> StubProgram::Calls() const {
  std::ifstream f(dir_ + "/calls.log", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> current;
  std::string arg;
  for (char c : all) {
    if (c == '\037') {
      current.push_back(arg);
      arg.clear();
    } else if (c == '\036') {
      calls.push_back(current);
      current.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

std::string StubProgram::Saved(const std::string& what, size_t i) const {
  std::ifstream f(dir_ + "/" + what + "." + std::to_string(i), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string StubProgram::Stdin(size_t i) const { return Saved("stdin", i); }
std::string StubProgram::SavedFile(size_t i) const { return Saved("file", i); }
std::string StubProgram::SavedFileMode(size_t i) const {
  // stat ends its output with a line break, so "600\n" becomes "600".
  std::string mode = Saved("mode", i);
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
  return mode;
}

EmptyDir::EmptyDir() : dir_(MakeTemp("empty-")) {}

// After a failed MakeTemp the path is empty and there is nothing to remove.
EmptyDir::~EmptyDir() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace torvane_testing::stubs
