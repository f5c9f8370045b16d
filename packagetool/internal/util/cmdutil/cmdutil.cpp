#include "packagetool/internal/util/cmdutil/cmdutil.h"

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

std::string EnvOr(const std::string& name, const std::string& def) {
  std::string v = platform::Getenv(name);
  return v.empty() ? def : v;
}

}  // namespace packagetool::cmdutil
