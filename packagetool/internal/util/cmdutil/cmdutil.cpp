#include "packagetool/internal/util/cmdutil/cmdutil.h"

#include "packagetool/commands/commands.h"
#include "platform/env.h"
#include "platform/fs/fd.h"

namespace packagetool::cmdutil {

namespace {

class WriterBuf : public std::streambuf {
 public:
  explicit WriterBuf(platform::fs::Writer& w) : w_(w) {}

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return w_.Write(std::string_view(&ch, 1)) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return w_.Write(std::string_view(s, size_t(n))) ? n : 0;
  }

 private:
  platform::fs::Writer& w_;
};

}  // namespace

WriterStream::WriterStream(platform::fs::Writer& w) : std::ostream(nullptr), buf_(std::make_unique<WriterBuf>(w)) {
  rdbuf(buf_.get());
}

WriterStream::~WriterStream() = default;

std::ostream& StdoutStream() {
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
