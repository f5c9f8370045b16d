/*
 * Carries command output to a platform writer through a standard ostream, and supplies small
 * helpers for building commands and reading settings. Text put into a WriterStream passes through
 * its WriterBuf straight to the writer, and the buffer remembers the first failure. A command
 * writes first and calls Written last, which turns that remembered failure into its result.
 */
#include "packagetool/internal/util/cmdutil/cmdutil.h"

#include "packagetool/commands/commands.h"
#include "packagetool/internal/errors/errors.h"
#include "platform/env.h"
#include "platform/fs/fd.h"

namespace packagetool::cmdutil {

// Keeps the first write that failed: nothing is written after it, so the
// output is what came before it, not a text with a piece missing.
class WriterStream::WriterBuf : public std::streambuf {
 public:
  explicit WriterBuf(platform::fs::Writer& w) : w_(w) {}
  const platform::Status& status() const { return status_; }

 protected:
  int_type overflow(int_type c) override {
    // An eof argument carries no character, so nothing is written and a value other than eof
    // reports success.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return Put(std::string_view(&ch, 1)) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return Put(std::string_view(s, size_t(n))) ? n : 0;
  }

 private:
  bool Put(std::string_view data) {
    if (status_) status_ = w_.Write(data);
    return bool(status_);
  }

  platform::fs::Writer& w_;
  platform::Status status_ = platform::Ok();
};

// The base is built before buf_ exists, so it starts with a null buffer, which sets badbit. The
// rdbuf call below installs the real buffer and clears that state.
WriterStream::WriterStream(platform::fs::Writer& w) : std::ostream(nullptr), buf_(std::make_unique<WriterBuf>(w)) {
  rdbuf(buf_.get());
}

WriterStream::~WriterStream() = default;

const platform::Status& WriterStream::status() const { return buf_->status(); }

platform::Status Written(std::ostream& out) {
  out.flush();
  // Checked before the general stream state, because only a WriterStream can say why the write
  // failed.
  if (const auto* w = dynamic_cast<const WriterStream*>(&out)) {
    if (!w->status()) return platform::Fail(errors::Wrap(w->status().error()));
  }
  if (!out) return platform::Fail(errors::Errorf("write error"));
  return platform::Ok();
}

std::ostream& StdoutStream() {
  // Never deleted, so the stream stays usable while other static objects are destroyed at exit.
  static WriterStream* out = new WriterStream(platform::fs::Stdout());
  return *out;
}

std::unique_ptr<platform::cmdline::Command> NewCommand(const std::string& parent, Docs docs,
                                                       platform::cmdline::ArgRule args,
                                                       std::vector<std::string> suggestFor) {
  auto cmd = std::make_unique<platform::cmdline::Command>();
  cmd->use = std::move(docs.use);
  cmd->short_help = std::move(docs.short_help);
  cmd->long_help = std::move(docs.long_help);
  cmd->example = std::move(docs.example);
  cmd->args = std::move(args);
  cmd->suggest_for = std::move(suggestFor);
  commands::FixDocs("zorp", parent, *cmd);
  return cmd;
}

std::string EnvOr(const std::string& name, const std::string& def) {
  std::string v = platform::Getenv(name);
  return v.empty() ? def : v;
}

}  // namespace packagetool::cmdutil
